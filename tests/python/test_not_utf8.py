"""Files whose bytes are not UTF-8 (a Latin-1 comment or string): a source is parsed, a
name or cell over invalid bytes reads as empty, a text document is named in parse_errors,
and nothing downstream (exports, answers, a saved layout) carries an invalid byte."""
import json
import os
import tempfile
import unittest

import vesk_py
from repo_facts import build, facts
from test_hostile_layout import CapturedStderr

E = b"\xe9"  # Latin-1 e-acute: never valid UTF-8 on its own

# (path, bytes, nodes the file must give). Each file holds the byte in a comment and in a
# string literal, the way a Latin-1 source does.
CASES = [
    ("src/a.php", b"<?php\n// caf" + E + b"\nclass Cafe { function m() {} }\n",
     {("MODULE", "src::a"), ("CLASS", "src::Cafe"), ("METHOD", "src::Cafe::m")}),
    ("py/a.py", b"# caf" + E + b"\nclass Cafe:\n    def m(self):\n        return 'caf" + E + b"'\n",
     {("MODULE", "py::a"), ("CLASS", "py::a::Cafe"), ("METHOD", "py::a::Cafe::m")}),
    ("ts/a.ts", b"// caf" + E + b"\nexport class Cafe { m() { return 'caf" + E + b"'; } }\n",
     {("MODULE", "ts::a"), ("CLASS", "ts::a::Cafe"), ("METHOD", "ts::a::Cafe::m")}),
    ("js/b.js", b"// caf" + E + b"\nclass Cafe { m() { return 'caf" + E + b"'; } }\n",
     {("MODULE", "js::b"), ("CLASS", "js::b::Cafe"), ("METHOD", "js::b::Cafe::m")}),
    ("go/a.go", b"package g\n// caf" + E + b"\ntype Cafe struct{}\nfunc (c Cafe) M() string { return \"caf" + E + b"\" }\n",
     {("MODULE", "go::a"), ("STRUCT", "go::a::Cafe"), ("METHOD", "go::a::Cafe::M")}),
    ("rs/a.rs", b"// caf" + E + b"\npub struct Cafe;\nimpl Cafe { pub fn m(&self) -> &str { \"caf" + E + b"\" } }\n",
     {("MODULE", "rs::a"), ("STRUCT", "rs::a::Cafe"), ("METHOD", "rs::a::Cafe::m")}),
    ("kt/A.kt", b"// caf" + E + b"\nclass Cafe { fun m(): String = \"caf" + E + b"\" }\n",
     {("MODULE", "kt::A"), ("CLASS", "kt::Cafe"), ("METHOD", "kt::Cafe::m")}),
    ("cs/A.cs", b"// caf" + E + b"\nclass Cafe { string M() { return \"caf" + E + b"\"; } }\n",
     {("MODULE", "cs::A"), ("CLASS", "cs::Cafe"), ("METHOD", "cs::Cafe::M")}),
    ("rb/a.rb", b"# caf" + E + b"\nclass Cafe\n  def m\n    'caf" + E + b"'\n  end\nend\n",
     {("MODULE", "rb::a"), ("CLASS", "rb::a::Cafe"), ("METHOD", "rb::a::Cafe::m")}),
    ("ex/a.ex", b"# caf" + E + b"\ndefmodule Cafe do\n  def m(x), do: \"caf" + E + b"\"\nend\n",
     {("MODULE", "ex::a"), ("PACKAGE", "ex::a::Cafe"), ("FUNCTION", "ex::a::Cafe::m")}),
    ("tf/a.tf", b"# caf" + E + b"\nresource \"aws_s3_bucket\" \"cafe\" {\n  bucket = \"caf" + E + b"\"\n}\n",
     {("MODULE", "tf::a"), ("INFRA_RESOURCE", "infra:aws_s3_bucket:cafe")}),
    ("clj/a.clj", b"; caf" + E + b"\n(ns clj.a)\n(defn m [x] \"caf" + E + b"\")\n",
     {("MODULE", "clj::a"), ("FUNCTION", "clj::a::m")}),
    ("sol/a.sol", b"// caf" + E + b"\ncontract Cafe { function m() public returns (string memory) { return \"caf" + E + b"\"; } }\n",
     {("MODULE", "sol::a"), ("CLASS", "sol::a::Cafe"), ("METHOD", "sol::a::Cafe::m")}),
    ("vue/A.vue", b"<template><div>caf" + E + b"</div></template>\n<script>\n// caf" + E + b"\nexport default { methods: { m() { return 'caf" + E + b"'; } } }\n</script>\n",
     {("MODULE", "vue::A"), ("COMPONENT", "vue::A::A")}),
    ("java/A.java", b"// caf" + E + b"\nclass Cafe { String m() { return \"caf" + E + b"\"; } }\n",
     {("MODULE", "java::A"), ("CLASS", "java::Cafe"), ("METHOD", "java::Cafe::m")}),
    ("dart/a.dart", b"// caf" + E + b"\nclass Cafe { String m() { return 'caf" + E + b"'; } }\n",
     {("MODULE", "dart::a"), ("CLASS", "dart::a::Cafe"), ("METHOD", "dart::a::Cafe::m")}),
    ("swift/a.swift", b"// caf" + E + b"\nclass Cafe { func m() -> String { return \"caf" + E + b"\" } }\n",
     {("MODULE", "swift::a"), ("CLASS", "swift::Cafe"), ("METHOD", "swift::Cafe::m")}),
    ("scala/a.scala", b"// caf" + E + b"\nclass Cafe { def m(): String = \"caf" + E + b"\" }\n",
     {("MODULE", "scala::a"), ("CLASS", "scala::Cafe"), ("METHOD", "scala::Cafe::m")}),
    ("cpp/a.cpp", b"// caf" + E + b"\nclass Cafe { public: const char* m() { return \"caf" + E + b"\"; } };\n",
     {("MODULE", "cpp::a.cpp"), ("CLASS", "cpp::a.cpp::Cafe"), ("METHOD", "cpp::a.cpp::Cafe::m")}),
    ("c/a.c", b"/* caf" + E + b" */\nint cafe(void) { return 0; }\nconst char* s = \"caf" + E + b"\";\n",
     {("MODULE", "c::a.c"), ("FUNCTION", "c::a.c::cafe")}),
]

