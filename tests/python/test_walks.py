"""The walk methods and activate over a ring of three calls: f -> g -> h -> f, each function
defined by the module app."""
import json
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, build_or_skip, write_tree

RING = '''def f():
    g()


def g():
    h()


def h():
    f()
'''
DEFINES, CALLS = 1, 4


class Walks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, {"app.py": RING})

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.g = build_or_skip(self, self.tmp.name, overlay=False)
        ids = {n["qname"]: n["id"] for n in json.loads(self.g.nodes_json())}
        self.app, self.f, self.gg, self.h = ids["app"], ids["app::f"], ids["app::g"], ids["app::h"]

    def test_neighbours(self):
        g, f = self.g, self.f
        self.assertEqual(g.neighbours(f), [(self.gg, CALLS, "out")])
        self.assertEqual(g.neighbours(f, "in"), [(self.app, DEFINES, "in"), (self.h, CALLS, "in")])
        both = g.neighbours(f, "both", [CALLS])
        self.assertEqual(sorted(both), sorted([(self.gg, CALLS, "out"), (self.h, CALLS, "in")]))
        self.assertEqual(g.neighbours(f, "both", []), [])
        self.assertEqual(g.neighbours(12345), [])

    def test_bfs_predecessors_and_reachable_by(self):
        g, f = self.g, self.f
        self.assertEqual(g.bfs(f, "out", [CALLS]), [(self.gg, 1, CALLS, f), (self.h, 2, CALLS, self.gg)])
        self.assertEqual(g.bfs(f, depth=1), [(self.gg, 1, CALLS, f)])
        self.assertEqual(g.bfs(f, categories=[]), [])
        self.assertEqual(g.predecessors(f, [CALLS]), [self.h, self.gg])
        self.assertEqual(g.predecessors(f, [CALLS, CALLS], depth=1), [self.h])
        self.assertEqual(g.reachable_by(self.h, [f, 999, f], [CALLS]), [f, f])
        self.assertEqual(g.reachable_by(self.h, [self.h]), [])
        self.assertEqual(g.reachable_by(self.h, []), [])

    def test_shortest_path(self):
        g, f = self.g, self.f
        self.assertEqual(g.shortest_path(f, self.h, "out", [CALLS]),
                         [(f, None), (self.gg, CALLS), (self.h, CALLS)])
        self.assertEqual(g.shortest_path(f, self.h, "both", [CALLS]), [(f, None), (self.h, CALLS)])
        self.assertIsNone(g.shortest_path(f, self.h, "out", [CALLS], depth=1))
        self.assertIsNone(g.shortest_path(f, self.h, categories=[]))
        self.assertEqual(g.shortest_path(77, 77), [(77, None)])

    def test_activate(self):
        g, f = self.g, self.f
        rows = g.activate([f])
        self.assertEqual(rows[0][0], f)
        self.assertEqual([r[0] for r in rows], [f, self.gg, self.h])
        self.assertTrue(all(isinstance(s, float) and s > 0 for _, s in rows))
        self.assertEqual(g.activate([f], profile="default"), rows)
        self.assertEqual(g.activate([f], top_k=1), rows[:1])
        self.assertEqual(g.activate([f], top_k=0), [])
        self.assertEqual(g.activate([424242]), [])
        self.assertEqual(g.activate([f]), rows)

    def test_traverse_lines(self):
        g, f = self.g, self.f
        with CaptureStderr() as out:
            g.bfs(f, depth=0)
            g.predecessors(f, [CALLS])
            g.reachable_by(self.h, [])
            g.reachable_by(self.h, [f])
            g.shortest_path(f, f, "in")
            g.shortest_path(f, self.h, "both", [CALLS])
            g.neighbours(f)
        lines = [l for l in out.lines if l.startswith("[traverse]")]
        self.assertEqual(lines, [
            "[traverse] op=bfs walk=Forward seeds=1 reached=0 index_nodes=4",
            "[traverse] op=predecessors walk=Backward seeds=1 reached=2 index_nodes=4",
            "[traverse] op=reachable_by walk=Backward seeds=1 reached=0 index_nodes=0",
            "[traverse] op=reachable_by walk=Backward seeds=1 reached=1 index_nodes=4",
            "[traverse] op=shortest_path walk=Backward seeds=1 reached=0 index_nodes=0",
            "[traverse] op=shortest_path walk=Both seeds=1 reached=2 index_nodes=4",
        ])

    def test_argument_errors(self):
        g, f = self.g, self.f
        direction = "unknown direction '{}'; valid directions: \"out\", \"in\", \"both\""
        category = "unknown edge category id {}; valid ids are those category_names() lists"
        cases = [
            (lambda: g.neighbours(f, "OUT"), direction.format("OUT")),
            (lambda: g.bfs(f, "sideways", [0]), direction.format("sideways")),
            (lambda: g.shortest_path(f, f, "x"), direction.format("x")),
            (lambda: g.bfs(f, categories=[0]), category.format(0)),
            (lambda: g.predecessors(f, [3, 37]), category.format(37)),
            (lambda: g.reachable_by(f, [], [40]), category.format(40)),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as cm:
                    call()
                self.assertEqual(str(cm.exception), message)
        for call in (lambda: g.bfs(-1), lambda: g.reachable_by(f, "ab"), lambda: g.activate("ab"),
                     lambda: g.bfs(f, None), lambda: g.bfs(f, depth=None)):
            with self.assertRaises((TypeError, OverflowError)):
                call()


DAG = '''def f():
    g()
    h()


def g():
    k()


def h():
    k()


def k():
    pass
'''


class DagWalks(unittest.TestCase):
    """f -> g, f -> h, g -> k, h -> k: two paths of equal length, met in edge order."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, {"dag.py": DAG})

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_walks_and_activation(self):
        g = build_or_skip(self, self.tmp.name, overlay=False)
        ids = {n["qname"]: n["id"] for n in json.loads(g.nodes_json())}
        f, gg, h, k = ids["dag::f"], ids["dag::g"], ids["dag::h"], ids["dag::k"]
        # The branch whose edge the graph lists first is met first.
        a, b = [r[0] for r in g.neighbours(f, "out", [CALLS])]
        self.assertEqual({a, b}, {gg, h})
        first_in = [r[0] for r in g.neighbours(k, "in", [CALLS])]
        with CaptureStderr():
            self.assertEqual(g.bfs(f, "out", [CALLS]), [(a, 1, CALLS, f), (b, 1, CALLS, f), (k, 2, CALLS, a)])
            self.assertEqual(g.shortest_path(f, k, "out", [CALLS]), [(f, None), (a, CALLS), (k, CALLS)])
            self.assertEqual(g.predecessors(k, [CALLS]), first_in + [f])
            self.assertEqual(g.reachable_by(k, [h, f], [CALLS]), [h, f])
            self.assertIsNone(g.shortest_path(k, f, "out", [CALLS]))
        rows = g.activate([f])
        self.assertEqual(rows[0][0], f)
        # g and h each get half of f's flow: equal scores, so they come by ascending id.
        after = [r[0] for r in rows[1:4]]
        self.assertEqual(set(after), {gg, h, k})
        score = dict(rows)
        self.assertEqual(score[gg], score[h])
        self.assertLess(after.index(min(gg, h)), after.index(max(gg, h)))
        self.assertEqual(g.activate([f]), rows)


if __name__ == "__main__":
    unittest.main()
