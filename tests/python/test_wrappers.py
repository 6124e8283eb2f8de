"""Wrapper calls minted through generate: HTTP, queue and data-entity sites of overlay
[[wrapper]] stanzas, data entities through a wrapper inferred from Go code, their ORIGIN
and EVIDENCE, the two report lines, and equal graphs at 1 and 4 workers."""
import json
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "grafts", "wrappers_mixed")

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
nodes = json.loads(g.nodes_json())
cells = {str(n["id"]): g.node_cells(n["id"]) for n in nodes}
print(json.dumps({"nodes": g.nodes_json(), "edges": g.edges_json(), "cells": cells,
                  "errors": list(g.parse_errors)}))
"""

ORIGIN, ENDPOINT_HIT = 15, 6


def build(threads=1):
    env = dict(os.environ, VESK_THREADS=str(threads))
    p = subprocess.run([sys.executable, "-c", CHILD, FIXTURE], env=env,
                       capture_output=True, text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1]), p.stderr


class WrappersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out, cls.err = build()
        cls.nodes = json.loads(cls.out["nodes"])
        cls.edges = json.loads(cls.out["edges"])
        cls.by_qname = {n.get("qname"): n for n in cls.nodes}
        cls.names = {n["id"]: n.get("qname") for n in cls.nodes}

    def cell(self, qname, kind):
        node = self.by_qname[qname]
        return [text for k, text in self.out["cells"][str(node["id"])] if k == kind]

    def edges_to(self, qname, category):
        import vesk_py
        cat = {name: i for i, name in vesk_py.category_names()}[category]
        target = self.by_qname[qname]["id"]
        return [e for e in self.edges if e["to"] == target and e["category"] == cat]

    def test_report_lines(self):
        self.assertIn(
            "[overlay] wrappers repo=" + FIXTURE + " stanzas=3 sites=6 minted=5 duplicate=0 "
            "skipped_nonliteral=0 skipped_comment=1 skipped_invalid=0 (http=2 queue_producer=2 "
            "queue_consumer=0 data_entity=1 receiver=0)\n", self.err)
        self.assertIn(
            "[wrappers] inferred repo=" + FIXTURE + " wrappers=2 (direct=1 forwarding=1) sites=3 "
            "minted=2 duplicate=0 skipped_nonliteral=1 skipped_comment=0 skipped_invalid=0 "
            "shadowed_by_overlay=0 skipped_ambiguous=0 skipped_unparsed=0\n", self.err)
        self.assertEqual(self.out["errors"], [])

    def test_declared_http_sites(self):
        origin = '{"provenance":"overlay:human","rule":"wrapper#1"}'
        self.assertEqual(self.cell("endpoint:GET:/users/me", ORIGIN), [origin])
        hit = json.loads(self.cell("endpoint:GET:/users/me", ENDPOINT_HIT)[0])
        # The credential written into the call never reaches the graph.
        self.assertEqual(hit["raw"], "https://api.shop.io/users/me")
        self.assertNotIn("secret", json.dumps(hit))
        templated = [q for q in self.by_qname if q and q.startswith("endpoint:GET:/carts/")]
        self.assertEqual(len(templated), 1, templated)
        hit = json.loads(self.cell(templated[0], ENDPOINT_HIT)[0])
        self.assertEqual(hit["template"], "/carts/${id}/items")
        calls = self.edges_to("endpoint:GET:/users/me", "CALLS")
        self.assertEqual({self.names[e["from"]] for e in calls}, {"web::cart::loadUser"})

    def test_declared_queue_sites(self):
        q = "queue_producer:invoices.closed"
        self.assertEqual(self.cell(q, ORIGIN), ['{"provenance":"overlay:human","rule":"wrapper#3"}'])
        uses = self.edges_to(q, "USES")
        self.assertEqual(sorted(self.names[e["from"]] for e in uses),
                         ["billing::invoices::close", "billing::invoices::reopen"])
        sites = json.loads(self.cell(q, 1)[0])
        self.assertEqual(sites["framework"], "wrapper")
        self.assertEqual([s["line"] for s in sites["sites"]], [4, 10])

    def test_data_entities(self):
        declared = "data_entity:sql:invoices"
        self.assertEqual(self.cell(declared, ORIGIN), ['{"provenance":"overlay:llm","rule":"wrapper#4"}'])
        self.assertEqual(self.by_qname[declared]["confidence"], "weak")
        self.assertEqual({self.names[e["from"]] for e in self.edges_to(declared, "ACCESSES_DATA")},
                         {"billing::invoices::close"})
        users = "data_entity:nosql:users"
        self.assertEqual(self.cell(users, ORIGIN),
                         ['{"provenance":"inferred:wrapper","rule":"inferred:coll","def":"store/repo.go:9"}'])
        forwarded = "data_entity:nosql:orders"
        self.assertEqual(self.cell(forwarded, ORIGIN),
                         ['{"provenance":"inferred:wrapper","rule":"inferred:orders","def":"store/repo.go:13"}'])
        self.assertEqual(len(self.edges_to(users, "ACCESSES_DATA")), 1)

    def test_one_and_four_workers_agree(self):
        four, _ = build(4)
        self.assertEqual(self.out, four)


if __name__ == "__main__":
    unittest.main()
