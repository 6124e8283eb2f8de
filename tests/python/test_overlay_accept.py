"""overlay_accept from Python: a route prefix merged under its gap line after the file's wrapper,
a pattern added to a one-line qnames, removal of an orphaned pattern by its gap id, the refusals
before any work, and a dry run into a folder without an overlay."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, write_tree

GAP = "gap:00000000000000a1"
WRAPPER = 'version = 1\n\n[[wrapper]]\ncall = "get"\nkind = "http"\nmethod = "GET"\npath_arg = 0\n'


class OverlayAccept(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.path = os.path.join(self.dir, ".vesk", "overlay.toml")

    def tearDown(self):
        self.tmp.cleanup()

    def text(self):
        with open(self.path, encoding="utf-8") as f:
            return f.read()

    def accept(self, *args, **kw):
        with CaptureStderr() as err:
            r = vesk_py.overlay_accept(self.dir, *args, **kw)
        return r, err.lines

    def test_merge_into_file(self):
        write_tree(self.dir, {".vesk/overlay.toml": WRAPPER})
        r, err = self.accept(f'# gap: {GAP}\n[[route_prefix]]\nscope = "svc"\nprefix = "/gw"\n')
        self.assertEqual(list(r), ["added", "removed", "duplicates", "file", "dry_run", "written", "diff"])
        self.assertEqual(r["added"], {"route_prefix": 1})
        self.assertTrue(r["written"])
        self.assertEqual(self.text(), WRAPPER + f'\n# gap: {GAP}\n[[route_prefix]]\nscope = "svc"\nprefix = "/gw"\n')
        self.assertTrue(err[-1].startswith("[overlay] accept repo=") and err[-1].endswith(" surface=py"), err[-1])
        self.assertIn("added=1 (route_prefix=1 wrapper=0 edge=0 constants=0 entrypoints=0)", err[-1])

    def test_patterns_added_and_removed(self):
        write_tree(self.dir, {"app/main.py": "def main():\n    pass\n\n\ndef cron():\n    pass\n",
                              ".vesk/overlay.toml": 'version = 1\n[entrypoints]\nqnames = ["app::main::main"]\n'})
        r, _ = self.accept('[entrypoints]\nqnames = ["app::main::cron"]\n')
        self.assertEqual(r["added"], {"entrypoints": 1})
        self.assertEqual(self.text(), 'version = 1\n[entrypoints]\nqnames = ["app::main::main", "app::main::cron"]\n')

        write_tree(self.dir, {".vesk/overlay.toml":
                              'version = 1\n[entrypoints]\nqnames = [\n    "app::main::main",\n    "gone::x",\n]\n'})
        with CaptureStderr():
            g = vesk_py.generate(self.dir)
            rows = g.gaps(category="orphaned_rule")["rows"]
        self.assertEqual([x["qname"] for x in rows], ["gone::x"])
        r, _ = self.accept(remove=[rows[0]["id"]])
        self.assertEqual(r["removed"], 1)
        self.assertEqual(self.text(), 'version = 1\n[entrypoints]\nqnames = [\n    "app::main::main",\n]\n')

    def test_byte_fidelity_of_merges_and_removals(self):
        main = 'version = 1\n[entrypoints]\n'
        cases = [
            ("comment on the last element stays", main + 'qnames = [\n    "app::main::main"  # keep\n]\n',
             '[entrypoints]\nqnames = ["app::main::cron"]\n', None,
             main + 'qnames = [\n    "app::main::main",  # keep\n    "app::main::cron"\n]\n'),
            ("comment after a trailing comma stays", main + 'qnames = [\n    "app::main::main",  # keep\n]\n',
             '[entrypoints]\nqnames = ["app::main::cron"]\n', None,
             main + 'qnames = [\n    "app::main::main",  # keep\n    "app::main::cron",\n]\n'),
            ("first element of a one-line array", main + 'qnames = ["gone::x", "app::main::main"]\n', None, "gone::x",
             main + 'qnames = ["app::main::main"]\n'),
            ("CRLF file", WRAPPER.replace("\n", "\r\n"), '[[route_prefix]]\nscope = "svc"\nprefix = "/gw"\n', None,
             (WRAPPER + '\n[[route_prefix]]\nscope = "svc"\nprefix = "/gw"\n').replace("\n", "\r\n")),
        ]
        for name, base, candidate, orphan, want in cases:
            with self.subTest(name):
                write_tree(self.dir, {"app/main.py": "def main():\n    pass\n\n\ndef cron():\n    pass\n"})
                os.makedirs(os.path.dirname(self.path), exist_ok=True)
                with open(self.path, "w", newline="") as f:
                    f.write(base)
                remove = []
                if orphan:
                    with CaptureStderr():
                        rows = vesk_py.generate(self.dir).gaps(category="orphaned_rule")["rows"]
                    remove = [r["id"] for r in rows if r["qname"] == orphan]
                    self.assertEqual(len(remove), 1)
                self.accept(candidate, remove=remove) if candidate else self.accept(remove=remove)
                with open(self.path, newline="") as f:
                    self.assertEqual(f.read(), want)

    def test_one_merge_of_many_stanzas_equals_merging_them_one_by_one(self):
        candidate = ('[[edge]]\nfrom = "a"\nto = "b"\ncategory = "CALLS"\n\n'
                     '# gap: gap:00000000000000b2\n[[wrapper]]\ncall = "post"\nkind = "http"\nmethod = "POST"\npath_arg = 0\n\n'
                     '[[edge]]\nfrom = "c"\nto = "d"\ncategory = "CALLS"\n\n'
                     '[constants]\nBASE = "/v1"\n\n'
                     '[[route_prefix]]\nscope = "svc"\nprefix = "/gw"\n\n'
                     '[[edge]]\nto = "b"\nfrom = "a"\ncategory = "CALLS"\n')
        handles = ["edge#1", "wrapper#1", "edge#2", "constants.BASE", "route_prefix#1", "edge#3"]
        for base in (WRAPPER, WRAPPER.rstrip("\n"), "version = 1\n"):
            with self.subTest(base=base):
                write_tree(self.dir, {".vesk/overlay.toml": base})
                r, _ = self.accept(candidate)
                self.assertEqual(r["duplicates"], 1)
                whole = self.text()
                write_tree(self.dir, {".vesk/overlay.toml": base})
                for h in handles:
                    self.accept(candidate, only=[h])
                self.assertEqual(whole, self.text())

    def test_removing_many_stanzas_at_once_equals_removing_them_one_by_one(self):
        edges = "".join(f'\n# edge {i}\n[[edge]]\nfrom = "gone::a{i}"\nto = "gone::b{i}"\ncategory = "CALLS"\n'
                        for i in range(6))
        base = ('version = 1\n[entrypoints]\nqnames = ["gone::x", "app::main::main"]\n' + edges +
                '\n[[edge]]\nfrom = "app::main::main"\nto = "gone::b0"\ncategory = "CALLS"\n')
        write_tree(self.dir, {"app/main.py": "def main():\n    pass\n", ".vesk/overlay.toml": base})
        with CaptureStderr():
            rows = vesk_py.generate(self.dir).gaps(category="orphaned_rule")["rows"]
        ids = [r["id"] for r in rows]
        self.assertGreaterEqual(len(ids), 6)
        r, _ = self.accept(remove=ids)
        at_once = self.text()
        write_tree(self.dir, {".vesk/overlay.toml": base})
        removed = 0
        for gap in ids:
            removed += self.accept(remove=[gap])[0]["removed"]
        self.assertEqual((r["removed"], at_once), (removed, self.text()))
        self.assertNotIn("gone::a", at_once)

    def test_temporaries_of_killed_accepts_are_reclaimed(self):
        gone, gone_too = (subprocess.Popen([sys.executable, "-c", "pass"]) for _ in range(2))
        gone.wait()
        gone_too.wait()
        live = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
        self.addCleanup(lambda: (live.kill(), live.wait()))
        vesk = os.path.join(self.dir, ".vesk")
        names = {f"overlay.toml.{gone.pid}.tmp": False, f"overlay.toml.{live.pid}.tmp": True,
                 "overlay.toml.1.tmp": True, "overlay.toml.x.tmp": True, "other.toml.%d.tmp" % gone.pid: True}
        write_tree(self.dir, {".vesk/overlay.toml": WRAPPER, **{f".vesk/{n}": "half" for n in names}})
        os.symlink("overlay.toml", os.path.join(vesk, f"overlay.toml.{gone_too.pid}.tmp"))
        names[f"overlay.toml.{gone_too.pid}.tmp"] = True
        self.accept('[[route_prefix]]\nscope = "svc"\nprefix = "/gw"\n')
        for name, kept in names.items():
            with self.subTest(name=name):
                self.assertEqual(os.path.lexists(os.path.join(vesk, name)), kept)

    def test_concurrent_accepts_keep_every_reported_stanza(self):
        # Three processes add distinct edges to one file: each reported addition is in the
        # final text, whatever the interleaving.
        write_tree(self.dir, {".vesk/overlay.toml": "version = 1\n"})
        script = ("import json, sys, vesk_py\n"
                  "out = []\n"
                  "for i in range(4):\n"
                  "    s = '[[edge]]\\nfrom = \"p%s_%d\"\\nto = \"t\"\\ncategory = \"CALLS\"\\n' % (sys.argv[2], i)\n"
                  "    try:\n"
                  "        out.append(['p%s_%d' % (sys.argv[2], i), vesk_py.overlay_accept(sys.argv[1], s)['added']])\n"
                  "    except ValueError as e:\n"
                  "        out.append(['p%s_%d' % (sys.argv[2], i), str(e)])\n"
                  "print(json.dumps(out))\n")
        procs = [subprocess.Popen([sys.executable, "-c", script, self.dir, str(p)], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True) for p in range(3)]
        rows = [row for p in procs for row in json.loads(p.communicate()[0])]
        text = self.text()
        for name, result in rows:
            with self.subTest(name=name):
                if isinstance(result, dict):
                    self.assertEqual(result, {"edge": 1})
                    self.assertIn(f'from = "{name}"', text)
                else:
                    self.assertIn("another writer holds", result)
        self.assertEqual(text.count("[[edge]]"), sum(isinstance(r, dict) for _, r in rows))

    def test_refusals_and_dry_run(self):
        with self.assertRaises(ValueError) as e:
            self.accept("[[project]]\npath = \"x\"\n")
        self.assertTrue(str(e.exception).startswith("overlay accept: candidate refused, nothing written: candidate: "
                                                    "[[project]]: a candidate carries only"), str(e.exception))
        with self.assertRaises(ValueError) as e:
            self.accept()
        self.assertEqual(str(e.exception),
                         "overlay accept: nothing to accept (give a candidate, gap ids to remove, or both)")
        r, _ = self.accept('[[edge]]\nfrom = "a"\nto = "b"\ncategory = "CALLS"\n', dry_run=True)
        self.assertEqual((r["written"], r["dry_run"]), (False, True))
        self.assertTrue(r["diff"].startswith("--- /dev/null\n+++ b/.vesk/overlay.toml\n"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, ".vesk")))


if __name__ == "__main__":
    unittest.main()
