"""overlay_try, overlay_delta and overlay_propose over small repositories: a pattern the file
already holds changes nothing, an entry point closes a dead symbol, propose shows snippets and
the guide, and the argument refusals."""
import os
import tempfile
import unittest
from unittest import mock

import vesk_py
from test_build import CaptureStderr, write_tree


class OverlayLoop(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        patch = mock.patch.dict(os.environ, {"VESK_NO_PERSIST": "1"})
        patch.start()
        self.addCleanup(patch.stop)

    def tearDown(self):
        self.tmp.cleanup()

    def call(self, fn, *args, **kw):
        with CaptureStderr() as err:
            r = fn(*args, **kw)
        return r, err.lines

    def test_try_a_pattern_the_file_holds(self):
        write_tree(self.dir, {"m.py": "def cron():\n    pass\n",
                              ".vesk/overlay.toml": 'version = 1\n[entrypoints]\nqnames = ["m::cron"]\n'})
        r, err = self.call(vesk_py.overlay_try, [self.dir], '[entrypoints]\nqnames = ["m::cron"]\n')
        self.assertEqual(list(r), ["stanzas", "base", "with", "delta", "verdict", "closed", "builds"])
        self.assertEqual(r["builds"], 1)
        self.assertEqual(r["delta"], {"nodes": {}, "edges": {}, "gaps": {}})
        self.assertEqual((r["closed"], r["verdict"]), ([], "drop"))
        self.assertEqual([s["stanza"] for s in r["stanzas"]], ["entrypoints#1"])
        self.assertEqual(r["stanzas"][0]["verdict"], "drop")
        self.assertTrue(any(line.startswith("[overlay] try repo=") and line.endswith("surface=py") for line in err), err)

    def test_try_closes_a_dead_symbol(self):
        write_tree(self.dir, {"m.py": "def cron():\n    pass\n"})
        with CaptureStderr():
            gap = vesk_py.generate(self.dir).gaps(category="dead_symbol")["rows"][0]["id"]
        r, _ = self.call(vesk_py.overlay_try, [self.dir], f'# gap: {gap}\n[entrypoints]\nqnames = ["m::cron"]\n')
        self.assertEqual(r["closed"], [gap])
        self.assertEqual(r["verdict"], "keep")
        self.assertEqual(r["stanzas"][0]["closes"], [gap])
        self.assertEqual(r["stanzas"][0]["verdict"], "keep")
        self.assertFalse(os.path.exists(os.path.join(self.dir, ".vesk", "overlay.toml")))

    def test_delta_line(self):
        write_tree(self.dir, {"m.py": "def cron():\n    pass\n",
                              ".vesk/overlay.toml": 'version = 1\n[entrypoints]\nqnames = ["m::cron"]\n'})
        r, err = self.call(vesk_py.overlay_delta, [self.dir])
        self.assertIn("[overlay] 0 rules, +0 edges, orphans 0\u21920, gaps 1\u21920, verdict=keep", err)
        self.assertEqual(list(r)[:3], ["rules", "edges_without", "edges_with"])
        self.assertEqual(r["verdict"], "keep")

    def test_propose_snippets_and_guide(self):
        write_tree(self.dir, {"m.py": "import os\n\n\ndef cron():\n    pass\n"})
        r, err = self.call(vesk_py.overlay_propose, [self.dir], categories=["dead_symbol"], snippet_lines=1)
        self.assertEqual(list(r), ["rows", "counts", "snippets", "ambiguous_root", "guide"])
        self.assertEqual(len(r["guide"].encode()), 1111)
        self.assertEqual(r["counts"], {"dead_symbol": 1})
        self.assertEqual(r["rows"][0]["snippet"], {"file": "m.py", "start_line": 3, "lines": ["", "def cron():", "    pass"]})
        self.assertEqual(err[-1], f"[overlay] propose repo={self.dir} rows=1 snippets=1 ambiguous_root=0 surface=py")

    def test_propose_snippet_lines(self):
        wide = "# " + "\u00e9" * 300
        cases = [("crlf", "def a():\r\n    pass\r\n", 1, {"start_line": 1, "lines": ["def a():", "    pass"]}),
                 ("no final line break", "x = 1\n\ndef b():\n    pass", 3,
                  {"start_line": 1, "lines": ["x = 1", "", "def b():", "    pass"]}),
                 ("long line cut by characters", f"{wide}\ndef c():\n    pass\n", 2,
                  {"start_line": 1, "lines": [wide[:240], "def c():", "    pass"]})]
        for name, text, line, want in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                write_tree(d, {"m.py": text})
                r, _ = self.call(vesk_py.overlay_propose, [d], categories=["dead_symbol"], snippet_lines=3)
                self.assertEqual(r["rows"][0]["line"], line)
                self.assertEqual(r["rows"][0]["snippet"], {"file": "m.py", **want})

    def test_propose_reads_the_parse_cache_without_writing_it(self):
        write_tree(self.dir, {"m.py": "def cron():\n    pass\n"})
        with CaptureStderr():
            vesk_py.generate(self.dir, incremental=True)
        write_tree(self.dir, {"n.py": "def nightly():\n    pass\n"})  # reparsed beside the reused m.py
        cache = os.path.join(self.dir, ".vesk", "graph", "parse_cache.bin")
        with open(cache, "rb") as f:
            saved = f.read()
        cached, err = self.call(vesk_py.overlay_propose, [self.dir])
        self.assertTrue(any(line.startswith("[incremental]") and "reused 1, reparsed 1" in line for line in err), err)
        with open(cache, "rb") as f:
            self.assertEqual(f.read(), saved)
        os.remove(cache)
        fresh, _ = self.call(vesk_py.overlay_propose, [self.dir])
        self.assertEqual(cached, fresh)
        self.assertEqual([r["qname"] for r in fresh["rows"]], ["m::cron", "n::nightly"])

    def test_refusals(self):
        for fn, args, msg in [(vesk_py.overlay_try, ([], "x = 1"), "overlay try: no repo paths"),
                              (vesk_py.overlay_propose, ([],), "overlay propose: no repo paths"),
                              (vesk_py.overlay_delta, ([],), "overlay_delta: no repo paths")]:
            with self.assertRaises(ValueError) as e:
                self.call(fn, *args)
            self.assertEqual(str(e.exception), msg)
        with self.assertRaises(ValueError) as e:
            self.call(vesk_py.overlay_try, [self.dir], "[[layer]]\nname = \"x\"\ncomponents = []\n")
        self.assertTrue(str(e.exception).startswith("overlay try: candidate refused: candidate: [[layer]]"))
        with self.assertRaises(ValueError) as e:
            self.call(vesk_py.overlay_propose, [self.dir], categories=["nope"])
        self.assertTrue(str(e.exception).startswith("unknown gaps category `nope` (one of: "))


if __name__ == "__main__":
    unittest.main()
