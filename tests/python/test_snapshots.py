"""history_sync and tests_ingest: the snapshots they write under .vesk, their dicts and their refusals."""
import ast
import json
import os
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git

ROOT = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "snapshots")


def fixture(name):
    return os.path.join(FIXTURES, name)


def stub_keys(name):
    """The fields of a TypedDict of the stubs, in order."""
    with open(os.path.join(ROOT, "py", "vesk_py.pyi"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    cls = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == name)
    return [n.target.id for n in cls.body if isinstance(n, ast.AnnAssign)]


def rows(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class SnapshotTest(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp()
        git(self.repo, "init", "-q")

    def tearDown(self):
        shutil.rmtree(self.repo)


class HistorySync(SnapshotTest):
    def test_a_name_with_a_tab_and_accent_is_stored_as_a_json_string(self):
        commit(self.repo, {"a.js": "one\n"}, "first")
        head = commit(self.repo, {"tab\there \u00e9.txt": "x\n", "a.js": "one\ntwo\n"}, "second")
        out = vesk_py.history_sync(self.repo, blame=True)
        self.assertEqual(list(out), ["head", "commits", "files", "renames", "binary", "blame_files", "runs", "shallow"])
        self.assertFalse(out["shallow"])
        self.assertEqual(list(out), stub_keys("HistorySyncSummary"))
        self.assertEqual(out["head"], head)
        self.assertEqual(out["commits"], 2)
        self.assertEqual(out["blame_files"], 2)
        snap = os.path.join(self.repo, ".vesk", "history-snapshot")
        paths = [f["p"] for c in rows(os.path.join(snap, "commits.jsonl")) for f in c["files"]]
        self.assertIn("tab\there \u00e9.txt", paths)
        with open(os.path.join(snap, "commits.jsonl"), "rb") as f:
            self.assertIn(b'"tab\\there \xc3\xa9.txt"', f.read())
        with open(os.path.join(snap, "meta.json")) as f:
            meta = json.load(f)
        self.assertEqual(list(meta), ["version", "generator", "head", "commits", "max_commits", "since",
                                      "relative_to", "blame_files", "data_hash"])
        self.assertEqual(meta["since"], None)

    def test_refusals_raise_value_error_and_write_nothing(self):
        for kwargs, message in [({"max_commits": 0}, "max_commits must be at least 1"),
                                ({}, self.repo + " has no commits: HEAD does not name a commit")]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(ValueError) as cm:
                    vesk_py.history_sync(self.repo, **kwargs)
                self.assertEqual(str(cm.exception), message)
        plain = tempfile.mkdtemp()
        try:
            with self.assertRaises(ValueError) as cm:
                vesk_py.history_sync(plain)
            self.assertTrue(str(cm.exception).startswith(plain + " is not inside a git work tree: "))
            self.assertFalse(os.path.exists(os.path.join(plain, ".vesk")))
        finally:
            shutil.rmtree(plain)
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))

    def test_a_path_with_a_nul_byte_is_refused(self):
        commit(self.repo, {"a.js": "one\n"}, "first")
        for call in (lambda: vesk_py.history_sync(self.repo + "\0x"),
                     lambda: vesk_py.tests_ingest(self.repo + "\0x", logs=[fixture("jest.log")])):
            with self.assertRaises(ValueError) as cm:
                call()
            self.assertEqual(str(cm.exception), "the path %s\\0x holds a NUL byte" % self.repo)
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))


class TestsIngest(SnapshotTest):
    def test_reports_of_every_kind_become_one_run(self):
        out = vesk_py.tests_ingest(self.repo, junit=[fixture("junit.xml")], logs=[fixture("jest.log")],
                                   lcov=[fixture("first.info"), fixture("second.info")], run="ci-42")
        self.assertEqual(list(out), ["reports", "junit_files", "log_files", "lcov_files", "cases", "failed", "errors",
                                     "skipped", "passed", "stored", "redacted", "covered_files", "runs", "seq",
                                     "report_errors"])
        self.assertEqual(list(out), stub_keys("TestsIngestSummary"))
        self.assertEqual((out["junit_files"], out["log_files"], out["lcov_files"]), (1, 1, 2))
        self.assertEqual((out["cases"], out["failed"], out["skipped"], out["passed"]), (4, 2, 1, 1))
        self.assertEqual((out["stored"], out["covered_files"], out["runs"], out["seq"]), (2, 1, 1, 0))
        snap = os.path.join(self.repo, ".vesk", "test-snapshot")
        cases = {c["source"]: c for c in rows(os.path.join(snap, "cases.jsonl"))}
        jest = cases["log"]
        self.assertEqual((jest["suite"], jest["name"], jest["file"]),
                         ("Calc \u203a add", "handles negatives", "src/calc.test.js"))
        self.assertEqual(jest["message"], "expect(received).toBe(expected)")
        junit = cases["junit"]
        self.assertEqual((junit["name"], junit["line"], junit["message"]),
                         ("test_div", 10, "ZeroDivisionError: division by zero"))
        self.assertIn(">       1 / 0", junit["trace"])
        self.assertEqual(rows(os.path.join(snap, "lcov.jsonl")),
                         [{"sf": "src/app.js", "rel": "src/app.js", "lines": [[3, 3], [9, 1]]}])

    def test_a_version_one_snapshot_is_kept_as_run_zero(self):
        snap = os.path.join(self.repo, ".vesk", "test-snapshot")
        os.makedirs(snap)
        for name in ("cases.jsonl", "lcov.jsonl"):
            open(os.path.join(snap, name), "w").close()
        with open(os.path.join(snap, "meta.json"), "w") as f:
            json.dump({"version": 1, "reports": ["old.xml"], "cases_total": 2, "failed": 0, "errors": 0,
                       "skipped": 0, "passed": 2, "lcov_files": 0, "data_hash": "ef46db3751d8e999"}, f)
        out = vesk_py.tests_ingest(self.repo, logs=[fixture("jest.log")])
        self.assertEqual((out["seq"], out["runs"]), (1, 2))
        with open(os.path.join(snap, "meta.json")) as f:
            meta = json.load(f)
        self.assertEqual([r["seq"] for r in meta["runs"]], [0, 1])
        self.assertEqual(meta["runs"][0]["reports"], ["old.xml"])

    def test_unreadable_reports_are_listed_and_only_fatal_when_none_was_read(self):
        missing = os.path.join(self.repo, "missing.xml")
        out = vesk_py.tests_ingest(self.repo, junit=[missing, fixture("junit.xml")])
        self.assertEqual(out["report_errors"], [{"report": missing, "reason": "read: No such file or directory"}])
        for kwargs, message in [({}, "no test reports given (JUnit XML, CI log or lcov)"),
                                ({"junit": [missing]},
                                 "no report could be read (%s: read: No such file or directory)" % missing),
                                ({"junit": [fixture("junit.xml")], "window": 0},
                                 "the test-run window must keep at least 1 run")]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(ValueError) as cm:
                    vesk_py.tests_ingest(self.repo, **kwargs)
                self.assertEqual(str(cm.exception), message)
        with self.assertRaises(TypeError):
            vesk_py.tests_ingest(self.repo, junit=fixture("junit.xml"))


