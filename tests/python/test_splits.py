"""PyGraph.splits and PyGraph.cycles over a repository of two services whose modules call
each other, and whose Python modules import each other in a circle."""
import os
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, build_or_skip, write_tree

FILES = {
    "billing/invoice.py": "from billing import tax\n\n\ndef invoice():\n    tax.tax()\n",
    "billing/tax.py": "from billing import invoice\n\n\ndef tax():\n    invoice.invoice()\n",
    "shipping/parcel.py": "from shipping import route\n\n\ndef parcel():\n    route.route()\n",
    "shipping/route.py": "def route():\n    pass\n",
}


class Splits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, FILES)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.g = build_or_skip(self, self.tmp.name, overlay=False)

    def call(self, method, **kw):
        with CaptureStderr() as out:
            answer = getattr(self.g, method)(**kw)
        return answer, [l for l in out.lines if l.startswith(("[splits]", "[cycles]", "[absence]", "[scope]"))]

    def test_split_follows_the_services(self):
        s, lines = self.call("splits")
        self.assertEqual(list(s), ["mode", "quotient", "units", "parts", "cut_weight", "global_min_weight",
                                   "balanced", "cut_edges_total", "cut_edges", "arch", "shared_writes", "cycles",
                                   "tier", "absence"])
        self.assertIsNone(s["absence"])
        self.assertEqual((s["mode"], s["quotient"], s["units"], s["tier"]), ("global", "module", 4, "heuristic"))
        self.assertEqual(sorted(p["label"] for p in s["parts"]), ["billing", "shipping"])
        self.assertEqual([a["verdict"] for a in s["arch"]], ["aligned", "aligned"])
        self.assertEqual(list(s["parts"][0]), ["id", "nodes", "units", "label", "modules", "services", "entries",
                                               "top_members"])
        self.assertTrue(lines[-1].startswith("[splits] mode=global quotient=module units=4 parts=2 "))
        self.assertTrue(lines[-1].endswith(" surface=py"))

    def test_refusals(self):
        s, lines = self.call("splits", quotient="files")
        self.assertEqual((s["quotient"], s["units"], s["parts"]), ("none", 0, []))
        self.assertEqual(s["absence"]["note"], "no split quotient is named `files`; use module or community")
        self.assertEqual(s["absence"]["query"], "quotient=files parts=2 min_share=0.1 seed=42")
        self.assertEqual(s["absence"]["unparsed_files"], 0)
        self.assertEqual(lines[0].split()[0:3], ["[absence]", "primitive=splits", "reason=no_match"])
        s, _ = self.call("splits", source="billing", sink="billing/tax.py")
        self.assertTrue(s["absence"]["note"].startswith("source `billing` and sink `billing/tax.py` share 1 unit(s): "))
        s, _ = self.call("splits", source="billing", sink="shipping")
        self.assertIsNone(s["absence"])
        self.assertEqual(s["mode"], "st")

    def test_import_cycle(self):
        rows, lines = self.call("cycles", kind="import")
        self.assertEqual([r["kind"] for r in rows], ["import_cycle"])
        r = rows[0]
        self.assertEqual(list(r), ["kind", "tier", "services", "mechanisms", "channels", "size", "members",
                                   "witness", "note"])
        self.assertEqual((r["size"], r["members"], r["services"]), (2, ["billing::invoice", "billing::tax"], ["billing"]))
        self.assertEqual([(h["from_qname"], h["to_qname"], h["file"], h["line"]) for h in r["witness"]],
                         [("billing::invoice", "billing::tax", "billing/invoice.py", 1),
                          ("billing::tax", "billing::invoice", "billing/tax.py", 1)])
        self.assertTrue(lines[-1].startswith("[cycles] event_loops=0 call_loops=0 possible=0 import_cycles=1 "))
        rows, lines = self.call("cycles", scope="shipping")
        self.assertEqual(rows, [])
        self.assertIn("[scope] cycles scope=shipping: 1 -> 0", lines)
        with self.assertRaises(ValueError) as cm:
            self.g.cycles("ALL")
        self.assertEqual(str(cm.exception), "unknown cycle kind `ALL` (expected event, import or all)")


if __name__ == "__main__":
    unittest.main()
