"""Per-service builds combine into the graph of one build: merging per-service layouts reads each
service's code against the other services' proto files as a build of all of them does, and
services are not linked through the placeholder image name or a public base image."""
import collections
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import CaptureStderr, write_tree  # noqa: E402

CATEGORIES = dict(vesk_py.category_names())
KINDS = dict(vesk_py.kind_names())

SERVICES = {
    "protos/demo.proto": 'syntax = "proto3";\npackage shop;\nservice CartService {\n'
                         '  rpc GetCart (GetCartRequest) returns (Cart) {}\n}\n'
                         'message GetCartRequest { string user_id = 1; }\nmessage Cart { string user_id = 1; }\n',
    "cart/app/server.py": "import grpc\nimport demo_pb2_grpc\n\n\n"
                          "class CartService(demo_pb2_grpc.CartServiceServicer):\n"
                          "    def GetCart(self, request, context):\n        return None\n\n\n"
                          "def serve(server):\n"
                          "    demo_pb2_grpc.add_CartServiceServicer_to_server(CartService(), server)\n",
    "cart/Dockerfile": "FROM python:3.12-slim\nCOPY . /app\n",
    "front/client.py": "import grpc\nimport demo_pb2_grpc\n\n\ndef get_cart(channel, req):\n"
                       "    stub = demo_pb2_grpc.CartServiceStub(channel)\n    return stub.GetCart(req)\n",
    "front/Dockerfile": "FROM python:3.12-slim\nCOPY . /app\n",
}


def facts(g):
    qname = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
    edges = collections.Counter((qname.get(e["from"]), qname.get(e["to"]), CATEGORIES[e["category"]])
                                for e in json.loads(g.edges_json()))
    return set(qname.values()), edges


class ServiceBuildsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        write_tree(self.tmp.name, SERVICES)
        self.members = [os.path.join(self.tmp.name, m) for m in ("protos", "cart", "front")]

    def test_merge_of_service_layouts_equals_one_build(self):
        with CaptureStderr():
            many = vesk_py.generate_many(self.members)
            for m in self.members:
                vesk_py.generate(m).save_to_default(m)
        dirs = [vesk_py.default_gmap_dir(m) for m in self.members]
        with CaptureStderr() as err:
            merged = vesk_py.merge_gmaps(dirs)
        self.assertIn("[merge] member 'cart' built again from its sources against 1 proto services "
                      "of other members", "\n".join(err.lines))
        self.assertNotIn("caveat: grpc client needles", "\n".join(err.lines))
        nodes, edges = facts(merged)
        self.assertEqual((nodes, edges), facts(many))
        self.assertEqual(merged.cross_edge_count(), many.cross_edge_count())
        self.assertIn(("grpc_server:CartService", "app::server::CartService::GetCart", "HANDLED_BY"), edges)
        self.assertEqual(sum(v for v in edges.values()), sum(facts(many)[1].values()))

    def test_layout_saved_away_from_its_repository_is_not_rebuilt(self):
        # The root a layout records is outside input: only a layout at <root>/.vesk/graph is the
        # repository's own, so one saved elsewhere keeps its stored graph and the caveat. The
        # server it recorded by its generated names alone still serves the call.
        with CaptureStderr():
            dirs = []
            for m in self.members:
                d = os.path.join(self.tmp.name, "layouts", os.path.basename(m))
                vesk_py.generate(m).save_to(d, m)
                dirs.append(d)
        with CaptureStderr() as err:
            merged = vesk_py.merge_gmaps(dirs)
        text = "\n".join(err.lines)
        self.assertNotIn("built again from its sources", text)
        self.assertIn("[merge] caveat: grpc client needles are per-member: 1 proto services from other "
                      "members were not applied to member 'cart'", text)
        self.assertIn("grpc_server:CartService", facts(merged)[0])
        with CaptureStderr():
            many = vesk_py.generate_many(self.members)
            maps = [g.service_map()["links"] for g in (merged, many)]
        grpc = [sorted((l["from"], l["to"], l["channel"]) for l in links
                       if l["mechanism"] in ("GRPC_CALLS", "HANDLED_BY")) for links in maps]
        self.assertEqual(grpc[0], [("front", "cart", "CartService")])
        self.assertEqual(grpc[0], grpc[1])

    def test_no_link_through_placeholder_or_base_image(self):
        with CaptureStderr():
            g = vesk_py.generate_many(self.members)
        nodes, edges = facts(g)
        self.assertIn("infra:image:cart", nodes)
        self.assertIn("infra:image:front", nodes)
        self.assertNotIn("infra:image:image", nodes)
        self.assertEqual([k for k in edges if k[2] == "SHARES_INFRA_REF"], [])

    def test_per_service_map_draws_the_call_to_the_server(self):
        # The proto member is the contract between them: one link from the caller to the server.
        with CaptureStderr():
            links = vesk_py.generate_many(self.members).service_map()["links"]
        grpc = sorted((l["from"], l["to"], l["mechanism"], l["channel"]) for l in links
                      if l["mechanism"] in ("GRPC_CALLS", "HANDLED_BY"))
        self.assertEqual(grpc, [("front", "cart", "GRPC_CALLS", "CartService")])

    def test_clients_of_undeclared_services_are_counted(self):
        with CaptureStderr() as err:
            g = vesk_py.generate_many(self.members[1:])
        self.assertEqual([l for l in g.service_map()["links"] if l["mechanism"] == "GRPC_CALLS"], [])
        front = self.members[2]
        self.assertIn(f"[grpc-index] 1 clients name services no repository declares (repo={front})",
                      "\n".join(err.lines))


