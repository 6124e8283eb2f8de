"""PyGraph.hotspots, PyGraph.cochange and cochange_vs_rev over a small git repository whose
history was synced: the dicts and their key orders, this layer's checks and the working
tree's change against a revision."""
import os
import shutil
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git
from test_build import CaptureStderr
from test_snapshots import stub_keys

CORE = "def core():\n    return 1\n"
USES = "import core\n\n\ndef use():\n    return core.core()\n"
SIDE = "def side():\n    return 2\n"


def history_repo():
    """core.py and side.py change together four times, core.py and uses.py twice."""
    repo = tempfile.mkdtemp()
    git(repo, "init", "-q")
    with open(os.path.join(repo, ".gitignore"), "w") as f:
        f.write("ignored.py\n.vesk/\n")
    commit(repo, {"core.py": CORE, "uses.py": USES, "side.py": SIDE, "notes.txt": "n\n"}, "init")
    for i in range(4):
        commit(repo, {"core.py": CORE + f"# {i}\n", "side.py": SIDE + f"# {i}\n", "notes.txt": f"n{i}\n"}, f"pair {i}")
    for i in range(2):
        commit(repo, {"core.py": CORE + f"# u{i}\n", "uses.py": USES + f"# {i}\n"}, f"uses {i}")
    with CaptureStderr():
        vesk_py.history_sync(repo, blame=True)
    return repo


class HistoryAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.repo = history_repo()
        with CaptureStderr():
            cls.graph = vesk_py.generate(cls.repo, overlay=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.repo)

    def test_hotspots(self):
        with CaptureStderr() as out:
            r = self.graph.hotspots(level="module", top=0)
        self.assertEqual(list(r), stub_keys("HotspotsReport"))
        self.assertEqual(list(r["modules"][0]), stub_keys("HotspotRow"))
        self.assertEqual([m["qname"] for m in r["modules"]][:1], ["core"])
        self.assertEqual(r["modules"][0]["churn"], 7)
        self.assertEqual(r["symbols"], [])
        self.assertEqual({m["ranked"] for m in r["modules"]}, {3})
        self.assertIsInstance(r["history_head"], int)
        self.assertTrue(out.lines[-1].startswith("[hotspots] modules=3/3 symbols=0/0 pagerank_iterations="))
        with CaptureStderr():
            none = self.graph.hotspots(min_churn=100)
        self.assertEqual(none["absence"]["reason"], "no_match")
        self.assertEqual(none["absence"]["unparsed_files"], len(self.graph.parse_errors))

    def test_cochange(self):
        with CaptureStderr() as out:
            r = self.graph.cochange(["./core.py", " core.py"])
        self.assertEqual(list(r), stub_keys("CochangeReport"))
        self.assertEqual(r["query_files"], ["core.py"])
        row = r["rows"][0]
        self.assertEqual(list(row), stub_keys("CochangeRow"))
        self.assertEqual((row["file"], row["support"], row["antecedent_commits"], row["confidence_permille"],
                          row["link"], row["source"]), ("side.py", 5, 7, 714, "none", "pairwise"))
        self.assertIn("[cochange-suggest] query_files=1 unmapped=0 ", out.lines[0])
        # Two query files mine the snapshot: notes.txt names no MODULE but is suggested.
        with CaptureStderr():
            both = self.graph.cochange(["core.py", "side.py"], min_support=4)
        self.assertEqual([(x["file"], x["module_qname"], x["source"]) for x in both["rows"]],
                         [("notes.txt", "", "multi")])

    def test_checks_and_the_permille_floor(self):
        with self.assertRaises(TypeError):
            self.graph.cochange("core.py")
        for bad, text in ((1.5, "1.5"), (float("nan"), "NaN"), (-1e-9, "-1e-09"), (float("inf"), "inf")):
            with self.subTest(bad=bad):
                with self.assertRaises(ValueError) as cm:
                    self.graph.cochange(["core.py"], min_confidence=bad)
                self.assertEqual(str(cm.exception), "min_confidence must be a share in [0, 1], got " + text)
        for share, permille in ((0.0025, 3), (0.0005, 1), (1, 1000), (0, 0)):
            with self.subTest(share=share):
                with CaptureStderr():
                    r = self.graph.cochange(["core.py"], min_confidence=share, min_support=1000)
                self.assertTrue(r["absence"]["note"].endswith(f"min_confidence_permille={permille}"),
                                r["absence"]["note"])
                self.assertEqual(r["absence"]["unparsed_files"], len(self.graph.parse_errors))

    def test_against_a_revision(self):
        with CaptureStderr():
            clean = vesk_py.cochange_vs_rev(self.repo)
        self.assertEqual(list(clean), stub_keys("CochangeReport"))
        self.assertEqual((clean["absence"]["reason"], clean["absence"]["query"], clean["absence"]["note"]),
                         ("no_match", "rev HEAD", "the working tree has no change against HEAD"))
        work = tempfile.mkdtemp()
        try:
            shutil.copytree(self.repo, work, dirs_exist_ok=True)
            for name, text in (("fresh.py", "x = 1\n"), ("ignored.py", "y = 1\n"), (".vesk/overlay.toml", "")):
                with open(os.path.join(work, name), "w") as f:
                    f.write(text)
            with open(os.path.join(work, "core.py"), "a") as f:
                f.write("# edited\n")
            with CaptureStderr():
                r = vesk_py.cochange_vs_rev(work, "HEAD~1", min_confidence=0.5, top=1)
            self.assertEqual(r["query_files"], ["core.py", "fresh.py", "uses.py"])
            self.assertEqual([x["file"] for x in r["rows"]], ["side.py"])
            self.assertFalse(os.path.exists(os.path.join(work, ".vesk", "graph")))
        finally:
            shutil.rmtree(work)
        for path, base, message in ((os.path.join(self.repo, "core.py"), "HEAD",
                                     "not a directory: " + os.path.join(self.repo, "core.py")),
                                    (self.repo, "-x", f"not a git work tree or unknown rev -x: {self.repo}")):
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as cm:
                    vesk_py.cochange_vs_rev(path, base)
                self.assertEqual(str(cm.exception), message)

    def test_without_history(self):
        tmp = tempfile.mkdtemp()
        try:
            with open(os.path.join(tmp, "a.py"), "w") as f:
                f.write(CORE)
            with CaptureStderr() as out:
                g = vesk_py.generate(tmp, overlay=False)
                hot = g.hotspots()
                co = g.cochange(["a.py"])
            self.assertEqual((hot["modules"], hot["symbols"], hot["history_head"], hot["absence"]["reason"]),
                             ([], [], None, "no_history"))
            self.assertIn("[hotspots] modules=0/0 symbols=0/0 pagerank_iterations=0 head=-", out.lines)
            self.assertEqual(co["absence"]["reason"], "no_history")
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
