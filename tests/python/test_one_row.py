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
