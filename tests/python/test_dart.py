"""Dart through the module: single-file parses and a small repository built with the default
graph sequence (supertypes, calls, imports, documented variables)."""
import json
import os
import subprocess
import sys
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import CaptureStderr  # noqa: E402

FIXTURE = os.path.join(os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                       "tests", "fixtures", "dart", "shop")


def read(rel):
    with open(os.path.join(FIXTURE, rel), encoding="utf-8") as f:
        return f.read()


class DartParseFile(unittest.TestCase):
    def parse(self, rel):
        return json.loads(vesk_py.parse_file_to_json(read(rel), rel, "dart"))

    def test_class_members_in_order(self):
        rows = self.parse("lib/models/order.dart")
        self.assertEqual([(r["kind"], r["qname"]) for r in rows[:2]],
                         [(1, "lib::models::order"), (2, "lib::models::order::Order")])
        self.assertEqual([r["name"] for r in rows[2:]], ["Order", "draft", "from", "total", "close", "save"])

    def test_extensions_attach_or_get_containers(self):
        rows = self.parse("lib/ext.dart")
        qnames = [r["qname"] for r in rows]
        self.assertIn("lib::ext::Money::zero", qnames)
        self.assertIn("lib::ext::extension<Model>", qnames)
        self.assertIn("lib::ext::extension<Function>", qnames)
        self.assertEqual([r["name"] for r in rows if r["kind"] == 35], ["open", "done"])

    def test_base_url_and_constant_facts(self):
        src = ("class Env { static const String api = 'https://api.example.com'; "
               "static String get health => '/health'; }\n"
               "final dio = Dio(const BaseOptions(baseUrl: '/base'));\n")
        with CaptureStderr() as err:
            vesk_py.parse_file_to_json(src, "lib/env.dart", "dart")
        self.assertIn("[dart-dio-base] bases=1 (copy=0) literals=2 file=lib/env.dart", err.lines)

    def test_bad_input_is_no_failure(self):
        rows = json.loads(vesk_py.parse_file_to_json("class A { \xff void (", "lib/x.dart", "dart"))
        self.assertEqual(rows[0]["qname"], "lib::x")


class DartRepo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            g = vesk_py.generate(FIXTURE)
        cls.stderr = err.lines
        cls.g = g
        cls.nodes = json.loads(g.nodes_json())
        cls.by_qname = {n["qname"]: n for n in cls.nodes}
        names = {i: n for i, n in vesk_py.category_names()}
        cls.edges = set()
        by_id = {n["id"]: n["qname"] for n in cls.nodes}
        for e in json.loads(g.edges_json()):
            cls.edges.add((names[e["category"]], by_id.get(e["from"]), by_id.get(e["to"])))
        cls.cells = {i: n for i, n in vesk_py.cell_type_names()}

    def cell(self, qname, name):
        for k, v in self.g.node_cells(self.by_qname[qname]["id"]):
            if self.cells[k] == name:
                return v
        return None

    def test_supertypes_calls_and_imports_bind(self):
        order = "lib::models::order::Order"
        for edge in [("INHERITS_FROM", order, "lib::models::base::Entity"),
                     ("IMPLEMENTS", order, "lib::models::base::Audit"),
                     ("IMPLEMENTS", order, "lib::models::base::Sized"),
                     ("CALLS", order + "::close", order + "::save"),
                     ("IMPORTS", "lib::models::order", "lib::models::base")]:
            self.assertIn(edge, self.edges)
        self.assertIn("[dart-calls] self=1 bare=1 local_skip=0 file=lib/models/order.dart", self.stderr)

    def test_documented_variables(self):
        self.assertEqual(self.cell("lib::env::host", "DOC"), "Base host.")
        self.assertEqual(self.cell("lib::env::b", "DOC"), "Shared.")
        self.assertIn("lib::env::cache", self.by_qname)
        self.assertNotIn("lib::env::retries", self.by_qname)

    def test_requests_are_called_by_their_member(self):
        load = "lib::services::user_api::UserApi::load"
        placeholder = "${\u2026}"
        for endpoint in ["endpoint:GET:/users/" + placeholder, "endpoint:POST:/v2/orders"]:
            self.assertIn(("CALLS", load, endpoint), self.edges)
        self.assertIn("[dart-dio-receivers] bound=1 endpoints=1 route_skips=0 "
                      "file=lib/services/user_api.dart", self.stderr)

    def test_routes_and_base_facts(self):
        for page in ["page:/", "page:orders/:id", "page:/settings"]:
            self.assertEqual(self.cell(page, "ROUTE_METHOD"), "ANY")
            self.assertEqual(json.loads(self.cell(page, "ORIGIN")), {"provenance": "nav_route"})
        self.assertEqual(self.cell("GET /ping", "ROUTE_METHOD"), "GET")
        self.assertIn("POST /orders/<id>", self.by_qname)
        self.assertNotIn("GET /remote", self.by_qname)

    def test_thread_counts_give_equal_graphs(self):
        # The pool is sized once per process: each count needs its own interpreter.
        child = ("import sys, vesk_py\n"
                 "g = vesk_py.generate(sys.argv[1])\n"
                 "sys.stdout.write(g.nodes_json() + '\\n' + g.edges_json())\n")
        outs = []
        for threads in ("1", "4"):
            env = dict(os.environ, VESK_THREADS=threads)
            p = subprocess.run([sys.executable, "-c", child, FIXTURE], env=env,
                               capture_output=True, check=True)
            outs.append(p.stdout)
        self.assertTrue(outs[0])
        self.assertEqual(outs[0], outs[1])

    def test_imports_cell_keeps_packages_only(self):
        self.assertEqual(json.loads(self.cell("lib::screens", "IMPORTS")), ["flutter", "http"])


if __name__ == "__main__":
    unittest.main()
