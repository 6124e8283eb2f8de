// Proto service reading, the known-service index, RPC_PACKAGE cells, import lists and gRPC
// client stubs with their dial hosts.
#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"

namespace g = vesk::parsers::code::extractors::grpc;
using vesk::graph::CellType;

namespace grpc_test {

constexpr const char* kShop =
    "syntax = \"proto3\";\n"
    "package shop.v1;\n"
    "option go_package = \"example.com/shop;shopv1\";\n"
    "service OrderService {\n"
    "  rpc Place(PlaceRequest) returns (PlaceReply);\n"
    "  rpc Watch(stream WatchRequest) returns (stream Event) {\n"
    "    option (x) = { a: 1 };\n"
    "  }\n"
    "  // rpc Hidden(A) returns (B);\n"
    "}\n"
    "service Empty {}\n";

TEST(Proto, ReadsServices) {
  auto f = g::read_proto_text(kShop, 7);
  ASSERT_EQ(f.services.size(), 2u);
  EXPECT_EQ(*f.package, "shop.v1");
  EXPECT_EQ(*f.go_package, "example.com/shop;shopv1");
  const auto& s = f.services[0];
  EXPECT_EQ(s.name, "OrderService");
  EXPECT_EQ(s.method_names, (std::vector<std::string>{"Place", "Watch"}));
  EXPECT_EQ(s.start_line, 3u);
  EXPECT_EQ(s.end_line, 9u);
  EXPECT_TRUE(s.methods[1].request_stream);
  EXPECT_EQ(s.methods[1].response_type, "Event");
  EXPECT_EQ(f.services[1].start_line, 10u);
  EXPECT_EQ(f.services[1].end_line, 10u);
}

TEST(Proto, ExtractsNodes) {
  auto x = g::extract_proto_services(kShop, "api/shop.proto", 7, 3);
  ASSERT_EQ(x.nodes.size(), 4u);
  EXPECT_EQ(x.nodes[0].id, vesk::graph::node_id(3, vesk::graph::NodeKind::GRPC_SERVICE,
                                                "grpc:shop.v1.OrderService"));
  EXPECT_EQ(x.nodes[0].cells[0].payload.data, "gRPC service OrderService with 2 methods");
  EXPECT_EQ(x.nodes[0].cells[2].payload.data,
            R"({"package":"shop.v1","go_package":"example.com/shop;shopv1"})");
  EXPECT_EQ(x.nodes[2].cells[1].payload.data, "rpc Watch(stream WatchRequest) returns (stream Event)");
  EXPECT_EQ(*vesk::graph::qname_of(x.nav, x.nodes[1].id), "grpc:shop.v1.OrderService::Place");
  EXPECT_EQ(x.edges.size(), 2u);
  EXPECT_EQ(x.file_cells[0].payload.data, R"({"file":"api/shop.proto","start_line":0,"end_line":10})");
  EXPECT_EQ(x.service_count, 2u);
  EXPECT_EQ(x.method_count, 2u);
}

TEST(Proto, IndexAndPackageCell) {
  auto idx = g::proto_method_index(kShop);
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0].name, "OrderService");
  auto cell = g::parse_rpc_package_cell(R"({"package":"a\"b","imports":["x","y"]})");
  ASSERT_TRUE(cell);
  EXPECT_EQ(*cell->package, "a\"b");
  EXPECT_EQ(cell->imports->size(), 2u);
  EXPECT_FALSE(g::parse_rpc_package_cell(R"({"package":"a","package":"b"})"));
  EXPECT_FALSE(g::parse_rpc_package_cell("{"));
  EXPECT_FALSE(g::parse_rpc_package_cell(R"({"package":"a"} x)"));
}

TEST(Imports, Lists) {
  EXPECT_EQ(g::file_imports("package main\nimport (\n  \"fmt\"\n  pb \"example.com/shop\"\n)\n"),
            (std::vector<std::string>{"fmt", "example.com/shop"}));
  EXPECT_EQ(g::file_imports("import { a } from './x';\nimport java.util.*;\nimport static a.B.c;\n"
                            "from shop.v1 import orders_pb2\nuse tonic::transport::*;\n#include <grpcpp/grpcpp.h>\n"),
            (std::vector<std::string>{"./x", "java.util", "a.B.c", "shop.v1", "shop.v1.orders_pb2",
                                      "tonic::transport", "grpcpp/grpcpp.h"}));
  // A generated module imported from a folder is listed by its own name too.
  EXPECT_EQ(g::file_imports("from gen import (order_pb2_grpc, order_pb2 as pb, helpers)\nfrom . import x_pb2\n"),
            (std::vector<std::string>{"gen", "gen.order_pb2_grpc", "gen.order_pb2", ".", "..x_pb2"}));
}

