"""PyGraph.communities over two modules whose functions call each other in two tight groups
joined by one call, and over a file with no weighted edge."""
import json
import os
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, build_or_skip, write_tree


def group(prefix):
    # Four functions, each calling every other one.
    names = [f"{prefix}{i}" for i in range(4)]
    out = []
    for n in names:
        calls = "\n".join(f"    {m}()" for m in names if m != n)
        out.append(f"def {n}():\n{calls}\n")
    return "\n\n".join(out)


RING = "def f():\n    g()\n\n\ndef g():\n    h()\n\n\ndef h():\n    f()\n"
BILLING = group("bill") + "\n\ndef bridge():\n    bill0()\n    ship0()\n\n\n" + group("ship")
ALONE = "# nothing to see here\n"


class Communities(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, {"app/flows.py": BILLING, "lone/alone.py": ALONE})

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.g = build_or_skip(self, self.tmp.name, overlay=False)

    def call(self, **kw):
        with CaptureStderr() as out:
            answer = self.g.communities(**kw)
        return answer, [l for l in out.lines if l.startswith(("[communities]", "[absence]"))]

    def test_two_groups_are_found_and_summarised(self):
        a, lines = self.call()
        self.assertEqual(list(a), ["method", "seed", "resolution", "modularity", "total", "nodes",
                                   "isolated", "communities", "absence"])
        self.assertEqual((a["method"], a["seed"], a["resolution"]), ("leiden", 42, 1.0))
        # Two groups of four calling functions, the module with the bridge, the lone module.
        self.assertEqual((a["total"], a["nodes"], a["isolated"]), (3, 11, 1))
        self.assertIsNone(a["absence"])
        bill, ship, rest = a["communities"]
        self.assertEqual(list(bill), ["id", "size", "label", "tier", "cohesion", "files", "kinds",
                                      "top_members", "entries", "services", "sinks", "links"])
        self.assertEqual([c["id"] for c in (bill, ship, rest)], [0, 1, 2])
        self.assertEqual([c["size"] for c in (bill, ship, rest)], [4, 4, 2])
        self.assertEqual([m["qname"] for m in bill["top_members"]], [f"app::flows::bill{i}" for i in range(4)])
        self.assertEqual([m["qname"] for m in ship["top_members"]], [f"app::flows::ship{i}" for i in range(4)])
        self.assertEqual({m["qname"] for m in rest["top_members"]}, {"app::flows", "app::flows::bridge"})
        first = bill["top_members"][0]
        # Three neighbours, each joined by a call both ways (CALLS weighs 4).
        self.assertEqual(first, {"qname": "app::flows::bill0", "kind": "FUNCTION", "file": "app/flows.py",
                                 "line": 1, "weight": 24})
        self.assertEqual(bill["label"], "app::flows")
        self.assertEqual(bill["tier"], "heuristic")
        self.assertEqual((bill["files"], bill["kinds"], bill["services"]), (1, [["FUNCTION", 4]], [["app", 4]]))
        # Each function is defined by the module and bill0 is called by the bridge.
        self.assertEqual(bill["links"], [{"to": 2, "weight": 8, "edges": 5,
                                          "categories": [["DEFINES", 4], ["CALLS", 1]]}])
        self.assertAlmostEqual(bill["cohesion"], 48 / 56)
        self.assertEqual([l["to"] for l in rest["links"]], [0, 1])
        self.assertEqual(len(lines), 1)
        self.assertEqual(lines[0], "[communities] method=leiden nodes=11 weighted_edges=%d communities=3 listed=3 "
                                   "isolated=1 modularity=%.3f levels=%s seed=42 surface=py"
                         % (int(lines[0].split("weighted_edges=")[1].split()[0]), a["modularity"],
                            lines[0].split("levels=")[1].split()[0]))

    def test_repeatable_members_and_top(self):
        a, _ = self.call(members=0)
        b, _ = self.call(members=0)
        self.assertEqual(json.dumps(a), json.dumps(b))
        for c in a["communities"]:
            self.assertEqual(len(c["top_members"]), c["size"])
        one, _ = self.call(top=1, members=1)
        self.assertEqual(len(one["communities"]), 1)
        self.assertEqual(len(one["communities"][0]["top_members"]), 1)

    def test_methods_and_resolution(self):
        lpa, _ = self.call(method=" LPA ")
        self.assertEqual(lpa["method"], "label_propagation")
        leiden, _ = self.call(method="LEIDEN ")
        self.assertEqual(leiden["method"], "leiden")
        none, lines = self.call(method="louvain")
        self.assertEqual(none["method"], "none")
        self.assertEqual((none["total"], none["nodes"], none["modularity"]), (0, 0, 0.0))
        self.assertEqual(none["absence"]["reason"], "no_match")
        self.assertEqual(none["absence"]["note"],
                         "no community method is named `louvain`; use leiden or lpa (label_propagation)")
        self.assertEqual(none["absence"]["query"], "method=louvain seed=42 resolution=1 min_size=2")
        self.assertEqual(lines[0], "[absence] primitive=communities reason=no_match mechanisms=- caveats=0 suggestions=0")
        self.assertTrue(lines[1].startswith("[communities] method=none nodes=0 weighted_edges=0 communities=0 "
                                            "listed=0 isolated=0 modularity=0.000 levels=0 seed=42"), lines)
        self.assertEqual(self.call(resolution=1.0004)[0]["resolution"], 1.0)
        self.assertEqual(self.call(resolution=5e-324)[0]["resolution"], 0.001)

    def test_scope_without_weighted_edges(self):
        a, lines = self.call(scope="lone")
        self.assertEqual(a["communities"], [])
        absence = a["absence"]
        self.assertEqual(absence["reason"], "no_edges")
        self.assertEqual(absence["note"], f"no weighted edge joins two of the {a['nodes']} nodes under scope `lone`, "
                                          "so there is no community to find")
        self.assertEqual(absence["unparsed_files"], len(self.g.parse_errors))
        self.assertEqual(len(absence["mechanisms"]), 24)
        self.assertEqual(list(absence), ["tier", "reason", "query", "note", "mechanisms", "caveats",
                                         "suggestions", "nodes_searched", "unparsed_files"])
        self.assertTrue(lines[0].startswith("[absence] primitive=communities reason=no_edges mechanisms=DEFINES,IMPORTS,"))

    def test_argument_errors(self):
        g = self.g
        for bad, text in ((0, "0"), (-1, "-1"), (float("nan"), "NaN"), (float("inf"), "inf")):
            with CaptureStderr() as out:
                with self.assertRaises(ValueError) as cm:
                    g.communities(resolution=bad)
            self.assertEqual(str(cm.exception), f"resolution must be a finite number > 0, got {text}")
            self.assertEqual(out.lines, [])
        for call in (lambda: g.communities(seed=-1), lambda: g.communities(top=None),
                     lambda: g.communities(resolution=None), lambda: g.communities(scope=3),
                     lambda: g.communities(method=1)):
            with self.assertRaises((TypeError, OverflowError, ValueError)):
                call()


