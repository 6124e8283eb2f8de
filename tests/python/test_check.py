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


FORBID = 'id = "core-not-http"\nkind = "forbid_edge"\nfrom = "svc/core"\nto = "svc/http"\n'


class RulesTheBuildCouldNotApply(unittest.TestCase):
    """A rule the overlay declares but the build drops is an error of the check, never a pass."""

    def check_with(self, overlay, files=None):
        with tempfile.TemporaryDirectory() as repo:
            write_tree(repo, {
                "svc/pyproject.toml": '[project]\nname = "svc"\n',
                "svc/http/h.py": "def handle():\n    return 1\n",
                "svc/core/c.py": "from svc.http import h\n\n\ndef core():\n    return h.handle()\n",
                ".vesk/overlay.toml": overlay, **(files or {})})
            with CaptureStderr():
                return build_or_skip(self, repo).check()

    def test_dropped_and_orphaned_rules_are_errors(self):
        cases = [
            ("no version", "[[constraint]]\n" + FORBID,
             [["core-not-http", ".vesk/overlay.toml: `version = 1` is missing; the whole file is ignored"]]),
            ("newer version", "version = 2\n[[constraint]]\n" + FORBID + "[[component]]\nname = \"web\"\npaths = [\"svc\"]\n",
             [["component:web", ".vesk/overlay.toml:1: version = 2 is not supported (this vesk reads version 1); "
                                "the whole file is ignored"],
              ["core-not-http", ".vesk/overlay.toml:1: version = 2 is not supported (this vesk reads version 1); "
                                "the whole file is ignored"]]),
            ("not toml", "version = 1\n[[constraint]]\nid = \n",
             [["overlay", None]]),
            # A file the reader refuses may have declared rules: a misspelt rule table, a
            # header left open, a bad value beside a rule table.
            ("unknown table", "version = 1\n[[rule]]\n" + FORBID, [["overlay", None]]),
            ("open header", 'version = 1\n[[constraint]\nid = "x\n', [["overlay", None]]),
            ("bad walk value", "version = 1\n[walk]\nskip = 3\n[[constraint]]\n" + FORBID, [["overlay", None]]),
            ("scope at no project", "version = 1\n[[constraint]]\n" + FORBID,
             [["core-not-http", "orphaned constraint id=core-not-http .vesk/overlay.toml:2 "
                                "scope=svc/core -> svc/core (no PROJECT)"]]),
            ("bad kind and a duplicate",
             "version = 1\n[[constraint]]\nid = \"x\"\nkind = \"no_cycle\"\nscope = \"svc\"\n"
             "[[constraint]]\nid = \"odd\"\nkind = \"bogus\"\n[[constraint]]\nid = \"x\"\nkind = \"no_cycle\"\n",
             [["odd", '.vesk/overlay.toml:6: [[constraint]] kind "bogus" is not one of forbid_edge | no_cycle | '
                      'invariant | allow (stanza dropped)'],
              ["x#2", '.vesk/overlay.toml:9: [[constraint]] duplicate id "x" (stanza dropped)']]),
        ]
        for name, overlay, errors in cases:
            with self.subTest(name):
                r = self.check_with(overlay)
                got = sorted(r["errors"])
                if errors and errors[0][1] is None:  # the reader's own wording
                    self.assertEqual([e[0] for e in got], [e[0] for e in errors])
                    self.assertTrue(got[0][1].endswith("the whole file is ignored"))
                else:
                    self.assertEqual(got, sorted(errors))
                self.assertEqual(r["violations"], [])

    def test_a_file_without_rules_adds_no_error(self):
        # Ignored whole, but read far enough to see it declares no rule.
        for overlay in ("[[edge]]\nfrom = \"a\"\nto = \"b\"\n", "version = 1\n[walk]\nskip = 3\n"):
            with self.subTest(overlay):
                r = self.check_with(overlay)
                self.assertEqual(r["errors"], [])


if __name__ == "__main__":
    unittest.main()
