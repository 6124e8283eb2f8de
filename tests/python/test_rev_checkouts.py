"""Answers against a revision on checkouts as they really are: line-ending settings, blobs
the object store lacks, committed links and paths too long to write."""
import glob
import os
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git

APP = "def f():\n    return g()\n\n\ndef g():\n    return 1\n"
TESTS = "from app import f\n\n\ndef test_f():\n    assert f() == 1\n"


def drop_blob(repo, path):
    oid = git(repo, "rev-parse", "HEAD:" + path)
    os.remove(os.path.join(repo, ".git", "objects", oid[:2], oid[2:]))


def autocrlf_checkout(repo):
    git(repo, "config", "core.autocrlf", "true")
    for p in ("app.py", "tests/test_app.py"):
        os.remove(os.path.join(repo, p))
    git(repo, "checkout", "--", ".")
    assert git(repo, "status", "--porcelain") == ""
    with open(os.path.join(repo, "app.py"), "rb") as f:
        assert b"\r\n" in f.read()


def link_committed(repo):
    os.symlink("app.py", os.path.join(repo, "same.py"))
    commit(repo, {}, "link")


def image_missing(repo):
    with open(os.path.join(repo, "logo.png"), "wb") as f:
        f.write(b"\x89PNG" + bytes(range(256)))
    commit(repo, {}, "image")
    drop_blob(repo, "logo.png")


def long_path_committed(repo):
    # Written into the index only: the revision holds a path no folder can take.
    long_path = "/".join(["d" * 200] * 22) + "/x.py"
    oid = git(repo, "hash-object", "-w", "app.py")
    git(repo, "update-index", "--add", "--cacheinfo", "100644,%s,%s" % (oid, long_path))
    git(repo, "commit", "-q", "-m", "long")
    git(repo, "update-index", "--force-remove", long_path)
    git(repo, "commit", "-q", "-m", "gone")
    return long_path


class RevisionCheckouts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_a_clean_checkout_has_no_delta(self):
        cases = (
            ("autocrlf", autocrlf_checkout, []),
            ("committed link", link_committed, []),
            ("image missing from the store", image_missing,
             [{"path": "logo.png", "reason": "missing from the object store"}]),
        )
        for name, shape, unread in cases:
            with self.subTest(name):
                shutil.rmtree(self.repo)
                os.makedirs(self.repo)
                git(self.repo, "init", "-q")
                commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
                shape(self.repo)
                d = vesk_py.graph_delta(self.repo)
                self.assertEqual((d["nodes"], d["edges"]), ([], []))
                self.assertEqual(d.get("unread", []), unread)
                vesk_py.tests_for_rev(self.repo)
                review = vesk_py.review_vs_rev(self.repo)
                self.assertFalse(review["blocking"])
                vesk_py.timeline_build(self.repo, 2)

    def test_a_source_missing_from_the_store_is_named_and_the_answer_goes_on(self):
        drop_blob(self.repo, "tests/test_app.py")
        d = vesk_py.graph_delta(self.repo)
        self.assertEqual(d["unread"], [{"path": "tests/test_app.py", "reason": "missing from the object store"}])
        vesk_py.tests_for_rev(self.repo)
        vesk_py.diff_impact_vs_rev(self.repo)

    def test_a_path_too_long_to_write_is_named_and_the_answer_goes_on(self):
        long_path = long_path_committed(self.repo)
        d = vesk_py.graph_delta(self.repo, "HEAD~1")
        self.assertEqual(d["unread"], [{"path": long_path, "reason": "path too long to write"}])
        self.assertEqual(d["nodes"], [])
        vesk_py.timeline_build(self.repo, 3)

    def test_a_partial_clone_answers_without_fetching(self):
        with open(os.path.join(self.repo, "logo.png"), "wb") as f:
            f.write(bytes(range(256)) * 4)
        commit(self.repo, {}, "image")
        commit(self.repo, {"logo.png": None}, "no image")
        git(self.repo, "config", "uploadpack.allowFilter", "true")
        clone = os.path.join(self.tmp, "clone")
        git(self.tmp, "clone", "-q", "--filter=blob:none", "file://" + self.repo, clone)
        d = vesk_py.graph_delta(clone, "HEAD~1")
        self.assertEqual(d["unread"], [{"path": "logo.png", "reason": "missing from the object store"}])
        self.assertEqual(d["nodes"], [])

    def test_blame_skips_a_file_past_the_parse_limit(self):
        commit(self.repo, {"big.py": "x = 1\n" * 600000}, "big")
        s = vesk_py.history_sync(self.repo, blame=True)
        self.assertEqual(s["blame_files"], 2)  # app.py and the tests, not big.py

    def test_a_change_of_300_functions_gets_an_answer_and_a_verdict(self):
        with open(os.path.join(self.repo, "many.py"), "w") as f:
            f.write("".join("def f%d():\n    return %d\n\n\n" % (i, i) for i in range(300)))
        t = vesk_py.tests_for_rev(self.repo)
        self.assertEqual(len(t["seeds"]), 256)
        self.assertGreaterEqual(t["seeds_left_out"], 44)
        review = vesk_py.review_vs_rev(self.repo)
        self.assertFalse(review["blocking"])
        self.assertGreaterEqual(review["counts"]["nodes_changed"], 300)
        self.assertEqual(review["tests"]["seeds_left_out"], t["seeds_left_out"])
        self.assertIn("many.py", vesk_py.review_vs_rev(self.repo, format="markdown"))
        # A small change names no cut.
        os.remove(os.path.join(self.repo, "many.py"))
        self.assertNotIn("seeds_left_out", vesk_py.tests_for_rev(self.repo))

    def test_no_persist_leaves_the_repository_as_it_was(self):
        calls = (
            ("graph_delta", vesk_py.graph_delta), ("tests_for_rev", vesk_py.tests_for_rev),
            ("diff_impact_vs_rev", vesk_py.diff_impact_vs_rev), ("review_vs_rev", vesk_py.review_vs_rev),
            ("patterns_vs_rev", vesk_py.patterns_vs_rev), ("contract_breaks_vs_rev", vesk_py.contract_breaks_vs_rev),
            ("timeline_build", lambda r: vesk_py.timeline_build(r, 2)),
        )
        commit(self.repo, {"app.py": APP.replace("return 1", "return 2")}, "two")
        os.environ["VESK_NO_PERSIST"] = "1"
        try:
            for name, call in calls:
                with self.subTest(name):
                    call(self.repo)
                    self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))
        finally:
            del os.environ["VESK_NO_PERSIST"]

    def test_an_out_dir_with_a_nul_is_refused_before_any_folder(self):
        g = vesk_py.generate(self.repo)
        out = os.path.join(self.tmp, "flows")
        with self.assertRaisesRegex(ValueError, r"holds a NUL byte; nothing written"):
            g.write_feature_flows(out_dir=out + "\0x")
        self.assertFalse(os.path.exists(out))

    def test_a_killed_run_leaves_no_tree_behind(self):
        import subprocess
        import sys
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)"])
        dead = child.pid
        child.kill()
        child.wait()
        stale = os.path.join(tempfile.gettempdir(), "vesk-delta-%d-0-0000abcd" % dead)
        os.makedirs(os.path.join(stale, "src"))
        with open(os.path.join(stale, "src", "a.py"), "w") as f:
            f.write("x = 1\n")
        vesk_py.graph_delta(self.repo)
        self.assertFalse(os.path.exists(stale))
        self.assertEqual(glob.glob(os.path.join(tempfile.gettempdir(), "vesk-delta-%d-*" % os.getpid())), [])


if __name__ == "__main__":
    unittest.main()