HEALTH_PROTO = ('syntax = "proto3";\npackage grpc.health.v1;\nservice Health {\n'
                '  rpc Check (HealthCheckRequest) returns (HealthCheckResponse);\n}\n')
HEALTH_SERVER = ('package main\n\nimport (\n\t"google.golang.org/grpc"\n'
                 '\thealthpb "google.golang.org/grpc/health/grpc_health_v1"\n)\n\n'
                 'func serve(srv *grpc.Server, h healthpb.HealthServer) {\n'
                 '\thealthpb.RegisterHealthServer(srv, h)\n}\n')


class VendoredStandardProtoTest(unittest.TestCase):
    def test_a_vendored_health_proto_links_nobody(self):
        files = {"currency/proto/grpc/health/v1/health.proto": HEALTH_PROTO,
                 "currency/main.go": "package main\n",
                 "cart/main.go": HEALTH_SERVER, "checkout/main.go": HEALTH_SERVER}
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, files)
            members = [os.path.join(tmp, m) for m in ("currency", "cart", "checkout")]
            with CaptureStderr() as err:
                g = vesk_py.generate_many(members)
                links = g.service_map()["links"]
        self.assertEqual([l for l in links if l["mechanism"] in ("HANDLED_BY", "GRPC_CALLS")], [])
        self.assertIn("[grpc-index] 1 standard services (health checking, reflection) name no server: 0 clients "
                      "and 2 servers of them left unpaired", "\n".join(err.lines))

    def test_two_modules_vendoring_health_are_not_linked(self):
        client = ('package main\n\nimport (\n\t"google.golang.org/grpc"\n'
                  '\thealthpb "google.golang.org/grpc/health/grpc_health_v1"\n)\n\n'
                  'func check(conn *grpc.ClientConn) {\n\tc := healthpb.NewHealthClient(conn)\n\t_ = c\n}\n')
        health = HEALTH_PROTO + ('message HealthCheckRequest { string service = 1; }\n'
                                 'message HealthCheckResponse { int32 status = 1; }\n')
        files = {"a/go.mod": "module example.com/a\n", "a/third_party/grpc/health/v1/health.proto": health,
                 "a/main.go": client,
                 "b/go.mod": "module example.com/b\n", "b/third_party/grpc/health/v1/health.proto": health,
                 "b/main.go": HEALTH_SERVER}
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, files)
            with CaptureStderr():
                g = vesk_py.generate_many([os.path.join(tmp, "a"), os.path.join(tmp, "b")])
                links = g.service_map()["links"]
        self.assertEqual([(l["from"], l["to"], l["mechanism"]) for l in links], [])


COPY_PROTO = ('syntax = "proto3";\npackage shop;\nservice CartService {\n  rpc GetCart (Req) returns (Req) {}\n}\n'
              'service CurrencyService {\n  rpc Convert (Req) returns (Req) {}\n}\nmessage Req { string id = 1; }\n')


