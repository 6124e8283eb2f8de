"""Cross-service pairing through generate_many: HTTP client calls of one repository reach
the routes of another, schema types of one name link across repositories, the summary lines
reach stderr, and one and four workers give the same cross edges."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "resolvers")
HTTP = [os.path.join(FIXTURES, "http", "web"), os.path.join(FIXTURES, "http", "api")]
SCHEMA = [os.path.join(FIXTURES, "shared_schema", "billing"),
          os.path.join(FIXTURES, "shared_schema", "shop")]
WEBSOCKET = [os.path.join(FIXTURES, "websocket", "chat_web"),
             os.path.join(FIXTURES, "websocket", "chat_server")]
HTTP_CALLS, SHARES_SCHEMA, WS_CONNECTS = 10, 16, 14

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate_many(sys.argv[1:])
names = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
edges = sorted((names.get(e["from"], "?"), names.get(e["to"], "?"), e["category"])
               for e in json.loads(g.edges_json()))
print(json.dumps({"edges": edges, "cross": g.cross_edge_count()}))
"""


def build(repos, threads=4):
    env = dict(os.environ, VESK_THREADS=str(threads))
    p = subprocess.run([sys.executable, "-c", CHILD, *repos], env=env, capture_output=True,
                       text=True, check=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    return {tuple(e) for e in out["edges"]}, out["cross"], p.stderr


class ResolversTest(unittest.TestCase):
    def test_http_calls_reach_the_serving_repository(self):
        edges, cross, err = build(HTTP)
        for endpoint, route in [
            ("endpoint:GET:/users/${…}", "GET /users/<int:uid>"),
            ("endpoint:GET:/api/orders", "GET /orders"),
            ("endpoint:GET:/items", "GET /api/items"),
            ("endpoint:DELETE:/jobs", "ANY /jobs/"),
            ("endpoint:GET:${…}/health", "GET /health"),
            ("endpoint:GET:${…}/catalog", "GET /shop/catalog"),
            ("endpoint:GET:${…}/gw/shop/cart", "GET /shop/cart"),
        ]:
            with self.subTest(endpoint=endpoint):
                self.assertIn((endpoint, route, HTTP_CALLS), edges)
        self.assertNotIn("endpoint:GET:/nowhere", {e[0] for e in edges if e[2] == HTTP_CALLS})
        self.assertEqual(cross, 7)
        self.assertIn("[http] routes=7 endpoints=8 paired=7 (exact=1 any=1 eprefix=1 rprefix=1 "
                      "base=2 suffix=1)\n", err)

    def test_schema_types_link_across_repositories(self):
        edges, _, err = build(SCHEMA)
        self.assertIn(("billing::schemas::InvoiceRequest", "shop::payloads::InvoiceRequest",
                       SHARES_SCHEMA), edges)
        self.assertIn("[schema] indexed 2 schema types (0 in namespace packages), 1 cross-repo "
                      "pairs\n", err)

    def test_why_tells_an_edge_between_repositories(self):
        code = ("import json, sys, vesk_py\n"
                "g = vesk_py.generate_many(sys.argv[1:])\n"
                "w = g.why('billing::schemas::InvoiceRequest', 'shop::payloads::InvoiceRequest')\n"
                "print(json.dumps([e['cross_repo'] for e in w['edges']]))\n")
        p = subprocess.run([sys.executable, "-c", code, *SCHEMA], capture_output=True, text=True,
                           check=True)
        self.assertEqual(json.loads(p.stdout.strip().splitlines()[-1]), [True])

    def test_websocket_client_reaches_the_other_repository(self):
        edges, cross, err = build(WEBSOCKET)
        self.assertIn(("ws_client:/ws/chat", "ws:/ws/chat", WS_CONNECTS), edges)
        self.assertEqual(cross, 1)
        self.assertIn("[ws-resolve] 1 pairs (exact=1 suffix=0 param=0 inherited=0 wildcard=0 "
                      "host=0) dropped-generic=0 narrowed-by-host=0\n", err)

    def test_one_and_four_workers_agree(self):
        for repos in (HTTP, SCHEMA, WEBSOCKET):
            with self.subTest(repos=repos):
                self.assertEqual(build(repos, 1)[:2], build(repos, 4)[:2])


if __name__ == "__main__":
    unittest.main()
