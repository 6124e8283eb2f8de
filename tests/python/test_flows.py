"""The flow methods of PyGraph over a client repository whose main() calls an orders service
over HTTP and a Flask repository that serves the route."""
import json
import os
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, write_tree

CLIENT = '''import requests


def main():
    return requests.get("http://orders:8080/api/orders")
'''
ORDERS = '''from flask import Flask

app = Flask(__name__)


def load_orders():
    return []


@app.route("/api/orders")
def list_orders():
    return load_orders()
'''


class Flows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.client = os.path.join(cls.tmp.name, "client")
        cls.orders = os.path.join(cls.tmp.name, "orders")
        write_tree(cls.client, {"main.py": CLIENT})
        write_tree(cls.orders, {"app.py": ORDERS})
        with CaptureStderr():
            cls.graph = vesk_py.generate_many([cls.client, cls.orders], overlay=False)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_entry_flows(self):
        with CaptureStderr() as out:
            rows = self.graph.entry_flows()
        self.assertEqual([r["key"] for r in rows], ["get_/api/orders", "main"])
        main = rows[1]
        self.assertEqual(list(main), ["key", "entry", "reach", "cross_service", "mechanisms", "services", "hops"])
        self.assertEqual(list(main["entry"]), ["id", "name", "qname", "kind", "file", "line"])
        self.assertTrue(main["cross_service"])
        self.assertEqual(main["services"], ["client", "orders"])
        self.assertEqual(main["reach"], len(main["hops"]))
        self.assertTrue(any(h["cross_repo"] and h["mechanism"] == "HTTP_CALLS" for h in main["hops"]))
        self.assertEqual(list(main["hops"][0]), ["depth", "mechanism", "cross_service", "cross_repo", "from_qname",
                                                 "to_qname", "to_kind", "to_live", "to_file", "to_line"])
        self.assertIn("[flows] entries=2 flows=2 cross_service=1 depth<=6", out.lines)
        with CaptureStderr() as out:
            self.assertEqual(self.graph.entry_flows(depth=0), [])
        self.assertIn("[live] annotate surface=flows rows=0 live=0 entry_kinds=11", out.lines)

    def test_cross_stack_trace(self):
        with CaptureStderr() as out:
            t = self.graph.cross_stack_trace("main::main", to="app::load_orders")
        self.assertEqual(list(t), ["seed", "target", "resolved_by", "hops", "paths", "truncated", "absence"])
        self.assertEqual((t["seed"]["qname"], t["target"]["qname"], t["resolved_by"]),
                         ("main::main", "app::load_orders", "qname"))
        path = t["paths"][0]
        self.assertEqual(list(path), ["rank", "hops", "cross_service_hops", "mechanisms", "length", "directed"])
        self.assertEqual((path["rank"], path["length"], path["cross_service_hops"], path["directed"]), (1, 4, 1, True))
        self.assertIsNone(t["absence"])
        self.assertIn("[trace] seed=main::main resolved_by=qname paths=1 expanded=5 truncated=false to=app::load_orders "
                      "directed=true", out.lines)
        with CaptureStderr() as out:
            t = self.graph.cross_stack_trace("get_/api/orders", max_paths=0)
        self.assertEqual((t["resolved_by"], t["seed"]["kind"], len(t["paths"])), ("entry_flow", "ROUTE", 1))
        with CaptureStderr() as out:
            t = self.graph.cross_stack_trace("nothing_like_this")
        self.assertEqual((t["seed"], t["resolved_by"], t["paths"], t["absence"]["reason"]),
                         (None, "none", [], "unknown_symbol"))
        self.assertIn("[trace] seed=nothing_like_this resolved_by=none paths=0 expanded=0 truncated=false", out.lines)

    def test_serves(self):
        with CaptureStderr() as out:
            r = self.graph.serves("GET /api/orders")
        self.assertEqual(list(r), ["results", "absence"])
        row = r["results"][0]
        self.assertEqual(list(row), ["id", "qname", "kind", "file", "line", "live", "match", "confidence", "handlers",
                                     "external_hosts"])
        self.assertEqual((row["qname"], row["match"], row["external_hosts"]), ("GET /api/orders", "exact", []))
        self.assertEqual([h["qname"] for h in row["handlers"]], ["app::list_orders"])
        self.assertIn("[serves] mechanism=http channel='GET /api/orders' servers=1 match=exact", out.lines)
        with CaptureStderr():
            r = self.graph.serves("orders.created", " QUEUE ")
        self.assertEqual((r["results"], r["absence"]["reason"], r["absence"]["unparsed_files"]),
                         ([], "unserved_channel", 0))
        # An absolute URL is a request under the default mechanism, never a queue topic.
        with CaptureStderr() as out:
            r = self.graph.serves("https://api.stripe.com/v1/charges")
        self.assertEqual(r["absence"]["mechanisms"], ["HTTP_CALLS", "HANDLED_BY"])
        self.assertIn("[serves] mechanism=http channel='https://api.stripe.com/v1/charges' servers=0 match=-", out.lines)
        with CaptureStderr():
            r = self.graph.serves("HTTP://svc/api/orders")
        self.assertEqual([row["qname"] for row in r["results"]], ["GET /api/orders"])
        with self.assertRaises(ValueError) as cm:
            self.graph.serves("x", "grpc")
        self.assertEqual(str(cm.exception), "unknown mechanism 'grpc'; valid: auto, http, queue")

    def test_feature_flows(self):
        with CaptureStderr() as out:
            flows = self.graph.feature_flows()
        self.assertEqual([f["feature"] for f in flows], ["orders"])
        rec = flows[0]
        self.assertEqual(list(rec), ["feature", "services", "entries", "data_sources"])
        self.assertEqual(rec["services"], ["client", "orders"])
        entry = rec["entries"][0]
        self.assertEqual(list(entry), ["entry", "weakest", "callers", "steps"])
        self.assertEqual(list(entry["entry"]), ["qname", "kind", "service", "via", "confidence", "cross_service",
                                                "depth", "file", "line"])
        self.assertEqual((entry["entry"]["qname"], entry["entry"]["depth"], entry["entry"]["via"]),
                         ("GET /api/orders", 0, None))
        self.assertTrue(any(c["cross_service"] and c["service"] == "client" for c in entry["callers"]))
        self.assertEqual([s["qname"] for s in entry["steps"]], ["app::list_orders", "app::load_orders"])
        self.assertTrue(any(l.startswith("[feature-flows] features=1 entries=1 ") and l.endswith("grouping=feature")
                            for l in out.lines))
        with CaptureStderr():
            self.assertEqual([f["feature"] for f in self.graph.feature_flows(" Entry ")], ["get_-api-orders"])
            self.assertEqual(self.graph.feature_flows(feature="!!"), [])
        with self.assertRaises(ValueError) as cm:
            self.graph.feature_flows("entries")
        self.assertEqual(str(cm.exception), 'feature_flows: group_by must be "feature" or "entry", not "entries"')

    def test_duplicate_flows(self):
        with CaptureStderr() as out:
            r = self.graph.duplicate_flows(min_size=1, threshold=1)
        self.assertEqual(list(r), ["entries", "flows", "hubs_ignored", "candidates", "oversized_buckets", "groups",
                                   "absence"])
        self.assertEqual((r["entries"], r["groups"]), (2, []))
        self.assertEqual(r["absence"]["reason"], "no_match")
        self.assertEqual(r["absence"]["query"], "duplicate flows depth=6 threshold=1 min_size=1")
        self.assertTrue(any(l.startswith("[dupflows] entries=2 flows=2 exact_groups=0 near_groups=0 ")
                            and l.endswith("threshold=1 surface=py") for l in out.lines))
        for bad, shown in ((0, "0"), (1.5, "1.5"), (float("nan"), "NaN")):
            with self.assertRaises(ValueError) as cm:
                self.graph.duplicate_flows(threshold=bad)
            self.assertEqual(str(cm.exception), "threshold must be in (0, 1], got " + shown)

    def test_write_feature_flows(self):
        with self.assertRaises(ValueError) as cm:
            self.graph.write_feature_flows()
        self.assertEqual(str(cm.exception), "write_feature_flows: this graph holds 2 repos, so there is no single "
                                            "default flows dir; pass out_dir (e.g. the first repo's "
                                            "<repo>/.vesk/graph/flows)")
        with self.assertRaises(ValueError) as cm:
            self.graph.write_feature_flows(group_by="module")
        self.assertEqual(str(cm.exception), 'feature_flows: group_by must be "feature" or "entry", not "module"')
        out = os.path.join(self.tmp.name, "flows")
        with CaptureStderr() as err:
            first = self.graph.write_feature_flows(out)
            second = self.graph.write_feature_flows(out)
        self.assertEqual(first, {"written": 1, "unchanged": 0, "removed": 0, "dir": out})
        self.assertEqual(second, {"written": 0, "unchanged": 1, "removed": 0, "dir": out})
        self.assertIn(f"[feature-flows] wrote {out} written=0 unchanged=1 removed=0", err.lines)
        with open(os.path.join(out, "index.json"), encoding="utf-8") as f:
            index = json.load(f)
        self.assertEqual([e["file"] for e in index["features"]], ["orders.yaml"])
        with open(os.path.join(out, "orders.yaml"), encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("# generated by vesk " + vesk_py.version() + " (build "))
        inside = os.path.join(self.orders, "flows")
        with CaptureStderr(), self.assertRaises(ValueError) as cm:
            self.graph.write_feature_flows(inside)
        self.assertTrue(str(cm.exception).startswith(f"write_feature_flows({inside}): feature flows: refusing to "
                                                     f"write to {inside}: it is inside the repo "))
        self.assertFalse(os.path.exists(inside))