class ContractCopiesTest(unittest.TestCase):
    # A service's copy of the proto files is a contract, not a server: a call whose service no
    # member serves reaches nobody, and a call to a served one reaches its server only.
    def test_a_call_reaches_the_server_never_a_copy_of_the_proto(self):
        files = {"protos/demo.proto": COPY_PROTO,
                 "currency/proto/demo.proto": COPY_PROTO,
                 "currency/server.js": "const grpc = require('@grpc/grpc-js');\n"
                                       "function main(server, shopProto) {\n"
                                       "  server.addService(shopProto.CurrencyService.service, {convert});\n}\n",
                 "checkout/client.py": "import grpc\nimport demo_pb2_grpc\n\n\ndef run(channel):\n"
                                       "    cart = demo_pb2_grpc.CartServiceStub(channel)\n"
                                       "    money = demo_pb2_grpc.CurrencyServiceStub(channel)\n"
                                       "    return cart, money\n"}
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, files)
            members = [os.path.join(tmp, m) for m in ("protos", "currency", "checkout")]
            with CaptureStderr() as err:
                links = vesk_py.generate_many(members).service_map()["links"]
        grpc = sorted((l["from"], l["to"], l["channel"]) for l in links if l["mechanism"] == "GRPC_CALLS")
        self.assertEqual(grpc, [("checkout", "currency", "CurrencyService")])
        # One call site, one call: the cart call reaches one copy of its contract, not each member's.
        self.assertIn("[cross-links] 1 gRPC calls reach a contract no server serves: no link", "\n".join(err.lines))

    def test_each_call_site_keeps_one_edge_whatever_copies_the_members_hold(self):
        # Three members keep their own copy of one proto file; one calls the cart, one serves it.
        server = ("import grpc\nimport demo_pb2_grpc\n\n\nclass CartService(demo_pb2_grpc.CartServiceServicer):\n"
                  "    def GetCart(self, request, context):\n        return None\n\n\n"
                  "def serve(server):\n    demo_pb2_grpc.add_CartServiceServicer_to_server(CartService(), server)\n")
        files = {"protos/demo.proto": COPY_PROTO, "cart/proto/demo.proto": COPY_PROTO,
                 "currency/proto/demo.proto": COPY_PROTO, "cart/server.py": server,
                 "front/client.py": "import grpc\nimport demo_pb2_grpc\n\n\ndef get_cart(channel, req):\n"
                                    "    return demo_pb2_grpc.CartServiceStub(channel).GetCart(req)\n"}
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, files)
            members = [os.path.join(tmp, m) for m in ("protos", "cart", "currency", "front")]
            with CaptureStderr():
                for m in members:
                    vesk_py.generate(m).save_to_default(m)
                graphs = {"merged": vesk_py.merge_gmaps([vesk_py.default_gmap_dir(m) for m in members]),
                          "together": vesk_py.generate_many(members), "one": vesk_py.generate(tmp)}
                maps = {k: g.service_map()["links"] for k, g in graphs.items()}
        for name, g in graphs.items():
            with self.subTest(name):
                nodes = {n["id"]: n for n in json.loads(g.nodes_json())}
                ends = collections.Counter(
                    (CATEGORIES[e["category"]], nodes[e["from"]]["qname"].split(" @")[0])
                    for e in json.loads(g.edges_json()) if CATEGORIES[e["category"]] in ("GRPC_CALLS", "HANDLED_BY"))
                # One edge for the call site and one for the server, through the server's own copy.
                self.assertEqual(sorted((c, q, n) for (c, q), n in ends.items()),
                                 [("GRPC_CALLS", "grpc_client:CartService", 1),
                                  ("HANDLED_BY", "grpc:shop.CartService", 1),
                                  ("HANDLED_BY", "grpc_server:CartService", 1)])
                grpc = [(l["to"], l["count"]) for l in maps[name] if l["mechanism"] == "GRPC_CALLS"]
                self.assertEqual(grpc, [("cart" if name != "one" else grpc[0][0], 1)])


GO_STORE_PROTO = ('syntax = "proto3";\npackage bsvc;\noption go_package = "example.com/shop/api";\n'
                  'service Store { rpc Get(GetReq) returns (GetRes); }\n'
                  'message GetReq { string id = 1; }\nmessage GetRes { string id = 1; }\n')
GO_STORE_SERVER = ('package main\n\nimport (\n\t"context"\n\n\t"google.golang.org/grpc"\n'
                   '\tpb "example.com/shop/api"\n)\n\ntype srv struct{ pb.UnimplementedStoreServer }\n\n'
                   'func (s *srv) Get(ctx context.Context, r *pb.GetReq) (*pb.GetRes, error) { return nil, nil }\n\n'
                   'func main() {\n\ts := grpc.NewServer()\n\tpb.RegisterStoreServer(s, &srv{})\n}\n')
GO_STORE_CLIENT = ('package main\n\nimport (\n\t"context"\n\n\t"google.golang.org/grpc"\n'
                   '\tpb "example.com/shop/api"\n)\n\nfunc main() {\n\tconn, _ := grpc.Dial("billing:50051")\n'
                   '\tpb.NewStoreClient(conn).Get(context.Background(), &pb.GetReq{})\n}\n')
JAVA_HELLO_PROTO = ('syntax = "proto3";\npackage hello;\noption java_package = "ex.grpc";\n'
                    'service Simple { rpc SayHello(HelloRequest) returns (HelloReply); }\n'
                    'message HelloRequest { string name = 1; }\nmessage HelloReply { string message = 1; }\n')
