"""Cross-file binding and the post passes on the binding fixtures: CALLS, IMPORTS,
IMPLEMENTS, inheritance, TESTS with TEST cells, DOCUMENTS, test-path downgrade, and the same
graph at 1 and 4 threads."""
import json
import os
import subprocess
import sys
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "binding")
CATEGORY = {1: "DEFINES", 3: "IMPORTS", 4: "CALLS", 6: "DOCUMENTS", 7: "TESTS", 20: "INHERITS_FROM",
            32: "IMPLEMENTS"}
TEST_CELL = 7


def edges_of(g):
    nodes = json.loads(g.nodes_json())
    qname = {n["id"]: n["qname"] for n in nodes}
    return nodes, {(CATEGORY.get(e["category"], e["category"]), qname.get(e["from"]), qname.get(e["to"]))
                   for e in json.loads(g.edges_json())}


class TypeScriptBinding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(os.path.join(FIXTURES, "ts_app"))
        cls.nodes, cls.edges = edges_of(cls.g)

    def test_cross_file_calls(self):
        for caller, callee in [
            ("src::app::App::constructor", "src::lib::store::makeStore"),   # import binding
            ("src::app::App::run", "src::lib::format::formatName"),         # alias and namespace
            ("src::app::App::run", "src::lib::store::Store::save"),         # field receiver type
            ("src::app::App::run", "src::lib::store::Store::flush"),        # constructed receiver
            ("src::lib::store::Store::save", "src::lib::store::BaseStore::log"),  # superclass
        ]:
            self.assertIn(("CALLS", caller, callee), self.edges)

    def test_imports_relative_and_aliased(self):
        self.assertIn(("IMPORTS", "src::app", "src::lib::store"), self.edges)
        self.assertIn(("IMPORTS", "src::app", "src::lib::format"), self.edges)
        self.assertIn(("IMPORTS", "src::app.test", "src::app"), self.edges)

    def test_heritage(self):
        self.assertIn(("INHERITS_FROM", "src::lib::store::Store", "src::lib::store::BaseStore"), self.edges)
        self.assertIn(("IMPLEMENTS", "src::lib::store::Store::flush", "src::lib::store::BaseStore::flush"),
                      self.edges)

    def test_tests_and_docs(self):
        self.assertIn(("TESTS", "src::app.test", "src::app"), self.edges)
        app = next(n for n in self.nodes if n["qname"] == "src::app")
        cells = dict(self.g.node_cells(app["id"]))
        self.assertEqual(json.loads(cells[TEST_CELL]),
                         {"tests": [{"test": "src::app.test", "kind": "MODULE"}], "total": 1})
        docs = {(c, t) for c, f, t in self.edges if c == "DOCUMENTS"}
        self.assertEqual(docs, {("DOCUMENTS", "src::lib::store::Store::save"),
                                ("DOCUMENTS", "src::lib::store::makeStore")})


class PythonBinding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(os.path.join(FIXTURES, "py_app"))
        cls.nodes, cls.edges = edges_of(cls.g)

    def test_module_import_binds_to_the_module(self):
        self.assertIn(("IMPORTS", "app::service", "app::crud"), self.edges)
        # crud.get_item() and c.get_item() go through the module the import bound.
        self.assertIn(("CALLS", "app::service::Service::lookup", "app::crud::get_item"), self.edges)
        self.assertIn(("CALLS", "app::service::Service::__init__", "app::crud::Repo"), self.edges)

    def test_tests_and_downgrade(self):
        self.assertIn(("TESTS", "app::test_crud", "app::crud"), self.edges)
        self.assertIn(("TESTS", "app::tests::test_service", "app::service"), self.edges)
        weak = {n["qname"] for n in self.nodes if n["confidence"] == "weak"}
        self.assertIn("app::tests::test_service::test_lookup", weak)
        self.assertNotIn("app::test_crud::test_get_item", weak)  # no test folder segment


class DecisionRecords(unittest.TestCase):
    def test_adr_entry_on_the_documented_class(self):
        g = vesk_py.generate(os.path.join(FIXTURES, "adr_app"))
        node = next(n for n in json.loads(g.nodes_json()) if n["qname"] == "src::queue::EventQueue")
        cells = dict(g.node_cells(node["id"]))
        self.assertEqual(json.loads(cells[11]), [{
            "adr": "docs/adr/0002-use-kafka.md", "id": "adr:docs/adr/0002-use-kafka.md",
            "section": "docs::docs::adr::0002-use-kafka::decision", "source": "adr",
            "status": "accepted", "title": "Use Kafka"}])


class GoImplicitInterfaces(unittest.TestCase):
    def test_method_set_and_method_level(self):
        g = vesk_py.generate(os.path.join(FIXTURES, "go_app"))
        _, edges = edges_of(g)
        implements = sorted((f, t) for c, f, t in edges if c == "IMPLEMENTS")
        self.assertEqual(implements, [
            ("store::store::File", "store::store::Reader"),
            ("store::store::File::Close", "store::store::Reader::Close"),
            ("store::store::File::Read", "store::store::Reader::Read"),
        ])  # Other has Close only


CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
sys.stdout.write(g.nodes_json() + "\n" + g.edges_json())
"""


class ThreadCounts(unittest.TestCase):
    def test_one_and_four_threads_agree(self):
        for case in ("ts_app", "py_app", "go_app"):
            with self.subTest(case):
                outs = []
                for threads in ("1", "4"):
                    env = dict(os.environ, VESK_THREADS=threads)
                    p = subprocess.run([sys.executable, "-c", CHILD, os.path.join(FIXTURES, case)],
                                       env=env, capture_output=True, check=True)
                    outs.append(p.stdout)
                self.assertEqual(outs[0], outs[1])


if __name__ == "__main__":
    unittest.main()