SPEC_APP = """from flask import Flask

app = Flask(__name__)


@app.route("/api/orders")
def list_orders():
    return []


@app.route("/api/health")
def health():
    return "ok"
"""
OPENAPI = """openapi: 3.0.0
info:
  title: Orders
  version: "1"
paths:
  /api/orders:
    get:
      responses:
        "200":
          description: ok
    post:
      responses:
        "201":
          description: ok
"""


GRPC_TREE = {
    "proto/orders.proto": 'syntax = "proto3";\npackage shop.v1;\n\nservice OrderService {\n'
                          '  rpc Place(PlaceRequest) returns (PlaceReply);\n}\n\n'
                          'message PlaceRequest { string id = 1; }\nmessage PlaceReply { bool ok = 1; }\n',
    "client/pyproject.toml": '[project]\nname = "client"\n',
    "client/place.py": "import grpc\nimport orders_pb2_grpc\n\n\ndef place():\n"
                       "    return orders_pb2_grpc.OrderServiceStub(grpc.insecure_channel(\"orders:50051\"))\n",
    "server/pyproject.toml": '[project]\nname = "server"\n',
    "server/serve.py": "import grpc\nimport requests\nimport orders_pb2_grpc\n\n\n"
                       "class Orders(orders_pb2_grpc.OrderServiceServicer):\n    def Place(self, request, context):\n"
                       "        return requests.get(\"http://audit/log\")\n\n\ndef serve(server):\n"
                       "    orders_pb2_grpc.add_OrderServiceServicer_to_server(Orders(), server)\n",
}