JAVA_HELLO_SERVER = ('package ex;\n\nimport io.grpc.stub.StreamObserver;\nimport ex.grpc.SimpleGrpc;\n\n'
                     'public class HelloServer extends SimpleGrpc.SimpleImplBase {\n  @Override\n'
                     '  public void sayHello(HelloRequest req, StreamObserver<HelloReply> obs) { obs.onCompleted(); }\n}\n')
JAVA_HELLO_CLIENT = ('package ex;\n\nimport io.grpc.ManagedChannel;\nimport io.grpc.ManagedChannelBuilder;\n'
                     'import ex.grpc.SimpleGrpc;\n\npublic class HelloClient {\n'
                     '  public static void main(String[] args) {\n'
                     '    ManagedChannel ch = ManagedChannelBuilder.forAddress("localhost", 50051).usePlaintext().build();\n'
                     '    SimpleGrpc.newBlockingStub(ch).sayHello(HelloRequest.newBuilder().build());\n  }\n}\n')


# A service the proto names in lower camel case: Go's generated code camel-cases it.
GO_READER_PROTO = ('syntax = "proto3";\npackage readerService;\noption go_package = "./;readerService";\n'
                   'service readerService { rpc GetProductById(GetReq) returns (GetRes); }\n'
                   'message GetReq { string id = 1; }\nmessage GetRes { string id = 1; }\n')
GO_READER_SERVER = ('package server\n\nimport (\n\t"google.golang.org/grpc"\n'
                    '\treaderService "example.com/cqrs/reader/proto"\n)\n\n'
                    'func Run(s *grpc.Server, svc *grpcService) {\n\treaderService.RegisterReaderServiceServer(s, svc)\n}\n')
GO_READER_CLIENT = ('package server\n\nimport (\n\t"google.golang.org/grpc"\n'
                    '\treaderService "example.com/cqrs/reader/proto"\n)\n\n'
                    'func Run() {\n\tconn, _ := grpc.Dial("reader:5003")\n'
                    '\trs := readerService.NewReaderServiceClient(conn)\n\t_ = rs\n}\n')


def pom(artifact):
    return f"<project><modelVersion>4.0.0</modelVersion><groupId>ex</groupId><artifactId>{artifact}</artifactId></project>\n"


# One build of a repository whose proto sits in a folder or module of its own: (name, files, the
# runtime gRPC links). The holder of the proto is no party to a call through it.
WHOLE_BUILD_GRPC = [
    ("a Go module with the proto in a folder of its own",
     {"go.mod": "module example.com/shop\n\ngo 1.21\n", "api/b.proto": GO_STORE_PROTO,
      "billing/server.go": GO_STORE_SERVER, "orders/main.go": GO_STORE_CLIENT},
     [("orders", "billing", "GRPC_CALLS", "Store")]),
    ("Maven modules with the proto in a module of its own",
     {"pom.xml": pom("parent"), "grpc-lib/pom.xml": pom("grpc-lib"), "server/pom.xml": pom("server"),
      "client/pom.xml": pom("client"), "grpc-lib/src/main/proto/hello.proto": JAVA_HELLO_PROTO,
      "server/src/main/java/ex/HelloServer.java": JAVA_HELLO_SERVER,
      "client/src/main/java/ex/HelloClient.java": JAVA_HELLO_CLIENT},
     [("client", "server", "GRPC_CALLS", "Simple")]),
    ("the proto beside its server",
     {"go.mod": "module example.com/shop\n\ngo 1.21\n", "billing/b.proto": GO_STORE_PROTO,
      "billing/server.go": GO_STORE_SERVER, "orders/main.go": GO_STORE_CLIENT},
     [("orders", "billing", "GRPC_CALLS", "Store")]),
]


# Two services of one name in different proto packages, each served in one repository by a
# server importing its package, and a caller importing one of them: (name, the two services,
# the package the caller imports, its stub, the server folders).
def same_name_build(first, second, called, stub):
    proto = ('syntax = "proto3";\npackage {p};\noption go_package = "example.com/shop/gen/{p};{p}pb";\n'
             'service {s} {{ rpc Get (Req) returns (Req); }}\nmessage Req {{ string id = 1; }}\n')
    server = ('package main\n\nimport (\n\t"google.golang.org/grpc"\n\tpb "example.com/shop/gen/{p}"\n)\n\n'
              'type server struct {{\n\tpb.Unimplemented{g}Server\n}}\n\n'
              'func main() {{\n\ts := grpc.NewServer()\n\tpb.Register{g}Server(s, &server{{}})\n}}\n')
    files = {"go.mod": "module example.com/shop\n\ngo 1.21\n",
             "gamma/main.go": ('package main\n\nimport (\n\t"google.golang.org/grpc"\n'
                               f'\tbpb "example.com/shop/gen/{called}"\n)\n\nfunc main() {{\n'
                               '\tconn, _ := grpc.Dial("x:50051", grpc.WithInsecure())\n'
                               f'\tc := bpb.New{stub}Client(conn)\n\t_ = c\n}}\n')}
    for package, service in (first, second):
        files[f"proto/{package}/store.proto"] = proto.format(p=package, s=service)
        files[f"{package}/main.go"] = server.format(p=package, g=stub)
    return files


