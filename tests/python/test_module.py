"""The module as the interpreter sees it after import: names, order, signatures, tables."""
import inspect
import re
import unittest

import vesk_py

FUNCTIONS = [
    ("generate", "repo_path, incremental=False, overlay=True"),
    ("generate_many", "repo_paths, incremental=False, overlay=True"),
    ("purge_parse_cache", "repo_path"),
    ("parse_file_to_json", "source, path, lang"),
    ("write_cell", "repo_path, qname, cell_type, payload, kind=None, model=None, dims=None"),
    ("remove_cell", "repo_path, qname, cell_type, entry_id, source='api'"),
    ("cochange_vs_rev", "repo_path, base='HEAD', min_confidence=0.3, min_support=3, top=20, unlinked_only=False"),
    ("contract_breaks_vs_rev", "repo_path, base='HEAD', avro='backward', breaking_only=False, with_repos=None"),
    ("graph_delta", "repo_path, base='HEAD'"),
    ("diff_impact_vs_rev", "repo_path, base='HEAD', direction='both', depth=4, top_k=None, live_only=False, scope=None"),
    ("overlay_delta", "repo_paths, incremental=False"),
    ("load_from_gmap", "dir, repo_path=None, rebuild=True"),
    ("default_gmap_dir", "repo_path"),
    ("is_stale", "gmap_dir, repo_path"),
    ("merge_gmaps", "dirs, out=None"),
    ("overlay_propose", "repo_paths, categories=None, top_k=20, snippet_lines=3"),
    ("overlay_try", "repo_paths, candidate, leave_one_out=True"),
    ("overlay_accept", "repo_path, candidate=None, only=None, remove=None, dry_run=False"),
    ("patterns_vs_rev", "repo_path, base='HEAD', min_support=5, min_share=75, scope=None, group_by='service'"),
    ("patterns_vs_rev_experimental", "repo_path, base='HEAD', min_support=5, min_share=75, scope=None, group_by='service'"),
    ("kind_names", ""),
    ("category_names", ""),
    ("cell_type_names", ""),
    ("entry_kinds", ""),
    ("version", ""),
    ("build_stamp", ""),
    ("review_vs_rev", "repo_path, base='HEAD', format='dict', markdown_rows=20, depth=4, max_tests=50, max_impact=50"),
    ("history_sync", "repo_path, max_commits=2000, since=None, blame=False, blame_max_files=300"),
    ("tests_ingest", "repo_path, junit=None, logs=None, lcov=None, run=None, window=10, reset=False"),
    ("tests_for_rev", "repo_path, base='HEAD', depth=6, scope=None, module_level=True, limit=None, signals=True"),
    ("timeline_as_of", "repo_path, rev"),
    ("timeline_build", "repo_path, revs=20, head='HEAD'"),
    ("timeline_history", "repo_path, qname, category=None"),
]

TESTS_FOR = "depth=6, scope=None, module_level=True, limit=None, signals=True"
PATTERNS = "min_support=5, min_share=75, scope=None, group_by='service'"
METHODS = {
    "node_count": "", "edge_count": "", "cross_edge_count": "", "node_cells": "node_id",
    "nodes_json": "", "edges_json": "",
    "save_to": "dir, repo_path=None", "save_to_default": "repo_path",
    "neighbours": "node_id, direction='out', categories=None",
    "bfs": "node_id, direction='out', categories=None, depth=3",
    "predecessors": "node_id, categories=None, depth=3",
    "reachable_by": "sink_id, source_ids, categories=None, depth=6",
    "shortest_path": "from_id, to_id, direction='both', categories=None, depth=12",
    "activate": "seed_ids, top_k=None, profile=None",
    "find": "query, top_k=20, kinds=None, scope=None",
    "resolve": "text, kind='auto', top_k=None, scope=None",
    "why": "from_qname, to_qname, category=None",
    "blast_radius": "qnames, direction='both', depth=4, top_k=None, live_only=False, scope=None",
    "governing_docs": "qname, scope=None",
    "coverage": "", "service_map": "", "project_roots": "", "page_flow": "",
    "pack": "query, budget=8000, bytes_per_token=3.7, seeds=5, candidates=200, preset=None, scope=None",
    "pack_ids": "node_ids, budget=8000, bytes_per_token=3.7, candidates=200, preset=None, scope=None",
    "prose": "node_ids", "dense_text": "", "dense_text_full": "",
    "dense_text_subset": "node_ids, full=False",
    "communities": "scope=None, seed=42, resolution=1.0, top=30, members=10, method=None",
    "tests_for": "qnames, " + TESTS_FOR,
    "tests_for_diff": "diff_text, " + TESTS_FOR,
    "diff_impact": "diff_text, direction='both', depth=4, top_k=None, live_only=False, scope=None",
    "implementors": "qname, direction='down', transitive=True",
    "effects": "qnames, depth=8, classes=None, writes_only=False, cross_service=False, scope=None",
    "feature_flows": "group_by='feature', depth=6, feature=None, scope=None",
    "write_feature_flows": "out_dir=None, group_by='feature', depth=6",
    "spec_status": "feature=None",
    "duplicate_flows": "scope=None, depth=6, threshold=0.8, min_size=3, include_tests=False, keep_hubs=False",
    "entry_flows": "depth=6",
    "cross_stack_trace": "feature, depth=6, to=None, max_paths=10",
    "serves": "channel, mechanism='auto'",
    "contracts": "", "contract_fields": "",
    "hubs": "scope=None, top=20, category=None, min_degree=5, include_tests=False",
    "flags": "quiet_days=90, scope=None",
    "cochange": "files, min_confidence=0.3, min_support=3, top=20, unlinked_only=False",
    "hotspots": "level='both', top=20, min_churn=2, include_tests=False, scope=None",
    "cycles": "kind='all', scope=None",
    "splits": "scope=None, parts=2, quotient='module', source=None, sink=None, min_share=0.1, seed=42",
    "check": "", "patterns": PATTERNS, "patterns_experimental": PATTERNS,
    "set_cell": "qname, cell_type, payload, kind=None, model=None, dims=None",
    "remove_cell": "qname, cell_type, entry_id, source='api'",
    "node_cell_bytes": "node_id, cell_type",
    "gaps": "top_k=None, category=None",
}