def build_with_threads(test, root, threads):
    old = os.environ.get("VESK_THREADS")
    os.environ["VESK_THREADS"] = str(threads)
    try:
        return build_or_skip(test, root, overlay=False)
    finally:
        if old is None:
            del os.environ["VESK_THREADS"]
        else:
            os.environ["VESK_THREADS"] = old


class RingAndThreads(unittest.TestCase):
    def test_a_ring_is_one_community(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"ring.py": RING})
            g = build_or_skip(self, tmp, overlay=False)
            with CaptureStderr():
                a = g.communities(members=0)
        self.assertEqual((a["total"], a["nodes"], a["isolated"]), (1, 4, 0))
        (ring,) = a["communities"]
        self.assertEqual(ring["size"], 4)
        self.assertEqual(ring["label"], "ring")
        self.assertEqual(ring["cohesion"], 1.0)
        self.assertEqual(ring["links"], [])
        # Each function: two CALLS neighbours (4 each) and the module's DEFINES (1).
        self.assertEqual([(m["qname"], m["weight"]) for m in ring["top_members"]],
                         [("ring::f", 9), ("ring::g", 9), ("ring::h", 9), ("ring", 3)])

    def test_one_and_four_threads_agree(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"app/flows.py": BILLING, "lone/alone.py": ALONE, "ring.py": RING})
            answers = []
            for threads in (1, 4):
                g = build_with_threads(self, tmp, threads)
                with CaptureStderr():
                    answers.append(json.dumps(g.communities(members=0)))
        self.assertEqual(answers[0], answers[1])


if __name__ == "__main__":
    unittest.main()
