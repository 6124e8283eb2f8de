"""Clojure files through the module: parse_file_to_json and generate over a small fixture
(namespaces with docstrings and aliases, clj-http calls that meet a route vector, verb forms,
a protocol), bad and deep input."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHOP = os.path.join(SOURCE, "tests", "fixtures", "clojure", "shop")
KINDS = dict(vesk_py.kind_names())
CELLS = dict(vesk_py.cell_type_names())
PLACEHOLDER = "${\u2026}"


def parsed(src, path):
    return [(KINDS[r["kind"]], r["qname"], r["confidence"])
            for r in json.loads(vesk_py.parse_file_to_json(src, path, "clojure"))]


class ParseFileToJsonTest(unittest.TestCase):
    def test_api_file(self):
        with open(os.path.join(SHOP, "src", "shop", "api.clj")) as f:
            got = parsed(f.read(), "src/shop/api.clj")
        self.assertEqual(got, [
            ("MODULE", "src::shop::api", "strong"),
            ("FUNCTION", "src::shop::api::load-item", "strong"),
            ("ENDPOINT", f"endpoint:GET:/{PLACEHOLDER}", "medium"),
            ("FUNCTION", "src::shop::api::item-name", "strong"),
            ("FUNCTION", "src::shop::api::users", "strong"),
            ("ENDPOINT", f"endpoint:GET:/users/{PLACEHOLDER}", "medium"),
        ])

    def test_route_vector(self):
        got = parsed('(def routes ["/api" ["/users/:id" {:get get-user :delete del-user}]])\n',
                     "src/app/routes.clj")
        self.assertEqual([r for r in got if r[0] == "ROUTE"], [
            ("ROUTE", "GET /users/:id", "medium"),
            ("ROUTE", "DELETE /users/:id", "medium"),
        ])

    def test_bad_input(self):
        # Broken forms are no failure: the module is still there.
        got = parsed("(defn \xff [] ))) ((( {", "src/x.clj")
        self.assertEqual(got[0][:2], ("MODULE", "src::x"))


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = build(SHOP)
        cls.stderr = err.lines
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def cells(self, kind, qname, cell):
        node = [n for n in self.nodes if n["qname"] == qname and KINDS[n["kind"]] == kind]
        self.assertEqual(len(node), 1)
        return [p for k, p in self.g.node_cells(node[0]["id"]) if CELLS[k] == cell]

    def test_docstrings(self):
        self.assertEqual(self.cells("FUNCTION", "src::shop::api::load-item", "DOC"),
                         ["Loads an item."])
        self.assertEqual(self.cells("MODULE", "src::shop::api", "DOC"),
                         ["Talks to the items service."])
        self.assertEqual(self.cells("FUNCTION", "src::shop::routes::get-user", "DOC"),
                         ["Reads one user."])
        self.assertIn("[doc] clojure docstrings attached=1 ns=1 path=src/shop/api.clj", self.stderr)

    def test_calls_bind_through_names_without_metadata(self):
        self.assertIn(("CALLS", "src::shop::api::item-name", "src::shop::api::load-item"), self.edges)
        self.assertIn(("CALLS", "src::shop::routes::get-user", "src::shop::api::item-name"),
                      self.edges)

    def test_clients_meet_routes(self):
        self.assertIn(("CALLS", "src::shop::api::users", f"endpoint:GET:/users/{PLACEHOLDER}"),
                      self.edges)
        self.assertIn(("HTTP_CALLS", f"endpoint:GET:/users/{PLACEHOLDER}", "GET /users/:id"),
                      self.edges)
        self.assertIn("[clj-http] endpoints=2 (clj-http=2 hato=0) path=src/shop/api.clj",
                      self.stderr)
        for route in ("GET /health", "POST /items", "DELETE /users/:id"):
            self.assertIn(("ROUTE", route), self.kinds)

    def test_protocol(self):
        self.assertIn(("DEFINES", "src::shop::shapes::Shape", "src::shop::shapes::Shape::area"),
                      self.edges)
        self.assertIn(("STRUCT", "src::shop::shapes::Square"), self.kinds)

    def test_one_and_four_threads_agree(self):
        one = facts(build(SHOP, threads=1))
        four = facts(build(SHOP, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_deep_map_builds(self):
        depth = 100000
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"src/deep.clj": "(defn f [] " + "{:a " * depth + "1" + "}" * depth +
                             ")\n"})
            with CaptureStderr():
                g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            self.assertIn(("FUNCTION", "src::deep::f"), facts(g)[1])


if __name__ == "__main__":
    unittest.main()
