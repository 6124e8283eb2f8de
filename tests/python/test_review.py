"""review_vs_rev: the dict and its keys, the markdown report cut at markdown_rows, and a
declared rule whose violation the change brings in and a later commit takes away."""
import ast
import os
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git
from test_build import CaptureStderr
from test_stubs import stub_tree

LIB = '''def g():
    return 2


def f():
    return g()
'''

OVERLAY = '''version = 1

[[constraint]]
id = "no-loops"
kind = "no_cycle"
scope = "pkg"
categories = ["CALLS"]
'''


def stub_fields():
    return {n.name: [s.target.id for s in n.body if isinstance(s, ast.AnnAssign)]
            for n in stub_tree().body if isinstance(n, ast.ClassDef)}


def table_rows(md, heading):
    """The rows of the table right under `heading`."""
    block = md.split(heading + "\n\n", 1)[1].split("\n\n", 1)[0]
    return [line for line in block.splitlines()[2:] if line.startswith("| ")] if block.startswith("| ") else []


class ReviewTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, path, text):
        with open(os.path.join(self.repo, path), "w") as f:
            f.write(text)

    def review(self, **kwargs):
        with CaptureStderr() as err:
            r = vesk_py.review_vs_rev(self.repo, **kwargs)
        self.lines = err.lines
        return r

    def test_a_cycle_the_change_adds_blocks_and_its_revert_resolves_it(self):
        commit(self.repo, {".vesk/overlay.toml": OVERLAY, "pkg/pyproject.toml": '[project]\nname = "pkg"\n',
                           "pkg/mod.py": LIB}, "base")
        cyclic = LIB.replace("def g():\n    return 2", "def g():\n    return f()")
        self.write("pkg/mod.py", cyclic)
        r = self.review()
        self.assertEqual([v["rule_id"] for v in r["new_violations"]], ["no-loops"])
        self.assertEqual(r["new_violations"][0]["count"], 2)
        self.assertEqual(r["resolved_violations"], [])
        self.assertTrue(r["blocking"])
        self.assertEqual(r["counts"]["new_violations"], 1)
        self.assertIn("[review] surface=py format=dict", self.lines)
        self.assertTrue(any(line.startswith("[review] base=HEAD ") and line.endswith(" blocking=true")
                            for line in self.lines))
        fields = stub_fields()
        self.assertEqual(list(r), fields["ReviewReport"])
        self.assertEqual(list(r["counts"]), fields["ReviewCounts"])
        self.assertEqual(list(r["edges"][0]), fields["ReviewEdgeRow"])
        self.assertEqual(list(r["new_violations"][0]), fields["Violation"])
        self.assertEqual(list(r["new_violations"][0]["evidence"][0]), fields["ViolationEvidence"])
        md = self.review(format="markdown")
        self.assertIsInstance(md, str)
        self.assertIn("\n\n### New violations (blocking)\n\n#### no-loops (no_cycle, ", md)
        self.assertIn("[review] surface=py format=markdown", self.lines)

        commit(self.repo, {}, "cycle")
        # A change that keeps the cycle the revision already has: nothing new, nothing blocks.
        self.write("pkg/mod.py", cyclic.replace("    return g()", "    return g()  # kept"))
        r = self.review()
        self.assertEqual((r["new_violations"], r["resolved_violations"], r["blocking"]), ([], [], False))
        self.write("pkg/mod.py", LIB)
        commit(self.repo, {}, "revert")
        r = self.review(base="HEAD~1")
        self.assertEqual(r["base"], "HEAD~1")
        self.assertEqual(r["new_violations"], [])
        self.assertEqual([v["rule_id"] for v in r["resolved_violations"]], ["no-loops"])
        self.assertFalse(r["blocking"])
        md = self.review(base="HEAD~1", format="markdown")
        self.assertIn("### Resolved violations\n\n#### no-loops", md)
        self.assertIn(" (at HEAD~1) |", md)

    def test_tests_table_is_cut_at_markdown_rows(self):
        files = {"lib/mod.py": LIB}
        for k in range(4):
            body = "from lib.mod import f\n"
            for i in range(30):
                body += f"\n\ndef test_case_{k}_{i}():\n    assert f() == 2\n"
            files[f"suite/test_part{k}.py"] = body
        commit(self.repo, files, "base")
        self.write("lib/mod.py", LIB.replace("return g()", "return g() + 0"))
        r = self.review(max_tests=30)
        self.assertEqual((r["counts"]["tests"], len(r["tests"]["tests"])), (120, 30))
        self.assertEqual(r["tests"]["test_files"], ["suite/test_part0.py"])
        md = self.review(max_tests=30, markdown_rows=20, format="markdown")
        self.assertEqual(len(table_rows(md, "### Tests to run")), 20)
        self.assertIn("\n\n_(20 of 120)_\n\n### Impact", md)
        md = self.review(max_tests=30, markdown_rows=50, format="markdown")
        self.assertEqual(len(table_rows(md, "### Tests to run")), 30)
        self.assertIn("\n\n_(30 of 120)_\n\n### Impact", md)

    def test_unchanged_tree_and_bad_input(self):
        commit(self.repo, {"lib/mod.py": LIB}, "base")
        md = self.review(format="markdown")
        self.assertEqual(md, "## vesk review vs `HEAD`\n**0 new violation(s)** | 0 resolved | 0 changed nodes | "
                             "impact 0 | tests 0 (0 seeds untested) | edges +0 -0\n\nNo graph change vs HEAD.\n")
        with self.assertRaises(ValueError):
            vesk_py.review_vs_rev(self.repo, base="-x")
        with self.assertRaises(ValueError) as cm:
            vesk_py.review_vs_rev(os.path.join(self.repo, "lib", "mod.py"))
        self.assertTrue(str(cm.exception).startswith("not a directory: "))
        with self.assertRaises(OverflowError):
            vesk_py.review_vs_rev(self.repo, markdown_rows=-1)

    def test_a_rule_the_build_dropped_is_a_check_error_of_the_review(self):
        # A rule file ignored whole (no `version = 1`, or a table this reader does not know) is
        # named as a check error, and the gate blocks: it never passes on rules it could not read.
        cases = [  # (name, overlay, rule id of the error, the error's start)
            ("no version", OVERLAY.replace("version = 1\n", ""), "no-loops",
             ".vesk/overlay.toml: `version = 1` is missing; the whole file is ignored"),
            ("unknown table", OVERLAY.replace("[[constraint]]", "[[rule]]"), "overlay",
             ".vesk/overlay.toml:3: unknown field `rule`, expected one of "),
        ]
        for name, overlay, rule, why in cases:
            with self.subTest(name):
                commit(self.repo, {".vesk/overlay.toml": overlay, "pkg/pyproject.toml": '[project]\nname = "pkg"\n',
                                   "pkg/mod.py": LIB}, "base " + name)
                self.write("pkg/mod.py", LIB.replace("def g():\n    return 2", "def g():\n    return f()"))
                r = self.review()
                [[got_rule, got_why]] = r["check_errors"]
                self.assertEqual(got_rule, rule)
                self.assertTrue(got_why.startswith(why) and got_why.endswith("the whole file is ignored"), got_why)
                self.assertEqual(r["new_violations"], [])
                self.assertTrue(r["blocking"])
                md = self.review(format="markdown")
                [row] = table_rows(md, "### Check errors (blocking: the rule file was ignored whole)")
                self.assertTrue(row.startswith("| %s | " % rule) and "the whole file is ignored" in row, row)


if __name__ == "__main__":
    unittest.main()
