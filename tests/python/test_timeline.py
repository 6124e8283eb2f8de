"""The time-travel timeline: timeline_build over a first-parent window, timeline_as_of at one
commit, timeline_history of a node's edges, and their refusals."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import vesk_py
from gitrepo import commit, git

CALLER = "export function caller() { return callee(); }\n"
CALLEE = "export function callee() { return 1; }\n"


class TimelineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_window_holds_the_newest_revs_oldest_first(self):
        shas = [commit(self.repo, {"a.ts": "export const v = %d;\n" % i}, "c%d" % i) for i in range(5)]
        out = vesk_py.timeline_build(self.repo, revs=3)
        self.assertEqual([r["sha"] for r in out["revs"]], shas[2:])
        self.assertEqual([r["index"] for r in out["revs"]], [0, 1, 2])
        self.assertEqual([r["subject"] for r in out["revs"]], ["c2", "c3", "c4"])
        self.assertEqual(out["skipped"], [])
        self.assertEqual(out["written"], os.path.join(self.repo, ".vesk", "graph", "timeline.gmap"))
        self.assertTrue(os.path.isfile(out["written"]))
        # The parse cache is never written by the timeline.
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk", "graph", "parse_cache.bin")))

    def test_deleted_callee_closes_its_calls_span(self):
        commit(self.repo, {"a.ts": CALLEE + CALLER}, "one")
        commit(self.repo, {"a.ts": CALLEE.replace("1", "2") + CALLER}, "two")
        commit(self.repo, {"a.ts": "export function caller() { return 3; }\n"}, "three")
        commit(self.repo, {"b.ts": "export const b = 1;\n"}, "four")
        out = vesk_py.timeline_build(self.repo, revs=20)
        self.assertEqual(len(out["revs"]), 4)
        hist = vesk_py.timeline_history(self.repo, "caller")
        self.assertIsNone(hist["absence"])
        calls = [r for r in hist["results"] if r["category"] == "CALLS"]
        self.assertEqual(len(calls), 1)
        self.assertEqual(calls[0]["direction"], "out")
        self.assertTrue(calls[0]["other_qname"].endswith("callee"))
        self.assertEqual(calls[0]["until"]["index"], 2)
        self.assertTrue(calls[0]["since_window_start"])
        self.assertEqual(vesk_py.timeline_as_of(self.repo, "1")["by_category"].get("CALLS"), 1)
        self.assertNotIn("CALLS", vesk_py.timeline_as_of(self.repo, "2")["by_category"])
        # A category matches without regard to case; an unknown one is an absence.
        self.assertEqual(len(vesk_py.timeline_history(self.repo, "caller", "calls")["results"]), 1)
        none = vesk_py.timeline_history(self.repo, "caller", "nosuch")
        self.assertEqual(none["results"], [])
        self.assertEqual(none["absence"]["note"], "`nosuch` is not an edge category")

    def test_rev_texts_and_missing_timeline(self):
        shas = [commit(self.repo, {"a.ts": "export const v = %d;\n" % i}, "c%d" % i) for i in range(4)]
        with self.assertRaises(RuntimeError) as e:
            vesk_py.timeline_as_of(self.repo, "0")
        gmap = os.path.join(self.repo, ".vesk", "graph", "timeline.gmap")
        self.assertEqual(str(e.exception), "timeline_as_of: no timeline at %s: run `vesk timeline build %s` first"
                         % (gmap, self.repo))
        vesk_py.timeline_build(self.repo, revs=4)
        window = "the timeline's 4 revs (%s..%s)" % (shas[0][:7], shas[3][:7])
        for text in ["4", "-1", "", "1x", "+", "12345678"]:
            with self.subTest(text):
                with self.assertRaises(ValueError) as e:
                    vesk_py.timeline_as_of(self.repo, text)
                self.assertEqual(str(e.exception), "timeline_as_of: no rev `%s` in %s: give an index 0..=3 or a "
                                 "commit id prefix of at least 7 hex chars" % (text, window))
        self.assertEqual(vesk_py.timeline_as_of(self.repo, " +2 ")["rev"]["index"], 2)
        self.assertEqual(vesk_py.timeline_as_of(self.repo, shas[1][:7].upper())["rev"]["sha"], shas[1])
        with self.assertRaises(TypeError):
            vesk_py.timeline_as_of(self.repo, 0)

    def test_ambiguous_suffix_names_both_in_byte_order(self):
        commit(self.repo, {"b.ts": "export class B { run() { return 1; } }\n",
                           "a.ts": "export class A { run() { return 2; } }\n"}, "one")
        vesk_py.timeline_build(self.repo, revs=1)
        hist = vesk_py.timeline_history(self.repo, "run")
        self.assertEqual(hist["results"], [])
        note = hist["absence"]["note"]
        self.assertIn("`run` matches 2 qnames in the timeline's 1 revs", note)
        a, b = note.index("A::run"), note.index("B::run")
        self.assertLess(a, b)

    def test_renamed_file_keeps_its_spans(self):
        body = CALLEE + CALLER + "export function other() { return 7; }\n"
        commit(self.repo, {"a.ts": body}, "one")
        git(self.repo, "mv", "a.ts", "b.ts")
        git(self.repo, "commit", "-q", "-m", "move")
        out = vesk_py.timeline_build(self.repo, revs=2)
        self.assertGreater(out["moves"], 0)
        self.assertEqual(out["closed"], 0)  # every edge followed its ends
        hist = vesk_py.timeline_history(self.repo, "caller")
        calls = [r for r in hist["results"] if r["category"] == "CALLS"]
        self.assertEqual(len(calls), 1)
        self.assertIsNone(calls[0]["until"])
        self.assertEqual(calls[0]["file"], "b.ts")
        self.assertEqual(vesk_py.timeline_as_of(self.repo, "0")["nodes"],
                         vesk_py.timeline_as_of(self.repo, "1")["nodes"])

    def test_unknown_name_is_an_absence(self):
        commit(self.repo, {"a.ts": CALLEE}, "one")
        vesk_py.timeline_build(self.repo, revs=1)
        hist = vesk_py.timeline_history(self.repo, "nowhere")
        self.assertEqual(hist["results"], [])
        self.assertEqual(hist["absence"]["reason"], "unknown_symbol")
        self.assertIn("has the qname `nowhere` or a qname ending `::nowhere`", hist["absence"]["note"])

    def test_refusals(self):
        commit(self.repo, {"a.ts": "export const v = 1;\n"}, "one")
        for revs in (0, 201):
            with self.assertRaises(ValueError) as e:
                vesk_py.timeline_build(self.repo, revs=revs)
            self.assertEqual(str(e.exception), "timeline_build: revs must be 1..=200, not %d" % revs)
        with self.assertRaises(RuntimeError) as e:
            vesk_py.timeline_build(self.repo, head="--output=/tmp/x")
        self.assertTrue(str(e.exception).startswith("timeline_build: not a git work tree or unknown rev "))
        code = ("import vesk_py, sys\n"
                "try:\n    vesk_py.timeline_build(sys.argv[1])\n"
                "except RuntimeError as e:\n    print(e)\n")
        env = dict(os.environ, PATH=self.tmp, VESK_NO_PERSIST="1")
        out = subprocess.run([sys.executable, "-c", code, self.repo], env=env, capture_output=True, text=True)
        self.assertTrue(out.stdout.startswith("timeline_build: git not found on PATH: "), out.stdout + out.stderr)

    def test_a_flipped_bit_is_refused_for_a_rebuild(self):
        commit(self.repo, {"a.ts": CALLEE + CALLER}, "first subject")
        vesk_py.timeline_build(self.repo, revs=1)
        gmap = os.path.join(self.repo, ".vesk", "graph", "timeline.gmap")
        with open(gmap, "rb") as f:
            good = f.read()
        at = good.index(b"first subject")
        with open(gmap, "wb") as f:
            f.write(good[:at] + bytes([good[at] ^ 0x01]) + good[at + 1:])
        for ask in (lambda: vesk_py.timeline_as_of(self.repo, "0"),
                    lambda: vesk_py.timeline_history(self.repo, "caller")):
            with self.assertRaises(RuntimeError) as e:
                ask()
            self.assertIn("timeline.gmap: the file's digest is ", str(e.exception))
            self.assertTrue(str(e.exception).endswith("(run `vesk timeline build %s` to rebuild it)" % self.repo))
        vesk_py.timeline_build(self.repo, revs=1)
        self.assertEqual(vesk_py.timeline_as_of(self.repo, "0")["rev"]["subject"], "first subject")

    def test_no_persist(self):
        commit(self.repo, {"a.ts": "export const v = 1;\n"}, "one")
        code = "import vesk_py, sys; print(vesk_py.timeline_build(sys.argv[1])['written'])"
        env = dict(os.environ, VESK_NO_PERSIST="1")
        out = subprocess.run([sys.executable, "-c", code, self.repo], env=env, capture_output=True, text=True)
        self.assertEqual(out.stdout.strip(), "None")
        self.assertIn(" wrote=none", out.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))


if __name__ == "__main__":
    unittest.main()
