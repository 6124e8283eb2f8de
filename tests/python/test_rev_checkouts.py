"""Answers against a revision on checkouts as they really are: line-ending settings, blobs
the object store lacks, committed links and paths too long to write."""
import glob
import json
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


def eol_crlf_in(where):
    """An LF working tree that git sees as clean under "* text=auto eol=crlf" (in the repository's
    info/attributes or a committed .gitattributes), or under core.autocrlf."""
    def shape(repo):
        if where == "info":
            with open(os.path.join(repo, ".git", "info", "attributes"), "w") as f:
                f.write("* text=auto eol=crlf\n")
        elif where == "gitattributes":
            commit(repo, {".gitattributes": "* text=auto eol=crlf\n"}, "attributes")
        else:
            git(repo, "config", "core.autocrlf", "true")
        # Old stat data: git reads every file again to judge it.
        for p in ("app.py", "tests/test_app.py"):
            os.utime(os.path.join(repo, p), (1, 1))
        assert git(repo, "status", "--porcelain") == ""
        with open(os.path.join(repo, "app.py"), "rb") as f:
            assert b"\r" not in f.read()
    return shape


def link_committed(repo):
    os.symlink("app.py", os.path.join(repo, "same.py"))
    commit(repo, {}, "link")


def folder_link_committed(repo):
    os.symlink("tests", os.path.join(repo, "tests_link"))
    commit(repo, {}, "folder link")


LFS_POINTER = ("version https://git-lfs.github.com/spec/v1\n"
               "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize %d\n")


def lfs_source_committed(repo):
    # The revision stores util.py as an LFS pointer; the working tree holds its real text.
    real = "def h():\n    return 2\n"
    commit(repo, {".gitattributes": "util.py filter=lfs diff=lfs merge=lfs -text\n",
                  "util.py": LFS_POINTER % len(real)}, "lfs")
    with open(os.path.join(repo, "util.py"), "w") as f:
        f.write(real)


def lfs_image_committed(repo):
    # A pointer the build would never read is not named.
    commit(repo, {".gitattributes": "*.png filter=lfs diff=lfs merge=lfs -text\n",
                  "logo.png": LFS_POINTER % 300}, "lfs image")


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


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


def crlf_source_missing(repo):
    # A committed source with line-ending conversion whose blob is gone; the copy of the
    # checkout changed its stat data, so git must look at the file again.
    commit(repo, {".gitattributes": "*.py text=auto\n", "util.py": "def h():\r\n    return 2\r\n"}, "crlf")
    drop_blob(repo, "util.py")
    os.utime(os.path.join(repo, "util.py"), (1, 1))


def source_edited_blob_missing(repo):
    commit(repo, {"util.py": "def h():\n    return 2\n"}, "util")
    drop_blob(repo, "util.py")
    with open(os.path.join(repo, "util.py"), "w") as f:
        f.write("def h():\n    return 3\n")


def filtered_source(repo):
    # Stored through a clean/smudge pair the config names: git status is clean, while the
    # bytes on disk differ from the blob.
    rot = "tr A-Za-z N-ZA-Mn-za-m"
    git(repo, "config", "filter.rot.clean", rot)
    git(repo, "config", "filter.rot.smudge", rot)
    commit(repo, {".gitattributes": "util.py filter=rot\n", "util.py": "def h():\n    return 2\n"}, "rot")
    assert git(repo, "status", "--porcelain") == ""
    # As a copy of the checkout would: the index's stat data no longer vouch for the file.
    os.utime(os.path.join(repo, "util.py"), (1, 1))
    assert git(repo, "-c", "core.fsmonitor=false", "--no-optional-locks", "status", "--porcelain") == ""


