"""Answers against a git revision: graph_delta, tests_for_rev and diff_impact_vs_rev."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git, replace_in_file

APP = '''class Shape(object):
    def area(self):
        return 1


def g():
    return 2


def f():
    return g()
'''

TESTS = '''from app import f


def test_f():
    assert f() == 2


def test_f_again():
    assert f() == 2
'''


class RevisionAnswersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def edit(self, path, old, new):
        replace_in_file(self.repo, path, old, new)

    def test_graph_delta_shape_and_rows(self):
        self.edit("app.py", "return 1", "return 3")
        d = vesk_py.graph_delta(self.repo)
        self.assertEqual(list(d), ["base", "files", "counts", "nodes", "edges"])
        self.assertEqual(d["base"], "HEAD")
        self.assertEqual(list(d["files"]), ["reused", "reparsed", "evicted"])
        self.assertEqual(list(d["counts"]), [
            "nodes_added", "nodes_removed", "nodes_modified", "nodes_moved", "edges_added",
            "edges_removed", "edges_reconfidenced", "regions_excluded", "moves_ignored"])
        modified = {n["qname"]: n for n in d["nodes"] if n["change"] == "modified"}
        self.assertIn("app::Shape::area", modified)
        row = modified["app::Shape::area"]
        self.assertEqual(list(row), ["change", "id", "before_id", "qname", "before_qname", "kind",
                                     "file", "line", "side"])
        self.assertIsNone(row["before_id"])
        self.assertEqual((row["kind"], row["file"], row["line"], row["side"]), ("METHOD", "app.py", 2, "after"))
        self.assertEqual(d["counts"]["nodes_modified"], len(modified))

    def test_moved_file_and_lost_edge_rows(self):
        os.makedirs(os.path.join(self.repo, "lib"))
        os.rename(os.path.join(self.repo, "app.py"), os.path.join(self.repo, "lib", "app.py"))
        self.edit("lib/app.py", "    return g()\n", "    return 2\n")
        # The move updates its importer, as a real one must: app names no module any more.
        self.edit("tests/test_app.py", "from app import f", "from lib.app import f")
        d = vesk_py.graph_delta(self.repo)
        moved = {n["qname"]: n for n in d["nodes"] if n["change"] == "moved"}
        self.assertEqual(moved["lib::app::g"]["before_qname"], "app::g")
        self.assertIsInstance(moved["lib::app::g"]["before_id"], int)
        self.assertNotIn("removed", {n["change"] for n in d["nodes"] if n["qname"].endswith("::g")})
        lost = [e for e in d["edges"] if e["change"] == "removed" and e["category"] == "CALLS"]
        self.assertEqual([(e["from_qname"], e["to_qname"]) for e in lost], [("app::f", "app::g")])
        self.assertEqual(list(lost[0]), ["change", "from_qname", "to_qname", "category", "confidence",
                                         "was_confidence", "site_file", "site_line", "basis", "emitter"])
        self.assertIsNotNone(lost[0]["emitter"])

    def test_tests_for_rev_after_deleting_a_test(self):
        self.edit("tests/test_app.py", "def test_f():\n    assert f() == 2\n\n\n", "")
        t = vesk_py.tests_for_rev(self.repo)
        self.assertEqual(t["seeds"], ["app::f"])
        names = [r["qname"] for r in t["tests"]]
        self.assertIn("tests::test_app::test_f_again", names)
        self.assertNotIn("tests::test_app::test_f", names)
        self.assertEqual(t["unresolved"], [])

    def test_tests_for_rev_unchanged_tree(self):
        t = vesk_py.tests_for_rev(self.repo, "HEAD")
        self.assertEqual((t["seeds"], t["tests"]), ([], []))
        self.assertEqual(t["absence"]["query"], "rev HEAD")
        self.assertEqual(t["absence"]["reason"], "no_match")

    def test_diff_impact_vs_rev_deleted_call(self):
        self.edit("app.py", "    return g()\n", "    return 2\n")
        r = vesk_py.diff_impact_vs_rev(self.repo, direction="backward", depth=2)
        self.assertEqual(r["base"], "HEAD")
        changed = {c["qname"]: c for c in r["changed"]}
        self.assertEqual((changed["app::f"]["change"], changed["app::f"]["seed"]), ("modified", True))
        self.assertEqual((changed["app::g"]["change"], changed["app::g"]["seed"]), ("edge_endpoint", True))
        self.assertEqual([e["category"] for e in r["edges_removed"]], ["CALLS"])
        self.assertEqual(r["unresolved_diff_files"], [])

    def test_bad_input_fails_before_any_build(self):
        app = os.path.join(self.repo, "app.py")
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        cases = [
            (lambda: vesk_py.graph_delta(app), "not a directory: " + app),
            (lambda: vesk_py.graph_delta(self.repo, ""), "not a git work tree or unknown rev : " + self.repo),
            (lambda: vesk_py.tests_for_rev(self.repo, "-x"), "not a git work tree or unknown rev -x: " + self.repo),
            (lambda: vesk_py.diff_impact_vs_rev(self.repo, "nope"),
             "not a git work tree or unknown rev nope: " + self.repo),
            (lambda: vesk_py.graph_delta(outside), "not a git work tree or unknown rev HEAD: " + outside),
            (lambda: vesk_py.diff_impact_vs_rev(self.repo, direction="up"),
             "direction must be forward|backward|both, got `up`"),
        ]
        for call, message in cases:
            with self.subTest(message):
                with self.assertRaises(ValueError) as e:
                    call()
                self.assertEqual(str(e.exception), message)
                self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))
                self.assertEqual(os.listdir(outside), [])

    def test_same_rows_on_one_thread(self):
        os.makedirs(os.path.join(self.repo, "lib"))
        os.rename(os.path.join(self.repo, "app.py"), os.path.join(self.repo, "lib", "app.py"))
        self.edit("lib/app.py", "return 1", "return 3")
        code = "import json, sys, vesk_py; print(json.dumps(vesk_py.graph_delta(sys.argv[1])))"
        one = subprocess.run([sys.executable, "-c", code, self.repo], check=True, capture_output=True, text=True,
                             env=dict(os.environ, VESK_THREADS="1")).stdout
        self.assertEqual(json.loads(one), vesk_py.graph_delta(self.repo))

    def test_no_revision_folder_is_left(self):
        prefix = os.path.join(tempfile.gettempdir(), "vesk-delta-%d-" % os.getpid())
        vesk_py.graph_delta(self.repo)
        vesk_py.tests_for_rev(self.repo)
        self.assertEqual(glob.glob(prefix + "*"), [])


if __name__ == "__main__":
    unittest.main()
