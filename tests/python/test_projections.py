"""The text projections and the context pack of PyGraph over small written repositories:
prose, the dense sigil texts, node_cell_bytes, pack and pack_ids."""
import json
import os
import shutil
import struct
import subprocess
import sys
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


class WrittenRepo(unittest.TestCase):
    """Builds FILES, written to a temporary repository, before each test."""
    FILES = {}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, cls.FILES)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        if not self.FILES:
            self.skipTest("no repository")
        with CaptureStderr():
            self.g = build_or_skip(self, self.tmp.name, overlay=False)
            self.ids = {n["qname"]: n["id"] for n in json.loads(self.g.nodes_json())}


class Projections(WrittenRepo):
    FILES = {"billing/core/ledger.py": LEDGER}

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


CART = """/** Sum of the prices. */
export function total(items) {
  return sum(items.map((i) => i.price));
}

function sum(xs) {
  return xs.reduce((a, b) => a + b, 0);
}
"""

KEYS = ["query", "text", "budget_tokens", "used_tokens", "bytes", "bytes_per_token", "candidates", "nodes",
        "dropped", "rerenders", "absence"]
ROW_KEYS = ["id", "qname", "kind", "file", "line", "fidelity", "tokens", "rank", "tier", "reason", "matched"]


def pack_line(lines):
    return [l for l in lines if l.startswith("[pack] ")]