# Documents read as text: left out, each named with its reason.
DOCUMENTS = [
    ("config.yaml", b"a: caf" + E + b"\n"),
    ("Dockerfile", b"FROM caf" + E + b"\n"),
    ("README.md", b"# caf" + E + b"\n"),
    ("openapi.json", b"{\"openapi\":\"3.0.0\",\"info\":{\"title\":\"caf" + E + b"\"},\"paths\":{}}"),
    ("package.json", b"{\"name\":\"caf" + E + b"\"}"),
    ("api.proto", b"syntax = \"proto3\";\n// caf" + E + b"\nservice Cafe { rpc M (A) returns (B); }\n"),
]


def write_all(root, files):
    for path, data in files:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def no_replacement(test, what, text):
    # The outputs are str: an invalid byte that reached them would read as U+FFFD.
    test.assertNotIn("\ufffd", text, what)


class NotUtf8(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, "repo")
        write_all(cls.root, [(p, b) for p, b, _ in CASES] + DOCUMENTS)
        with CapturedStderr() as err:
            cls.g = build(cls.root)
        cls.err = err.text
        cls.nodes, cls.kinds, _ = facts(cls.g)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_each_language_parses_the_file(self):
        for path, _, want in CASES:
            with self.subTest(path):
                self.assertLessEqual(want, self.kinds)

    def test_the_walk_line_counts_the_files(self):
        n = len(CASES) + len(DOCUMENTS)
        line = [l for l in self.err.splitlines() if l.startswith("[parallel] walk ")]
        self.assertEqual(len(line), 1, self.err)
        self.assertTrue(line[0].endswith(f" invalid_utf8={n}"), line[0])

    def test_text_documents_are_named_never_dropped_in_silence(self):
        want = [f"{p}: not valid UTF-8; the whole file is ignored" for p, _ in DOCUMENTS]
        # The component's options-object method is read without a node, and named so.
        want.append("vue/A.vue: 1 declaration(s) read without a node: object_members=1 (typescript)")
        self.assertEqual(sorted(self.g.parse_errors), sorted(want))

    def test_a_cell_over_invalid_bytes_reads_as_empty(self):
        code = dict((name, c) for c, name in vesk_py.cell_type_names())["CODE"]
        by_qname = {n["qname"]: n["id"] for n in self.nodes}
        module = dict(self.g.node_cells(by_qname["src::a"]))
        method = dict(self.g.node_cells(by_qname["src::Cafe::m"]))
        self.assertEqual(module[code], "")  # the whole file holds the comment
        self.assertEqual(method[code], "function m() {}")

    def test_nothing_downstream_carries_an_invalid_byte(self):
        g = self.g
        no_replacement(self, "nodes_json", g.nodes_json())
        no_replacement(self, "edges_json", g.edges_json())
        no_replacement(self, "dense_text_full", g.dense_text_full())
        for n in self.nodes:
            for _, text in g.node_cells(n["id"]):
                no_replacement(self, n["qname"], text)
        found = g.find("Cafe")
        self.assertTrue(found["results"])
        no_replacement(self, "find", json.dumps(found, ensure_ascii=False))
        with tempfile.TemporaryDirectory() as out:
            g.save_to(out, self.root)
            loaded = vesk_py.load_from_gmap(out, self.root, rebuild=False)
            self.assertEqual(loaded.nodes_json(), g.nodes_json())
            self.assertEqual(loaded.edges_json(), g.edges_json())
            self.assertEqual(loaded.dense_text(), g.dense_text())

    def test_a_constant_that_is_not_text_is_not_folded(self):
        with tempfile.TemporaryDirectory() as root:
            write_all(root, [("web/a.ts", b"import axios from 'axios';\nconst BASE = '/api/caf" + E +
                              b"';\nexport function f() { return axios.get(`${BASE}/x`); }\n")])
            g = build(root)
            no_replacement(self, "nodes_json", g.nodes_json())
            no_replacement(self, "edges_json", g.edges_json())


if __name__ == "__main__":
    unittest.main()