# (name, files, the links, the channels a whole build names: each service with its package).
SAME_NAME_GRPC = [
    ("one name in two packages", same_name_build(("alpha", "Store"), ("beta", "Store"), "beta", "Store"),
     [("gamma", "beta", "GRPC_CALLS")], ["beta.Store"]),
    ("and the other one called", same_name_build(("alpha", "Store"), ("beta", "Store"), "alpha", "Store"),
     [("gamma", "alpha", "GRPC_CALLS")], ["alpha.Store"]),
    ("a Go spelling meets a name as written", same_name_build(("alpha", "FooBar"), ("beta", "foo_bar"), "beta", "FooBar"),
     [("gamma", "beta", "GRPC_CALLS")], ["beta.foo_bar"]),
    ("a lower camel service and an upper one", same_name_build(("catalog", "catalogService"), ("shop", "CatalogService"),
                                                                "shop", "CatalogService"),
     [("gamma", "shop", "GRPC_CALLS")], ["shop.CatalogService"]),
    # Two callers, one of each: two clients, each linked to the server of its own service.
    ("a caller of each", dict(same_name_build(("alpha", "Store"), ("beta", "Store"), "beta", "Store"),
                              **{"delta/main.go": same_name_build(("alpha", "Store"), ("beta", "Store"), "alpha",
                                                                  "Store")["gamma/main.go"]}),
     [("delta", "alpha", "GRPC_CALLS"), ("gamma", "beta", "GRPC_CALLS")], ["alpha.Store", "beta.Store"]),
]


# One service name in two proto packages whose files lie in folders named otherwise than the
# packages (proto/shop/order.proto holds shop.v1), served by Go servers of each, and a caller
# of shop.v1's that imports only the module generated from its file: (language, file, text).
def file_named_build(caller, text):
    proto = ('syntax = "proto3";\npackage {p};\noption go_package = "example.com/shop/gen/{d}/v1;{d}v1";\n'
             'service OrderService {{ rpc Get (Req) returns (Req); }}\nmessage Req {{ string id = 1; }}\n')
    server = ('package main\n\nimport (\n\t"google.golang.org/grpc"\n\tpb "example.com/shop/gen/{d}/v1"\n)\n\n'
              'type server struct {{\n\tpb.UnimplementedOrderServiceServer\n}}\n\n'
              'func main() {{\n\ts := grpc.NewServer()\n\tpb.RegisterOrderServiceServer(s, &server{{}})\n}}\n')
    files = {"go.mod": "module example.com/shop\n\ngo 1.21\n", caller: text}
    for d in ("shop", "billing"):
        files[f"proto/{d}/order.proto"] = proto.format(p=f"{d}.v1", d=d)
        files[f"{d}/main.go"] = server.format(d=d)
    return files


FILE_NAMED_CALLERS = [
    ("ruby", "gamma/client.rb",
     "require 'grpc'\nrequire 'shop/order_services_pb'\n\n"
     "stub = Shop::V1::OrderService::Stub.new('orders:50051', :this_channel_is_insecure)\n"),
    ("python", "gamma/client.py",
     "import grpc\nfrom shop import order_pb2_grpc\n\nchannel = grpc.insecure_channel('orders:50051')\n"
     "stub = order_pb2_grpc.OrderServiceStub(channel)\n"),
    ("python, the module imported whole", "gamma/client.py",
     "import grpc\nimport shop.order_pb2_grpc as rpc\n\nchannel = grpc.insecure_channel('orders:50051')\n"
     "stub = rpc.OrderServiceStub(channel)\n"),
    ("dart", "gamma/client.dart",
     "import 'package:grpc/grpc.dart';\nimport 'package:app/src/generated/shop/order.pbgrpc.dart';\n\n"
     "final channel = ClientChannel('orders', port: 50051);\nfinal stub = OrderServiceClient(channel);\n"),
]


def whole_many_and_merged(tmp, members):
    """The tree under tmp built whole, its members built together, and their own layouts merged."""
    paths = [os.path.join(tmp, m) for m in members]
    with CaptureStderr():
        whole = vesk_py.generate(tmp)
        dirs = []
        for p in paths:
            d = os.path.join(tmp, ".layouts", os.path.basename(p))
            vesk_py.generate(p).save_to(d, p)
            dirs.append(d)
        return {"whole build": whole, "generate_many": vesk_py.generate_many(paths),
                "merge": vesk_py.merge_gmaps(dirs)}


