"""What git reads from a checkout besides its objects: a FIFO or a device among those inputs
is refused, with the file named, before any git runs (a git opening a FIFO would wait for a
writer forever); a repository's own output encoding does not reach the parsers; and a
shallow clone's history says it is cut and counts no change at the cut."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import vesk_py
from gitrepo import GIT_ENV, commit, git
from test_build import CaptureStderr

APP = "def f():\n    return g()\n\n\ndef g():\n    return 1\n"
TESTS = "from pkg.app import f\n\n\ndef test_f():\n    assert f() == 1\n"


def calls(r):
    """Every function that runs git on a repository, against its previous commit."""
    return (
        ("history_sync", lambda: vesk_py.history_sync(r, blame=True)),
        ("graph_delta", lambda: vesk_py.graph_delta(r, "HEAD~1")),
        ("tests_for_rev", lambda: vesk_py.tests_for_rev(r, "HEAD~1")),
        ("diff_impact_vs_rev", lambda: vesk_py.diff_impact_vs_rev(r, "HEAD~1")),
        ("review_vs_rev markdown", lambda: vesk_py.review_vs_rev(r, "HEAD~1", format="markdown")),
        ("patterns_vs_rev", lambda: vesk_py.patterns_vs_rev(r, "HEAD~1")),
        ("cochange_vs_rev", lambda: vesk_py.cochange_vs_rev(r, "HEAD~1")),
        ("contract_breaks_vs_rev", lambda: vesk_py.contract_breaks_vs_rev(r, "HEAD~1")),
        ("timeline_build", lambda: vesk_py.timeline_build(r, 2)),
    )


def fifo(path):
    if os.path.lexists(path):
        os.remove(path)
    os.mkfifo(path)


class GitInputsThatWouldBlock(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"pkg/app.py": APP, "pkg/tests/test_app.py": TESTS}, "one")
        commit(self.repo, {"pkg/app.py": APP.replace("return 1", "return 2")}, "two")
        git(self.repo, "branch", "side")
        os.environ["VESK_NO_PERSIST"] = "1"

    def tearDown(self):
        os.environ.pop("VESK_NO_PERSIST", None)
        shutil.rmtree(self.tmp)

    def dot_git(self, *parts):
        return os.path.join(self.repo, ".git", *parts)

    def worktree(self):
        """A linked work tree: its .git is a file naming a folder whose commondir is the repo's."""
        wt = os.path.join(self.tmp, "wt")
        git(self.repo, "worktree", "add", "-q", wt, "side")
        git(self.repo, "pack-refs", "--all")
        fifo(self.dot_git("packed-refs"))
        return wt

    def include_chain(self):
        """config includes a regular file under a condition, which includes a FIFO."""
        with open(self.dot_git("a.cfg"), "w") as f:
            f.write("[include]\n\tpath = b.cfg\n")
        fifo(self.dot_git("b.cfg"))
        git(self.repo, "config", "includeIf.gitdir:/.path", "a.cfg")

    # (case, set-up, the repository the calls run on, the file the refusal names)
    def cases(self):
        ignore_revs = os.path.join(self.repo, "ignore-revs")
        return (
            ("packed-refs", lambda: (git(self.repo, "pack-refs", "--all"), fifo(self.dot_git("packed-refs"))),
             None, ".git/packed-refs is a FIFO"),
            ("info/attributes", lambda: fifo(self.dot_git("info", "attributes")), None, ".git/info/attributes is a FIFO"),
            ("info/exclude", lambda: fifo(self.dot_git("info", "exclude")), None, ".git/info/exclude is a FIFO"),
            ("loose ref", lambda: fifo(self.dot_git("refs", "heads", "side")), None, ".git/refs/heads/side is a FIFO"),
            ("include.path", lambda: (fifo(self.dot_git("extra.cfg")), git(self.repo, "config", "include.path", "extra.cfg")),
             None, ".git/extra.cfg is a FIFO"),
            ("includeIf chain", self.include_chain, None, ".git/b.cfg is a FIFO"),
            ("blame.ignoreRevsFile", lambda: (fifo(ignore_revs), git(self.repo, "config", "blame.ignoreRevsFile", "ignore-revs")),
             None, "ignore-revs is a FIFO"),
            (".mailmap", lambda: fifo(os.path.join(self.repo, ".mailmap")), None, ".mailmap is a FIFO"),
            (".mailmap to a device", lambda: os.symlink("/dev/zero", os.path.join(self.repo, ".mailmap")),
             None, ".mailmap is a character device"),
            ("tracked folder's .gitattributes", lambda: fifo(os.path.join(self.repo, "pkg", "tests", ".gitattributes")),
             None, "pkg/tests/.gitattributes is a FIFO"),
            ("linked work tree", self.worktree, "wt", self.dot_git("packed-refs") + " is a FIFO"),
            ("inside the work tree", lambda: fifo(self.dot_git("info", "exclude")), "repo/pkg",
             self.dot_git("info", "exclude") + " is a FIFO"),
            # Git lists untracked files by reading the ignore files of untracked folders too.
            ("untracked folder's .gitignore", lambda: (os.makedirs(os.path.join(self.repo, "new")),
                                                       fifo(os.path.join(self.repo, "new", ".gitignore"))),
             None, "new/.gitignore is a FIFO"),
            ("alternate's own alternates", self.alternate_of_alternate, None,
             os.path.join(self.tmp, "alt", "objects", "info", "alternates") + " is a FIFO"),
            # A diff of the superproject asks the checked-out submodule whether it changed.
            ("submodule's config", self.submodule, None, ".git/modules/libsub/config is a FIFO"),
        )

    def submodule(self):
        """A committed submodule, then its git folder's config made a FIFO and a file edited."""
        lib = os.path.join(self.tmp, "libsrc")
        os.makedirs(lib)
        git(lib, "init", "-q")
        commit(lib, {"lib.py": "def h():\n    return 1\n"}, "lib")
        git(self.repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", lib, "libsub")
        git(self.repo, "commit", "-qm", "sub")
        fifo(self.dot_git("modules", "libsub", "config"))
        with open(os.path.join(self.repo, "pkg", "app.py"), "a") as f:
            f.write("\n\ndef k():\n    return 3\n")

    def alternate_of_alternate(self):
        """An alternate object store whose own info/alternates is a FIFO."""
        alt = os.path.join(self.tmp, "alt", "objects")
        os.makedirs(os.path.join(alt, "info"))
        fifo(os.path.join(alt, "info", "alternates"))
        with open(self.dot_git("objects", "info", "alternates"), "a") as f:
            f.write(alt + "\n")

    def test_each_call_refuses_the_input_before_git_runs(self):
        for i in range(len(self.cases())):
            self.tearDown()
            self.setUp()
            case, set_up, where, named = self.cases()[i]
            with self.subTest(case):
                set_up()
                r = os.path.join(self.tmp, where) if where else self.repo
                for name, call in calls(r):
                    with self.subTest(case=case, call=name), CaptureStderr():
                        with self.assertRaises(Exception) as caught:
                            call()
                        message = str(caught.exception)
                        self.assertIn("refusing to run git on " + r + ": " + named + ", not a regular file", message)

    def test_regular_inputs_and_the_null_device_run(self):
        git(self.repo, "config", "core.excludesFile", "/dev/null")
        with open(os.path.join(self.repo, ".mailmap"), "w") as f:
            f.write("T <t@t>\n")
        # What git makes and never reads back: its file monitor's socket; a FIFO inside a
        # folder that is another repository.
        s = socket.socket(socket.AF_UNIX)
        s.bind(self.dot_git("fsmonitor--daemon.ipc"))
        s.close()
        os.makedirs(os.path.join(self.repo, "vendored"))
        git(os.path.join(self.repo, "vendored"), "init", "-q")
        fifo(os.path.join(self.repo, "vendored", ".gitignore"))
        for name, call in calls(self.repo):
            with self.subTest(name), CaptureStderr():
                call()


class OutputEncoding(unittest.TestCase):
    def test_a_repository_asking_for_utf16_log_output_reads_as_utf8(self):
        tmp = tempfile.mkdtemp()
        try:
            git(tmp, "init", "-q")
            commit(tmp, {"a.py": "x = 1\n"}, "première")
            commit(tmp, {"a.py": "x = 2\n"}, "deuxième")
            git(tmp, "config", "i18n.logOutputEncoding", "UTF-16")
            os.environ["VESK_NO_PERSIST"] = "1"
            with CaptureStderr():
                s = vesk_py.history_sync(tmp)
                t = vesk_py.timeline_build(tmp, 2)
            self.assertEqual((s["commits"], s["files"], s["shallow"]), (2, 1, False))
            self.assertEqual([r["subject"] for r in t["revs"]], ["première", "deuxième"])
            self.assertEqual(t["skipped"], [])
        finally:
            os.environ.pop("VESK_NO_PERSIST", None)
            shutil.rmtree(tmp)


class ShallowHistory(unittest.TestCase):
    """pkg/c.py is written by the first commit only; a clone of depth 3 is cut at the third,
    which git shows as adding the whole tree."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.full = os.path.join(cls.tmp, "full")
        os.makedirs(cls.full)
        git(cls.full, "init", "-q")
        commit(cls.full, {"pkg/c.py": "def c():\n    return 1\n", "pkg/b.py": "def b():\n    return 0\n"}, "c0")
        for i in range(1, 5):
            commit(cls.full, {"pkg/b.py": "def b():\n    return %d\n" % i}, "c%d" % i)
        cls.clone = os.path.join(cls.tmp, "clone")
        subprocess.run(["git", "clone", "-q", "--depth", "3", "file://" + cls.full, cls.clone], env=GIT_ENV,
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def sync(self, repo):
        with CaptureStderr() as err:
            s = vesk_py.history_sync(repo, blame=True)
        with open(os.path.join(repo, ".vesk", "history-snapshot", "commits.jsonl")) as f:
            rows = [json.loads(line) for line in f if line.strip()]
        return s, rows, next(x for x in err.lines if x.startswith("[history] sync "))

    def test_cut_commit_counts_no_change_and_the_summary_says_so(self):
        kCases = (
            # (repository, commits, files, shallow, files of the oldest commit read)
            ("full", 5, 2, False, ["pkg/b.py", "pkg/c.py"]),
            ("clone", 3, 1, True, []),
        )
        for name, commits, files, shallow, oldest in kCases:
            with self.subTest(name):
                s, rows, line = self.sync(getattr(self, name))
                self.assertEqual((s["commits"], s["files"], s["shallow"]), (commits, files, shallow))
                self.assertEqual(sorted(f["p"] for f in rows[-1]["files"]), oldest)
                self.assertEqual(line.endswith(" shallow=1"), shallow, line)
                with CaptureStderr():
                    g = vesk_py.generate(getattr(self, name), overlay=False)
                    churn = {m["qname"]: m["churn"] for m in g.hotspots(level="module", top=0, min_churn=1)["modules"]}
                self.assertEqual((churn.get("pkg::c", 0), churn["pkg::b"]), (1, 5) if name == "full" else (0, 2), churn)

    def test_timeline_says_the_window_stops_at_the_cut(self):
        os.environ["VESK_NO_PERSIST"] = "1"
        try:
            for name, revs, shallow in (("full", 5, False), ("clone", 3, True)):
                with self.subTest(name):
                    with CaptureStderr() as err:
                        t = vesk_py.timeline_build(getattr(self, name), 20)
                    self.assertEqual((len(t["revs"]), t["shallow"]), (revs, shallow))
                    line = next(x for x in err.lines if x.startswith("[timeline] "))
                    self.assertEqual(line.endswith(" shallow=1"), shallow, line)
        finally:
            os.environ.pop("VESK_NO_PERSIST", None)


if __name__ == "__main__":
    unittest.main()
