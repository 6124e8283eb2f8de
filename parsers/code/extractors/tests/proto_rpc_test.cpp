// Connect and Twirp procedures and calls of known proto services in Go and TypeScript code.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"

namespace g = vesk::parsers::code::extractors::grpc;
namespace ms = vesk::parsers::code::extractors::marker_swap;
using vesk::graph::NodeKind;

namespace proto_rpc_test {

constexpr vesk::graph::NodeId kModule = 1;
constexpr vesk::graph::RepoId kRepo = 9;

// A declaration of the file's record: kind, short name, parent (index into the list, -1 for
// the module) and its line span.
struct Decl {
  NodeKind kind;
  const char* name;
  int parent;
  uint32_t start, end;
};

struct Record {
  std::vector<vesk::graph::Node> nodes;
  vesk::graph::CodeNav nav;
};

Record record_of(std::span<const Decl> decls) {
  Record r;
  r.nodes.push_back({kModule, kRepo, vesk::graph::Confidence::Strong, {}});
  vesk::graph::define(r.nav, kModule, "f", "f", NodeKind::MODULE, std::nullopt);
  for (size_t i = 0; i < decls.size(); ++i) {
    const Decl& d = decls[i];
    vesk::graph::NodeId id = 100 + i;
    vesk::graph::NodeId parent = d.parent < 0 ? kModule : 100 + d.parent;
    std::string qname = d.parent < 0 ? d.name : fmt::format("{}::{}", decls[d.parent].name, d.name);
    vesk::graph::Node n{id, kRepo, vesk::graph::Confidence::Strong, {}};
    n.cells.push_back(vesk::graph::json_cell(
        vesk::graph::CellType::POSITION,
        fmt::format("{{\"file\":\"f\",\"start_line\":{},\"end_line\":{}}}", d.start, d.end)));
    r.nodes.push_back(std::move(n));
    vesk::graph::define(r.nav, id, d.name, qname, d.kind, parent);
  }
  return r;
}

std::string name_of(vesk::graph::NodeId id, const Record& r, const g::ProtoRpcOutput& o) {
  if (id == kModule) return "module";
  if (const auto* q = vesk::graph::qname_of(o.nav, id)) return *q;
  if (const auto* q = vesk::graph::qname_of(r.nav, id)) return *q;
  return "?";
}

// Nodes (qname, short name, POSITION lines), edges and counters, one per line.
std::string render(const g::ProtoRpcOutput& o, const Record& r) {
  std::string s;
  for (const auto& n : o.nodes) {
    const auto* pos = vesk::graph::find_cell(n.cells, vesk::graph::CellType::POSITION);
    auto lines = ms::position_lines(n);
    s += fmt::format("node {} short={} cells={} lines={}-{}\n", name_of(n.id, r, o),
                     *vesk::graph::name_of(o.nav, n.id), n.cells.size(), pos && lines ? lines->first : 999,
                     pos && lines ? lines->second : 999);
  }
  for (const auto& e : o.edges)
    s += fmt::format("edge {} {} -> {}\n", static_cast<int>(e.category), name_of(e.from, r, o),
                     name_of(e.to, r, o));
  const auto& c = o.counters;
  s += fmt::format("counts {} {} {} {} amb={} unowned={}\n", c.connect_procedures, c.connect_calls,
                   c.twirp_procedures, c.twirp_calls, c.ambiguous, c.unowned);
  return s;
}

const std::vector<g::ProtoServiceSummary> kGreet = {
    {"GreetService", {"Greet", "Farewell"}, "greet.v1", {}, {}, {}}};
const std::vector<g::ProtoServiceSummary> kTwoPackages = {
    {"GreetService", {"Greet"}, "a.v1", {}, {}, {}}, {"GreetService", {"Greet"}, std::nullopt, {}, {}, {}}};
const std::vector<g::ProtoServiceSummary> kSamePackage = {
    {"GreetService", {"Greet"}, "greet.v1", {}, {}, {}},
    {"GreetService", {"Greet", "Farewell", "bad.name"}, "greet.v1", {}, {}, {}}};
const std::vector<g::ProtoServiceSummary> kHats = {{"Haberdasher", {"MakeHat"}, std::nullopt, {}, {}, {}}};
const std::vector<g::ProtoServiceSummary> kReader = {{"readerService", {"Get"}, "reader.v1", {}, {}, {}}};
const std::vector<g::ProtoServiceSummary> kOneGoName = {{"readerService", {"Get"}, "a", {}, {}, {}},
                                                        {"reader_service", {"Get"}, "b", {}, {}, {}}};

constexpr Decl kGreeterDecls[] = {{NodeKind::STRUCT, "greeter", -1, 1, 1},
                                  {NodeKind::METHOD, "Greet", 0, 2, 2},
                                  {NodeKind::FUNCTION, "main", -1, 3, 5}};
constexpr Decl kServerDecls[] = {{NodeKind::STRUCT, "Server", -1, 1, 1},
                                 {NodeKind::METHOD, "fare_well", 0, 2, 2},
                                 {NodeKind::FUNCTION, "main", -1, 3, 6}};
constexpr Decl kCallDecls[] = {{NodeKind::FUNCTION, "a", -1, 2, 5}, {NodeKind::FUNCTION, "b", -1, 6, 9}};
constexpr Decl kOneFunction[] = {{NodeKind::FUNCTION, "a", -1, 1, 4}};
constexpr Decl kHatDecls[] = {{NodeKind::FUNCTION, "main", -1, 0, 4},
                              {NodeKind::STRUCT, "Server", -1, 5, 6},
                              {NodeKind::METHOD, "MakeHat", 1, 6, 6}};
constexpr Decl kRunDecls[] = {{NodeKind::FUNCTION, "run", -1, 2, 4}};

struct Case {
  const char* name;
  const char* language;
  const char* text;
  const std::vector<g::ProtoServiceSummary>* services;
  std::span<const Decl> decls;
  bool twirp;
  const char* expected;
};

const Case kCases[] = {
    {"connect handler given a composite literal", "go",
     "import \"connectrpc.com/connect\"\n"
     "type greeter struct{}\n"
     "func (g *greeter) Greet() {}\n"
     "func main() {\n"
     "\tmux.Handle(greetv1connect.NewGreetServiceHandler(&greeter{}))\n"
     "}\n",
     &kGreet, kGreeterDecls, false,
     "node rpc:greet.v1.GreetService.Greet short=GreetService.Greet cells=1 lines=2-2\n"
     "node rpc:greet.v1.GreetService.Farewell short=GreetService.Farewell cells=1 lines=4-4\n"
     "edge 9 rpc:greet.v1.GreetService.Greet -> greeter::Greet\n"
     "edge 2 module -> rpc:greet.v1.GreetService.Farewell\n"
     "counts 2 0 0 0 amb=0 unowned=1\n"},
    {"connect handler given a variable; method keys ignore case and underscores", "go",
     "import \"connectrpc.com/connect\"\n"
     "type Server struct{}\n"
     "func (s *Server) fare_well() {}\n"
     "func main() {\n"
     "\tsrv := &pkg.Server{}\n"
     "\tpath, h := greetv1connect.NewGreetServiceHandler(srv, opts)\n"
     "\t_, _ = greetv1connect.NewGreetServiceHandler(srv)\n"
     "}\n",
     &kGreet, kServerDecls, false,
     "node rpc:greet.v1.GreetService.Greet short=GreetService.Greet cells=1 lines=5-5\n"
     "node rpc:greet.v1.GreetService.Farewell short=GreetService.Farewell cells=1 lines=2-2\n"
     "edge 2 module -> rpc:greet.v1.GreetService.Greet\n"
     "edge 9 rpc:greet.v1.GreetService.Farewell -> Server::fare_well\n"
     "counts 2 0 0 0 amb=0 unowned=1\n"},
    {"connect client used from two functions and the file", "go",
     "import \"connectrpc.com/connect\"\n"
     "var client = greetv1connect.NewGreetServiceClient(http.DefaultClient, \"http://x\")\n"
     "func a() {\n"
     "\tclient.Greet(ctx, req)\n"
     "\tclient.Greet(ctx, req2)\n"
     "}\n"
     "func b() {\n"
     "\tclient.Greet(ctx)\n"
     "\t// client.Farewell(ctx)\n"
     "}\n"
     "var _ = client.Farewell(x) // client.Greet(y)\n",
     &kGreet, kCallDecls, false,
     "node rpc_call:greet.v1.GreetService.Greet short=GreetService.Greet cells=1 lines=3-3\n"
     "node rpc_call:greet.v1.GreetService.Farewell short=GreetService.Farewell cells=1 lines=10-10\n"
     "edge 5 a -> rpc_call:greet.v1.GreetService.Greet\n"
     "edge 5 b -> rpc_call:greet.v1.GreetService.Greet\n"
     "edge 2 module -> rpc_call:greet.v1.GreetService.Greet\n"
     "edge 2 module -> rpc_call:greet.v1.GreetService.Farewell\n"
     "counts 0 2 0 0 amb=0 unowned=0\n"},
    {"chained call past nested parentheses and a quoted paren", "go",
     "import \"github.com/bufbuild/connect-go\"\n"
     "func a() {\n"
     "\tgreetv1connect.NewGreetServiceClient(f(x), \")\").Greet(ctx)\n"
     "}\n",
     &kGreet, kOneFunction, false,
     "node rpc_call:greet.v1.GreetService.Greet short=GreetService.Greet cells=1 lines=2-2\n"
     "edge 5 a -> rpc_call:greet.v1.GreetService.Greet\n"
     "counts 0 1 0 0 amb=0 unowned=0\n"},
    {"twirp server and protobuf client in a twirp repository", "go",
     "func main() {\n"
     "\th := rpc.NewHaberdasherServer(&hats.Server{})\n"
     "\tc := rpc.NewHaberdasherProtobufClient(\"http://x\", http.DefaultClient)\n"
     "\tc.MakeHat(ctx, size)\n"
     "}\n"
     "type Server struct{}\n"
     "func (s *Server) MakeHat() {}\n",
     &kHats, kHatDecls, true,
     "node rpc:Haberdasher.MakeHat short=Haberdasher.MakeHat cells=1 lines=6-6\n"
     "node rpc_call:Haberdasher.MakeHat short=Haberdasher.MakeHat cells=1 lines=3-3\n"
     "edge 9 rpc:Haberdasher.MakeHat -> Server::MakeHat\n"
     "edge 5 main -> rpc_call:Haberdasher.MakeHat\n"
     "counts 0 0 1 1 amb=0 unowned=0\n"},
    {"twirp forms outside a twirp repository", "go",
     "func main() {\n\th := rpc.NewHaberdasherServer(&hats.Server{})\n}\n", &kHats, kHatDecls, false,
     "counts 0 0 0 0 amb=0 unowned=0\n"},
    {"a service name under two packages is ambiguous", "go",
     "import \"connectrpc.com/connect\"\n"
     "c := x.NewGreetServiceClient(a)\nd := x.NewGreetServiceHandler(h{})\nc.Greet()\n",
     &kTwoPackages, {}, false, "counts 0 0 0 0 amb=2 unowned=0\n"},
    {"equal packages merge their methods; no type found", "go",
     "import \"connectrpc.com/connect\"\n_, h := x.NewGreetServiceHandler(newThing())\n",
     &kSamePackage, {}, false,
     "node rpc:greet.v1.GreetService.Greet short=GreetService.Greet cells=1 lines=1-1\n"
     "node rpc:greet.v1.GreetService.Farewell short=GreetService.Farewell cells=1 lines=1-1\n"
     "edge 2 module -> rpc:greet.v1.GreetService.Greet\n"
     "edge 2 module -> rpc:greet.v1.GreetService.Farewell\n"
     "counts 2 0 0 0 amb=0 unowned=2\n"},
    {"typescript promise client with a type annotation", "typescript",
     "import { createPromiseClient } from \"@connectrpc/connect\";\n"
     "const client: PromiseClient<typeof GreetService> = createPromiseClient(GreetService, transport);\n"
     "export async function run() {\n"
     "  await client.greet({});\n"
     "}\n",
     &kGreet, kRunDecls, true,
     "node rpc_call:greet.v1.GreetService.Greet short=GreetService.Greet cells=1 lines=3-3\n"
     "edge 5 run -> rpc_call:greet.v1.GreetService.Greet\n"
     "counts 0 1 0 0 amb=0 unowned=0\n"},
    {"dotted factory argument; a call argument gives no site", "vue",
     "import { createClient } from \"@bufbuild/connect\";\n"
     "const c = createClient(pkg.v1.GreetService, t);\n"
     "const d = createClient(svc(), t);\n"
     "c.farewell(); d.greet();\n",
     &kGreet, {}, false,
     "node rpc_call:greet.v1.GreetService.Farewell short=GreetService.Farewell cells=1 lines=3-3\n"
     "edge 2 module -> rpc_call:greet.v1.GreetService.Farewell\n"
     "counts 0 1 0 0 amb=0 unowned=0\n"},
    {"comment lines, declarations and comparisons", "go",
     "import \"connectrpc.com/connect\"\n"
     "// c := x.NewGreetServiceClient(a)\n"
     "func x.NewGreetServiceClient(a)\n"
     "if c == x.NewGreetServiceClient(a) {}\n"
     "c.Greet()\n",
     &kGreet, {}, false, "counts 0 0 0 0 amb=0 unowned=0\n"},
    {"no identifier before the dot, space before the paren", "go",
     "import \"connectrpc.com/connect\"\nc := .NewGreetServiceClient(a)\nd := x.NewGreetServiceClient (a)\n"
     "c.Greet(); d.Greet()\n",
     &kGreet, {}, false, "counts 0 0 0 0 amb=0 unowned=0\n"},
    {"generated code is skipped", "go",
     "// Code generated by protoc-gen-connect-go. DO NOT EDIT.\n"
     "import \"connectrpc.com/connect\"\n_, h := x.NewGreetServiceHandler(h)\n",
     &kGreet, {}, false, "counts 0 0 0 0 amb=0 unowned=0\n"},
    {"go names a lower camel service camel-cased", "go",
     "import \"connectrpc.com/connect\"\nc := readerv1connect.NewReaderServiceClient(h, u)\nc.Get(ctx)\n",
     &kReader, {}, false,
     "node rpc_call:reader.v1.readerService.Get short=readerService.Get cells=1 lines=2-2\n"
     "edge 2 module -> rpc_call:reader.v1.readerService.Get\n"
     "counts 0 1 0 0 amb=0 unowned=0\n"},
    {"typescript keeps it as written", "typescript",
     "import { createClient } from \"@connectrpc/connect\";\n"
     "const c = createClient(ReaderService, t);\nconst d = createClient(readerService, t);\nc.get(); d.get();\n",
     &kReader, {}, false,
     "node rpc_call:reader.v1.readerService.Get short=readerService.Get cells=1 lines=3-3\n"
     "edge 2 module -> rpc_call:reader.v1.readerService.Get\n"
     "counts 0 1 0 0 amb=0 unowned=0\n"},
    {"two services go names alike are ambiguous", "go",
     "import \"connectrpc.com/connect\"\nc := x.NewReaderServiceClient(h, u)\nc.Get(ctx)\n", &kOneGoName, {},
     false, "counts 0 0 0 0 amb=1 unowned=0\n"},
    {"other languages are skipped", "python",
     "import \"connectrpc.com/connect\"\n_, h := x.NewGreetServiceHandler(h)\n", &kGreet, {}, false,
     "counts 0 0 0 0 amb=0 unowned=0\n"},
};

TEST(ProtoRpc, ProceduresAndCalls) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Record r = record_of(c.decls);
    auto index = g::rpc_service_index(*c.services);
    auto out = g::extract_proto_rpc_sites(c.text, "f", c.language, kModule, kRepo, index, r.nodes,
                                          r.nav, c.twirp);
    EXPECT_EQ(render(out, r), c.expected);
    for (const auto& n : out.nodes) {
      auto kind = vesk::graph::kind_of(out.nav, n.id);
      EXPECT_EQ(n.id, vesk::graph::node_id(kRepo, *kind, *vesk::graph::qname_of(out.nav, n.id)));
      EXPECT_EQ(vesk::graph::parent_of(out.nav, n.id), kModule);
    }
  }
}