class OneGrpcHop(unittest.TestCase):
    """client/place.py calls OrderService.Place, which server/serve.py serves: the path meets at the
    service node of the .proto, which belongs to neither side, and crosses one service boundary."""

    def test_one_hop_one_crossing(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, GRPC_TREE)
            with CaptureStderr():
                g = vesk_py.generate(root)
                trace = g.cross_stack_trace("client::place::place")
                effects = g.effects(["client::place::place"], cross_service=True)
        path = trace["paths"][0]
        cases = [
            ("trace path", (path["cross_service_hops"], [(h["mechanism"], h["cross_service"]) for h in path["hops"]]),
             (1, [("USES", False), ("GRPC_CALLS", False), ("HANDLED_BY", True), ("HANDLED_BY", False), ("CALLS", False)])),
            ("trace tree", [(h["mechanism"], h["cross_service"]) for h in trace["hops"]][:3],
             [("USES", False), ("GRPC_CALLS", False), ("HANDLED_BY", True)]),
            ("effects row", [(e["class"], e["services_crossed"]) for e in effects["effects"]],
             [("http_call", 1), ("rpc_call", 0)]),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)


class SpecStatus(unittest.TestCase):
    def test_declared_operations_against_routes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {"app.py": SPEC_APP, "openapi.yaml": OPENAPI})
            with CaptureStderr():
                g = vesk_py.generate(root, overlay=False)
            with CaptureStderr() as out:
                r = g.spec_status()
            self.assertEqual(list(r), ["rows", "by_feature", "governed_services", "ungoverned_routes"])
            self.assertEqual([(x["method"], x["path"], x["status"]) for x in r["rows"]],
                             [("GET", "/api/orders", "implemented"), ("POST", "/api/orders", "declared_missing"),
                              ("GET", "/api/health", "undeclared")])
            self.assertEqual(list(r["rows"][0]), ["feature", "source", "method", "path", "status", "confidence",
                                                  "pairing", "route", "handler", "decl"])
            self.assertEqual(r["rows"][0]["handler"]["qname"], "app::list_orders")
            self.assertEqual(r["by_feature"], {"openapi": {"declared": 2, "implemented": 1, "declared_missing": 1}})
            self.assertIn("[sdd] spec_status features=1 declared=2 implemented=1 declared_missing=1 undeclared=1 "
                          "ungoverned=0", out.lines)
            with CaptureStderr():
                only = g.spec_status("openapi")
            self.assertEqual([x["status"] for x in only["rows"]], ["implemented", "declared_missing"])


if __name__ == "__main__":
    unittest.main()
