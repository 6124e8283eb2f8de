"""Every node that comes from a file can be placed: routes without a span of their own mount
under a route prefix and print their handler's place, Terraform nodes read their own position
spelling, document modules carry their file, and a scope that holds nothing splits nothing."""
import json
import os
import shutil
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import CaptureStderr  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
KINDS = dict(vesk_py.kind_names())
HTTP_CALLS = dict((v, k) for k, v in vesk_py.category_names())["HTTP_CALLS"]


def rows_of(g):
    return {r["qname"]: r for r in json.loads(g.nodes_json())}


class LocatableTest(unittest.TestCase):
    def test_route_prefix_mounts_flask_and_spring_routes(self):
        with CaptureStderr() as err:
            g = vesk_py.generate(os.path.join(FIXTURES, "resolvers", "route_prefix_fallback"))
        self.assertIn("mounted=2 unlocatable=0", "\n".join(l for l in err.lines if "route_prefix repo=" in l))
        rows = rows_of(g)
        by_id = {r["id"]: q for q, r in rows.items()}
        pairs = sorted((by_id[e["from"]], by_id[e["to"]]) for e in json.loads(g.edges_json())
                       if e["category"] == HTTP_CALLS)
        self.assertEqual(pairs, [("endpoint:GET:/gw/orders", "GET /orders"),
                                 ("endpoint:GET:/jw/items", "GET /items")])

    def test_nodes_without_a_span_print_their_place(self):
        cases = [
            ("resolvers/route_prefix_fallback", "GET /orders", "svc/app.py", 7),  # at its handler
            ("resolvers/route_prefix_fallback", "GET /items", "jsvc/src/main/java/x/Items.java", 8),
            ("resolvers/route_prefix_fallback", "endpoint:GET:/gw/orders", "web/api.ts", 4),
            ("answers/call_order", "svc-a::requirements.txt", "svc-a/requirements.txt", None),
            ("terraform/stack", "infra:ingress:edge", "deploy/network.tf", 9),
            ("terraform/stack", "deploy::network", "deploy/network.tf", 1),
            ("resolvers/locatable_kinds", "cli:sync", "tool/cli.py", None),  # a click command
            ("resolvers/locatable_kinds", "project:tool", "tool/pyproject.toml", None),  # its manifest
            ("resolvers/locatable_kinds", "ANY /photos", "web/config/routes.rb", 2),  # no controller
            # A resource a document declares is found at the document.
            ("config/svc_a", "infra:service:proxy", "docker-compose.yml", None),
            ("config/svc_b", "infra:image:worker", "worker/Dockerfile", None),
            ("config/svc_flags", "infra:deployment:views", "deploy.yaml", None),
        ]
        for repo, qname, path, line in cases:
            with self.subTest(qname=qname):
                row = rows_of(vesk_py.generate(os.path.join(FIXTURES, repo)))[qname]
                self.assertEqual((row["path"], row["start_line"]), (path, line))

    def test_terraform_find_row_has_file_and_line(self):
        g = vesk_py.generate(os.path.join(FIXTURES, "terraform", "stack"))
        row = next(r for r in g.find("aws_lb.edge")["results"] if r["qname"] == "infra:ingress:edge")
        self.assertEqual((row["file"], row["line"]), ("deploy/network.tf", 9))
        # The scope filter now sees the file, so another folder holds none of it.
        self.assertFalse([r for r in g.find("edge", scope="elsewhere")["results"]
                          if KINDS.get(r["kind"], r["kind"]) == "INFRA_RESOURCE"])

    def test_a_scope_keeps_document_resources_out(self):
        g = vesk_py.generate(os.path.join(FIXTURES, "config", "svc_flags"))
        self.assertEqual(g.splits(scope="does/not/exist")["parts"], [])
        self.assertEqual(g.find("views", scope="does/not/exist")["results"], [])
        self.assertIn("infra:deployment:views", [r["qname"] for r in g.find("views")["results"]])

    def test_empty_scope_splits_nothing(self):
        for repo in ("answers/call_order", "build/mixed", "config/svc_a"):
            with self.subTest(repo=repo):
                s = vesk_py.generate(os.path.join(FIXTURES, repo)).splits(scope="does/not/exist")
                self.assertEqual(s["parts"], [])
                self.assertIn("fewer than two units", s["absence"]["note"])

    def test_shared_facts_belong_to_a_scope_only_through_its_own_edges(self):
        # Three services: a and b read one config key, write one table and depend on one
        # package (nodes without a file); c touches none of them.
        with CaptureStderr():
            g = vesk_py.generate(os.path.join(FIXTURES, "answers", "shared_facts"))
        shared = ["config:env:SHARED_URL", "data_entity:sql:orders", "package:pypi:requests"]
        hub_rows = lambda h: {r["qname"] for k in ("fan_in", "fan_out", "cross_service") for r in h[k]}
        answers = [  # (answer, what it lists, its absence)
            ("hubs", lambda s: hub_rows(g.hubs(scope=s, min_degree=1)),
             lambda s: g.hubs(scope=s, min_degree=1)["absence"]),
            ("find", lambda s: {r["qname"] for q in ("SHARED_URL", "orders", "requests", "main")
                                for r in g.find(q, scope=s)["results"]},
             lambda s: g.find("orders", scope=s)["absence"]),
            ("pack", lambda s: {n["qname"] for n in g.pack("orders", scope=s)["nodes"]},
             lambda s: g.pack("orders", scope=s)["absence"]),
            ("communities", lambda s: {m["qname"] for c in g.communities(scope=s)["communities"]
                                       for m in c["top_members"]},
             lambda s: g.communities(scope=s)["absence"]),
        ]
        cases = [  # (scope, shared facts it holds, whether the answers are empty)
            ("does/not/exist", [], True),
            ("svc_c", [], False),
            ("svc_a", shared, False),
        ]
        for name, listed, absence in answers:
            for scope, held, empty in cases:
                with self.subTest(answer=name, scope=scope), CaptureStderr():
                    got = listed(scope)
                    if empty:
                        self.assertEqual(got, set())
                        self.assertIsNotNone(absence(scope))
                        continue
                    for q in shared:
                        if q in held and name == "find":
                            self.assertIn(q, got)
                        elif q not in held:
                            self.assertNotIn(q, got)
                    self.assertFalse([q for q in got if "svc_" in q and not q.startswith(scope)], got)

    def test_a_scoped_pack_seeds_from_the_matches_inside_its_scope(self):
        # The one exact match inside the scope is the service's project node, whose neighbours
        # (its packages) lie outside: the scope's own functions and routes still seed the pack,
        # and billing's same-named table stays out.
        with CaptureStderr():
            g = vesk_py.generate(os.path.join(FIXTURES, "answers", "scoped_pack"))
            found = {r["qname"] for r in g.find("orders", scope="services/orders")["results"]}
            packed = {n["qname"] for n in g.pack("orders", scope="services/orders")["nodes"]}
            whole = {n["qname"] for n in g.pack("orders")["nodes"]}
        server = "services::orders::src::server"
        self.assertLessEqual({server + "::listOrders", server + "::createOrder", "GET /orders @services/orders"}, packed)
        self.assertFalse([q for q in packed if "billing" in q or q.startswith("data_entity")], packed)
        self.assertLessEqual(found & {server + "::listOrders"}, packed)
        # Without a scope the exact matches still crowd out the rest.
        self.assertIn("data_entity:sql:orders", whole)

    def test_a_client_call_of_a_test_file_is_a_test_fixture(self):
        with tempfile.TemporaryDirectory() as d:
            repo = os.path.join(d, "r")
            shutil.copytree(os.path.join(FIXTURES, "answers", "call_order"), repo)
            with open(os.path.join(repo, "svc-a", "app.py"), "w") as f:
                f.write('from flask import Flask\n\napp = Flask(__name__)\n\n\n@app.route("/a")\ndef a():\n    return "a"\n')
            os.makedirs(os.path.join(repo, "svc-a", "tests"))
            with open(os.path.join(repo, "svc-a", "tests", "test_calls.py"), "w") as f:
                f.write('import requests\n\n\ndef test_b():\n    assert requests.get("http://svc-b:8000/b").ok\n')
            g = vesk_py.generate(repo)
            row = rows_of(g)["endpoint:GET:/b @svc-a"]
            self.assertEqual(row["path"], "svc-a/tests/test_calls.py")
            origins = [json.loads(t)["provenance"] for k, t in g.node_cells(row["id"]) if k == ORIGIN]
            self.assertEqual(origins, ["test_fixture"])


ORIGIN = dict((v, k) for k, v in vesk_py.cell_type_names())["ORIGIN"]


if __name__ == "__main__":
    unittest.main()
