"""The text projections and the context pack of PyGraph over small written repositories:
prose, the dense sigil texts, node_cell_bytes, pack and pack_ids."""
import json
import os
import shutil
import struct
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, build_or_skip, write_tree

LEDGER = '''def post(entry):
    """Post one entry.

    The entry is checked first,
    then written to the ledger.
    Nothing is returned.
    """
    check(entry)
    return write(entry)


def check(entry):
    return entry is not None


def write(entry):
    return entry
'''

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
LEGEND = "[LEGEND]\n> depends    * entry point    @ external\n"


class Projections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, {"billing/core/ledger.py": LEDGER})

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        with CaptureStderr():
            self.g = build_or_skip(self, self.tmp.name, overlay=False)
            self.ids = {n["qname"]: n["id"] for n in json.loads(self.g.nodes_json())}

    def test_dense_text_aliases_the_module_scope(self):
        with CaptureStderr() as err:
            text = self.g.dense_text()
        self.assertEqual(err.lines, [])
        self.assertTrue(text.startswith(LEGEND + "\n[SCOPES]\nBCL = billing::core::ledger\n\n[DEFAULTS]\n"
                                        ":kind       Function\n:confidence strong\n\n[TOPOLOGY]\n"
                                        "BCL::post > BCL::check\nBCL::post > BCL::write\n\n"))
        for name in ("check", "post", "write"):
            self.assertIn(f"\n[BCL::{name}]\n", text)
        self.assertIn("[BCL::post]\n:code       def post(entry):\u2026\n:position   billing/core/ledger.py:0-8\n", text)

    def test_full_and_subset(self):
        post = self.ids["billing::core::ledger::post"]
        full = self.g.dense_text_full()
        self.assertIn(":code\n  def post(entry):\n      \"\"\"Post one entry.\n", full)
        self.assertEqual(full.count("[TOPOLOGY]"), 1)
        sub = self.g.dense_text_subset([post, post, 12345])
        self.assertEqual(sub, LEGEND + "\n[DEFAULTS]\n:kind       Function\n:confidence strong\n\n[TOPOLOGY]\n\n"
                         "[billing::core::ledger::post]\n:code       def post(entry):\u2026\n"
                         ":position   billing/core/ledger.py:0-8\n:doc        Post one entry.\u2026\n:cell       []\n\n")
        self.assertIn(":doc\n  Post one entry.\n", self.g.dense_text_subset([post], full=True))
        self.assertEqual(self.g.dense_text_subset([]), LEGEND + "\n[TOPOLOGY]\n\n")

    def test_prose_shows_three_lines_in_graph_order(self):
        i = self.ids
        with CaptureStderr() as err:
            text = self.g.prose([i["billing::core::ledger::check"], i["billing::core::ledger::post"], 99])
        self.assertEqual(err.lines, [])
        self.assertEqual(text,
                         "FUNCTION billing::core::ledger::post [billing/core/ledger.py:1-9]\n"
                         "    Post one entry.\n    \n        The entry is checked first,\n\n"
                         "FUNCTION billing::core::ledger::check [billing/core/ledger.py:12-13]\n"
                         "    def check(entry):\n        return entry is not None\n\n")
        self.assertEqual(self.g.prose([]), "")

    def test_argument_errors(self):
        post = self.ids["billing::core::ledger::post"]
        for call in (lambda: self.g.prose("ab"), lambda: self.g.dense_text_subset([post], full=1.5),
                     lambda: self.g.node_cell_bytes("x", "CODE"), lambda: self.g.prose([-1])):
            with self.assertRaises((TypeError, OverflowError)):
                call()

    def test_node_cell_bytes(self):
        post = self.ids["billing::core::ledger::post"]
        self.assertIsNone(self.g.node_cell_bytes(post, "CODE"))  # a text cell
        self.assertIsNone(self.g.node_cell_bytes(post, "VECTOR"))  # no such cell
        self.assertIsNone(self.g.node_cell_bytes(1, "CODE"))  # no such node
        with self.assertRaises(ValueError) as cm:
            self.g.node_cell_bytes(post, "code")
        self.assertEqual(str(cm.exception), 'unknown cell type "code" (see cell_type_names())')

    def test_node_cell_bytes_copies_a_vector(self):
        with tempfile.TemporaryDirectory() as tmp:
            repo = os.path.join(tmp, "repo")
            shutil.copytree(os.path.join(SOURCE, "tests", "fixtures", "sidecar", "basic"), repo)
            with CaptureStderr():
                g = vesk_py.generate(repo, overlay=False)
        ids = {n["qname"]: n["id"] for n in json.loads(g.nodes_json())}
        got = g.node_cell_bytes(ids["billing::charge"], "VECTOR")
        self.assertEqual(got, struct.pack("<4f", 1, 2, 3, 4))
        self.assertIsNone(g.node_cell_bytes(ids["billing::charge"], "DOC"))


if __name__ == "__main__":
    unittest.main()