class ContractHolderTest(unittest.TestCase):
    def test_same_name_services_of_two_packages_stay_two(self):
        for name, files, want, channels in SAME_NAME_GRPC:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                write_tree(tmp, files)
                builds = whole_many_and_merged(tmp, sorted({f.split("/")[0] for f in files if "/" in f}))
                whole = builds["whole build"]
                for build, g in builds.items():
                    links = [l for l in g.service_map()["links"] if l["mechanism"] in ("GRPC_CALLS", "HANDLED_BY")]
                    self.assertEqual(sorted((l["from"], l["to"], l["mechanism"]) for l in links), want, build)
                self.assertEqual(sorted(l["channel"] for l in whole.service_map()["links"]), channels)
                servers = {n["qname"] for n in json.loads(whole.nodes_json()) if KINDS[n["kind"]] == "GRPC_SERVER"}
                self.assertEqual(len(servers), 2, servers)

    def test_a_client_takes_the_package_of_the_file_its_imports_name(self):
        for lang, caller, text in FILE_NAMED_CALLERS:
            files = file_named_build(caller, text)
            with self.subTest(lang), tempfile.TemporaryDirectory() as tmp:
                write_tree(tmp, files)
                builds = whole_many_and_merged(tmp, ("billing", "gamma", "proto", "shop"))
                whole = builds["whole build"]
                # A member built alone knows no proto, so its Ruby stubs, which only the known
                # services' names find, are not read in its layout.
                if lang == "ruby":
                    del builds["merge"]
                for build, g in builds.items():
                    links = [l for l in g.service_map()["links"] if l["mechanism"] == "GRPC_CALLS"]
                    self.assertEqual(sorted((l["from"], l["to"]) for l in links), [("gamma", "shop")], build)
                clients = {n["qname"] for n in json.loads(whole.nodes_json()) if KINDS[n["kind"]] == "GRPC_CLIENT"}
                self.assertEqual(clients, {"grpc_client:shop.v1.OrderService"})

    def test_whole_build_links_the_client_to_the_server(self):
        for name, files, want in WHOLE_BUILD_GRPC:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                write_tree(tmp, files)
                with CaptureStderr():
                    links = vesk_py.generate(tmp).service_map()["links"]
                got = sorted((l["from"], l["to"], l["mechanism"], l["channel"]) for l in links
                             if l["mechanism"] in ("GRPC_CALLS", "HANDLED_BY"))
                self.assertEqual(got, want)

    def test_a_served_contract_no_client_calls_links_nobody(self):
        # One member holds the proto of two services and serves one, another serves the other;
        # no client calls either, so neither server is linked to the proto's holder.
        files = {"currency/proto/demo.proto": COPY_PROTO.replace("CartService", "PaymentService"),
                 "currency/server.js": "const grpc = require('@grpc/grpc-js');\n"
                                       "function main(server, shopProto) {\n"
                                       "  server.addService(shopProto.CurrencyService.service, {convert});\n}\n",
                 "payment/server.js": "const grpc = require('@grpc/grpc-js');\n"
                                      "function main(server, shopProto) {\n"
                                      "  server.addService(shopProto.PaymentService.service, {charge});\n}\n"}
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, files)
            with CaptureStderr() as err:
                links = vesk_py.generate_many([os.path.join(tmp, m) for m in ("currency", "payment")]).service_map()["links"]
        self.assertEqual([l for l in links if l["mechanism"] in ("GRPC_CALLS", "HANDLED_BY")], [])
        self.assertIn("[cross-links] 2 gRPC servers serve a contract no client calls: no link", "\n".join(err.lines))