if __name__ == "__main__":
    unittest.main()


def xxh64(data):
    """The snapshot hash, XXH64 with seed 0, from the system's library."""
    import ctypes
    import ctypes.util
    lib = ctypes.CDLL(ctypes.util.find_library("xxhash") or "libxxhash.so.0")
    lib.XXH64.restype = ctypes.c_uint64
    lib.XXH64.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint64]
    return "%016x" % lib.XXH64(data, len(data), 0)


class ScipInBuilds(unittest.TestCase):
    SOURCE = b"def f():\n    return 1\n\n\ndef g():\n    return 2\n"

    def setUp(self):
        self.repo = tempfile.mkdtemp()
        with open(os.path.join(self.repo, "a.py"), "wb") as f:
            f.write(self.SOURCE)

    def tearDown(self):
        shutil.rmtree(self.repo)

    def lay(self, source_hash, data_hash=None):
        snap = os.path.join(self.repo, ".vesk", "scip-snapshot")
        os.makedirs(snap, exist_ok=True)
        documents = ('["a.py","python","%s",[[0,0,"f"],[1,4,"g"]],[[0,5,true]]]\n' % source_hash).encode()
        symbols = b'[0,"f"]\n[1,"g"]\n'
        for name, data in (("documents.jsonl", documents), ("symbols.jsonl", symbols)):
            with open(os.path.join(snap, name), "wb") as f:
                f.write(data)
        meta = {"version": 1, "generator": "t", "tool": "Test Indexer", "tool_version": "1", "project_root": "",
                "documents": 1, "symbols": 2, "skipped_documents": 0,
                "data_hash": data_hash or xxh64(documents + symbols)}
        with open(os.path.join(snap, "meta.json"), "w") as f:
            json.dump(meta, f)

    def test_an_index_call_becomes_a_fact_the_graph_did_not_hold(self):
        before = vesk_py.generate(self.repo).why("a::g", "a::f", "CALLS")
        self.assertFalse(before["edges"])
        self.lay(xxh64(self.SOURCE))
        edges = vesk_py.generate(self.repo).why("a::g", "a::f", "CALLS")["edges"]
        self.assertEqual([(e["tier"], e["emitter"], e["rule"], e["site"]) for e in edges],
                         [("fact", "scip:test_indexer", "call_site", {"file": "a.py", "line": 6})])

    def test_a_stale_or_broken_index_adds_nothing(self):
        for source_hash, data_hash in (("0" * 16, None), (xxh64(self.SOURCE), "0" * 16)):
            with self.subTest(source_hash=source_hash, data_hash=data_hash):
                self.lay(source_hash, data_hash)
                self.assertFalse(vesk_py.generate(self.repo).why("a::g", "a::f", "CALLS")["edges"])


class DamagedHistoryInBuilds(unittest.TestCase):
    def test_a_damaged_history_snapshot_is_reported_once_per_build(self):
        repo = tempfile.mkdtemp()
        try:
            with open(os.path.join(repo, "a.py"), "w") as f:
                f.write("def f():\n    pass\n")
            snap = os.path.join(repo, ".vesk", "history-snapshot")
            os.makedirs(snap)
            with open(os.path.join(snap, "meta.json"), "w") as f:
                f.write("{}")
            with tempfile.TemporaryFile() as err:
                saved = os.dup(2)
                os.dup2(err.fileno(), 2)
                try:
                    vesk_py.generate(repo)
                finally:
                    os.dup2(saved, 2)
                    os.close(saved)
                err.seek(0)
                lines = err.read().decode("utf-8", "replace").splitlines()
            self.assertEqual(len([x for x in lines if x.startswith("[history] snapshot incomplete")]), 1, lines)
        finally:
            shutil.rmtree(repo)
