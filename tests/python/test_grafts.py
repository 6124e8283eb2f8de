"""The graft phase through generate: file-based pages under a page-router package and the
local import filter of IMPORTS cells."""
import json
import os
import subprocess
import sys
import unittest

import vesk_py
from test_build import CaptureStderr, build_or_skip

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "grafts")
IMPORTS_CELL, ORIGIN_CELL = 16, 15

CHILD = r"""
import json, sys, vesk_py
g = vesk_py.generate(sys.argv[1])
print(json.dumps({"nodes": g.nodes_json(), "edges": g.edges_json(), "errors": list(g.parse_errors)}))
"""


def build_with_threads(repo, threads):
    env = dict(os.environ, VESK_THREADS=str(threads))
    p = subprocess.run([sys.executable, "-c", CHILD, repo], env=env, capture_output=True,
                       text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1])


def nodes_by_qname(g):
    return {n["qname"]: n for n in json.loads(g.nodes_json())}


class NextPages(unittest.TestCase):
    ROOT = os.path.join(FIXTURES, "next_pages")

    def test_page_files_become_page_routes(self):
        with CaptureStderr() as err:
            g = build_or_skip(self, self.ROOT)
        nodes = nodes_by_qname(g)
        pages = sorted(q for q in nodes if q.startswith("page:"))
        self.assertEqual(pages, ["page:/", "page:/blog/:id", "page:/shop/[...slug]"])
        self.assertIn(f"[nav-pages] next roots=1 pages=3 (pages_dir=2 app_dir=1 catchall=1) "
                      f"repo={self.ROOT}", err.lines)
        cells = dict(g.node_cells(nodes["page:/blog/:id"]["id"]))
        self.assertEqual(cells.get(ORIGIN_CELL), '{"provenance":"nav_route"}')
        self.assertEqual(list(g.parse_errors), [])

    def test_equal_at_one_and_four_threads(self):
        one = build_with_threads(self.ROOT, 1)
        four = build_with_threads(self.ROOT, 4)
        self.assertEqual(one, four)

    def test_no_page_router_no_pages(self):
        # The same tree minus the page-router dependency: no roots, no line, no page routes.
        with CaptureStderr() as err:
            g = build_or_skip(self, os.path.join(FIXTURES, "local_imports"))
        self.assertFalse(any(q.startswith("page:") for q in nodes_by_qname(g)))
        self.assertFalse(any(line.startswith("[nav-pages]") for line in err.lines))


class LocalImports(unittest.TestCase):
    ROOT = os.path.join(FIXTURES, "local_imports")

    def test_imports_cells_keep_outside_names_only(self):
        with CaptureStderr() as err:
            g = build_or_skip(self, self.ROOT)
        nodes = nodes_by_qname(g)

        def imports_of(qname):
            cells = [t for k, t in g.node_cells(nodes[qname]["id"]) if k == IMPORTS_CELL]
            self.assertEqual(len(cells), 1, qname)
            return json.loads(cells[0])

        self.assertEqual(imports_of("app::main"), ["requests"])
        self.assertEqual(imports_of("app::main::run"), ["requests"])
        self.assertEqual(imports_of("web::src::a"), ["react"])
        self.assertIn(f"[imports] local-filter: kept 2, dropped 2 intra-repo name(s) across "
                      f"2 language group(s) repo={self.ROOT}", err.lines)


if __name__ == "__main__":
    unittest.main()
