"""C# files through the module: parse_file_to_json and generate over a small web fixture."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WEB = os.path.join(SOURCE, "tests", "fixtures", "csharp", "web_app")
KINDS = dict(vesk_py.kind_names())
CATEGORIES = dict(vesk_py.category_names())


class ParseFileToJsonTest(unittest.TestCase):
    def test_shapes(self):
        with open(os.path.join(WEB, "Lib", "Shapes.cs")) as f:
            src = f.read()
        rows = json.loads(vesk_py.parse_file_to_json(src, "Lib/Shapes.cs", "csharp"))
        got = [(KINDS[r["kind"]], r["qname"]) for r in rows]
        self.assertIn(("PACKAGE", "Acme::Geo"), got)
        for cls in ("Pt", "Shape", "Probe"):
            self.assertIn(("CLASS", "Acme::Geo::" + cls), got)
        self.assertEqual([q for k, q in got if k == "STATE_VAR"], ["Acme::Geo::Shape::O"])


class DebugSwitchTest(unittest.TestCase):
    SRC = ("namespace Shop.Api;\nclass Orders {}\nfile class Mapper {}\n"
           "namespace Outer { using System; file class Local {} }\n")

    def stderr_with(self, **env):
        code = ("import sys, vesk_py; vesk_py.parse_file_to_json(sys.stdin.read(), "
                "'src/Api/Orders.cs', 'csharp')")
        run = subprocess.run([sys.executable, "-c", code], input=self.SRC, text=True,
                             capture_output=True, env=dict(os.environ, **env), check=True)
        return [l for l in run.stderr.splitlines() if l.startswith(("[qname]", "[csharp-using]"))]

    def test_switches_on(self):
        # The walk's own line comes first, then the parse's lines in their fixed order.
        self.assertEqual(self.stderr_with(VESK_QNAME_DEBUG="1", VESK_CSHARP_DEBUG="yes"), [
            "[qname] csharp: 1 top-level types scoped to Shop::Api (file-scoped namespace, "
            "1 file-local kept) file=src/Api/Orders.cs",
            "[csharp-using] 1 block-namespace usings bound to the file module src::Api::Orders "
            "file=src/Api/Orders.cs",
            "[qname] csharp-file-local: 1 file-local types in block namespaces scoped to "
            "src::Api::Orders file=src/Api/Orders.cs",
        ])

    def test_zero_is_off(self):
        self.assertEqual(self.stderr_with(VESK_QNAME_DEBUG="0", VESK_CSHARP_DEBUG="0"), [])


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = build(WEB)
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def test_controller_routes(self):
        self.assertIn(("HANDLED_BY", "ANY /v1/invoices/", "Bill::InvoicesController"), self.edges)
        self.assertIn(("HANDLED_BY", "GET /v1/invoices/sum", "Bill::InvoicesController::Sum"),
                      self.edges)
        self.assertIn(("HANDLED_BY", "PUT /v1/invoices/set/{id}",
                       "Bill::InvoicesController::Set"), self.edges)

    def test_minimal_api_routes(self):
        routes = sorted(q for k, q in self.kinds if k == "ROUTE" and q.startswith(("PUT /v2", "POST")))
        self.assertEqual(routes, ["POST /ping", "PUT /v2/bins/{id}"])
        self.assertIn(("HANDLED_BY", "POST /ping", "Host::Routes::Map"), self.edges)
        # The handler of the other file, named through its class.
        self.assertIn(("HANDLED_BY", "PUT /v2/bins/{id}", "Host::Ops::Move"), self.edges)

    def test_injections_bind_to_interfaces_of_another_file(self):
        self.assertIn(("INJECTS", "Bill::InvoicesController", "Bill::IStore"), self.edges)
        self.assertIn(("INJECTS", "Bill::InvoicesController::Set", "Bill::IClock"), self.edges)

    def test_http_clients(self):
        self.assertIn(("CALLS", "Sync::Client::Sync", "endpoint:PUT:/v3/lv/${…}"), self.edges)
        self.assertIn(("CALLS", "Sync::Client::Sync", "endpoint:DELETE:/v3/old"), self.edges)
        self.assertIn(("CALLS", "Sync::IStockApi::Fetch", "endpoint:GET:/v3/lv/{k}"), self.edges)
        confidence = {n["qname"]: n["confidence"] for n in self.nodes}
        self.assertEqual(confidence["endpoint:PUT:/v3/lv/${…}"], "medium")
        # No server of the build pairs it, so the demotion pass lowers it from strong.
        self.assertEqual(confidence["endpoint:DELETE:/v3/old"], "medium")
        self.assertFalse(any("v3/up" in q for _, q in self.kinds))

    def test_efcore_entities(self):
        tables = {}
        for n in self.nodes:
            if KINDS[n["kind"]] == "DATA_ENTITY":
                for kind, payload in self.g.node_cells(n["id"]):
                    if kind == 1:
                        tables[n["qname"]] = json.loads(payload)["table"]
        self.assertEqual(tables, {"data_entity:sql:P": "v_p", "data_entity:sql:Part": "old_parts",
                                  "data_entity:sql:S": "s_rows"})
        for e in tables:
            self.assertIn(("ACCESSES_DATA", "Store::Db", e), self.edges)

    def test_one_and_four_threads_agree(self):
        one = facts(build(WEB, threads=1))
        four = facts(build(WEB, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_long_group_chain_builds(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "S.cs"), "w") as f:
                f.write("class S { void M() { app" + '.MapGroup("g")' * 100000 +
                        '.MapGet("/x", H); } }')
            g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            routes = [q for k, q in facts(g)[1] if k == "ROUTE"]
            self.assertEqual(routes, ["GET " + "/g" * 100000 + "/x"])


if __name__ == "__main__":
    unittest.main()
