"""Build functions and the PyGraph object over small repositories written for each run.
Skipped while the build engine is not available in this build."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py
from xxh64 import node_id

APP = '''def main():
    helper()


def helper():
    pass


class Store:
    def test_save(self):
        pass
'''


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CaptureStderr:
    """Collects what native code writes to file descriptor 2."""

    def __enter__(self):
        sys.stderr.flush()
        self.file = tempfile.TemporaryFile(mode="w+b")
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc):
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.lines = self.file.read().decode("utf-8", "replace").splitlines()
        self.file.close()


def build_or_skip(test, *args, **kwargs):
    try:
        return vesk_py.generate(*args, **kwargs)
    except NotImplementedError as e:
        test.skipTest(f"build engine not available: {e}")


class ParseFile(unittest.TestCase):
    def parse(self, *args):
        try:
            return vesk_py.parse_file_to_json(*args)
        except NotImplementedError as e:
            self.skipTest(f"parser not available: {e}")

    def test_node_ids_follow_the_identity_rule(self):
        rows = json.loads(self.parse("def f():\n    pass\n\nclass K:\n    def m(self):\n        pass\n",
                                     "pkg/mod.py", "python"))
        self.assertTrue(rows)
        for row in rows:
            self.assertEqual(list(row), ["id", "kind", "name", "qname", "confidence"])
            with self.subTest(qname=row["qname"]):
                # Repository id 1: what a standalone parse uses.
                self.assertEqual(row["id"], node_id(1, row["kind"], row["qname"]))
        self.assertIn(("pkg::mod", 1), [(r["qname"], r["kind"]) for r in rows])

    def test_unknown_language(self):
        with self.assertRaises(ValueError) as cm:
            self.parse("", "a.py", "Python")
        self.assertEqual(str(cm.exception), "unsupported language: Python")


class Generate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.repo = os.path.join(cls.tmp.name, "app")
        write_tree(cls.repo, {"app.py": APP})

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def graph(self, **kwargs):
        return build_or_skip(self, self.repo, **kwargs)

    def test_counts_match_the_exports(self):
        g = self.graph()
        nodes = json.loads(g.nodes_json())
        edges = json.loads(g.edges_json())
        self.assertEqual(g.node_count(), len(nodes))
        self.assertEqual(g.edge_count(), len(edges))
        self.assertLessEqual(g.cross_edge_count(), g.edge_count())
        names = dict(vesk_py.category_names())
        for e in edges:
            self.assertEqual(list(e), ["from", "to", "category"])
            self.assertIn(e["category"], names)

    def test_nodes_json_rows(self):
        g = self.graph()
        rows = json.loads(g.nodes_json(), object_pairs_hook=lambda pairs: pairs)
        keys = ["id", "kind", "name", "qname", "confidence", "path", "start_line", "end_line",
                "roles", "entry", "live"]
        by_qname = {}
        for pairs in rows:
            self.assertEqual([k for k, _ in pairs], keys)
            row = dict(pairs)
            by_qname[row["qname"]] = row
        main = by_qname["app::main"]
        self.assertEqual((main["path"], main["start_line"], main["entry"], main["live"]),
                         ("app.py", 1, True, True))
        self.assertTrue(by_qname["app::helper"]["live"])  # reached from main
        self.assertFalse(by_qname["app::helper"]["entry"])
        self.assertTrue(by_qname["app::Store::test_save"]["entry"])

    def test_node_cells(self):
        g = self.graph()
        first = json.loads(g.nodes_json())[0]
        cells = g.node_cells(first["id"])
        types = dict(vesk_py.cell_type_names())
        self.assertTrue(cells)
        for kind, payload in cells:
            self.assertIn(kind, types)
            self.assertIsInstance(payload, str)
        self.assertEqual(g.node_cells(12345), [])
        with self.assertRaises(OverflowError):
            g.node_cells(-1)
        with self.assertRaises(TypeError) as cm:
            g.node_cells("x")
        self.assertEqual(str(cm.exception),
                         "argument 'node_id': 'str' object cannot be interpreted as an integer")

    def test_attributes(self):
        g = self.graph()
        self.assertIs(g.overlay_applied, True)
        self.assertIs(self.graph(overlay=False).overlay_applied, False)
        errors = g.parse_errors
        errors.append("x")
        self.assertEqual(g.parse_errors, [])
        for name in ("parse_errors", "overlay_applied"):
            with self.assertRaises(AttributeError):
                setattr(g, name, None)

    def test_save_to_default_refuses_an_extraction_only_graph(self):
        g = self.graph(overlay=False)
        with self.assertRaises(ValueError) as cm:
            g.save_to_default(self.repo)
        self.assertTrue(str(cm.exception).startswith(
            f"save_to_default({self.repo}/.vesk/graph): this graph was built with overlay=False"))

    def test_method_argument_messages(self):
        g = self.graph()
        type_errors = [
            (lambda: g.bfs(), "PyGraph.bfs() missing 1 required positional argument: 'node_id'"),
            (lambda: g.find("x", bogus=1), "PyGraph.find() got an unexpected keyword argument 'bogus'"),
            (lambda: g.blast_radius(5), "qnames must be a str or a list of str"),
            (lambda: g.blast_radius(["a", 5]), "qnames must be a str or a list of str"),
            (lambda: g.blast_radius(5, direction="Both"), "qnames must be a str or a list of str"),
            (lambda: g.neighbours(1, "out", "ab"), "argument 'categories': a str is not taken as a list of str; pass a list"),
            (lambda: g.find("x", None), "argument 'top_k': 'NoneType' object cannot be interpreted as an integer"),
        ]
        for call, message in type_errors:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), message)
        value_errors = [
            (lambda: g.blast_radius("a", direction="Both"), "direction must be forward|backward|both, got `Both`"),
            (lambda: g.diff_impact("", direction="up"), "direction must be forward|backward|both, got `up`"),
            (lambda: g.bfs(1, "OUT"), "unknown direction 'OUT'; valid directions: \"out\", \"in\", \"both\""),
            (lambda: g.shortest_path(1, 1, "x", [0]), "unknown direction 'x'; valid directions: \"out\", \"in\", \"both\""),
            (lambda: g.bfs(1, categories=[3, 37]), "unknown edge category id 37; valid ids are those category_names() lists"),
            (lambda: g.pack("q", bytes_per_token=25), "bytes_per_token must be between 1.0 and 20.0, got 25"),
            (lambda: g.pack_ids([], bytes_per_token=float("inf")), "bytes_per_token must be between 1.0 and 20.0, got inf"),
            (lambda: g.implementors("x", " Sideways "), "unknown direction 'Sideways'; valid: down, up"),
            (lambda: g.feature_flows("module"), 'feature_flows: group_by must be "feature" or "entry", not "module"'),
            (lambda: g.duplicate_flows(threshold=1.5), "threshold must be in (0, 1], got 1.5"),
            (lambda: g.hotspots("Module"), "unknown level 'Module'; valid levels: module, symbol, both"),
            (lambda: g.cochange([], min_confidence=-0.5), "min_confidence must be a share in [0, 1], got -0.5"),
            (lambda: g.cycles("calls"), "unknown cycle kind `calls` (expected event, import or all)"),
            (lambda: g.splits(parts=9), "parts must be in 2..=8, got 9"),
            (lambda: g.splits(sink="a"), "sink needs source: the source is not set"),
            (lambda: g.splits(source="a"), "source needs sink: the sink is not set"),
            (lambda: g.splits(min_share=0.75), "min_share must be a number in [0, 0.5], got 0.75"),
            (lambda: g.patterns(min_share=200), "min_share is a percentage (0-100), got 200"),
            (lambda: g.communities(resolution=0), "resolution must be a finite number > 0, got 0"),
            (lambda: g.communities(resolution=-1), "resolution must be a finite number > 0, got -1"),
            (lambda: g.communities(resolution=float("nan")), "resolution must be a finite number > 0, got NaN"),
            (lambda: g.communities(resolution=float("inf")), "resolution must be a finite number > 0, got inf"),
        ]
        for call, message in value_errors:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as cm:
                    call()
                self.assertEqual(str(cm.exception), message)
        with self.assertRaises(ValueError) as cm:
            g.find("x", kinds=["function", "Nope"])
        self.assertTrue(str(cm.exception).startswith("unknown kind 'Nope'; valid kinds: MODULE, CLASS, "))
        self.assertTrue(str(cm.exception).endswith(", RPC_CALL"))

    def test_stderr_lines(self):
        with CaptureStderr() as out:
            g = self.graph(overlay=False)
            first = g.nodes_json()
            g.nodes_json()
        rows = json.loads(first)
        live = sum(r["live"] for r in rows)
        self.assertIn("[build] surface=vesk_py repos=1 incremental=false", out.lines)
        self.assertIn("[overlay] disabled (overlay=False): not persisting to the default gmap dir",
                      out.lines)
        # The live set is computed once per graph; the annotate line comes with every export.
        self.assertEqual(sum(l.startswith("[live] profile=") for l in out.lines), 1)
        annotate = f"[live] annotate surface=nodes_json rows={len(rows)} live={live} entry_kinds=11"
        self.assertEqual(out.lines.count(annotate), 2)

    def test_conflicting_borrows(self):
        g = self.graph()
        seen = []

        class Reenter:
            """An integer whose conversion calls back into the same graph."""

            def __init__(self, call):
                self.call = call

            def __index__(self):
                try:
                    self.call()
                except RuntimeError as e:
                    seen.append(str(e))
                return 1

        # set_cell holds the graph exclusively while it converts its arguments.
        try:
            g.set_cell("q", "CONV", "{}", dims=Reenter(g.node_count))
        except (NotImplementedError, ValueError):
            pass
        # node_cells holds it shared; an exclusive borrower must wait.
        g.node_cells(Reenter(lambda: g.set_cell("q", "CONV", "{}")))
        self.assertEqual(seen, ["Already mutably borrowed", "Already borrowed"])
        self.assertEqual(g.node_count(), len(json.loads(g.nodes_json())))  # borrows released

    def test_not_a_directory(self):
        with self.assertRaises(ValueError) as cm:
            vesk_py.generate(os.path.join(self.repo, "app.py"))
        self.assertIn("not a directory", str(cm.exception))

    def test_generate_many_needs_a_repository(self):
        try:
            vesk_py.generate_many([])
        except NotImplementedError as e:
            self.skipTest(str(e))
        except ValueError:
            return
        self.fail("an empty build was accepted")

    def test_path_with_quote_and_backslash_comes_back_unchanged(self):
        root = os.path.join(self.tmp.name, "odd")
        name = 'we"ird\\name.py'
        write_tree(root, {name: "def f():\n    pass\n"})
        g = build_or_skip(self, root)
        paths = {row["path"] for row in json.loads(g.nodes_json())}
        self.assertIn(name, paths)


if __name__ == "__main__":
    unittest.main()
