"""Terraform files through the module: parse_file_to_json, and generate over a small fixture
(resource nodes by role, data, variables, outputs, module sources, references between one
file's resources), and deep input."""
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
STACK = os.path.join(SOURCE, "tests", "fixtures", "terraform", "stack")
KINDS = dict(vesk_py.kind_names())
CELLS = dict(vesk_py.cell_type_names())


class ParseFileToJsonTest(unittest.TestCase):
    def test_blocks_in_order(self):
        with open(os.path.join(STACK, "deploy", "main.tf")) as f:
            rows = json.loads(vesk_py.parse_file_to_json(f.read(), "deploy/main.tf", "terraform"))
        self.assertEqual([(KINDS[r["kind"]], r["qname"], r["name"]) for r in rows], [
            ("MODULE", "deploy::main", "main"),
            ("INFRA_RESOURCE", "infra:service:web", "google_cloud_run_service.web"),
            ("INFRA_RESOURCE", "infra:image:repo", "google_artifact_registry_repository.repo"),
            ("PACKAGE", "deploy::main::db", "db"),
        ])

    def test_hcl_files_and_bad_input(self):
        rows = json.loads(vesk_py.parse_file_to_json('variable "x" {}\n', "conf/vars.hcl", "terraform"))
        self.assertEqual([r["qname"] for r in rows], ["conf::vars", "conf::vars::var.x"])
        rows = json.loads(vesk_py.parse_file_to_json('resource "a" { \xff = [', "x.tf", "terraform"))
        self.assertEqual(rows[0]["qname"], "x")


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = build(STACK)
        cls.stderr = err.lines
        cls.nodes, cls.kinds, cls.edges = facts(cls.g)
        cls.by_qname = {n["qname"]: n for n in cls.nodes}

    def cell(self, qname, name):
        for k, v in self.g.node_cells(self.by_qname[qname]["id"]):
            if CELLS[k] == name:
                return v
        return None

    def test_no_parse_errors(self):
        self.assertEqual(list(self.g.parse_errors), [])

    def test_nodes(self):
        for node in [("INFRA_RESOURCE", "infra:service:web"), ("INFRA_RESOURCE", "infra:image:repo"),
                     ("INFRA_RESOURCE", "infra:ingress:edge"),
                     ("INFRA_RESOURCE", "infra:aws_security_group:edge"),
                     ("PACKAGE", "deploy::main::db"),
                     ("STRUCT", "deploy::network::data.google_compute_network.default"),
                     ("FUNCTION", "deploy::network::var.region"),
                     ("FUNCTION", "deploy::network::output.edge_dns")]:
            self.assertIn(node, self.kinds)
        self.assertEqual(self.cell("infra:image:repo", "POSITION"), "deploy/main.tf:16-19")

    def test_references(self):
        self.assertIn(("DEPENDS_ON", "infra:service:web", "infra:image:repo"), self.edges)
        self.assertIn(("INFRA_REFERENCES", "infra:ingress:edge", "infra:aws_security_group:edge"), self.edges)
        # The image reference sits in nested blocks, which are not read.
        self.assertNotIn(("INFRA_REFERENCES", "infra:service:web", "infra:image:repo"), self.edges)
        self.assertIn(("CONTAINS", "deploy::main", "deploy::main::db"), self.edges)

    def test_census_counts_terraform_resources(self):
        self.assertIn("[iac] resources=4 paired=0 tf=4 k8s=0", self.stderr)

    def test_one_and_four_threads_agree(self):
        one = facts(build(STACK, threads=1))
        four = facts(build(STACK, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_deep_object_builds(self):
        depth = 100000
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"deploy/deep.tf": 'resource "a" "b" {\n  v = ' + "{ k = " * depth + "a.c.d"
                             + " }" * depth + '\n}\nresource "a" "c" {}\n'})
            with CaptureStderr():
                g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            self.assertIn(("INFRA_REFERENCES", "infra:a:b", "infra:a:c"), facts(g)[2])


if __name__ == "__main__":
    unittest.main()