class ModuleShape(unittest.TestCase):
    def test_all_lists_functions_in_group_order_then_the_class(self):
        self.assertEqual(vesk_py.__all__, [n for n, _ in FUNCTIONS] + ["PyGraph"])
        for name in vesk_py.__all__:
            self.assertTrue(hasattr(vesk_py, name), name)
        self.assertEqual(vesk_py.__doc__, "")

    def test_function_signatures_and_names(self):
        for name, params in FUNCTIONS:
            with self.subTest(name=name):
                fn = getattr(vesk_py, name)
                self.assertEqual(fn.__name__, name)
                self.assertEqual(fn.__module__, "vesk_py")
                self.assertEqual(str(inspect.signature(fn)), "(" + params + ")")
                self.assertIsNotNone(fn.__text_signature__)

    def test_method_signatures(self):
        cls = vesk_py.PyGraph
        defined = {n for n in dir(cls) if not n.startswith("__")}
        self.assertEqual(defined, set(METHODS) | {"parse_errors", "overlay_applied"})
        self.assertEqual(len(METHODS), 57)
        for name, params in METHODS.items():
            with self.subTest(name=name):
                want = "(self, /" + (", " + params if params else "") + ")"
                self.assertEqual(str(inspect.signature(getattr(cls, name))), want)

    def test_class_is_final_and_not_instantiable(self):
        cls = vesk_py.PyGraph
        self.assertEqual(cls.__name__, "PyGraph")
        self.assertEqual(cls.__module__, "builtins")
        self.assertEqual(cls.__doc__, "")
        with self.assertRaises(TypeError):
            cls()
        with self.assertRaises(TypeError):
            type("Sub", (cls,), {})

    def test_no_argument_functions_refuse_arguments(self):
        for name in ("kind_names", "category_names", "cell_type_names", "entry_kinds",
                     "version", "build_stamp"):
            with self.subTest(name=name):
                with self.assertRaises(TypeError):
                    getattr(vesk_py, name)(1)
                with self.assertRaises(TypeError):
                    getattr(vesk_py, name)(x=1)


class Registry(unittest.TestCase):
    def check_table(self, rows, count, first, last):
        self.assertIsInstance(rows, list)
        self.assertEqual([i for i, _ in rows], list(range(1, count + 1)))
        self.assertTrue(all(isinstance(r, tuple) and len(r) == 2 for r in rows))
        self.assertEqual(rows[0], (1, first))
        self.assertEqual(rows[-1], (count, last))

    def test_name_tables(self):
        self.check_table(vesk_py.kind_names(), 49, "MODULE", "RPC_CALL")
        self.check_table(vesk_py.category_names(), 36, "DEFINES", "CO_CHANGES")
        self.check_table(vesk_py.cell_type_names(), 25, "CODE", "ACCESS_MODE")

    def test_entry_kinds_in_policy_order(self):
        self.assertEqual(vesk_py.entry_kinds(), [
            (5, "ROUTE"), (11, "GRPC_SERVICE"), (47, "GRPC_SERVER"), (48, "RPC_PROCEDURE"),
            (13, "QUEUE_CONSUMER"), (15, "GRAPHQL_RESOLVER"), (17, "WS_HANDLER"),
            (19, "EVENT_HANDLER"), (21, "CLI_COMMAND"), (37, "CRON_JOB"), (28, "COMPONENT")])

    def test_results_are_fresh_objects(self):
        rows = vesk_py.kind_names()
        rows.clear()
        self.assertEqual(len(vesk_py.kind_names()), 49)

    def test_version_and_build_stamp(self):
        self.assertEqual(vesk_py.version(), "0.5.1")
        stamp = vesk_py.build_stamp()
        self.assertEqual(len(stamp), 23)
        self.assertRegex(stamp, r"^0\.5\.1\+p[0-9a-f]{16}$")
        self.assertTrue(stamp.startswith(vesk_py.version() + "+p"))


if __name__ == "__main__":
    unittest.main()