class Pack(WrittenRepo):
    FILES = {"src/cart.ts": CART, "billing/core/ledger.py": LEDGER}

    def test_pack_of_a_name(self):
        with CaptureStderr() as err:
            r = self.g.pack("total")
        self.assertEqual(list(r), KEYS)
        self.assertEqual(list(r["nodes"][0]), ROW_KEYS)
        rows = [(n["qname"], n["tier"], n["matched"], n["fidelity"], n["reason"], n["rank"]) for n in r["nodes"]]
        self.assertEqual(rows[0], ("src::cart::total", "fact", "exact_name", "full", "seed", 1))
        self.assertEqual(rows[1][:2], ("src::cart::sum", "derived"))
        self.assertTrue(r["text"].startswith(
            "# context for total\n\n### src::cart::total (FUNCTION src/cart.ts:2-4)\nSum of the prices.\n```typescript\n"))
        self.assertTrue(r["text"].endswith("## links\nsrc::cart::total -CALLS-> src::cart::sum\n"))
        self.assertEqual(r["bytes"], len(r["text"].encode()))
        self.assertEqual(r["used_tokens"], -(-r["bytes"] * 10 // 37))
        self.assertIsNone(r["absence"])
        self.assertEqual(pack_line(err.lines), [
            f"[pack] query=total seeds=1 candidates={r['candidates']} packed={len(r['nodes'])} "
            f"(full={len(r['nodes'])} preview=0 outline=0 qname=0) tokens={r['used_tokens']}/8000 "
            f"bytes={r['bytes']} bpt=3.7 rerenders=0"])
        self.assertTrue(any(l.startswith("[live] profile=") for l in err.lines))

    def test_tight_budget_previews_and_rates(self):
        with CaptureStderr():
            r = self.g.pack("total", budget=40, bytes_per_token=3.75)
        self.assertEqual(r["bytes_per_token"], "3.8")
        seed = r["nodes"][0]
        self.assertEqual(seed["fidelity"], "preview")
        self.assertIn("```typescript\nfunction total(items) {\n\u2026\n```\n", r["text"])
        self.assertLessEqual(r["used_tokens"], 40)
        for rate, text in ((1.0, "1.0"), (20.0, "20.0")):
            with CaptureStderr():
                self.assertEqual(self.g.pack("total", bytes_per_token=rate)["bytes_per_token"], text)

    def test_budget_too_small(self):
        with CaptureStderr() as err:
            r = self.g.pack("total", budget=0)
        self.assertEqual(r["text"], "")
        self.assertEqual((r["used_tokens"], r["bytes"], r["nodes"]), (0, 0, []))
        self.assertEqual(r["candidates"], r["dropped"])
        ab = r["absence"]
        self.assertEqual(ab["reason"], "budget_too_small")
        self.assertEqual(ab["unparsed_files"], len(self.g.parse_errors))
        self.assertRegex(ab["note"], r"^a budget of 0 tokens packs no node: the smallest pack, the title and "
                                     r"`[^`]+` as a bare qname, is \d+ tokens at 3.7 bytes per token$")
        self.assertIn("[absence] primitive=pack reason=budget_too_small mechanisms=- caveats=0 suggestions=0", err.lines)
        self.assertIn(f"seeds=1 candidates={r['candidates']} packed=0", pack_line(err.lines)[0])

    def test_pack_ids_queries_and_absences(self):
        i = self.ids
        five = [i["billing::core::ledger::post"], i["billing::core::ledger::check"], i["billing::core::ledger::write"],
                i["src::cart::total"], i["src::cart::sum"]]
        with CaptureStderr():
            r = self.g.pack_ids(five)
            twice = self.g.pack_ids([five[0], five[0], 77])
            none = self.g.pack_ids([])
            unknown = self.g.pack_ids([77, 78])
            one_unknown = self.g.pack_ids([77])
        self.assertEqual(r["query"], "billing::core::ledger::post, billing::core::ledger::check, "
                                     "billing::core::ledger::write +2 more")
        self.assertEqual([n["reason"] for n in r["nodes"][:5]], ["seed"] * 5)
        self.assertTrue(all(n["matched"] is None and n["tier"] == "fact" for n in r["nodes"][:5]))
        self.assertEqual(twice["query"], "billing::core::ledger::post, id:77")
        self.assertEqual(sum(n["reason"] == "seed" for n in twice["nodes"]), 1)
        self.assertEqual(none["absence"]["note"], "no seed id was given")
        self.assertEqual(none["absence"]["reason"], "no_match")
        self.assertEqual((none["candidates"], none["dropped"]), (0, 0))
        self.assertEqual(unknown["absence"]["note"], "none of the 2 seed ids names a node in this graph")
        self.assertEqual(one_unknown["absence"]["note"], "none of the 1 seed id names a node in this graph")

    def test_scope_keeps_seeds_and_filters_neighbours(self):
        with CaptureStderr() as err:
            r = self.g.pack_ids([self.ids["src::cart::total"]], scope="billing")
        self.assertEqual([n["qname"] for n in r["nodes"]], ["src::cart::total"])
        scope = [l for l in err.lines if l.startswith("[scope] pack scope=")]
        self.assertEqual(len(scope), 1)
        self.assertRegex(scope[0], r"^\[scope\] pack scope=billing: \d+ -> 0 \(unlocatable=0\)$")

    def test_large_requests_finish_within_budget(self):
        with CaptureStderr():
            r = self.g.pack("post", budget=1_000_000, candidates=1_000_000, seeds=0)
        self.assertEqual(sum(n["reason"] == "seed" for n in r["nodes"]), 1)
        self.assertLessEqual(r["used_tokens"], r["budget_tokens"])

    def test_argument_checks(self):
        for call in (lambda: self.g.pack("q", budget=-1), lambda: self.g.pack(None),
                     lambda: self.g.pack_ids("ab"), lambda: self.g.pack("q", bytes_per_token=None)):
            with self.assertRaises((TypeError, OverflowError)):
                call()
        for rate in (0.99, 20.01, float("nan"), float("inf")):
            with self.assertRaises(ValueError):
                self.g.pack_ids([], bytes_per_token=rate)


CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1], overlay=False)
ids = [n["id"] for n in json.loads(g.nodes_json())]
print(json.dumps([g.pack("total"), g.pack_ids(ids[:4], budget=60), g.dense_text(), g.dense_text_full(),
                  g.prose(ids), g.dense_text_subset(ids[:3])]))
"""


class Threads(unittest.TestCase):
    def test_one_and_four_workers_agree(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"src/cart.ts": CART, "billing/core/ledger.py": LEDGER})
            outs = []
            for n in (1, 4):
                p = subprocess.run([sys.executable, "-c", CHILD, tmp], env=dict(os.environ, VESK_THREADS=str(n)),
                                   capture_output=True, text=True, check=True)
                outs.append(p.stdout.strip().splitlines()[-1])
        self.assertEqual(outs[0], outs[1])


if __name__ == "__main__":
    unittest.main()
