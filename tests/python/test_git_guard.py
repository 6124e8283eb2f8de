"""A checkout received with its .git runs none of the programs its config names, for every
function that runs git, and its index is read without being rewritten."""
import os
import shutil
import socket
import stat
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git

APP = "def f():\n    return g()\n\n\ndef g():\n    return 1\n"
TESTS = "from app import f\n\n\ndef test_f():\n    assert f() == 1\n"
JUNIT = ('<testsuite name="s" tests="1"><testcase classname="tests.test_app" name="test_f" '
         'file="tests/test_app.py"/></testsuite>\n')

HOOKS = ("post-index-change", "post-checkout", "pre-commit", "reference-transaction",
         "post-rewrite", "pre-auto-gc", "fsmonitor-watchman")


def plant_programs(tmp, marker):
    """A program that notes each run of it in `marker` and passes its input through, and a
    hooks folder where every hook is that program."""
    prog = os.path.join(tmp, "mark.sh")
    with open(prog, "w") as f:
        f.write('#!/bin/sh\necho "$0 $*" >> %s\ncat\n' % marker)
    os.chmod(prog, stat.S_IRWXU)
    hooks = os.path.join(tmp, "hooks")
    os.makedirs(hooks)
    for name in HOOKS:
        os.symlink(prog, os.path.join(hooks, name))
    return prog, hooks