class HostileCheckouts(unittest.TestCase):
    """Files the comparison with a revision cannot read are named unread, and the answers go
    on over the rest."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
        os.environ["VESK_NO_PERSIST"] = "1"

    def tearDown(self):
        os.environ.pop("VESK_NO_PERSIST", None)
        shutil.rmtree(self.tmp)

    def test_cochange_names_what_it_cannot_compare(self):
        kCases = (
            # (case, set-up, query files, unread)
            ("blob missing under line-ending conversion", crlf_source_missing, [],
             [{"path": "util.py", "reason": "missing from the object store"}]),
            ("edited source whose blob is missing", source_edited_blob_missing, [],
             [{"path": "util.py", "reason": "missing from the object store"}]),
            ("source stored through a filter", filtered_source, [],
             [{"path": "util.py", "reason": "stored through filter rot (the filter is not run)"}]),
            ("an edit beside it", lambda r: (filtered_source(r), append(os.path.join(r, "app.py"), "# x\n")),
             ["app.py"], [{"path": "util.py", "reason": "stored through filter rot (the filter is not run)"}]),
        )
        for name, set_up, query, unread in kCases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                set_up(self.repo)
                a = vesk_py.cochange_vs_rev(self.repo)
                self.assertEqual((a["query_files"], a["unread"]), (query, unread))

    def test_history_and_timeline_go_on_past_a_missing_blob(self):
        commit(self.repo, {"util.py": "def h():\n    return 2\n"}, "util")
        commit(self.repo, {"app.py": APP.replace("return 1", "return 3")}, "two")
        drop_blob(self.repo, "util.py")
        # The checkout lacks the file too, as a cut-down copy does: nothing stands in for the blob.
        os.remove(os.path.join(self.repo, "util.py"))
        s = vesk_py.history_sync(self.repo)
        self.assertEqual((s["commits"], s["files"]), (3, 2))
        self.assertEqual(s["unread"], [{"path": "util.py", "reason": "a blob of its changes is missing from the object store"}])
        t = vesk_py.timeline_build(self.repo, 3)
        self.assertEqual((len(t["revs"]), t["skipped"]), (3, []))
        self.assertEqual(t["unread"], [{"path": "util.py", "reason": "missing from the object store"}])

    def test_a_tracked_source_that_is_a_fifo_is_unread_not_removed(self):
        commit(self.repo, {"util.py": "def h():\n    return 2\n", "lib.py": "def k():\n    return 1\n"}, "util")
        os.remove(os.path.join(self.repo, "util.py"))
        os.mkfifo(os.path.join(self.repo, "util.py"))
        d = vesk_py.graph_delta(self.repo)
        self.assertEqual((d["nodes"], d["edges"]), ([], []))
        self.assertEqual(d["unread"], [{"path": "util.py", "reason": "a FIFO in the working tree, not a regular file"}])
        for name, call in (("tests_for_rev", vesk_py.tests_for_rev), ("contract_breaks_vs_rev", vesk_py.contract_breaks_vs_rev),
                           ("cochange_vs_rev", vesk_py.cochange_vs_rev)):
            with self.subTest(name):
                a = call(self.repo)
                self.assertEqual(a["unread"], d["unread"])
                if name == "cochange_vs_rev":
                    self.assertEqual(a["query_files"], [])


class RevisionCheckouts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def fresh_repo(self, app):
        shutil.rmtree(self.repo)
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"app.py": app, "tests/test_app.py": TESTS}, "one")

    def test_a_clean_checkout_has_no_delta(self):
        cases = (
            ("autocrlf", autocrlf_checkout, []),
            ("eol=crlf in info/attributes over an LF tree", eol_crlf_in("info"), []),
            ("eol=crlf in .gitattributes over an LF tree", eol_crlf_in("gitattributes"), []),
            ("core.autocrlf over an LF tree", eol_crlf_in("autocrlf"), []),
            ("committed link", link_committed, []),
            ("committed link to a folder", folder_link_committed, []),
            ("source stored as an LFS pointer", lfs_source_committed,
             [{"path": "util.py", "reason": "LFS pointer stored by filter lfs (the filter is not run)"}]),
            ("image stored as an LFS pointer", lfs_image_committed, []),
            ("image missing from the store", image_missing,
             [{"path": "logo.png", "reason": "missing from the object store"}]),
        )
        for name, shape, unread in cases:
            with self.subTest(name):
                self.fresh_repo(APP)
                shape(self.repo)
                d = vesk_py.graph_delta(self.repo)
                self.assertEqual((d["nodes"], d["edges"]), ([], []))
                self.assertEqual(d.get("unread", []), unread)
                vesk_py.tests_for_rev(self.repo)
                review = vesk_py.review_vs_rev(self.repo)
                self.assertFalse(review["blocking"])
                vesk_py.timeline_build(self.repo, 2)

    def test_line_endings_compare_as_git_compares_them(self):
        # f ends in a comment: its code ends with the comment's CR under CRLF line ends.
        app = APP.replace("return g()", "return g()  # the one call")
        g_edited = app.replace("return 1", "return 2")
        kCases = (
            # (case, set-up, the edited app.py, the qnames reported modified)
            ("no conversion", lambda r: None, g_edited, ["app", "app::g"]),
            ("eol=crlf in info/attributes", eol_crlf_in("info"), g_edited, ["app", "app::g"]),
            ("eol=crlf in .gitattributes", eol_crlf_in("gitattributes"), g_edited, ["app", "app::g"]),
            ("core.autocrlf", eol_crlf_in("autocrlf"), g_edited, ["app", "app::g"]),
            ("an autocrlf checkout edited with CRLF", autocrlf_checkout, g_edited.replace("\n", "\r\n"),
             ["app", "app::g"]),
            ("an autocrlf checkout edited with LF", autocrlf_checkout, g_edited, ["app", "app::g"]),
            # Without a conversion git sees every line of a file rewritten with CRLF as changed.
            ("CRLF written without a conversion", lambda r: None, g_edited.replace("\n", "\r\n"),
             ["app", "app::f", "app::g"]),
        )
        for name, shape, edited, modified in kCases:
            with self.subTest(name):
                self.fresh_repo(app)
                shape(self.repo)
                with open(os.path.join(self.repo, "app.py"), "wb") as f:
                    f.write(edited.encode())
                d = vesk_py.graph_delta(self.repo)
                self.assertEqual(sorted(n["qname"] for n in d["nodes"] if n["change"] == "modified"), modified)
                self.assertEqual([n for n in d["nodes"] if n["change"] != "modified"], [])
                t = vesk_py.tests_for_rev(self.repo)
                self.assertEqual([r["qname"] for r in t["tests"]], ["tests::test_app::test_f", "tests::test_app"])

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

    def test_a_file_git_cannot_read_is_left_out_of_both_sides_and_every_answer_says_so(self):
        # util.py is unchanged and its blob is gone; app.py changes in the last commit. A
        # control repository with every blob gives the true answers. What other files draw
        # from util.py goes too: lib.py names an h as well, so the README's `h` links weakly
        # (two candidates) only while util.py is read.
        files = {"app.py": APP, "util.py": "def h():\n    return 2\n", "lib.py": "def h():\n    return 5\n",
                 "README.md": "# Use\n\nCall `h` for the number.\n",
                 "tests/test_app.py": TESTS + "\n\nfrom util import h\n\n\ndef test_h():\n    assert h() == 2\n"}
        repos = {}
        for name in ("missing", "control"):
            repo = os.path.join(self.tmp, name)
            os.makedirs(repo)
            git(repo, "init", "-q")
            commit(repo, files, "one")
            commit(repo, {"app.py": APP.replace("return 1", "return 3")}, "two")
            if name == "missing":
                drop_blob(repo, "util.py")
            repos[name] = repo
        unread = [{"path": "util.py", "reason": "missing from the object store"}]
        calls = (
            ("graph_delta", lambda r: vesk_py.graph_delta(r, "HEAD~1"),
             lambda a: ([(n["change"], n["qname"]) for n in a["nodes"]],
                        [(e["change"], e["category"], e["from_qname"], e["to_qname"]) for e in a["edges"]])),
            ("tests_for_rev", lambda r: vesk_py.tests_for_rev(r, "HEAD~1"),
             lambda a: (a["seeds"], [(t["qname"], t["reason"]) for t in a["tests"]])),
            ("diff_impact_vs_rev", lambda r: vesk_py.diff_impact_vs_rev(r, "HEAD~1"),
             lambda a: [c["qname"] for c in a["changed"]]),
            ("review_vs_rev", lambda r: vesk_py.review_vs_rev(r, "HEAD~1"), lambda a: a["counts"]),
            ("patterns_vs_rev", lambda r: vesk_py.patterns_vs_rev(r, "HEAD~1"), lambda a: a["divergences"]),
            ("contract_breaks_vs_rev", lambda r: vesk_py.contract_breaks_vs_rev(r, "HEAD~1"), lambda a: a["schemas"]),
        )
        for name, call, view in calls:
            with self.subTest(name):
                got, truth = call(repos["missing"]), call(repos["control"])
                self.assertEqual(got.get("unread"), unread)
                self.assertNotIn("unread", truth)
                self.assertEqual(view(got), view(truth))
        md = vesk_py.review_vs_rev(repos["missing"], "HEAD~1", format="markdown")
        self.assertIn("### Unread files", md)
        self.assertIn("| `util.py` | missing from the object store |", md)
        self.assertNotIn("Unread", vesk_py.review_vs_rev(repos["control"], "HEAD~1", format="markdown"))
        # Every rev of the window lacks the blob: the file is left out of every rev and named,
        # and the rest of the window is built.
        t = vesk_py.timeline_build(repos["missing"], 2)
        self.assertEqual((len(t["revs"]), t["skipped"], t["unread"]), (2, [], unread))
        self.assertNotIn("unread", vesk_py.timeline_build(repos["control"], 2))

    def test_one_commit_gives_one_graph_wherever_it_lives(self):
        # Same-name candidates are told apart by what the files say, never by an id that
        # hashes the checkout's folder; a revision is built under the working tree's name.
        names = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
        files = {"a.py": "".join("def %s():\n    return 1\n\n\n" % n for n in names),
                 "b.py": "".join("def %s():\n    return 2\n\n\n" % n for n in names),
                 "README.md": "# Names\n\n" + " ".join("`%s`" % n for n in names) + "\n",
                 "Dockerfile": "FROM busybox\nCOPY a.py /\n",
                 "callers.py": "from a import alpha\n\n\n" + "".join(
                     "def call_%d():\n    return alpha()\n\n\n" % i for i in range(8))}

        def edited_impact(repo):
            # Eight callers of one score: the walk's order among them must not follow the ids.
            with open(os.path.join(repo, "a.py"), "w") as f:
                f.write(files["a.py"].replace("return 1", "return 3", 1))
            return [r["qname"] for r in vesk_py.diff_impact_vs_rev(repo)["impact"]["results"]]

        def documents(repo):
            g = vesk_py.generate(repo, False)
            qname = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
            return sorted(qname[e["to"]] for e in json.loads(g.edges_json()) if e["category"] == 6)

        copies = []
        for folder in ("one", "another"):
            repo = os.path.join(self.tmp, folder)
            os.makedirs(repo)
            git(repo, "init", "-q")
            commit(repo, files, "one")
            copies.append(repo)
        cases = (
            ("a byte copy under another folder name links the same nodes",
             lambda: (documents(copies[0]), documents(copies[1])),
             (["a::" + n for n in sorted(names)],) * 2),
            ("an unchanged tree with a root Dockerfile has no delta",
             lambda: tuple(vesk_py.graph_delta(r)["nodes"] + vesk_py.graph_delta(r)["edges"] for r in copies),
             ([], [])),
            ("nor a review",
             lambda: tuple(vesk_py.review_vs_rev(r)["counts"]["nodes_changed"] for r in copies), (0, 0)),
            ("an edit's impact lists rows of one score alike",
             lambda: (lambda one, other: (one == other, [q for q in one if q.startswith("callers::")]))(
                 *(edited_impact(r) for r in copies)),
             (True, ["callers::call_%d" % i for i in range(8)])),
        )
        for name, call, expected in cases:
            with self.subTest(name):
                self.assertEqual(call(), expected)

    def test_find_ranks_equal_matches_by_what_the_files_say(self):
        # Same name, same degree: the order must follow path and qname, never the ids, which
        # hash the checkout's folder.
        files = {"%s/jobs.py" % d: "def run():\n    return 1\n" for d in ("p", "q", "r", "s", "t", "u")}
        got = []
        for folder in ("left", "right-hand"):
            repo = os.path.join(self.tmp, folder)
            os.makedirs(repo)
            for rel, text in files.items():
                os.makedirs(os.path.join(repo, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(repo, rel), "w") as f:
                    f.write(text)
            rows = vesk_py.generate(repo, False).find("run", top_k=10)["results"]
            got.append([(r["qname"], r["file"]) for r in rows])
        expected = [("%s::jobs::run" % d, "%s/jobs.py" % d) for d in ("p", "q", "r", "s", "t", "u")]
        self.assertEqual(got, [expected, expected])

    def test_a_file_one_rev_of_the_timeline_lacks_is_left_out_of_every_rev_and_named(self):
        # Read in one rev and not the other, util.py would open a span that never happened.
        commit(self.repo, {"util.py": "def h():\n    return 2\n"}, "util")
        drop_blob(self.repo, "util.py")
        commit(self.repo, {"util.py": "def h():\n    return 3\n"}, "util again")
        report = vesk_py.timeline_build(self.repo, 2)
        self.assertEqual((len(report["revs"]), report["skipped"]), (2, []))
        self.assertEqual(report["unread"], [{"path": "util.py", "reason": "missing from the object store"}])
        self.assertEqual(vesk_py.timeline_history(self.repo, "util::h")["results"], [])

    def test_a_committed_link_inside_the_tree_adds_nothing(self):
        # A link to a file or a folder of the tree is an alias: its target is read where it
        # lies, live and at every revision, and the change that commits it changes nothing.
        for name, shape in (("to a file", link_committed), ("to a folder", folder_link_committed)):
            with self.subTest(name):
                shutil.rmtree(self.repo)
                os.makedirs(self.repo)
                git(self.repo, "init", "-q")
                commit(self.repo, {"app.py": APP, "tests/test_app.py": TESTS}, "one")
                nodes = vesk_py.generate(self.repo, False).node_count()
                shape(self.repo)
                self.assertEqual(vesk_py.generate(self.repo, False).node_count(), nodes)
                self.assertEqual(vesk_py.graph_delta(self.repo, "HEAD~1")["nodes"], [])
                self.assertEqual(vesk_py.tests_for_rev(self.repo, "HEAD~1")["seeds"], [])
                self.assertEqual(vesk_py.review_vs_rev(self.repo, "HEAD~1")["counts"]["nodes_changed"], 0)
                self.assertEqual(vesk_py.timeline_build(self.repo, 2)["nodes"], nodes)

    def test_a_cut_walks_edited_code_before_added_code_on_every_surface(self):
        many = "".join("def f%d():\n    return %d\n\n\n" % (i, i) for i in range(300))
        extra = "\n\ndef describe_app():\n    return 3\n"
        commit(self.repo, {"README.md": "# Guide\n\nNothing here yet.\n", "app.py": APP + extra}, "docs")
        with open(os.path.join(self.repo, "many.py"), "w") as f:
            f.write(many)
        with open(os.path.join(self.repo, "app.py"), "w") as f:
            f.write(APP.replace("return 1", "return 2") + extra)
        # A section now documents the unchanged describe_app: it seeds the impact, not the tests walk.
        with open(os.path.join(self.repo, "README.md"), "w") as f:
            f.write("# Guide\n\nCall `describe_app()` for a summary.\n")
        t = vesk_py.tests_for_rev(self.repo)
        self.assertEqual(len(t["seeds"]), 256)
        self.assertIn("app::g", t["seeds"])
        self.assertIn("tests::test_app::test_f", [x["qname"] for x in t["tests"]])
        review = vesk_py.review_vs_rev(self.repo)
        self.assertIn("app::describe_app", [s["qname"] for s in review["impact"]["seeds"]])
        self.assertNotIn("app::describe_app", t["seeds"])
        # One seed count: the review's, its tests answer's and the one of tests_for_rev.
        self.assertEqual(review["counts"]["seeds"], len(t["seeds"]) + t["seeds_left_out"])
        self.assertEqual(review["tests"]["seeds_left_out"], t["seeds_left_out"])
        self.assertEqual(review["counts"]["tests"], len(t["tests"]))
        md = vesk_py.review_vs_rev(self.repo, format="markdown")
        self.assertIn("_(walked from 256 of %d seeds, edited code and code a test reaches first: %d seeds not walked"
                      % (review["counts"]["seeds"], t["seeds_left_out"]), md)
        # The headline says what was walked.
        self.assertIn("| tests %d (%d seeds untested, %d not walked) |"
                      % (review["counts"]["tests"], review["counts"]["untested_seeds"], t["seeds_left_out"]), md)
        # A diff names no base: its cut keeps the seeds a test reaches.
        diff = ("--- a/app.py\n+++ b/app.py\n@@ -5,2 +5,2 @@\n def g():\n-    return 1\n+    return 2\n"
                "--- /dev/null\n+++ b/many.py\n@@ -0,0 +1,1200 @@\n" + "".join("+" + line + "\n" for line in many.splitlines()))
        d = vesk_py.generate(self.repo).tests_for_diff(diff)
        self.assertEqual(len(d["seeds"]), 256)
        self.assertIn("app::g", d["seeds"])
        self.assertGreaterEqual(d["seeds_left_out"], 44)
        self.assertIn("tests::test_app::test_f", [x["qname"] for x in d["tests"]])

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
        with self.assertRaisesRegex(ValueError, r"holds a NUL byte"):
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