TEST(ProtoRpc, ServiceIndex) {
  auto amb = g::rpc_service_index(kTwoPackages);
  ASSERT_EQ(amb.size(), 1u);
  EXPECT_TRUE(amb.begin()->second.ambiguous);
  EXPECT_TRUE(amb.begin()->second.methods.empty());
  auto merged = g::rpc_service_index(kSamePackage);
  EXPECT_EQ(merged.at("GreetService").methods, (std::vector<std::string>{"Greet", "Farewell"}));
  const std::vector<g::ProtoServiceSummary> odd = {{"pkg.Service", {"A"}, {}, {}, {}, {}},
                                                   {"", {"A"}, {}, {}, {}, {}}};
  EXPECT_TRUE(g::rpc_service_index(odd).empty());
  EXPECT_TRUE(g::extract_proto_rpc_sites("import \"connectrpc.com/connect\"\nx.NewAClient(a)", "f", "go",
                                         kModule, kRepo, {}, {}, {}, false)
                  .nodes.empty());
}

TEST(ProtoRpc, GeneratedMarkerWithinFortyLines) {
  std::string pad;
  for (int i = 0; i < 39; ++i) pad += "\n";
  std::string body = "import \"connectrpc.com/connect\"\n_, h := x.NewGreetServiceHandler(h)\n";
  auto index = g::rpc_service_index(kGreet);
  auto run = [&](const std::string& text) {
    return g::extract_proto_rpc_sites(text, "f", "go", kModule, kRepo, index, {}, {}, false).nodes.size();
  };
  EXPECT_EQ(run(pad + "// DO NOT EDIT\n" + body), 0u);          // line 40
  EXPECT_EQ(run(pad + "\n// DO NOT EDIT\n" + body), 2u);        // line 41
}

TEST(ProtoRpc, TypeLiteral) {
  struct TL {
    const char* text;
    const char* name;
  };
  constexpr TL kTypes[] = {{"&pkg.Server{}", "Server"}, {"& Server {", "Server"}, {"Server", ""},
                           {"pkg.{", ""},               {"srv)", ""}};
  for (const auto& c : kTypes) {
    SCOPED_TRACE(c.text);
    auto t = g::type_literal_at(c.text, 0);
    EXPECT_EQ(t ? std::string(*t) : "", c.name);
  }
}

}  // namespace
