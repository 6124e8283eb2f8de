"""PyGraph.check over a repository whose two modules import each other, with rules written
into its cells sidecar."""
import json
import os
import tempfile
import unittest

from test_build import CaptureStderr, build_or_skip, write_tree

RULES = [
    {"cell": "CONSTRAINT", "qname": "svc::http::h",
     "entry": {"id": "no-loops", "source": "api", "kind": "no_cycle", "scope": "svc"}},
    {"cell": "CONSTRAINT", "qname": "svc::core::c",
     "entry": {"id": "core-not-http", "source": "api", "kind": "forbid_edge", "from": "svc/core",
               "to": "svc/http", "categories": ["CALLS"]}},
    {"cell": "CONSTRAINT", "qname": "svc::core::c",
     "entry": {"id": "said", "source": "api", "kind": "invariant", "text": "handlers stay thin"}},
]


class Check(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, {
            "svc/http/h.py": "from svc.core import c\n\n\ndef handle():\n    return 1\n",
            "svc/core/c.py": "from svc.http import h\n\n\ndef core():\n    return 2\n",
            ".vesk/cells.jsonl": "".join(json.dumps(r) + "\n" for r in RULES),
        })

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_rules_against_the_graph(self):
        g = build_or_skip(self, self.tmp.name, overlay=False)
        with CaptureStderr() as out:
            r = g.check()
        self.assertEqual(list(r), ["rules", "checked", "unchecked", "errors", "violations", "reflexion"])
        self.assertEqual((r["rules"], r["checked"], r["unchecked"], r["errors"]), (3, 2, ["said"], []))
        self.assertIsNone(r["reflexion"])
        [v] = r["violations"]
        self.assertEqual((v["rule_id"], v["rule_kind"], v["count"], v["severity"]), ("no-loops", "no_cycle", 2, "VIOLATION"))
        self.assertEqual([(e["from_qname"], e["to_qname"], e["category"], e["file"], e["line"]) for e in v["evidence"]],
                         [("svc::core::c", "svc::http::h", "IMPORTS", "svc/core/c.py", 1),
                          ("svc::http::h", "svc::core::c", "IMPORTS", "svc/http/h.py", 1)])
        self.assertEqual(list(v["evidence"][0]), ["from_qname", "to_qname", "category", "file", "line", "emitter",
                                                  "tier", "note"])
        lines = [l for l in out.lines if l.startswith("[check]")]
        self.assertEqual(lines, ["[check] rules=3 checked=2 violations=1 (forbid_edge=0 no_cycle=1) unchecked=1 errors=0",
                                 "[check] tiers fact=0 derived=1 heuristic=0"])

    def test_no_rules(self):
        with tempfile.TemporaryDirectory() as repo:
            write_tree(repo, {"a.py": "def f():\n    pass\n"})
            g = build_or_skip(self, repo, overlay=False)
            self.assertEqual(g.check(), {"rules": 0, "checked": 0, "unchecked": [], "errors": [], "violations": [],
                                         "reflexion": None})


if __name__ == "__main__":
    unittest.main()
