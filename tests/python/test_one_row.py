"""One node per thing: nodes_json lists each id once in every fixture repository, and a node
several files of one repository name keeps the cells of each."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from gitrepo import commit, git  # noqa: E402
from test_build import write_tree  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


def fixture_repos():
    for area in sorted(os.listdir(FIXTURES)):
        base = os.path.join(FIXTURES, area)
        if not os.path.isdir(base):
            continue
        for case in sorted(os.listdir(base)):
            if os.path.isdir(os.path.join(base, case)):
                yield os.path.join(base, case)


class OneRowTest(unittest.TestCase):
    def test_every_fixture_lists_each_id_once(self):
        for repo in fixture_repos():
            with self.subTest(repo=os.path.relpath(repo, FIXTURES)):
                ids = [r["id"] for r in json.loads(vesk_py.generate(repo).nodes_json())]
                self.assertEqual(len(set(ids)), len(ids))

    def test_a_setting_two_files_name_keeps_both_cells(self):
        g = vesk_py.generate(os.path.join(FIXTURES, "config", "svc_a"))
        row = next(r for r in json.loads(g.nodes_json()) if r["qname"] == "config:env:PORT")
        sources = sorted(json.loads(text)["source"] for _, text in g.node_cells(row["id"]))
        self.assertEqual(len(sources), 2, sources)


# Files, then the (qname, path) rows the copies become: two things the language tells apart
# are two nodes.
IDENTITY_CASES = [
    ("gtest bodies of one file", {
        "foo_test.cc": "#include <gtest/gtest.h>\n\nTEST(Foo, Adds) {\n  EXPECT_EQ(2, 1 + 1);\n}\n\n"
                       "TEST_F(FooFixture, Subs) {\n  EXPECT_EQ(1, 2 - 1);\n}\n",
    }, "foo_test.cc::", [("foo_test.cc::Foo.Adds", "foo_test.cc"),
                         ("foo_test.cc::FooFixture.Subs", "foo_test.cc")]),
    ("one Terraform address in two modules", {
        "modules/a/main.tf": 'resource "aws_iam_role" "this" {\n  name = "a"\n}\n',
        "modules/b/main.tf": 'resource "aws_iam_role" "this" {\n  name = "b"\n}\n',
        "modules/b/extra.tf": 'resource "aws_iam_role" "other" {\n  name = "c"\n}\n',
    }, "infra:", [("infra:aws_iam_role:other", "modules/b/extra.tf"),
                  ("infra:aws_iam_role:this", "modules/a/main.tf"),
                  ("infra:aws_iam_role:this @modules/b/main.tf", "modules/b/main.tf")]),
    ("PHP classes of one name in two namespaces of one folder", {
        "src/P.php": "<?php\nnamespace A\\P;\n\nclass Comment {\n    public function body() { return 1; }\n}\n",
        "src/Q.php": "<?php\nnamespace A\\Q;\n\nclass Comment {\n    public function body() { return 2; }\n}\n",
    }, "", [("A::P", "src/P.php"), ("A::Q", "src/Q.php"), ("A::Q::Comment", "src/Q.php"),
            ("A::Q::Comment::body", "src/Q.php"), ("src::Comment", "src/P.php"),
            ("src::Comment::body", "src/P.php"), ("src::P", "src/P.php"), ("src::Q", "src/Q.php")]),
    ("Ruby singleton and instance methods of one name", {
        "thing.rb": "class Thing\n  def self.a\n    1\n  end\n\n  def a\n    2\n  end\nend\n",
    }, "thing::Thing::", [("thing::Thing::a", "thing.rb"), ("thing::Thing::self.a", "thing.rb")]),
    ("Rust methods of two impls of one trait", {
        "src/lib.rs": "pub struct A;\npub struct B;\npub struct T;\n\nimpl From<A> for T {\n"
                      "    fn from(_a: A) -> T { T }\n}\n\nimpl From<B> for T {\n    fn from(_b: B) -> T { T }\n}\n",
    }, "src::lib::T::", [("src::lib::T::from", "src/lib.rs"), ("src::lib::T::from @From<B>", "src/lib.rs")]),
]


class IdentityTest(unittest.TestCase):
    def test_things_the_language_tells_apart_are_two_nodes(self):
        for name, files, prefix, want in IDENTITY_CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                write_tree(d, files)
                rows = json.loads(vesk_py.generate(d).nodes_json())
                got = sorted((r["qname"], r["path"]) for r in rows if r["qname"].startswith(prefix))
                self.assertEqual(got, want)


PROTO = 'syntax = "proto3";\npackage shop;\n\nmessage Order {\n  string id = 1;\n  int64 total = 2;\n}\n'


class SchemaCopiesTest(unittest.TestCase):
    """Two copies of one schema in one repository are two declarations, each at its file."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.repo = os.path.join(self.tmp.name, "shop")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        commit(self.repo, {"a/order.proto": PROTO, "b/order.proto": PROTO,
                           "a/user.avsc": AVRO, "b/user.avsc": AVRO}, "init")

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_copy_is_its_own_node(self):
        rows = json.loads(vesk_py.generate(self.repo).nodes_json())
        got = sorted((r["qname"], r["path"]) for r in rows if r["qname"].startswith("message:"))
        self.assertEqual(got, [("message:avro:shop.User", "a/user.avsc"),
                               ("message:avro:shop.User @b/user.avsc", "b/user.avsc"),
                               ("message:proto:shop.Order", "a/order.proto"),
                               ("message:proto:shop.Order @b/order.proto", "b/order.proto")])

    def test_a_change_in_one_copy_breaks_at_that_copy(self):
        write_tree(self.repo, {"b/order.proto": PROTO.replace("int64 total", "string total")})
        r = vesk_py.contract_breaks_vs_rev(self.repo)
        self.assertEqual(r["breaking"], 1)
        [row] = r["schemas"]
        self.assertEqual((row["status"], row["after"]["file"]), ("breaking", "b/order.proto"))
        self.assertEqual([c["rule"] for c in row["changes"]], ["proto_wire_type"])


AVRO = '{"type": "record", "name": "User", "namespace": "shop", "fields": [{"name": "id", "type": "int"}]}\n'


if __name__ == "__main__":
    unittest.main()