# Members built alone and merged from layouts saved away from their sources: each records its
# clients by the generated names its code holds, as it records its servers, so the merge pairs a
# client with the service another member's proto declares. (name, files per member, the links.)
GENERATED_CLIENT_CASES = [
    ("Go, a lower camel service", {"a": {"client.go": GO_READER_CLIENT},
                                   "b": {"proto/reader.proto": GO_READER_PROTO, "server.go": GO_READER_SERVER}},
     "ReaderService"),
    ("Go, a lower case service without the Service ending",
     {"a": {"client.go": GO_STORE_CLIENT},
      "b": {"proto/b.proto": GO_STORE_PROTO.replace("service Store", "service store"), "server.go": GO_STORE_SERVER}},
     "Store"),
    ("Go", {"a": {"client.go": GO_STORE_CLIENT},
            "b": {"proto/b.proto": GO_STORE_PROTO, "server.go": GO_STORE_SERVER}}, "Store"),
    ("Java", {"a": {"HelloClient.java": JAVA_HELLO_CLIENT},
              "b": {"hello.proto": JAVA_HELLO_PROTO, "HelloServer.java": JAVA_HELLO_SERVER}}, "Simple"),
    ("Python", {"a": {"client.py": "import grpc\nimport hello_pb2_grpc\n\n\ndef run(channel):\n"
                                   "    return hello_pb2_grpc.SimpleStub(channel).SayHello(None)\n"},
                "b": {"hello.proto": JAVA_HELLO_PROTO,
                      "server.py": "import grpc\nimport hello_pb2_grpc\n\n\n"
                                   "class Simple(hello_pb2_grpc.SimpleServicer):\n"
                                   "    def SayHello(self, request, context):\n        return None\n\n\n"
                                   "def serve(server):\n"
                                   "    hello_pb2_grpc.add_SimpleServicer_to_server(Simple(), server)\n"}}, "Simple"),
    ("C#", {"a": {"Client.cs": "using Grpc.Net.Client;\n\nclass Caller {\n  void Run() {\n"
                               "    var channel = GrpcChannel.ForAddress(\"http://b:5000\");\n"
                               "    var client = new Simple.SimpleClient(channel);\n  }\n}\n"},
            "b": {"hello.proto": JAVA_HELLO_PROTO,
                  "Server.cs": "using Grpc.Core;\n\npublic class SimpleService : Simple.SimpleBase {\n"
                               "  public override Task<HelloReply> SayHello(HelloRequest r, ServerCallContext c) "
                               "=> null;\n}\n"}}, "Simple"),
]


class GeneratedClientsTest(unittest.TestCase):
    def test_merged_layouts_pair_clients_whose_proto_lives_elsewhere(self):
        for name, members, channel in GENERATED_CLIENT_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                for m, files in members.items():
                    write_tree(os.path.join(tmp, m), files)
                paths = [os.path.join(tmp, m) for m in members]
                with CaptureStderr():
                    dirs = []
                    for p in paths:
                        d = os.path.join(tmp, "layouts", os.path.basename(p))
                        vesk_py.generate(p).save_to(d, p)
                        dirs.append(d)
                    maps = [g.service_map()["links"] for g in (vesk_py.merge_gmaps(dirs), vesk_py.generate_many(paths))]
                grpc = [sorted((l["from"], l["to"], l["mechanism"], l["channel"]) for l in links
                               if l["mechanism"] in ("GRPC_CALLS", "HANDLED_BY")) for links in maps]
                self.assertEqual(grpc[0], [("a", "b", "GRPC_CALLS", channel)])
                self.assertEqual(grpc[0], grpc[1])


