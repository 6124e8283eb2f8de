"""Messaging and RPC facts through generate: queue producers and consumers, template topics,
proto services with gRPC clients, Spring events and tRPC procedures and calls; equal graphs
at 1 and 4 workers."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "messaging")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
print(json.dumps({"nodes": g.nodes_json(), "edges": g.edges_json(),
                  "errors": list(g.parse_errors)}))
"""


def build(case, threads=1):
    env = dict(os.environ, VESK_THREADS=str(threads))
    p = subprocess.run([sys.executable, "-c", CHILD, os.path.join(FIXTURES, case)], env=env,
                       capture_output=True, text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1]), p.stderr


def rows(out):
    return json.loads(out["nodes"]), json.loads(out["edges"])


def qnames(nodes):
    return {n.get("qname") for n in nodes}


def by_qname(nodes, q):
    return next(n for n in nodes if n.get("qname") == q)


def category_ids():
    import vesk_py
    return {name: i for i, name in vesk_py.category_names()}


def named_edges(nodes, edges):
    ids = {n["id"]: n.get("qname") for n in nodes}
    return {(e["category"], ids.get(e["from"]), ids.get(e["to"])) for e in edges}


class MessagingTest(unittest.TestCase):
    def test_nats(self):
        out, _ = build("nats_ts")
        nodes, edges = rows(out)
        self.assertIn("queue_producer:stock.low", qnames(nodes))
        self.assertIn("queue_consumer:stock.low", qnames(nodes))
        ids = {n["id"]: n.get("qname") for n in nodes}
        uses = {(ids.get(e["from"]), ids.get(e["to"])) for e in edges if e["category"] == 5}
        self.assertIn(("pub::alert", "queue_producer:stock.low"), uses)

    def test_template_topic_is_unresolved(self):
        out, _ = build("kafka_template")
        nodes, _ = rows(out)
        self.assertIn("queue_producer:unresolved:kafka", qnames(nodes))
        self.assertFalse([q for q in qnames(nodes) if q and "${" in q])

    def test_grpc(self):
        out, err = build("grpc_python")
        nodes, _ = rows(out)
        self.assertIn("grpc:shop.v1.OrderService", qnames(nodes))
        self.assertIn("grpc_client:OrderService", qnames(nodes))
        self.assertIn("grpc_server:OrderService", qnames(nodes))
        self.assertIn("[grpc-client] dial hosts pass=suffix sites=1/1", err)

    def test_stub_count_without_proto_services(self):
        out, err = build("grpc_no_proto")
        nodes, _ = rows(out)
        self.assertIn("grpc_client:OrderService", qnames(nodes))
        self.assertIn("[grpc-client] 1 stubs from 0 known services (proto-needle +0) repo=", err)
        self.assertNotIn("[proto-rpc]", err)

    def test_spring_events(self):
        out, _ = build("spring_events")
        nodes, _ = rows(out)
        self.assertIn("event_emit:OrderShipped", qnames(nodes))
        self.assertIn("event_handle:OrderShipped", qnames(nodes))

    def test_trpc(self):
        out, err = build("trpc_app")
        nodes, _ = rows(out)
        self.assertIn("rpc:cart.add", qnames(nodes))
        self.assertIn("rpc_call:cart.add", qnames(nodes))
        self.assertIn("[trpc] routers=1 procedures=1 calls=0 callers=0 anchors=1 path=server.ts\n", err)
        self.assertIn("[trpc] routers=0 procedures=0 calls=1 callers=0 anchors=1 path=client.ts\n", err)

    def test_connect_and_twirp(self):
        out, err = build("connect_twirp")
        nodes, edges = rows(out)
        cat = category_ids()
        named = named_edges(nodes, edges)
        for q in ["rpc:greet.v1.GreetService.Greet", "rpc_call:greet.v1.GreetService.Greet",
                  "rpc:Haberdasher.MakeHat", "rpc_call:Haberdasher.MakeHat"]:
            self.assertIn(q, qnames(nodes))
        self.assertIn((cat["HANDLED_BY"], "rpc:greet.v1.GreetService.Greet",
                       "server::main::GreetServer::Greet"), named)
        self.assertIn((cat["HANDLED_BY"], "rpc:Haberdasher.MakeHat",
                       "hats::hats::HatServer::MakeHat"), named)
        self.assertIn((cat["USES"], "web::client::greet", "rpc_call:greet.v1.GreetService.Greet"),
                      named)
        self.assertIn((cat["USES"], "hats::hats::Order", "rpc_call:Haberdasher.MakeHat"), named)
        # The rpc resolver pairs each call with its procedure.
        self.assertIn((cat["RPC_CALLS"], "rpc_call:greet.v1.GreetService.Greet",
                       "rpc:greet.v1.GreetService.Greet"), named)
        self.assertIn((cat["RPC_CALLS"], "rpc_call:Haberdasher.MakeHat", "rpc:Haberdasher.MakeHat"),
                      named)
        self.assertIn("[proto-rpc] connect procedures=1 calls=1 twirp procedures=1 calls=1 "
                      "(ambiguous=0 unowned=0) repo=", err)
        self.assertEqual(out["errors"], [])

    def test_resolvers_pair_the_two_sides(self):
        cat = category_ids()
        cases = [
            ("nats_ts", "QUEUE_FLOWS", "queue_producer:stock.low", "queue_consumer:stock.low",
             "[queues] resolver paired=1 skipped_unresolved=0 family_mismatch=0 wildcard=0 "
             "skipped_catchall=0\n[evidence-rules] resolver=queue exact=1 pattern=0\n"),
            ("grpc_python", "GRPC_CALLS", "grpc_client:OrderService", "grpc:shop.v1.OrderService",
             "[evidence-rules] resolver=grpc all=1 narrowed=0 host=0 server_all=1 "
             "server_narrowed=0\n"),
            ("grpc_python", "HANDLED_BY", "grpc:shop.v1.OrderService", "grpc_server:OrderService",
             "[grpc-server] 1 impls matched (1 services, 0 unmatched)\n"),
            ("spring_events", "EVENT_FLOWS", "event_emit:OrderShipped", "event_handle:OrderShipped",
             "[evidence-rules] resolver=eventbus exact=0 folded=1 same_process=0\n"),
            ("trpc_app", "RPC_CALLS", "rpc_call:cart.add", "rpc:cart.add",
             "[trpc-link] calls=1 paired=1 procedures=1 edges=1 narrowed-by-host=0\n"),
        ]
        for case, category, source, target, line in cases:
            with self.subTest(case=case, category=category):
                out, err = build(case)
                nodes, edges = rows(out)
                self.assertIn((cat[category], source, target), named_edges(nodes, edges))
                self.assertIn(line, err)

    def test_generated_module_names_the_package(self):
        # Two protos hold an OrderService; the generated module a site is written after
        # (`billing_pb2_grpc.`, `from gen import order_pb2_grpc`) or a Ruby stub's module path
        # (`Shop::V1::`) names the package, wherever the generated files sit.
        cat = category_ids()
        cases = [
            ("grpc_generated_python", "HANDLED_BY", "grpc:billing.OrderService",
             "grpc_server:billing.OrderService", "grpc:shop.v1.OrderService"),
            ("grpc_generated_python", "GRPC_CALLS", "grpc_client:shop.v1.OrderService",
             "grpc:shop.v1.OrderService", "grpc:billing.OrderService"),
            ("grpc_ruby_module_path", "GRPC_CALLS", "grpc_client:shop.v1.OrderService",
             "grpc:shop.v1.OrderService", "grpc:billing.OrderService"),
        ]
        for case, category, source, target, other in cases:
            with self.subTest(case=case, category=category):
                out, _ = build(case)
                nodes, edges = rows(out)
                named = named_edges(nodes, edges)
                self.assertIn((cat[category], source, target), named)
                self.assertFalse({e for e in named if e[0] == cat[category] and other in (e[1], e[2])})

    def test_each_site_names_its_own_package(self):
        # One file's stubs or servicers of one service name written after two module paths
        # (`Shop::V1::` and `Billing::`, `order_pb2_grpc.` and `billing_pb2_grpc.`): each
        # site names the package its own path spells, so both services are reached.
        cat = category_ids()
        nodes, edges = rows(build("grpc_two_module_paths")[0])
        named = named_edges(nodes, edges)
        for package in ("shop.v1", "billing"):
            with self.subTest(package=package):
                self.assertIn((cat["GRPC_CALLS"], "grpc_client:OrderService", f"grpc:{package}.OrderService"), named)
                self.assertIn((cat["HANDLED_BY"], f"grpc:{package}.OrderService", "grpc_server:OrderService"), named)

    def test_one_and_four_workers_agree(self):
        for case in sorted(os.listdir(FIXTURES)):
            with self.subTest(case=case):
                one, _ = build(case, 1)
                four, _ = build(case, 4)
                self.assertEqual(one, four)


if __name__ == "__main__":
    unittest.main()
