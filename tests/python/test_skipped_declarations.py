"""Declarations a parser reads past are named, never dropped in silence: each file is listed in
parse_errors with what it lost, and coverage() counts those files per language."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import CaptureStderr, write_tree  # noqa: E402

FILES = {
    "pkg/_types.py": "from typing import TYPE_CHECKING\n\nif TYPE_CHECKING:\n"
                     "    class Opts(TypedDict):\n        a: int\n\n    class More(TypedDict):\n        b: int\n",
    "pkg/models.py": "class Outer:\n    class Inner:\n        def m(self):\n            return 1\n",
    "pkg/clean.py": "def ok():\n    return 1\n",
    "lib/spec.rb": "describe X do\n  class AError < StandardError; end\nend\n",
    "src/Pt.kt": "package p\n\ndata class Pt(val x: Int, val y: Int) { fun len() = x + y }",
}


class SkippedDeclarations(unittest.TestCase):
    def test_named_in_parse_errors_and_coverage(self):
        with tempfile.TemporaryDirectory() as d, CaptureStderr():
            write_tree(d, FILES)
            g = vesk_py.generate(d)
            errors = sorted(str(e) for e in g.parse_errors)
            cov = g.coverage()
            qnames = {r["qname"] for r in json.loads(g.nodes_json())}
        self.assertEqual(errors, [
            "lib/spec.rb: 1 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)",
            "pkg/_types.py: 2 class(es) and 0 function(s) under module-level blocks skipped with 0 method(s) (python)",
            "pkg/models.py: 1 class(es) nested in a class skipped with 1 method(s) (python)",
        ])
        # The one-line type body's member is read, so it names no loss.
        self.assertIn("src::Pt::len", qnames)
        counted = {(c["language"], c["note"].split(" ")[0]) for c in cov if c["edge_category"] == "*"
                   and "parse_errors" in c["note"]}
        self.assertEqual(counted, {("python", "2"), ("ruby", "1")})


if __name__ == "__main__":
    unittest.main()