# Repositories built together: (name, files per member, the SHARES_INFRA_REF pairs by channel).
# Folder and file names that name no image, public images and compose service names of other
# projects link nobody; an image one member builds and another runs links them.
INFRA_CASES = [
    ("generic folders and a variant suffix",
     {"fA": {"docker/local.Dockerfile": "FROM python:3.12\n", "Dockerfile.alpine": "FROM node:20-alpine\n",
             "docker-compose.yml": "services:\n  db:\n    image: postgres:16\n"},
      "fB": {".devcontainer/Dockerfile": "FROM ruby:3.3\n", "Dockerfile": "FROM alpine:3.18\n",
             "docker-compose.yml": "services:\n  db:\n    image: postgres:16\n  web:\n    build: .\n"},
      "fC": {"docker/Dockerfile": "FROM alpine:3.18\n", ".devcontainer/Dockerfile": "FROM ruby:3.3\n"}},
     []),
    ("an image one member builds and another runs",
     {"fA": {"api/Dockerfile": "FROM golang:1.22\n"},
      "fB": {"k8s/api.yaml": "kind: Deployment\nmetadata:\n  name: api\nspec:\n  containers:\n"
                             "    - image: acme/api:1\n"}},
     [("image:api", "fA", "fB")]),
    ("an image a compose file builds and tags, another member runs",
     {"fA": {"docker-compose.yml": "services:\n  api:\n    build: .\n    image: acme/orders-api:1.0\n",
             "Dockerfile": "FROM golang:1.22\n"},
      "fB": {"k8s/orders.yaml": "kind: Deployment\nmetadata:\n  name: orders\nspec:\n  containers:\n"
                                "    - image: acme/orders-api:1.0\n"}},
     [("image:orders-api", "fA", "fB")]),
    ("a built image named by its tag is not a public image of its short name",
     {"fA": {"docker-compose.yml": "services:\n  db:\n    build: ./docker/postgres\n"
                                   "    image: debezium/postgres:16-alpine\n",
             "docker/postgres/Dockerfile": "FROM debezium/postgres:16-alpine\n"},
      "fB": {"k8s/db.yaml": "kind: StatefulSet\nmetadata:\n  name: db\nspec:\n  containers:\n"
                            "    - image: postgres:16\n"}},
     []),
    ("members that each build a sibling, and a workload that runs it",
     {"orders": {"Dockerfile": "FROM golang:1.22\n"},
      "web": {"docker-compose.yml": "services:\n  orders:\n    build: ../orders\n"},
      "admin": {"docker-compose.yml": "services:\n  orders:\n    build: ../orders\n"},
      "deploy": {"k8s/orders.yaml": "kind: Deployment\nmetadata:\n  name: orders\nspec:\n  containers:\n"
                                    "    - image: ghcr.io/acme/orders:1.0\n"}},
     [("image:orders", "admin", "orders"), ("image:orders", "deploy", "orders"), ("image:orders", "orders", "web")]),
    # A tag names a repository path; the registry host in front is where it is pushed.
    ("a build tagged without a namespace, run from a registry",
     {"app": {"orders/Dockerfile": "FROM golang:1.22\n",
              "docker-compose.yml": "services:\n  orders:\n    build: ./orders\n    image: orders:dev\n"},
      "deploy": {"d.yaml": "kind: Deployment\nmetadata:\n  name: orders\nspec:\n  containers:\n"
                           "    - image: ghcr.io/acme/orders:1.0\n"}},
     [("image:orders", "app", "deploy")]),
    ("a build tagged with a namespace, run from a registry",
     {"app": {"orders/Dockerfile": "FROM golang:1.22\n",
              "docker-compose.yml": "services:\n  orders:\n    build: ./orders\n    image: myorg/orders:dev\n"},
      "deploy": {"d.yaml": "kind: Deployment\nmetadata:\n  name: orders\nspec:\n  containers:\n"
                           "    - image: registry.example.com/myorg/orders:1.0\n"}},
     [("image:orders", "app", "deploy")]),
    # Compose variables read with their defaults name the image a build tags.
    ("a compose image written with variables",
     {"shop": {"src/Basket/Dockerfile": "FROM mcr.microsoft.com/dotnet/aspnet:8.0\n",
               "docker-compose.yml": "services:\n  basket-api:\n"
                                     "    image: '${REGISTRY:-eshop}/basket.api:${TAG:-latest}'\n"
                                     "    build:\n      context: .\n      dockerfile: src/Basket/Dockerfile\n"
                                     "  ordering-api:\n    image: ${DOCKER_REGISTRY-}ordering.api\n    build: .\n"},
      "deploy": {"k8s/basket.yaml": "kind: Deployment\nmetadata:\n  name: basket\nspec:\n  containers:\n"
                                    "    - image: eshop/basket.api:latest\n"
                                    "    - image: acr.example.io/team/ordering.api:2\n"}},
     [("image:basket.api", "deploy", "shop"), ("image:ordering.api", "deploy", "shop")]),
    # A Dockerfile's base written with build arguments is read with their defaults: the image
    # it builds is the one the controller's Deployment runs.
    ("a Dockerfile whose base is a build argument",
     {"memcached-operator": {"Dockerfile": "ARG BUILDER_IMAGE\nARG BASE_IMAGE\n"
                                           "FROM --platform=${BUILDPLATFORM} ${BUILDER_IMAGE:-golang:1.26} AS builder\n"
                                           "RUN go build -o manager\n"
                                           "FROM ${BASE_IMAGE:-gcr.io/distroless/static:nonroot}\n"},
      "worker": {"Dockerfile": "ARG PY=3.12\nARG BASE=python:${PY}-slim\nFROM $BASE\n"},
      "deploy": {"config/manager/manager.yaml": "kind: Deployment\nmetadata:\n  name: controller-manager\n"
                                                "spec:\n  template:\n    spec:\n      containers:\n"
                                                "      - image: example.com/memcached-operator:v0.0.1\n"
                                                "      - image: ghcr.io/acme/worker:2\n"}},
     [("image:memcached-operator", "deploy", "memcached-operator"), ("image:worker", "deploy", "worker")]),
]


class InfraPairsTest(unittest.TestCase):
    def test_image_and_service_names_pair_only_where_they_name_one(self):
        for name, members, want in INFRA_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                for m, files in members.items():
                    write_tree(os.path.join(tmp, m), files)
                paths = [os.path.join(tmp, m) for m in members]
                with CaptureStderr():
                    many = vesk_py.generate_many(paths)
                    for p in paths:
                        vesk_py.generate(p).save_to_default(p)
                    merged = vesk_py.merge_gmaps([vesk_py.default_gmap_dir(p) for p in paths])
                    links = many.service_map()["links"]
                got = sorted((l["channel"], l["from"], l["to"]) for l in links
                             if l["mechanism"] == "SHARES_INFRA_REF")
                self.assertEqual(got, want)
                self.assertEqual(facts(merged), facts(many))


if __name__ == "__main__":
    unittest.main()
