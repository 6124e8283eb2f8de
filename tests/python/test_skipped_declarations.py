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
    # An options-object component's methods, a class and a handler assigned to exports.
    "web/Nav.vue": "<template><a @click=\"go\">x</a></template>\n<script>\n"
                   "export default { methods: { go() { return this.stop(); } } }\n</script>\n",
    "web/bus.js": "module.exports = class extends EventEmitter { emitAll() { return 1; } };\n"
                  "exports.handler = async (event) => event;\n",
    # A plain script is JavaScript, JSX included: its options object is read and counted.
    "web/Org.vue": "<template><div/></template>\n<script>\nexport default { methods: {\n"
                   "  render (h) { return <div onClick={this.go}>{this.label()}</div> },\n"
                   "  go () { return 1 } } }\n</script>\n",
    # A declaration the grammar cannot read, the parse resumed after it.
    "src/dt.ts": "export const clamp: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\n"
                 "export function after() {}\n",
    # A platform's branch the grammar cannot read beside the POSIX one.
    "lib/w.c": "#ifdef WIN32\nint wmain(int c) {\n  return run(c);\n}\nint umain(int c) {\n#else\n"
               "int main(int c) {\n#endif\n  return 0;\n}\n",
    "app/io.swift": "#if os(Linux)\nfunc write(x: Int32) {\n#else\nfunc flush() { sync() }\nfunc write(x: Int) {\n"
                    "#endif\n  print(x)\n}\n",
    # A branch that only names the entry the kept one defines loses nothing.
    "src/entry.c": "#if defined(_MSC_VER) && defined(UNICODE)\nint wmain(int argc, wchar_t **argv)\n#else\n"
                   "int main(int argc, char **argv)\n#endif\n{\n  return 0;\n}\n",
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
            "app/io.swift: conditional branches not read at lines 4-5 (swift)",
            "lib/spec.rb: 1 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)",
            "lib/w.c: conditional branches not read at lines 2-5 (cpp)",
            "pkg/_types.py: 2 class(es) and 0 function(s) under module-level blocks skipped with 0 method(s) (python)",
            "pkg/models.py: 1 class(es) nested in a class skipped with 1 method(s) (python)",
            "src/dt.ts: syntax the grammar could not read hides declarations at line 1",
            "web/Nav.vue: 1 declaration(s) read without a node: object_members=1 (typescript)",
            "web/Org.vue: 2 declaration(s) read without a node: object_members=2 (typescript)",
            "web/bus.js: 2 declaration(s) read without a node: assigned=2 (typescript)",
        ])
        # The one-line type body's member is read, so it names no loss.
        self.assertIn("src::Pt::len", qnames)
        counted = {(c["language"], c["note"].split(" ")[0]) for c in cov if c["edge_category"] == "*"
                   and "parse_errors" in c["note"]}
        self.assertEqual(counted, {("python", "2"), ("ruby", "1"), ("typescript", "4"), ("c_cpp", "1"),
                                   ("swift", "1")})


if __name__ == "__main__":
    unittest.main()
