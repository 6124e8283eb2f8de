"""The history and test snapshot writers under concurrency and odd input: concurrent ingests
keep every run, concurrent history syncs all land, a since git cannot read is refused before the snapshot is touched."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git

JUNIT = ('<testsuite name="s" tests="2"><testcase classname="t" name="ok"/>'
         '<testcase classname="t" name="bad"><failure message="x"/></testcase></testsuite>\n')
INGEST = """
import sys, vesk_py
for _ in range(int(sys.argv[3])):
    vesk_py.tests_ingest(sys.argv[1], junit=[sys.argv[2]], window=100)
"""
SYNC = """
import sys, vesk_py
for _ in range(int(sys.argv[2])):
    vesk_py.history_sync(sys.argv[1])
"""


class SnapshotWriters(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"a.py": "def f():\n    return 1\n"}, "one")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_concurrent_ingests_keep_every_run(self):
        junit = os.path.join(self.tmp, "junit.xml")
        with open(junit, "w") as f:
            f.write(JUNIT)
        procs = [subprocess.Popen([sys.executable, "-c", INGEST, self.repo, junit, "5"],
                                  stderr=subprocess.DEVNULL) for _ in range(4)]
        self.assertEqual([p.wait() for p in procs], [0] * 4)
        s = vesk_py.tests_ingest(self.repo, junit=[junit], window=100)
        self.assertEqual(s["runs"], 21)
        self.assertEqual(s["seq"], 20)

    def test_concurrent_syncs_all_land(self):
        # Each sync writes the snapshot's files through one temporary name: unserialised, one
        # sync's rename would find its file taken by another's.
        procs = [subprocess.Popen([sys.executable, "-c", SYNC, self.repo, "3"], stderr=subprocess.PIPE, text=True)
                 for _ in range(4)]
        errs = [p.communicate()[1] for p in procs]
        self.assertEqual([p.returncode for p in procs], [0] * 4, [e for e in errs if "Error" in e])
        self.assertEqual(vesk_py.history_sync(self.repo)["commits"], 1)

    def test_a_since_git_cannot_read_is_refused_and_the_snapshot_kept(self):
        vesk_py.history_sync(self.repo)
        meta = os.path.join(self.repo, ".vesk", "history-snapshot", "meta.json")
        with open(meta) as f:
            before = f.read()
        cases = (("nul", "2 weeks\x00ago", "holds a NUL byte"),
                 ("nonsense", "nonsense", "is not a date before now that git reads"))
        for name, since, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, message):
                    vesk_py.history_sync(self.repo, since=since)
                with open(meta) as f:
                    self.assertEqual(f.read(), before)
        self.assertEqual(vesk_py.history_sync(self.repo, since="1 year ago")["commits"], 1)


if __name__ == "__main__":
    unittest.main()
