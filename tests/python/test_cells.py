"""The cells group: write_cell / remove_cell on a repository path, with and without a fresh
default layout, PyGraph.set_cell / remove_cell on a held graph, refusals, and writers in two
processes at once."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import vesk_py

MODULE = "def f():\n    return 1\n\nclass f:\n    pass\n\ndef g():\n    return 2\n"


def make_repo(root, text=MODULE):
    os.makedirs(os.path.join(root, "pkg"))
    with open(os.path.join(root, "pkg", "mod.py"), "w") as fh:
        fh.write(text)
    return root


def write_text(path, text):
    with open(path, "w") as fh:
        fh.write(text)


def ids_of(graph):
    out = {}
    for row in json.loads(graph.nodes_json()):
        out.setdefault(row["qname"], {})[row["kind"]] = row["id"]
    return out


def cells_of(graph, node):
    return dict(graph.node_cells(node))


CONV, DECISION = 13, 11


class RepositoryWrites(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.repo = make_repo(os.path.join(self.tmp.name, "repo"))
        self.layout = os.path.join(self.repo, ".vesk", "graph")

    def tearDown(self):
        self.tmp.cleanup()

    def sidecar(self, name="cells.jsonl"):
        with open(os.path.join(self.repo, ".vesk", name), "rb") as fh:
            return fh.read()

    def test_without_a_layout_the_row_waits_for_the_next_build(self):
        out = vesk_py.write_cell(self.repo, "pkg::mod::g", "DECISION",
                                 '{"id":"d7","title":"Use SQS","status":"Proposed"}')
        self.assertEqual(list(out), ["qname", "cell", "kind", "hint", "entry_id", "entry", "rows",
                                     "target", "tier", "node", "write_through", "redacted"])
        self.assertEqual((out["target"], out["write_through"], out["node"], out["rows"]),
                         ("pending", "no_gmap", None, 1))
        self.assertEqual(self.sidecar(),
                         b'{"cell":"DECISION","entry":{"id":"d7","source":"api","status":"Proposed",'
                         b'"title":"Use SQS"},"qname":"pkg::mod::g"}\n')
        g = vesk_py.generate(self.repo)
        stored = json.loads(cells_of(g, ids_of(g)["pkg::mod::g"][3])[DECISION])
        self.assertEqual(stored[0]["status"], "proposed")

    def test_a_pending_write_two_nodes_tie_for_is_named_by_the_build(self):
        # No layout, then a stale one: either way the write waits, and the build that cannot
        # place it names it with the kind= that would.
        for stale in (False, True):
            with self.subTest(stale=stale):
                if stale:
                    vesk_py.generate(self.repo).save_to_default(self.repo)
                    with open(os.path.join(self.repo, "pkg", "mod.py"), "a") as fh:
                        fh.write("\n\ndef h():\n    return 3\n")
                out = vesk_py.write_cell(self.repo, "pkg::mod::f", "DECISION", '{"id":"d%d","title":"x"}' % stale)
                self.assertEqual(out["target"], "pending")
                g = vesk_py.generate(self.repo)
                named = [e for e in g.parse_errors if "qname=pkg::mod::f cell=DECISION" in e]
                self.assertEqual(len(named), 1, g.parse_errors)
                self.assertTrue(named[0].startswith(".vesk/cells.jsonl qname=pkg::mod::f cell=DECISION: not applied: "
                                                    '"pkg::mod::f" names 2 nodes: '), named[0])
                self.assertIn('pass kind="CLASS" or kind="FUNCTION"', named[0])
                shutil.rmtree(os.path.join(self.repo, ".vesk"))

    def test_a_fresh_layout_is_written_through_and_stays_fresh(self):
        g = vesk_py.generate(self.repo)
        ids = ids_of(g)
        g.save_to_default(self.repo)
        # Two declarations share the qname: the write names both and takes neither.
        with self.assertRaises(ValueError) as cm:
            vesk_py.write_cell(self.repo, "pkg::mod::f", "CONV", '{"text":"which f?"}')
        f_class, f_function = ids["pkg::mod::f"][2], ids["pkg::mod::f"][3]
        ordered = sorted([(f_class, "CLASS"), (f_function, "FUNCTION")])
        self.assertEqual(str(cm.exception),
                         'invalid cell write: "pkg::mod::f" names 2 nodes: %s (node %d), %s (node %d); '
                         'pass kind="%s" or kind="%s" to write one of them'
                         % (ordered[0][1], ordered[0][0], ordered[1][1], ordered[1][0], ordered[0][1], ordered[1][1]))
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk", "cells.jsonl")))
        self.assertFalse(vesk_py.is_stale(self.layout, self.repo))
        out = vesk_py.write_cell(self.repo, "pkg::mod::f", "CONV", '{"text":"the class"}', kind="CLASS")
        self.assertEqual((out["target"], out["node"], out["write_through"], out["entry_id"]),
                         ("bound", ids["pkg::mod::f"][2], "applied", "000001"))
        self.assertTrue(out["hint"].startswith("v1|2|"))
        self.assertFalse(vesk_py.is_stale(self.layout, self.repo))
        loaded = vesk_py.load_from_gmap(self.layout)
        notes = json.loads(cells_of(loaded, ids["pkg::mod::f"][2])[CONV])
        self.assertEqual([n["text"] for n in notes], ["the class"])
        # A qname naming nothing leaves the layout alone (it is stale from now on).
        out = vesk_py.write_cell(self.repo, "pkg::mod::gone", "CONV", '{"text":"x"}')
        self.assertEqual((out["target"], out["write_through"], out["hint"]), ("orphaned", "node_missing", None))
        self.assertTrue(vesk_py.is_stale(self.layout, self.repo))
        out = vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", '{"text":"x"}')
        self.assertEqual((out["target"], out["write_through"]), ("pending", "gmap_stale"))
        # Removal goes through as well.
        g = vesk_py.generate(self.repo)
        g.save_to_default(self.repo)
        self.assertTrue(vesk_py.remove_cell(self.repo, "pkg::mod::f", "CONV", "000001"))
        self.assertFalse(vesk_py.is_stale(self.layout, self.repo))
        loaded = vesk_py.load_from_gmap(self.layout)
        self.assertNotIn(CONV, cells_of(loaded, ids["pkg::mod::f"][2]))

    def test_a_save_never_drops_a_cell_written_after_its_graph_was_built(self):
        # Each sequence ends with a save of a held graph: the layout then either holds every
        # cell written (and may say it is fresh) or says it is stale; what a load gives holds
        # every cell either way.
        write = lambda q, i: vesk_py.write_cell(self.repo, q, "DECISION", '{"id":"%s","title":"T"}' % i)
        cases = [  # (name, steps, stale after the last save)
            ("built, written, saved", lambda: (vesk_py.generate(self.repo), write("pkg::mod::g", "d1"))[0], True),
            ("loaded, written, saved", lambda: (vesk_py.load_from_gmap(self.layout, self.repo),
                                                write("pkg::mod::g", "d1"))[0], True),
            ("written through the graph", lambda: self.set_on(vesk_py.generate(self.repo), "d1"), False),
            ("written elsewhere first", lambda: (lambda g: (write("pkg::mod::g", "d0"), self.set_on(g, "d1"))[1])(
                vesk_py.generate(self.repo)), True),
        ]
        for name, steps, stale in cases:
            with self.subTest(name):
                if os.path.exists(os.path.join(self.repo, ".vesk")):
                    shutil.rmtree(os.path.join(self.repo, ".vesk"))
                vesk_py.generate(self.repo).save_to_default(self.repo)
                g = steps()
                g.save_to_default(self.repo)
                self.assertEqual(vesk_py.is_stale(self.layout, self.repo), stale)
                written = {json.loads(line)["entry"]["id"] for line in self.sidecar().splitlines()}
                loaded = vesk_py.load_from_gmap(self.layout, self.repo)
                held = json.loads(cells_of(loaded, ids_of(loaded)["pkg::mod::g"][3])[DECISION])
                self.assertEqual({e["id"] for e in held}, written)

    def set_on(self, g, entry_id):
        g.set_cell("pkg::mod::g", "DECISION", '{"id":"%s","title":"T"}' % entry_id)
        return g

    def test_vectors_are_removed_whatever_their_kind(self):
        out = vesk_py.write_cell(self.repo, "pkg::mod::g", "VECTOR", b"\0\0\x80?", kind="FUNCTION",
                                 model="m", dims=1)
        self.assertEqual((out["entry"], out["entry_id"], out["kind"]), (None, None, "FUNCTION"))
        self.assertTrue(vesk_py.remove_cell(self.repo, "pkg::mod::g", "VECTOR", "ignored"))
        self.assertFalse(vesk_py.remove_cell(self.repo, "pkg::mod::g", "VECTOR", "ignored"))
        self.assertEqual(self.sidecar("vectors.jsonl"), b"")

    def test_refusals(self):
        cases = [
            (("DOCX", "{}"), {}, 'unknown cell type "DOCX" (see cell_type_names())'),
            (("DOC", '{"text":"x"}'), {},
             "invalid cell write: cell type DOC is not writable (WRITABLE: CONSTRAINT | DECISION | CONV | "
             "VECTOR); every other type is owned by an extractor or a build pass"),
            (("CONSTRAINT", b"abcd"), {}, "a CONSTRAINT payload is a JSON entry str; bytes are a VECTOR"),
            (("VECTOR", "{}"), {}, "a VECTOR payload is bytes, not a JSON str"),
            (("CONV", '{"text":"x"}'), {"dims": 3}, "model / dims apply to a VECTOR (bytes) payload only"),
            (("CONV", "{nope"), {}, "the CONV payload is not JSON: key must be a string at line 1 column 2"),
            (("CONV", "[1]"), {}, "invalid cell write: a CONV entry must be a JSON object"),
            (("CONV", '{"text":"x"}'), {"kind": "function"}, "invalid cell write: unknown node kind function"),
            (("DECISION", '{"id":"d"}'), {}, "invalid cell write: a DECISION needs `title` or `text`"),
            # Refused by its size before it is parsed.
            (("DECISION", '{"title":"' + "x" * (1 << 20) + '"}'), {},
             "the DECISION payload is 1048588 bytes; an entry holds at most 1048576"),
        ]
        for (cell, payload), kw, want in cases:
            with self.subTest(want=want):
                with self.assertRaises(ValueError) as cm:
                    vesk_py.write_cell(self.repo, "pkg::mod::g", cell, payload, **kw)
                self.assertEqual(str(cm.exception), want)
        with self.assertRaises(TypeError):
            vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", {"text": "x"})
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk", "cells.jsonl")))

    def test_a_held_lock_refuses_after_the_wait(self):
        os.makedirs(os.path.join(self.repo, ".vesk"))
        lock = os.path.join(self.repo, ".vesk", "cells.lock")
        with open(lock, "w") as fh:
            fh.write("1\n")
        with self.assertRaises(ValueError) as cm:
            vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", '{"text":"x"}')
        self.assertEqual(str(cm.exception), f"io: {self.repo}/.vesk/cells.lock is held by another writer "
                                            "(pid 1; retry, or remove it if no writer is running)")
        self.assertTrue(os.path.exists(lock))

    def test_a_killed_writer_never_blocks_the_next_one(self):
        # Killed at random points of its writes, with its lock planted too in case the kill
        # fell outside one: the next write goes through at once, and the sidecar stays whole.
        script = ("import sys, vesk_py\n"
                  "print('ready', flush=True)\n"
                  "for i in range(100000):\n"
                  "    vesk_py.write_cell(sys.argv[1], 'pkg::mod::g', 'CONV', '{\"text\":\"k %d\"}' % i)\n")
        lock = os.path.join(self.repo, ".vesk", "cells.lock")
        for delay in (0.05, 0.2, 0.4):
            with self.subTest(delay=delay):
                p = subprocess.Popen([sys.executable, "-c", script, self.repo], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
                p.stdout.readline()
                time.sleep(delay)
                p.kill()
                p.wait()
                p.stdout.close()
                if not os.path.exists(lock):
                    with open(lock, "w") as fh:
                        fh.write(f"{p.pid}\n")
                out = vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", '{"text":"after"}')
                self.assertEqual(out["target"], "pending")
                self.assertFalse(os.path.exists(lock))
                rows = [json.loads(line) for line in self.sidecar().splitlines()]
                self.assertIn("after", [r["entry"]["text"] for r in rows])

    def test_paths_that_name_no_repository_are_refused_untouched(self):
        ghost = os.path.join(self.tmp.name, "ghost", "deep", "repo")
        plain = os.path.join(self.tmp.name, "file")
        with open(plain, "w") as fh:
            fh.write("x")
        cases = [
            (ghost, f"io: {ghost} is not a directory"),
            (plain, f"io: {plain} is not a directory"),
            (self.repo + "\x00/x", f"the path {self.repo}\\0/x holds a NUL byte"),
        ]
        for path, want in cases:
            with self.subTest(path=path):
                for call in (lambda: vesk_py.write_cell(path, "pkg::mod::g", "CONV", '{"text":"x"}'),
                             lambda: vesk_py.remove_cell(path, "pkg::mod::g", "CONV", "000001")):
                    with self.assertRaises(ValueError) as cm:
                        call()
                    self.assertEqual(str(cm.exception), want)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "ghost")))
        self.assertFalse(os.path.exists(os.path.join(self.repo, ".vesk")))

    def test_an_oversized_sidecar_is_refused_before_it_is_read(self):
        os.makedirs(os.path.join(self.repo, ".vesk"))
        path = os.path.join(self.repo, ".vesk", "cells.jsonl")
        with open(path, "wb") as fh:
            fh.truncate((256 << 20) + 1)  # sparse: costs no disk
        with self.assertRaises(ValueError) as cm:
            vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", '{"text":"x"}')
        self.assertEqual(str(cm.exception), f"invalid cell write: {path} has 1 unreadable line(s) (first: {path}: "
                                            f"cannot read: larger than {256 << 20} bytes); fix or remove them before writing")
        self.assertEqual(os.path.getsize(path), (256 << 20) + 1)

    def test_an_integer_past_64_bits_is_refused_not_rounded(self):
        for payload in ('{"text":"x","n":18446744073709551616}', '{"text":"x","n":-9223372036854775809}'):
            with self.subTest(payload=payload):
                with self.assertRaises(ValueError) as cm:
                    vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", payload)
                self.assertIn("integer out of range (more than 64 bits)", str(cm.exception))
        out = vesk_py.write_cell(self.repo, "pkg::mod::g", "CONV", '{"text":"x","n":18446744073709551615}')
        self.assertEqual(out["entry"]["n"], 18446744073709551615)
        self.assertIn(b'"n":18446744073709551615', self.sidecar())

    def test_two_processes_writing_at_once_lose_nothing(self):
        # A writer polls the lock every 25 ms for under half a second while the other one takes
        # it again right after each release, so a refusal can happen under load: the writer then
        # retries, as the message asks, and nothing may be lost either way.
        script = ("import sys, vesk_py\n"
                  "for i in range(50):\n"
                  "    for attempt in range(40):\n"
                  "        try:\n"
                  "            vesk_py.write_cell(sys.argv[1], 'pkg::mod::g', 'CONV', '{\"text\":\"%s %d\"}' % (sys.argv[2], i))\n"
                  "            break\n"
                  "        except ValueError as e:\n"
                  "            if 'is held by another writer' not in str(e): raise\n"
                  "    else:\n"
                  "        sys.exit('never got the lock')\n")
        procs = [subprocess.Popen([sys.executable, "-c", script, self.repo, tag], stderr=subprocess.DEVNULL)
                 for tag in ("a", "b")]
        for p in procs:
            self.assertEqual(p.wait(timeout=120), 0)
        rows = [json.loads(line) for line in self.sidecar().splitlines()]
        self.assertEqual(len(rows), 100)
        self.assertEqual(len({r["entry"]["id"] for r in rows}), 100)
        self.assertEqual(sorted(r["entry"]["text"] for r in rows),
                         sorted(f"{t} {i}" for t in "ab" for i in range(50)))

    def test_two_writers_and_two_savers_lose_nothing(self):
        # The savers hold graphs built before the writes: what they save must never read as a
        # fresh layout without the writes.
        vesk_py.generate(self.repo).save_to_default(self.repo)
        writer = ("import sys, vesk_py\n"
                  "for i in range(15):\n"
                  "    for attempt in range(80):\n"
                  "        try:\n"
                  "            vesk_py.write_cell(sys.argv[1], 'pkg::mod::g', 'DECISION', '{\"id\":\"%s%d\",\"title\":\"T\"}' % (sys.argv[2], i))\n"
                  "            break\n"
                  "        except ValueError as e:\n"
                  "            if 'is held by another writer' not in str(e): raise\n"
                  "    else:\n"
                  "        sys.exit('never got the lock')\n")
        saver = ("import sys, vesk_py\n"
                 "g = vesk_py.generate(sys.argv[1])\n"
                 "for i in range(5):\n"
                 "    g.save_to_default(sys.argv[1])\n")
        procs = [subprocess.Popen([sys.executable, "-c", writer, self.repo, tag], stderr=subprocess.DEVNULL)
                 for tag in ("a", "b")]
        procs += [subprocess.Popen([sys.executable, "-c", saver, self.repo], stderr=subprocess.DEVNULL) for _ in "12"]
        for p in procs:
            self.assertEqual(p.wait(timeout=300), 0)
        want = {f"{t}{i}" for t in "ab" for i in range(15)}
        self.assertEqual({json.loads(line)["entry"]["id"] for line in self.sidecar().splitlines()}, want)
        loaded = [("served", vesk_py.load_from_gmap(self.layout, rebuild=False))] if not vesk_py.is_stale(
            self.layout, self.repo) else []
        loaded.append(("loaded", vesk_py.load_from_gmap(self.layout, self.repo)))
        for how, g in loaded:
            held = json.loads(cells_of(g, ids_of(g)["pkg::mod::g"][3])[DECISION])
            self.assertEqual({e["id"] for e in held}, want, how)


class HeldGraphWrites(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_set_and_remove_change_the_held_graph_and_the_repository(self):
        repo = make_repo(os.path.join(self.tmp.name, "one"))
        g = vesk_py.generate(repo)
        ids = ids_of(g)
        out = g.set_cell("pkg::mod::g", "DECISION", '{"id":"d1","title":"T","status":"Accepted"}')
        self.assertEqual((out["target"], out["node"], out["write_through"]),
                         ("bound", ids["pkg::mod::g"][3], "no_gmap"))
        self.assertTrue(out["hint"].startswith("v1|3|"))
        self.assertEqual(json.loads(cells_of(g, ids["pkg::mod::g"][3])[DECISION])[0]["status"], "accepted")
        with open(os.path.join(repo, ".vesk", "cells.jsonl")) as fh:
            self.assertIn('"hint":"v1|3|', fh.read())
        # A qname naming no node in a one-repository graph still writes the row.
        self.assertEqual(g.set_cell("pkg::mod::none", "CONV", '{"text":"x"}')["target"], "orphaned")
        self.assertTrue(g.remove_cell("pkg::mod::g", "DECISION", "d1"))
        self.assertNotIn(DECISION, cells_of(g, ids["pkg::mod::g"][3]))
        self.assertFalse(g.remove_cell("pkg::mod::g", "DECISION", "d1"))

    def test_a_sequence_of_writes_on_one_held_graph_reads_as_the_repository(self):
        # One held graph takes every step; each edit is followed by a lookup of another node.
        # After each step the held graph's cells are those a fresh build and, while fresh, the
        # written-through layout read from the repository.
        repo = make_repo(os.path.join(self.tmp.name, "one"))
        layout = os.path.join(repo, ".vesk", "graph")
        g = vesk_py.generate(repo)
        g.save_to_default(repo)
        ids = ids_of(g)
        kSteps = [  # (operation, qname, cell type, payload or entry id, kind, (target, node) or result)
            ("set", "pkg::mod::g", "DECISION", '{"id":"d1","title":"T"}', None, ("bound", ("pkg::mod::g", 3))),
            ("set", "pkg::mod::f", "CONV", '{"id":"n1","text":"x"}', "FUNCTION", ("bound", ("pkg::mod::f", 3))),
            ("set", "pkg::mod::f", "CONV", '{"id":"n2","text":"y"}', "CLASS", ("bound", ("pkg::mod::f", 2))),
            ("remove", "pkg::mod::g", "DECISION", "d1", None, True),
            ("set", "pkg::mod::f", "CONV", '{"id":"n3","text":"z"}', None, ("refused", None)),
            ("set", "pkg::mod::g", "VECTOR", b"\0\0\x80?", None, ("bound", ("pkg::mod::g", 3))),
            ("remove", "pkg::mod::f", "CONV", "n1", None, True),
            ("remove", "pkg::mod::g", "DECISION", "d1", None, False),
            ("set", "pkg::mod::g", "CONV", '{"id":"n5","text":"v"}', "FUNCTION", ("bound", ("pkg::mod::g", 3))),
            # Written to the sidecar alone: the layout is stale from here on.
            ("set", "pkg::mod::none", "CONV", '{"id":"n4","text":"w"}', None, ("orphaned", None)),
            ("remove", "pkg::mod::f", "CONV", "n2", None, True),
        ]
        all_cells = lambda graph: {(q, k): cells_of(graph, i) for q, kinds in ids_of(graph).items()
                                   for k, i in kinds.items()}
        for step, (op, qname, cell, payload, kind, expected) in enumerate(kSteps):
            with self.subTest(step=step, op=op, qname=qname, cell=cell):
                if op == "set" and expected[0] == "refused":
                    with self.assertRaisesRegex(ValueError, 'names 2 nodes: .*; pass kind="'):
                        g.set_cell(qname, cell, payload, kind=kind)
                elif op == "set":
                    out = g.set_cell(qname, cell, payload, kind=kind)
                    target, node = expected
                    self.assertEqual(out["target"], target)
                    self.assertEqual(out["write_through"], "node_missing" if target == "orphaned" else "applied")
                    if node:
                        self.assertEqual(out["node"], ids[node[0]][node[1]])
                else:
                    self.assertEqual(g.remove_cell(qname, cell, payload), expected)
                held = all_cells(g)
                self.assertEqual(held, all_cells(vesk_py.generate(repo)))
                if not vesk_py.is_stale(layout, repo):
                    self.assertEqual(held, all_cells(vesk_py.load_from_gmap(layout, rebuild=False)))

    def test_a_removal_the_held_graph_rejects_still_removes_the_row(self):
        repo = make_repo(os.path.join(self.tmp.name, "one"))
        g = vesk_py.generate(repo)
        g.set_cell("pkg::mod::g", "CONV", '{"id":"n1","text":"x"}', kind="FUNCTION")
        path = os.path.join(repo, ".vesk", "cells.jsonl")
        with open(path) as fh:
            text = fh.read()
        with open(path, "w") as fh:  # hand-edited into no kind name
            fh.write(text.replace('"kind":"FUNCTION"', '"kind":"function"'))
        self.assertTrue(g.remove_cell("pkg::mod::g", "CONV", "n1"))
        self.assertEqual(os.path.getsize(path), 0)
        self.assertNotIn(CONV, cells_of(g, ids_of(g)["pkg::mod::g"][3]))  # nothing left to save back
        self.assertFalse(g.remove_cell("pkg::mod::g", "CONV", "n1"))

    def test_several_repositories_pick_the_one_the_node_is_in(self):
        a = make_repo(os.path.join(self.tmp.name, "a"), "def f():\n    return 3\n")
        b = make_repo(os.path.join(self.tmp.name, "b"), "class f:\n    pass\n")
        g = vesk_py.generate_many([a, b])
        with self.assertRaises(ValueError) as cm:
            g.set_cell("pkg::mod::f", "CONV", '{"text":"x"}')
        self.assertEqual(str(cm.exception), '"pkg::mod::f" names a node in 2 of this graph\'s repos; '
                                            "pass kind=, or call vesk_py.write_cell(repo_path, ...) for the one meant")
        with self.assertRaises(ValueError) as cm:
            g.set_cell("pkg::mod::nowhere", "CONV", '{"text":"x"}')
        self.assertEqual(str(cm.exception), 'no node "pkg::mod::nowhere" in this graph\'s 2 repos; '
                                            "call vesk_py.write_cell(repo_path, ...) to write it anyway")
        out = g.set_cell("pkg::mod::f", "CONV", '{"text":"x"}', kind="CLASS")
        self.assertEqual(out["target"], "bound")
        self.assertTrue(os.path.exists(os.path.join(b, ".vesk", "cells.jsonl")))
        self.assertFalse(os.path.exists(os.path.join(a, ".vesk")))

    def test_writes_in_one_repository_then_another_of_one_held_graph(self):
        a = make_repo(os.path.join(self.tmp.name, "a"), "def f():\n    return 3\n")
        b = make_repo(os.path.join(self.tmp.name, "b"), "class f:\n    pass\n\ndef g():\n    return 4\n")
        g = vesk_py.generate_many([a, b])
        ids = ids_of(g)
        self.assertEqual(g.set_cell("pkg::mod::f", "CONV", '{"id":"n1","text":"x"}', kind="CLASS")["node"],
                         ids["pkg::mod::f"][2])
        self.assertEqual(g.set_cell("pkg::mod::g", "CONV", '{"id":"n2","text":"y"}')["node"], ids["pkg::mod::g"][3])
        self.assertEqual(g.set_cell("pkg::mod::f", "CONV", '{"id":"n3","text":"z"}', kind="FUNCTION")["node"],
                         ids["pkg::mod::f"][3])
        self.assertTrue(g.remove_cell("pkg::mod::g", "CONV", "n2"))
        fresh = vesk_py.generate_many([a, b])
        for qname, kinds in ids.items():
            for kind, node in kinds.items():
                self.assertEqual(cells_of(g, node), cells_of(fresh, node), (qname, kind))
        self.assertIn(CONV, cells_of(g, ids["pkg::mod::f"][3]))
        self.assertNotIn(CONV, cells_of(g, ids["pkg::mod::g"][3]))

    def test_a_layout_of_two_repositories_is_written_through_from_the_graph_only(self):
        a = make_repo(os.path.join(self.tmp.name, "a"), "def f():\n    return 3\n")
        b = make_repo(os.path.join(self.tmp.name, "b"), "class f:\n    pass\n")
        layout = os.path.join(a, ".vesk", "graph")
        vesk_py.generate_many([a, b]).save_to_default(a)
        out = vesk_py.write_cell(a, "pkg::mod::f", "CONV", '{"text":"x"}')
        self.assertEqual((out["target"], out["write_through"]), ("pending", "multi_repo"))
        g = vesk_py.generate_many([a, b])
        g.save_to_default(a)
        out = g.set_cell("pkg::mod::f", "CONV", '{"text":"y"}', kind="FUNCTION")
        self.assertEqual((out["target"], out["write_through"]), ("bound", "applied"))
        self.assertFalse(vesk_py.is_stale(layout, a))

    def test_a_rebuild_of_one_repository_keeps_the_others_shards(self):
        a = make_repo(os.path.join(self.tmp.name, "a"), "def f():\n    return 3\n")
        b = make_repo(os.path.join(self.tmp.name, "b"), "class f:\n    pass\n")
        layout = os.path.join(a, ".vesk", "graph")
        vesk_py.generate_many([a, b]).save_to_default(a)
        shards = lambda: sorted(n for n in os.listdir(layout) if n.endswith(".gmap"))
        before = shards()
        self.assertEqual(len(before), 2)
        vesk_py.write_cell(a, "pkg::mod::f", "CONV", '{"text":"x"}')
        # The rebuild of a alone is served with the new note and written nowhere.
        g = vesk_py.load_from_gmap(layout, a)
        self.assertIn(CONV, cells_of(g, ids_of(g)["pkg::mod::f"][3]))
        self.assertEqual(shards(), before)
        with open(os.path.join(layout, "manifest.json")) as fh:
            self.assertEqual(sorted(r["label"] for r in json.load(fh)["repos"]), ["a", "b"])


# A qname several nodes share: a class in the file named after it shares its file MODULE's
# qname (Java, Kotlin, PHP); a Python method and an attribute share one.
SHARED = [  # (name, file, text, qname, the kind that takes the write or None for a refusal)
    ("java class", "src/com/x/Cart.java", "package com.x;\n\npublic class Cart {\n    public void run() {}\n}\n",
     "src::com::x::Cart", "CLASS"),
    ("kotlin class", "kt/Cart.kt", "package shop\n\nclass Cart {\n    fun run() {}\n}\n", "kt::Cart", "CLASS"),
    ("php class", "app/Cart.php", "<?php\nnamespace App;\n\nclass Cart\n{\n    public function run() {}\n}\n",
     "app::Cart", "CLASS"),
    ("python method and attribute", "py/w.py", "class W:\n    name = 1\n\n    def name(self):\n        return 2\n",
     "py::w::W::name", None),
]


class SharedQnames(unittest.TestCase):
    def holders(self, graph, qname):
        return {r["kind"] for r in json.loads(graph.nodes_json())
                if r["qname"] == qname and DECISION in cells_of(graph, r["id"])}

    def test_a_write_lands_on_the_declaration_the_answers_name_or_is_refused(self):
        kinds = dict((name, code) for code, name in vesk_py.kind_names())
        for name, rel, text, qname, kind in SHARED:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                os.makedirs(os.path.dirname(os.path.join(d, rel)))
                with open(os.path.join(d, rel), "w") as fh:
                    fh.write(text)
                layout = vesk_py.default_gmap_dir(d)
                g = vesk_py.generate(d)
                self.assertGreater(sum(r["qname"] == qname for r in json.loads(g.nodes_json())), 1)
                g.save_to_default(d)
                entry = '{"id":"d1","title":"use a queue"}'
                given = None  # the kind= a write passes
                if kind is None:
                    with self.assertRaisesRegex(ValueError, r'names 2 nodes: .*; pass kind="(ATTRIBUTE|METHOD)" or kind="(ATTRIBUTE|METHOD)" to write one of them'):
                        vesk_py.write_cell(d, qname, "DECISION", entry)
                    with self.assertRaisesRegex(ValueError, 'names 2 nodes'):
                        g.set_cell(qname, "DECISION", entry)
                    self.assertFalse(os.path.exists(os.path.join(d, ".vesk", "cells.jsonl")))
                    kind = given = "METHOD"
                out = vesk_py.write_cell(d, qname, "DECISION", entry, kind=given)
                self.assertEqual((out["target"], out["write_through"]), ("bound", "applied"))
                self.assertFalse(vesk_py.is_stale(layout, d))
                # Read back on the same node by the next load, the next build and a held graph.
                want = {kinds[kind]}
                self.assertEqual(self.holders(vesk_py.load_from_gmap(layout, d), qname), want)
                self.assertEqual(self.holders(vesk_py.generate(d), qname), want)
                held = vesk_py.generate(d)
                held.set_cell(qname, "DECISION", '{"id":"d2","title":"again"}', kind=given)
                self.assertEqual(self.holders(held, qname), want)
                self.assertEqual(self.holders(vesk_py.generate(d), qname), want)


class UnreadStoredCells(unittest.TestCase):
    """A stored decision the build cannot read is named in parse_errors, built or loaded."""

    def test_every_unread_sidecar_is_named_in_parse_errors(self):
        kCases = [  # (name, how the sidecar is made, the text parse_errors must hold)
            ("fifo cells", lambda d: os.mkfifo(os.path.join(d, ".vesk", "cells.jsonl")),
             "cells.jsonl: cannot read: not a regular file"),
            ("fifo vectors", lambda d: os.mkfifo(os.path.join(d, ".vesk", "vectors.jsonl")),
             "vectors.jsonl: cannot read: not a regular file"),
            ("folder", lambda d: os.mkdir(os.path.join(d, ".vesk", "cells.jsonl")), "cells.jsonl: cannot read: "),
            ("bad line", lambda d: write_text(os.path.join(d, ".vesk", "cells.jsonl"),
                '{"qname":"pkg::mod::g","cell":"DECISION","entry":{"id":"d1","title":"T"}}\n{oops\n'),
             "cells.jsonl:2: "),
        ]
        for name, make, text in kCases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                repo = make_repo(os.path.join(tmp, "repo"))
                os.makedirs(os.path.join(repo, ".vesk"))
                make(repo)
                g = vesk_py.generate(repo)
                named = [e for e in g.parse_errors if text in e]
                self.assertEqual(len(named), 1, g.parse_errors)
                self.assertIn("stored cells left out of the graph", named[0])
                g.save_to_default(repo)
                loaded = vesk_py.load_from_gmap(vesk_py.default_gmap_dir(repo), repo)
                self.assertEqual([e for e in loaded.parse_errors if text in e], named)


if __name__ == "__main__":
    unittest.main()
