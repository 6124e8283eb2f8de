"""Every answer against a revision names the submodules it cannot read: one whose commit moved
(committed, or only in its own checkout), one added, one with edits inside its working tree.
A submodule nothing changed is never named."""
import os
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git

APP = "def f():\n    return g()\n\n\ndef g():\n    return 1\n"
TESTS = "from app import f\n\n\ndef test_f():\n    assert f() == 1\n"


def add_submodule(repo, source, path):
    git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", source, path)


class SubmodulesInRevisionAnswers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        self.sources = {}
        for name in ("alpha", "beta", "gamma"):
            src = os.path.join(self.tmp, name)
            os.makedirs(src)
            git(src, "init", "-q")
            commit(src, {f"{name}.py": f"def {name}():\n    return 1\n"}, name)
            self.sources[name] = src
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
        add_submodule(self.repo, self.sources["alpha"], "alpha")
        add_submodule(self.repo, self.sources["beta"], "beta")
        git(self.repo, "commit", "-q", "-m", "submodules")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def commit_inside(self, sub):
        commit(os.path.join(self.repo, sub), {"more.py": "def more():\n    return 2\n"}, "inside")

    def answers(self, rev):
        """(name, the paths it names as unread, its whole text) for every revision answer."""
        r = self.repo
        out = []
        for name, call in (
            ("graph_delta", lambda: vesk_py.graph_delta(r, rev)),
            ("diff_impact_vs_rev", lambda: vesk_py.diff_impact_vs_rev(r, rev)),
            ("tests_for_rev", lambda: vesk_py.tests_for_rev(r, rev)),
            ("review_vs_rev", lambda: vesk_py.review_vs_rev(r, rev)),
            ("contract_breaks_vs_rev", lambda: vesk_py.contract_breaks_vs_rev(r, rev)),
            ("patterns_vs_rev", lambda: vesk_py.patterns_vs_rev(r, rev)),
        ):
            a = call()
            out.append((name, sorted(u["path"] for u in a.get("unread", [])), repr(a)))
        md = vesk_py.review_vs_rev(r, rev, format="markdown")
        out.append(("review_vs_rev markdown", sorted(p for p in ("alpha", "beta", "gamma") if f"| `{p}` |" in md), md))
        return out

    def check(self, named, cochange_paths, cochange_unread, rev="HEAD"):
        for name, paths, text in self.answers(rev):
            with self.subTest(name):
                self.assertEqual(paths, named, text)
        c = vesk_py.cochange_vs_rev(self.repo, rev)
        self.assertEqual(c["query_files"], cochange_paths)
        self.assertEqual(sorted(u["path"] for u in c.get("unread", [])), cochange_unread)

    def test_unchanged_submodules_are_never_named(self):
        self.check([], [], [])

    def test_a_commit_moved_in_the_index(self):
        self.commit_inside("alpha")
        git(self.repo, "add", "alpha")
        self.check(["alpha"], ["alpha"], [])
        # Committed in the superproject: the revision before it.
        git(self.repo, "commit", "-q", "-m", "alpha moved")
        self.check(["alpha"], ["alpha"], [], rev="HEAD~1")
        self.check([], [], [])

    def test_a_commit_moved_only_in_its_checkout(self):
        self.commit_inside("beta")
        self.check(["beta"], ["beta"], [])
        reasons = [u["reason"] for u in vesk_py.graph_delta(self.repo, "HEAD")["unread"]]
        self.assertEqual(len(reasons), 1)
        self.assertTrue(reasons[0].startswith("a submodule: its commit moved"), reasons)

    def test_a_submodule_added(self):
        add_submodule(self.repo, self.sources["gamma"], "gamma")
        self.check(["gamma"], [".gitmodules", "gamma"], [])
        d = vesk_py.graph_delta(self.repo, "HEAD")
        self.assertTrue(d["unread"][0]["reason"].startswith("a submodule: added"), d["unread"])

    def test_edits_inside_a_submodule(self):
        with open(os.path.join(self.repo, "beta", "beta.py"), "a") as f:
            f.write("\n\ndef extra():\n    return 3\n")
        with open(os.path.join(self.repo, "alpha", "untracked.py"), "w") as f:
            f.write("x = 1\n")
        self.check(["alpha", "beta"], [], ["alpha", "beta"])
        reasons = {u["reason"] for u in vesk_py.graph_delta(self.repo, "HEAD")["unread"]}
        self.assertEqual(reasons, {"a submodule: the changes inside its working tree are not compared"})
        # The answer that counts what it covers says it is incomplete.
        self.assertEqual(vesk_py.diff_impact_vs_rev(self.repo, "HEAD")["impact"]["absence"]["tier"], "DERIVED")


if __name__ == "__main__":
    unittest.main()
