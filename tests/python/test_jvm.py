"""Java and Scala files through the module: parse_file_to_json and repository builds."""
import json
import os
import unittest

import vesk_py
from test_build import CaptureStderr

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
JAVA_SHOP = os.path.join(SOURCE, "tests", "fixtures", "java", "shop")
SCALA_CART = os.path.join(SOURCE, "tests", "fixtures", "scala", "cart")


def graph_rows(g):
    nodes = json.loads(g.nodes_json())
    by_id = {n["id"]: n for n in nodes}
    cats = dict(vesk_py.category_names())
    edges = {(cats[e["category"]], by_id[e["from"]]["qname"], by_id[e["to"]]["qname"])
             for e in json.loads(g.edges_json())}
    return nodes, edges


class JavaParse(unittest.TestCase):
    def test_parse_file_to_json(self):
        rows = vesk_py.parse_file_to_json(
            "@RestController @RequestMapping(\"/orders\")\nclass C {\n"
            "  @GetMapping(produces = \"application/json\") Object all() { return null; }\n}\n",
            "src/app/C.java", "java")
        if isinstance(rows, str):
            rows = json.loads(rows)
        routes = [r["qname"] for r in rows if r["kind"] == 5]
        # The class mapping prefixes its methods' routes; it serves nothing itself.
        self.assertEqual(routes, ["GET /orders"])

    def test_scala_parse_file_to_json(self):
        rows = vesk_py.parse_file_to_json("object R { case GET -> Root / \"a\" / IntVar(id) => x }",
                                          "R.scala", "scala")
        if isinstance(rows, str):
            rows = json.loads(rows)
        self.assertIn("GET /a/:id", [r["qname"] for r in rows])


class JavaBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            g = vesk_py.generate(JAVA_SHOP)
        cls.stderr = err.lines
        cls.nodes, cls.edges = graph_rows(g)
        cls.by_qname = {}
        for n in cls.nodes:
            cls.by_qname.setdefault(n["qname"], []).append(n)

    def test_controller_routes(self):
        web = "src::main::java::shop::web::OrderController"
        for route, handler in [("POST /orders", web + "::create"),
                               ("GET /orders/{id}", web + "::one"),
                               ("GET /orders", web + "::all")]:
            self.assertIn(("HANDLED_BY", route, handler), self.edges)
        self.assertNotIn("ANY /orders", self.by_qname)
        self.assertNotIn("GET /application/json", self.by_qname)

    def test_client_endpoints(self):
        strong = self.by_qname["endpoint:GET:/v1/levels"]
        # Extracted strong; no server of the build pairs it, so the demotion pass lowers it.
        self.assertEqual([n["confidence"] for n in strong], ["medium"])
        templated = self.by_qname["endpoint:GET:/v1/levels/${\u2026}"]
        self.assertEqual([n["confidence"] for n in templated], ["medium"])
        endpoints = [q for q in self.by_qname if q.startswith("endpoint:")]
        self.assertEqual(sorted(endpoints),
                         ["endpoint:GET:/v1/levels", "endpoint:GET:/v1/levels/${\u2026}"])

    def test_constructor_injection_is_counted_for_the_build(self):
        # OrderService's constructor takes the PaymentGateway of another file.
        di = [l for l in self.stderr if l.startswith("[di] injects refs:")]
        self.assertEqual(len(di), 1)
        self.assertIn(" java=1 ", di[0])
        self.assertIn("(shapes: java-ctor=1)", di[0])

    def test_constructor_injection_binds_across_files(self):
        self.assertIn(("INJECTS", "src::main::java::shop::web::OrderService",
                       "src::main::java::shop::pay::PaymentGateway"), self.edges)

    def test_ids_shared_across_and_within_files(self):
        # Two entity classes named User, in two files, meet on one entity node.
        self.assertEqual(len(self.by_qname["data_entity:sql:User"]), 1)
        self.assertIn(("ACCESSES_DATA", "src::main::java::shop::web::UserRepo",
                       "data_entity:sql:User"), self.edges)
        # Overloads share one id.
        self.assertEqual(len(self.by_qname["src::main::java::shop::pay::User::touch"]), 1)
        self.assertEqual(len({n["id"] for n in self.nodes}), len(self.nodes))


class ScalaBuild(unittest.TestCase):
    def test_cart(self):
        nodes, edges = graph_rows(vesk_py.generate(SCALA_CART))
        kinds = dict(vesk_py.kind_names())
        got = {(kinds[n["kind"]], n["qname"], n["confidence"]) for n in nodes}
        self.assertIn(("CLASS", "src::shop::Cart", "strong"), got)
        self.assertIn(("ROUTE", "POST /carts", "medium"), got)


if __name__ == "__main__":
    unittest.main()