// The module path a stub or server name is written after.
TEST(Imports, SiteModulePaths) {
  struct Case {
    const char* text;
    const char* name;  // where the site starts
    const char* want;  // nullptr: none
  };
  const Case kCases[] = {
      {"stub = Shop::V1::OrderService::Stub.new(addr)", "OrderService", "Shop::V1"},
      {"auto s = ::shop::v1::OrderService::NewStub(ch);", "OrderService", "shop::v1"},
      {"stub = gen.order_pb2_grpc.OrderServiceStub(ch)", "OrderServiceStub", "gen.order_pb2_grpc"},
      {"billing_pb2_grpc.add_OrderServiceServicer_to_server(s, server)", "add_", "billing_pb2_grpc"},
      {"c := pb.NewOrderServiceClient(conn)", "NewOrderServiceClient", nullptr},
      {"stub = self.channel.OrderServiceStub(ch)", "OrderServiceStub", nullptr},
      {"stub = OrderServiceStub(ch)", "OrderServiceStub", nullptr},
      {"x = (a).OrderServiceStub(ch)", "OrderServiceStub", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string_view t = c.text;
    auto got = g::site_module_path(t, t.find(c.name));
    EXPECT_EQ(got.has_value(), c.want != nullptr);
    if (got && c.want) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

// A cell per module path once a name's sites are written after two or more of them.
TEST(Imports, SitePathCells) {
  struct Case {
    const char* text;
    std::vector<std::string> cells;
  };
  const Case kCases[] = {
      {"a = Shop::V1::OrderService::Stub.new(x)\nb = Billing::OrderService::Stub.new(y)\n",
       {R"({"imports":["Shop::V1"]})", R"({"imports":["Billing"]})"}},
      {"a = Shop::V1::OrderService::Stub.new(x)\nb = Shop::V1::OrderService::Stub.new(y)\n", {}},
      {"a = ::shop::OrderService::NewStub(c);\nb = ::billing::OrderService::NewStub(c);\n",
       {R"({"imports":["shop"]})", R"({"imports":["billing"]})"}},
      {"order_pb2_grpc.add_OrderServiceServicer_to_server(a, s)\n"
       "billing_pb2_grpc.add_OrderServiceServicer_to_server(b, s)\n",
       {R"({"imports":["order_pb2_grpc"]})", R"({"imports":["billing_pb2_grpc"]})"}},
      {"a = Shop::V1::OrderService::Stub.new(x)\nb = OrderService::Stub.new(y)\n", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string_view t = c.text;
    std::vector<size_t> offsets;
    for (std::string_view name : {"OrderService", "add_"})
      for (size_t at = t.find(name); at != std::string_view::npos; at = t.find(name, at + 1))
        if (name != "OrderService" || t.substr(0, at).ends_with("::") || t.substr(0, at).ends_with(" "))
          offsets.push_back(at);
    std::sort(offsets.begin(), offsets.end());
    std::vector<std::string> got;
    for (const auto& cell : g::site_path_cells(t, offsets)) got.push_back(std::string(cell.payload.data));
    EXPECT_EQ(got, c.cells);
  }
}

struct HostCase {
  const char* target;
  const char* host;  // nullptr: none
};
const HostCase kHosts[] = {
    {"dns:///orders:50051", "orders:50051"},
    {"http://[::1]:8080/x", "[::1]:8080"},
    {"unix:/tmp/s", nullptr},
    {"xds:///svc", nullptr},
    {"user:pw@orders:1", "orders:1"},
    {"passthrough:///a:1", "a:1"},
};

TEST(GrpcClients, DialHosts) {
  for (const auto& c : kHosts) {
    SCOPED_TRACE(c.target);
    auto h = g::normalize_dial_host(c.target);
    EXPECT_EQ(h.has_value(), c.host != nullptr);
    if (h && c.host) {
      EXPECT_EQ(*h, c.host);
    }
  }
}

std::vector<std::string> hits(const g::ExtractorOutput& o, size_t node) {
  std::vector<std::string> out;
  for (const auto& c : o.nodes[node].cells)
    if (c.kind == CellType::ENDPOINT_HIT) out.push_back(c.payload.data);
  return out;
}

TEST(GrpcClients, PythonStub) {
  const char* py =
      "import grpc\nimport orders_pb2_grpc\n\n"
      "def main():\n"
      "    stub = orders_pb2_grpc.OrderServiceStub(grpc.insecure_channel(\"orders:50051\"))\n";
  std::vector<std::string> lines;
  auto o = g::extract_clients(py, "c.py", 1, 2, &lines);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(*vesk::graph::qname_of(o.nav, o.nodes[0].id), "grpc_client:OrderService");
  EXPECT_EQ(hits(o, 0), (std::vector<std::string>{R"({"via":"grpc","host":"orders:50051"})"}));
  EXPECT_EQ(o.nodes[0].cells[0].kind, CellType::RPC_PACKAGE);
  EXPECT_EQ(o.anchors[0].line, 4u);
  EXPECT_EQ(lines, (std::vector<std::string>{"[grpc-client] dial hosts pass=suffix sites=1/1"}));
}

TEST(GrpcClients, EnclosingDialAndNames) {
  const char* go =
      "func run() {\n"
      "\tconn, _ := grpc.Dial(\"dns:///inventory:9000\")\n"
      "\tc := pb.NewInventoryServiceClient(conn)\n"
      "\td := pb.NewInventoryServiceClient(conn)\n"
      "\tx := NewServiceClient(conn)\n"
      "\tgrpc.Dial(\"later:1\")\n"
      "}\n";
  auto o = g::extract_clients(go, "c.go", 1, 2);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(*vesk::graph::qname_of(o.nav, o.nodes[0].id), "grpc_client:InventoryService");
  EXPECT_EQ(hits(o, 0), (std::vector<std::string>{R"({"via":"grpc","host":"inventory:9000"})",
                                                  R"({"via":"grpc","host":"inventory:9000"})"}));
  EXPECT_EQ(o.anchors.size(), 2u);
}

// A client the DI container constructs names its service by its generated client type.
TEST(GrpcClients, ContainerRegisteredClient) {
  auto o = g::extract_clients(
      "using Grpc.Net.Client;\nbuilder.Services.AddGrpcClient<DiscountProtoService.DiscountProtoServiceClient>(o =>\n"
      "{ o.Address = new Uri(\"http://discount:8080\"); });\n"
      "builder.Services.AddGrpcClient<Basket.BasketClient>(o => o.Address = new(\"http://basket-api\"));\n"
      "builder.Services.AddGrpcClient<Client>();\n",
      "Program.cs", 1, 2);
  std::vector<std::string> names;
  for (const auto& n : o.nodes) names.push_back(*vesk::graph::qname_of(o.nav, n.id));
  EXPECT_EQ(names, (std::vector<std::string>{"grpc_client:DiscountProtoService", "grpc_client:Basket"}));
}

// Clients named by their generated code alone, without any proto file: (text, the client names
// with their site counts).
struct GeneratedCase {
  const char* name;
  const char* path;
  const char* text;
  std::vector<std::pair<std::string, size_t>> want;
};

TEST(GrpcClients, GeneratedNames) {
  const GeneratedCase cases[] = {
      {"Go beside the runtime", "c.go",
       "import (\n\t\"google.golang.org/grpc\"\n\tpb \"x/api\"\n)\n"
       "func f(conn *grpc.ClientConn) {\n\tpb.NewStoreClient(conn).Get(ctx, r)\n"
       "\tpb.NewCartServiceClient(conn)\n\tredis.NewClient(o)\n\tgrpc.NewClient(\"x\")\n"
       "\tNewLocalClient(conn)\n\tpb.Newclient(conn)\n}\n",
       {{"CartService", 1}, {"Store", 1}}},
      {"Go without the runtime", "c.go", "func f() { pb.NewStoreClient(conn) }\n", {}},
      {"Java and Kotlin", "C.java",
       "import io.grpc.ManagedChannel;\nclass C { void f() {\n  SimpleGrpc.newBlockingStub(ch);\n"
       "  SimpleGrpc.newStub(ch);\n  OtherGrpc.newFutureStub(ch);\n  PayServiceGrpc.newBlockingStub(ch);\n"
       "  SimpleGrpc.newCall(ch);\n} }\n",
       {{"PayService", 1}, {"Simple", 2}, {"Other", 1}}},
      {"Python beside a _pb2_grpc module", "c.py",
       "import grpc\nfrom hello import hello_pb2_grpc\n\nclass LocalStub(object):\n    pass\n\n"
       "def run(ch):\n    a = hello_pb2_grpc.SimpleStub(ch)\n    b = hello_pb2_grpc.OrderServiceStub(ch)\n"
       "    c = mock_stub(ch)\n",
       {{"OrderService", 1}, {"Simple", 1}}},
      {"Python without a _pb2_grpc module", "c.py", "def run(ch):\n    return SimpleStub(ch)\n", {}},
      {"C# nested client", "C.cs",
       "using Grpc.Net.Client;\nclass C { void F() {\n  var ch = GrpcChannel.ForAddress(\"http://b\");\n"
       "  var a = new Simple.SimpleClient(ch);\n  var b = new Foo.BarClient(ch);\n"
       "  var c = renew Simple.SimpleClient(ch);\n} }\n",
       {{"Simple", 1}}},
      {"a comment", "c.py", "import hello_pb2_grpc\n# hello_pb2_grpc.SimpleStub(ch)\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = g::extract_clients(c.text, c.path, 1, 2);
    std::vector<std::pair<std::string, size_t>> got;
    for (size_t i = 0; i < o.nodes.size(); ++i)
      got.emplace_back(vesk::graph::qname_of(o.nav, o.nodes[i].id)->substr(12), hits(o, i).size());
    EXPECT_EQ(got, c.want);
  }
}

TEST(GrpcClients, ForAddressJoinsPort) {
  auto o = g::extract_clients(
      "ch = ManagedChannelBuilder.forAddress(\"pay\", 7000).build();\nPayServiceGrpc.newBlockingStub(ch);\n",
      "P.java", 1, 2);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(hits(o, 0), (std::vector<std::string>{R"({"via":"grpc","host":"pay:7000"})"}));
}

}  // namespace

namespace grpc_test {

TEST(GrpcKnownClients, BareNames) {
  const std::vector<std::string> names = {"Greeter", "GreeterService", "pkg.Dotted", "Greeter"};
  const char* go =
      "import \"google.golang.org/grpc\"\n"
      "func main() {\n"
      "\tconn, _ := grpc.Dial(\"greeter:50051\")\n"
      "\tc := NewGreeterClient(conn)\n"
      "\td := pb.MyGreeterClient(conn)\n"
      "\te := pb.NewGreeterServiceClient(conn)\n"
      "}\n";
  std::vector<std::string> lines;
  auto o = g::extract_known_clients(go, "m.go", 1, 2, names, &lines);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(*vesk::graph::qname_of(o.nav, o.nodes[0].id), "grpc_client:Greeter");
  EXPECT_EQ(hits(o, 0), (std::vector<std::string>{R"({"via":"grpc","host":"greeter:50051"})"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"[grpc-client] dial hosts pass=known sites=1/1"}));
  EXPECT_TRUE(g::extract_known_clients(go, "m.go", 1, 2, {}).nodes.empty());
}

}  // namespace

namespace grpc_test {

vesk::graph::Node positioned(vesk::graph::NodeId id, uint32_t start, uint32_t end) {
  return {id, 2, vesk::graph::Confidence::Strong,
          {vesk::graph::json_cell(CellType::POSITION,
                                  "{\"file\":\"s.go\",\"start_line\":" + std::to_string(start) +
                                      ",\"end_line\":" + std::to_string(end) + "}")}};
}

TEST(GrpcServers, BaseInsideStruct) {
  const char* go =
      "import \"google.golang.org/grpc\"\n"
      "type server struct {\n"
      "\tpb.UnimplementedGreeterServer\n"
      "}\n"
      "func (s *server) SayHello() {}\n"
      "// pb.RegisterGreeterServer(x, y)\n";
  std::vector<vesk::graph::Node> nodes = {positioned(10, 1, 3), positioned(11, 4, 4)};
  vesk::graph::CodeNav nav;
  vesk::graph::define(nav, 10, "server", "s::server", vesk::graph::NodeKind::STRUCT, std::nullopt);
  vesk::graph::define(nav, 11, "SayHello", "s::server::SayHello", vesk::graph::NodeKind::METHOD, 10);
  const std::vector<g::ProtoServiceSummary> services = {{"Greeter", {"SayHello"}, "hello", {}, {}, {}}};
  auto o = g::extract_servers(go, "s.go", 1, 2, services, nodes, nav);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(*vesk::graph::qname_of(o.nav, o.nodes[0].id), "grpc_server:Greeter");
  ASSERT_EQ(o.anchors.size(), 2u);
  EXPECT_EQ(o.anchors[0].line, 2u);
  EXPECT_EQ(o.anchors[1].line, 4u);
  EXPECT_TRUE(g::extract_servers(std::string("// Code generated by protoc. DO NOT EDIT.\n") + go, "s.go", 1, 2,
                                 services, nodes, nav).nodes.empty());
}

}  // namespace

namespace {

// Where no proto file of the repository declares the service, the generated code's own names
// still name it: a service built apart from its proto files records its server. Other shapes
// need a known service.
TEST(GrpcServers, GeneratedNamesNameTheServiceWithoutItsProto) {
  struct Case {
    const char* name;
    const char* path;
    const char* text;
    const char* want;  // the server qnames, joined by ','
  };
  const Case kCases[] = {
      {"go registration", "main.go",
       "import \"google.golang.org/grpc\"\nfunc main() { pb.RegisterCartServiceServer(srv, &cart{}) }\n",
       "grpc_server:CartService"},
      {"go embedded base", "s.go", "type cart struct {\n\tpb.UnimplementedCartServiceServer\n}\n",
       "grpc_server:CartService"},
      {"python registration", "server.py",
       "import grpc\ndemo_pb2_grpc.add_EmailServiceServicer_to_server(EmailService(), server)\n",
       "grpc_server:EmailService"},
      {"java base", "Ad.java",
       "import io.grpc.stub.StreamObserver;\nclass AdImpl extends hipstershop.AdServiceGrpc.AdServiceImplBase {}\n",
       "grpc_server:AdService"},
      {"kotlin base", "Cart.kt", "import io.grpc.Status\nclass C : CartGrpcKt.CartCoroutineImplBase()\n",
       "grpc_server:Cart"},
      {"c# base", "CartService.cs",
       "using Grpc.Core;\npublic class CartService : Hipstershop.CartService.CartServiceBase {}\n",
       "grpc_server:CartService"},
      {"node proto loader definition", "server.js",
       "const grpc = require('@grpc/grpc-js');\nserver.addService(shopProto.CurrencyService.service, {convert});\n",
       "grpc_server:CurrencyService"},
      {"c++ base", "server.cpp",
       "#include <grpcpp/grpcpp.h>\nclass CurrencyServiceImpl final : public oteldemo::CurrencyService::Service {};\n",
       "grpc_server:CurrencyService"},
      {"c++ runtime's own base", "s.cpp", "#include <grpcpp/grpcpp.h>\nclass S : public grpc::Service {};\n", ""},
      {"c# base without its holder", "H.cs", "using Grpc.Core;\nclass H : HealthBase {}\n", ""},
      {"java base without its holder", "F.java", "import io.grpc.Server;\nclass F extends FooImplBase {}\n", ""},
      {"node definition of a variable", "s.js",
       "const grpc = require('@grpc/grpc-js');\nserver.addService(health.service, impl);\n", ""},
      {"python base alone", "s.py", "import grpc\nclass S(pb.StoreServicer):\n    pass\n", ""},
      {"go registration without a runtime", "r.go", "func main() { RegisterCartServer(x) }\n", ""},
      {"an HTTP gateway's registration", "gw.go",
       "import \"google.golang.org/grpc\"\nfunc main() { gw.RegisterEchoServiceHandlerServer(ctx, mux, srv) }\n", ""},
  };
  const std::vector<g::ProtoServiceSummary> other = {{"Greeter", {"SayHello"}, "hello", {}, {}, {}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& services : {std::vector<g::ProtoServiceSummary>{}, other}) {
      auto o = g::extract_servers(c.text, c.path, 1, 2, services, {}, {});
      std::string got;
      for (const auto& n : o.nodes) got += (got.empty() ? "" : ",") + *vesk::graph::qname_of(o.nav, n.id);
      EXPECT_EQ(got, c.want);
    }
  }
  // A C# file whose project names the runtime in its global usings mentions none itself.
  const char* cs = "public class BasketService : Basket.BasketBase {}\n";
  for (bool runtime : {false, true}) {
    auto o = g::extract_servers(cs, "BasketService.cs", 1, 2, g::ServerIndex{}, {}, {}, nullptr, runtime);
    EXPECT_EQ(o.nodes.size(), runtime ? 1u : 0u);
  }
}

}  // namespace

namespace {

// A service the proto names in lower camel or snake case is found under the name the file's
// generated code gives it: Go and Ruby raise it, Rust upper-camel-cases it; Java, C# and the
// others keep it, so their upper-case forms name no known service.
TEST(GrpcSpellings, KnownServicesUnderTheirGeneratedNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* text;
    const char* service;
    const char* want;  // qnames of the known-client pass, then of the server pass, ';'-separated
  };
  const Case kCases[] = {
      {"go client under its generated name is the per-file scan's, not doubled", "gw/main.go",
       "import \"google.golang.org/grpc\"\nfunc main() {\n\tc := pb.NewReaderClient(conn)\n}\n", "reader", ";"},
      {"go server of a service without the Service ending", "srv/main.go",
       "import \"google.golang.org/grpc\"\ntype srv struct{}\nfunc (s *srv) Get() {}\n"
       "func main() {\n\tpb.RegisterReaderServer(s, &srv{})\n}\n",
       "reader", ";grpc_server:Reader"},
      {"ruby stub", "lib/client.rb", "require 'grpc'\nstub = Shop::ReaderService::Stub.new('r:1', creds)\n",
       "readerService", "grpc_client:ReaderService;"},
      {"rust client", "src/main.rs",
       "use tonic::transport::Channel;\nlet c = ReaderServiceClient::connect(\"http://r:1\").await?;\n",
       "reader_service", "grpc_client:ReaderService;"},
      {"rust trait implementation", "src/server.rs",
       "use tonic::{Request, Response};\nuse pb::reader_service_server::ReaderService;\n"
       "impl pb::reader_service_server::ReaderService for Reader {}\n",
       "readerService", ";grpc_server:ReaderService"},
      {"rust registration", "src/main.rs",
       "use tonic::transport::Server;\nServer::builder().add_service(ReaderServiceServer::new(r));\n",
       "readerService", ";grpc_server:ReaderService"},
      {"java keeps the name as written", "gw/Main.java",
       "import io.grpc.ManagedChannel;\nvar s = readerGrpc.newBlockingStub(ch);\n"
       "class R extends readerGrpc.readerImplBase {}\n",
       "reader", "grpc_client:reader;grpc_server:reader"},
      {"java's upper-case form is no stub of it", "gw/Main.java",
       "import io.grpc.ManagedChannel;\nvar s = ReaderGrpc.newBlockingStub(ch);\n", "reader", ";"},
      {"c# keeps the name as written", "B.cs",
       "using Grpc.Core;\nclass B : reader.readerBase {}\nvar c = new reader.readerClient(ch);\n", "reader",
       "grpc_client:reader;grpc_server:reader"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = {c.service};
    const std::vector<g::ProtoServiceSummary> services = {{c.service, {"Get"}, std::nullopt, {}, {}, {}}};
    std::string got;
    auto add = [&](const g::ExtractorOutput& o) {
      for (const auto& n : o.nodes) got += *vesk::graph::qname_of(o.nav, n.id);
    };
    add(g::extract_known_clients(c.text, c.path, 1, 2, names));
    got += ';';
    add(g::extract_servers(c.text, c.path, 1, 2, services, {}, {}));
    EXPECT_EQ(got, c.want);
  }
}

// Two known services of one name in different packages: a server names the one its file's
// imports name, so that two servers in one repository stay two; where the imports name
// neither, or one package holds every copy, the name stays as written.
TEST(GrpcServers, SameNameInTwoPackagesGoesByTheFilesImports) {
  using S = g::ProtoServiceSummary;
  auto go_svc = [](const char* name, const char* package) {
    return S{name, {"Get"}, package, std::string("example.com/shop/gen/") + package + ";" + package + "pb", {}, {}};
  };
  const std::vector<S> stores = {go_svc("Store", "alpha"), go_svc("Store", "beta")};
  const std::vector<S> spelled = {go_svc("FooBar", "alpha"), go_svc("foo_bar", "beta")};
  const std::vector<S> catalogs = {go_svc("catalogService", "catalog"), go_svc("CatalogService", "shop")};
  const std::vector<S> copies = {go_svc("Store", "alpha"), go_svc("Store", "alpha")};
  const std::vector<S> bare = {{"Store", {"Get"}, "alpha", {}, {}, {}}, {"Store", {"Get"}, "beta", {}, {}, {}}};
  const std::vector<S> in_files = {{"Store", {"Get"}, "shop.v1", {}, {}, {}, {"proto/order.proto"}},
                                   {"Store", {"Get"}, "billing", {}, {}, {}, {"proto/billing.proto"}}};
  const std::vector<S> same_file = {{"Store", {"Get"}, "alpha", {}, {}, {}, {"a/store.proto"}},
                                    {"Store", {"Get"}, "beta", {}, {}, {}, {"b/store.proto"}}};
  auto go = [](const char* path, const char* service) {
    return std::string("package main\n\nimport (\n\t\"google.golang.org/grpc\"\n\tpb \"") + path +
           "\"\n)\n\nfunc main() {\n\tpb.Register" + service + "Server(s, &srv{})\n}\n";
  };
  struct Case {
    const char* name;
    const std::vector<S>* services;
    std::string text;
    const char* path;
    const char* want;
  };
  const Case kCases[] = {
      {"go server of beta's package", &stores, go("example.com/shop/gen/beta", "Store"), "b/main.go",
       "grpc_server:beta.Store"},
      {"go server of alpha's package", &stores, go("example.com/shop/gen/alpha", "Store"), "a/main.go",
       "grpc_server:alpha.Store"},
      {"imports naming neither package", &stores, go("example.com/other", "Store"), "c/main.go", "grpc_server:Store"},
      {"copies of one package", &copies, go("example.com/shop/gen/alpha", "Store"), "a/main.go", "grpc_server:Store"},
      {"a Go spelling meets a name as written", &spelled, go("example.com/shop/gen/beta", "FooBar"), "b/main.go",
       "grpc_server:beta.foo_bar"},
      {"and the name as written", &spelled, go("example.com/shop/gen/alpha", "FooBar"), "a/main.go",
       "grpc_server:alpha.FooBar"},
      {"a lower camel service under its Go name", &catalogs, go("example.com/shop/gen/catalog", "CatalogService"),
       "c/main.go", "grpc_server:catalog.catalogService"},
      {"the other package's own name", &catalogs, go("example.com/shop/gen/shop", "CatalogService"), "s/main.go",
       "grpc_server:shop.CatalogService"},
      {"java keeps the name as written: one candidate", &spelled,
       "import io.grpc.ManagedChannel;\nimport example.shop.gen.alpha.FooBarGrpc;\n"
       "class R extends FooBarGrpc.FooBarImplBase {}\n",
       "R.java", "grpc_server:FooBar"},
      {"python by the proto package", &bare,
       "import grpc\nfrom beta import store_pb2_grpc\n\n\nclass S(store_pb2_grpc.StoreServicer):\n    pass\n",
       "s.py", "grpc_server:beta.Store"},
      {"python by the generated module's file, generated elsewhere", &in_files,
       "import grpc\nfrom gen import billing_pb2_grpc\n\n\ndef serve(server):\n"
       "    billing_pb2_grpc.add_StoreServicer_to_server(S(), server)\n",
       "s.py", "grpc_server:billing.Store"},
      {"python by the module a site is written after", &in_files,
       "import grpc\nimport gen\n\n\nclass S(gen.order_pb2_grpc.StoreServicer):\n    pass\n", "s.py",
       "grpc_server:shop.v1.Store"},
      {"ruby by the module path of the base", &in_files,
       "require 'grpc'\n\nclass S < Shop::V1::Store::Service\nend\n", "s.rb", "grpc_server:shop.v1.Store"},
      {"two protos of that file name: a tie names none", &same_file,
       "import grpc\nimport store_pb2_grpc\n\n\nclass S(store_pb2_grpc.StoreServicer):\n    pass\n", "s.py",
       "grpc_server:Store"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto o = g::extract_servers(c.text, c.path, 1, 2, *c.services, {}, {});
    ASSERT_EQ(o.nodes.size(), 1u);
    EXPECT_EQ(*vesk::graph::qname_of(o.nav, o.nodes[0].id), c.want);
  }
}

}  // namespace
