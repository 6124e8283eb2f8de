"""Dart through the module: single-file parses and a small repository built with the default
graph sequence (supertypes, calls, imports, documented variables)."""
import json
import os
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

    def test_imports_cell_keeps_packages_only(self):
        self.assertEqual(json.loads(self.cell("lib::screens", "IMPORTS")), ["flutter", "http"])


if __name__ == "__main__":
    unittest.main()
