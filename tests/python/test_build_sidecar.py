"""The cells sidecar through generate: attached cells show in node_cells, vectors as bytes."""
import json
import os
import shutil
import tempfile
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BASIC = os.path.join(SOURCE, "tests", "fixtures", "sidecar", "basic")
DECISION, CONV, VECTOR = 11, 13, 14


def node_id(graph, qname):
    for row in json.loads(graph.nodes_json()):
        if row["qname"] == qname:
            return row["id"]
    raise AssertionError(f"no node {qname}")


class SidecarTest(unittest.TestCase):
    def test_generate_attaches_sidecar_cells(self):
        g = vesk_py.generate(BASIC)
        cells = dict(g.node_cells(node_id(g, "billing::charge")))
        self.assertEqual(json.loads(cells[DECISION]),
                         [{"id": "d1", "source": "api", "status": "accepted",
                           "title": "Charge twice"}])
        self.assertIn(VECTOR, cells)  # bytes payload: node_cells shows it without text
        moved = dict(g.node_cells(node_id(g, "billing::Invoice::total")))
        self.assertEqual(json.loads(moved[CONV])[0]["text"], "moved from Bill")

    def test_bad_sidecar_never_fails_the_build(self):
        with tempfile.TemporaryDirectory() as tmp:
            repo = os.path.join(tmp, "repo")
            shutil.copytree(BASIC, repo)
            with open(os.path.join(repo, ".vesk", "cells.jsonl"), "ab") as f:
                f.write(b'{"qname":\xff}\n{not json\n' + b'{"qname":"' + b"x" * 1_000_000 + b'"}\n')
            before = sorted(os.listdir(os.path.join(repo, ".vesk")))
            g = vesk_py.generate(repo)
            cells = dict(g.node_cells(node_id(g, "billing::charge")))
            self.assertIn(DECISION, cells)
            self.assertEqual(sorted(os.listdir(os.path.join(repo, ".vesk"))), before)


if __name__ == "__main__":
    unittest.main()