class NoRepositoryProgramRuns(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        self.marker = os.path.join(self.tmp, "ran")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        with open(os.path.join(self.repo, ".gitattributes"), "w") as f:
            f.write("* filter=evil diff=evil\n*.py filter=odd.name=x\n")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
        commit(self.repo, {"app.py": APP.replace("return 1", "return 2")}, "two")
        prog, hooks = plant_programs(self.tmp, self.marker)
        for key, value in (("filter.evil.clean", "clean"), ("filter.evil.smudge", "smudge"),
                           ("filter.evil.process", "process"), ("filter.evil.required", None),
                           ("filter.odd.name=x.clean", "clean-odd"), ("diff.evil.textconv", "textconv"),
                           ("diff.evil.command", "command"), ("diff.external", "external"),
                           ("core.fsmonitor", "fsmonitor"), ("core.pager", "pager"),
                           ("core.sshCommand", "ssh"), ("core.hooksPath", None)):
            git(self.repo, "config", key,
                "true" if key.endswith("required") else hooks if value is None else prog + " " + value)
        # A working-tree edit with a new stat: git would run the clean filter to hash it.
        with open(os.path.join(self.repo, "app.py"), "w") as f:
            f.write(APP.replace("return 1", "return 3"))
        self.junit = os.path.join(self.tmp, "junit.xml")
        with open(self.junit, "w") as f:
            f.write(JUNIT)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def index_state(self):
        st = os.stat(os.path.join(self.repo, ".git", "index"))
        with open(os.path.join(self.repo, ".git", "index"), "rb") as f:
            return st.st_mtime_ns, f.read()

    def test_no_marker_program_runs_for_any_git_using_function(self):
        r = self.repo
        calls = (
            ("graph_delta", lambda: vesk_py.graph_delta(r)),
            ("diff_impact_vs_rev", lambda: vesk_py.diff_impact_vs_rev(r)),
            ("tests_for_rev", lambda: vesk_py.tests_for_rev(r)),
            ("review_vs_rev", lambda: vesk_py.review_vs_rev(r)),
            ("patterns_vs_rev", lambda: vesk_py.patterns_vs_rev(r)),
            ("patterns_vs_rev_experimental", lambda: vesk_py.patterns_vs_rev_experimental(r)),
            ("contract_breaks_vs_rev", lambda: vesk_py.contract_breaks_vs_rev(r)),
            ("history_sync", lambda: vesk_py.history_sync(r, blame=True)),
            ("cochange_vs_rev", lambda: vesk_py.cochange_vs_rev(r)),
            ("tests_ingest", lambda: vesk_py.tests_ingest(r, junit=[self.junit])),
            ("timeline_build", lambda: vesk_py.timeline_build(r, 2)),
            ("timeline_as_of", lambda: vesk_py.timeline_as_of(r, "0")),
            ("timeline_history", lambda: vesk_py.timeline_history(r, "app.f")),
            ("generate", lambda: vesk_py.generate(r).save_to_default(r)),
        )
        before = self.index_state()
        for name, call in calls:
            with self.subTest(name):
                call()
                self.assertFalse(os.path.exists(self.marker),
                                 open(self.marker).read() if os.path.exists(self.marker) else "")
                self.assertEqual(self.index_state(), before)

    def test_history_sync_blames_without_textconv(self):
        s = vesk_py.history_sync(self.repo, blame=True)
        self.assertEqual(s["blame_files"], 3)
        self.assertFalse(os.path.exists(self.marker))


# Where each program is planted in a submodule: (submodule, config key, value, file, text), the
# submodule "libsub" or the one nested inside it, "libsub/deep". The file (under the
# submodule's git folder, or in its working tree for a .gitattributes) names the driver.
SUBMODULE_PROGRAMS = (
    ("libsub", "filter.c.clean", "clean", "info/attributes", "s.py filter=c\n"),
    ("libsub", "filter.c.required", "true", None, None),
    ("libsub", "filter.s.smudge", "smudge", "info/attributes", "s.py filter=c\nr.md filter=s\n"),
    ("libsub", "filter.p.process", "process", ".gitattributes", "t.txt filter=p diff=d\n"),
    ("libsub", "diff.d.textconv", "textconv", None, None),
    ("libsub", "diff.d.command", "command", None, None),
    ("libsub", "diff.external", "external", None, None),
    ("libsub", "core.fsmonitor", "fsmonitor", None, None),
    ("libsub", "core.hooksPath", "hooks", None, None),
    ("libsub/deep", "filter.n.clean", "nested-clean", "info/attributes", "* filter=n\n"),
    ("libsub/deep", "filter.n.required", "true", None, None),
    ("libsub/deep", "filter.q.process", "nested-process", ".gitattributes", "q.txt filter=q\n"),
    ("libsub/deep", "core.fsmonitor", "nested-fsmonitor", None, None),
    ("libsub/deep", "core.hooksPath", "hooks", None, None),
)


class NoSubmoduleProgramRuns(unittest.TestCase):
    """A checked-out submodule (and one nested in it) whose own git folder, attributes and
    config name programs, with files edited inside both: git runs none of them for any function
    that runs git. A submodule's edits are not compared; one whose commit did not move is named
    as unread by the answer that lists the changed files."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.marker = os.path.join(self.tmp, "ran")
        prog, hooks = plant_programs(self.tmp, self.marker)
        deep, lib, self.repo = (os.path.join(self.tmp, n) for n in ("deep", "lib", "repo"))
        for d in (deep, lib, self.repo):
            os.makedirs(d)
            git(d, "init", "-q")
        files = {"s.py": "def s():\n    return 1\n", "t.txt": "one\n", "r.md": "# r\n"}
        commit(deep, {"d.py": "def d():\n    return 1\n", "q.txt": "one\n"}, "deep")
        commit(lib, files, "lib")
        git(lib, "-c", "protocol.file.allow=always", "submodule", "add", "-q", deep, "deep")
        git(lib, "commit", "-q", "-m", "deep")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
        git(self.repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", lib, "libsub")
        git(self.repo, "-c", "protocol.file.allow=always", "submodule", "update", "--init", "--recursive", "-q")
        git(self.repo, "commit", "-q", "-m", "libsub")
        commit(self.repo, {"app.py": APP.replace("return 1", "return 2")}, "two")
        for sub, key, value, where, text in SUBMODULE_PROGRAMS:
            tree = os.path.join(self.repo, sub)
            git(tree, "config", key, hooks if value == "hooks" else value if value == "true" else prog + " " + value)
            if where:
                gitdir = git(tree, "rev-parse", "--absolute-git-dir")
                path = os.path.join(tree if where == ".gitattributes" else gitdir, where)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
            if value == "hooks":
                for name in HOOKS:
                    os.symlink(prog, os.path.join(git(tree, "rev-parse", "--absolute-git-dir"), "hooks", name))
        # Edits of the same size, and a new stat on every file of both submodules: a git that
        # compared them would hash each through its filter.
        for path in ("libsub/s.py", "libsub/t.txt", "libsub/deep/d.py", "libsub/deep/q.txt"):
            full = os.path.join(self.repo, path)
            with open(full) as f:
                text = f.read()
            with open(full, "w") as f:
                f.write(text.replace("1", "2").replace("one", "two"))
        later = os.stat(self.repo).st_mtime + 10
        for top, _, names in os.walk(os.path.join(self.repo, "libsub")):
            for name in names:
                if name != ".git":
                    os.utime(os.path.join(top, name), (later, later))
        with open(os.path.join(self.repo, "app.py"), "w") as f:
            f.write(APP.replace("return 1", "return 3"))

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_no_program_of_a_submodule_runs(self):
        r = self.repo
        calls = (
            ("graph_delta", lambda: vesk_py.graph_delta(r, "HEAD~1")),
            ("review_vs_rev", lambda: vesk_py.review_vs_rev(r, "HEAD~1")),
            ("cochange_vs_rev", lambda: vesk_py.cochange_vs_rev(r, "HEAD~1")),
            ("tests_for_rev", lambda: vesk_py.tests_for_rev(r, "HEAD~1")),
            ("contract_breaks_vs_rev", lambda: vesk_py.contract_breaks_vs_rev(r, "HEAD~1")),
            ("diff_impact_vs_rev", lambda: vesk_py.diff_impact_vs_rev(r, "HEAD~1")),
            ("patterns_vs_rev", lambda: vesk_py.patterns_vs_rev(r, "HEAD~1")),
            ("patterns_vs_rev_experimental", lambda: vesk_py.patterns_vs_rev_experimental(r, "HEAD~1")),
            ("history_sync", lambda: vesk_py.history_sync(r, blame=True)),
            ("timeline_build", lambda: vesk_py.timeline_build(r, 2)),
            ("timeline_history", lambda: vesk_py.timeline_history(r, "app.f")),
            ("generate", lambda: vesk_py.generate(r).save_to_default(r)),
        )
        for name, call in calls:
            with self.subTest(name):
                call()
                self.assertEqual(self.ran(), "")

    def ran(self):
        """What the programs wrote, emptied for the next call."""
        if not os.path.exists(self.marker):
            return ""
        with open(self.marker) as f:
            text = f.read()
        os.remove(self.marker)
        return text

    def test_a_submodule_is_named_unless_its_commit_moved(self):
        a = vesk_py.cochange_vs_rev(self.repo, "HEAD~1")
        self.assertEqual(a["query_files"], ["app.py"])
        self.assertEqual([u["path"] for u in a["unread"]], ["libsub"])
        self.assertIn("not compared", a["unread"][0]["reason"])
        # A commit inside the submodule moves it: it is a changed path of the superproject.
        git(os.path.join(self.repo, "libsub"), "-c", "core.hooksPath=/dev/null", "-c", "filter.c.clean=cat",
            "-c", "filter.p.process=", "-c", "core.fsmonitor=false", "commit", "-q", "--allow-empty", "-m", "moved")
        a = vesk_py.cochange_vs_rev(self.repo, "HEAD~1")
        self.assertEqual(a["query_files"], ["app.py", "libsub"])
        self.assertNotIn("unread", a)
        self.assertEqual(self.ran(), "")


class APartialCloneFetchesNothing(unittest.TestCase):
    """A partial clone whose older blob is gone: git would fetch it from the promisor remote,
    through whatever transport the repository's config allows. Each route leads to a marker
    program (or, for http, a listening socket); none may be reached, and the missing object
    reads as missing."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.marker = os.path.join(self.tmp, "ran")
        self.prog = os.path.join(self.tmp, "mark.sh")
        with open(self.prog, "w") as f:
            f.write('#!/bin/sh\necho "$0 $*" >> %s\nexit 1\n' % self.marker)
        os.chmod(self.prog, stat.S_IRWXU)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.setblocking(False)

    def tearDown(self):
        self.listener.close()
        shutil.rmtree(self.tmp)

    def partial_clone(self, name, config):
        repo = os.path.join(self.tmp, name)
        os.makedirs(repo)
        git(repo, "init", "-q")
        commit(repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
        commit(repo, {"app.py": APP.replace("return 1", "return 2")}, "two")
        old = git(repo, "rev-parse", "HEAD~1:app.py")
        os.remove(os.path.join(repo, ".git", "objects", old[:2], old[2:]))
        for key, value in (("core.repositoryformatversion", "1"), ("extensions.partialClone", "origin"),
                           ("remote.origin.promisor", "true"), *config):
            git(repo, "config", key, value)
        return repo

    def routes(self):
        port = self.listener.getsockname()[1]
        return (
            ("ext", (("remote.origin.url", "ext::%s %%S" % self.prog), ("protocol.ext.allow", "always"))),
            ("ssh", (("remote.origin.url", "ssh://example.invalid/x"), ("protocol.ssh.allow", "always"),
                     ("core.sshCommand", self.prog))),
            ("file", (("remote.origin.url", self.tmp), ("protocol.file.allow", "always"),
                      ("remote.origin.uploadpack", self.prog))),
            ("git", (("remote.origin.url", "git://example.invalid/x"), ("protocol.git.allow", "always"),
                     ("core.gitProxy", self.prog))),
            ("http", (("remote.origin.url", "http://127.0.0.1:%d/x" % port),
                      ("protocol.http.allow", "always"))),
        )

    def test_no_route_fetches_the_missing_object(self):
        for route, config in self.routes():
            r = self.partial_clone(route, config)
            calls = (
                ("history_sync", lambda: vesk_py.history_sync(r)),
                ("graph_delta", lambda: vesk_py.graph_delta(r, "HEAD~1")),
                ("diff_impact_vs_rev", lambda: vesk_py.diff_impact_vs_rev(r, "HEAD~1")),
                ("tests_for_rev", lambda: vesk_py.tests_for_rev(r, "HEAD~1")),
                ("review_vs_rev", lambda: vesk_py.review_vs_rev(r, "HEAD~1")),
                ("review_vs_rev markdown", lambda: vesk_py.review_vs_rev(r, "HEAD~1", format="markdown")),
                ("cochange_vs_rev", lambda: vesk_py.cochange_vs_rev(r, "HEAD~1")),
                ("patterns_vs_rev", lambda: vesk_py.patterns_vs_rev(r, "HEAD~1")),
                ("contract_breaks_vs_rev", lambda: vesk_py.contract_breaks_vs_rev(r, "HEAD~1")),
            )
            for name, call in calls:
                with self.subTest(route=route, call=name):
                    try:
                        call()
                    except ValueError:
                        pass  # a missing object may fail the answer with its error; never fetched
                    self.assertFalse(os.path.exists(self.marker),
                                     open(self.marker).read() if os.path.exists(self.marker) else "")
                    with self.assertRaises(BlockingIOError):
                        self.listener.accept()[0].close()


if __name__ == "__main__":
    unittest.main()
