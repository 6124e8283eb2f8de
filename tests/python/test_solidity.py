"""Solidity files through the module: parse_file_to_json, and generate over a small fixture
(inheritance and imports bound across files, calls, emitted events, NatSpec tags), and deep
input."""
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
POOL = os.path.join(SOURCE, "tests", "fixtures", "solidity", "pool")
KINDS = dict(vesk_py.kind_names())
CELLS = dict(vesk_py.cell_type_names())


class ParseFileToJsonTest(unittest.TestCase):
    def test_declarations_in_order(self):
        with open(os.path.join(POOL, "contracts", "Pool.sol")) as f:
            rows = json.loads(vesk_py.parse_file_to_json(f.read(), "contracts/Pool.sol", "solidity"))
        self.assertEqual([(KINDS[r["kind"]], r["qname"]) for r in rows], [
            ("MODULE", "contracts::Pool"),
            ("PACKAGE", "contracts::Pool::Fees"),
            ("CLASS", "contracts::Pool::Base"),
            ("CLASS", "contracts::Pool::Pool"),
            ("EVENT_EMITTER", "contracts::Pool::Pool::Swap"),
            ("STATE_VAR", "contracts::Pool::Pool::FEE"),
            ("METHOD", "contracts::Pool::Pool::swap"),
            ("METHOD", "contracts::Pool::Pool::_check"),
        ])

    def test_bad_input_is_no_failure(self):
        rows = json.loads(vesk_py.parse_file_to_json("contract A { \xff function (", "c/x.sol", "solidity"))
        self.assertEqual(rows[0]["qname"], "c::x")


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with CaptureStderr() as err:
            cls.g = build(POOL)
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

    def test_declarations(self):
        for node in [("PACKAGE", "contracts::Pool::Fees"), ("CLASS", "contracts::Pool::Pool"),
                     ("EVENT_EMITTER", "contracts::Pool::Pool::Swap"),
                     ("STATE_VAR", "contracts::Pool::Pool::FEE"),
                     ("STRUCT", "contracts::Vault::Vault::Deposit"),
                     ("ENUM", "contracts::Vault::Vault::State")]:
            self.assertIn(node, self.kinds)

    def test_references_bind(self):
        pool = "contracts::Pool::Pool"
        for edge in [("IMPLEMENTS", pool, "contracts::IERC20::IERC20"),
                     ("INHERITS_FROM", pool, "contracts::Pool::Base"),
                     ("INHERITS_FROM", "contracts::Vault::Vault", "contracts::Pool::Base"),
                     ("IMPORTS", "contracts::Pool", "contracts::IERC20"),
                     ("IMPORTS", "contracts::Vault", "contracts::Pool"),
                     ("CALLS", pool + "::swap", pool + "::_check"),
                     ("CALLS", "contracts::Vault::Vault::deposit", "contracts::Vault::Vault::touch"),
                     ("EVENT_FLOWS", pool + "::swap", pool + "::Swap"),
                     ("EVENT_FLOWS", "contracts::Vault::Vault::deposit",
                      "contracts::Vault::Vault::Deposited")]:
            self.assertIn(edge, self.edges)
        # The emit of IERC20.Approval names no event of the repository.
        flows = [e for e in self.edges if e[0] == "EVENT_FLOWS"]
        self.assertEqual(len(flows), 2)
        self.assertTrue(all(None not in e for e in self.edges))

    def test_natspec(self):
        self.assertEqual(json.loads(self.cell("contracts::Pool::Pool::swap", "DOC_TAGS")),
                         {"style": "natspec", "tags": [{"tag": "notice", "text": "Swaps tokens"},
                                                       {"tag": "inheritdoc", "name": "IPool", "text": ""}]})
        self.assertIn("[natspec] tags=2 (param=0 return=0 notice=1 dev=0 other=1) nodes=1 "
                      "path=contracts/Pool.sol", self.stderr)
        self.assertIn("[natspec] tags=6 (param=2 return=1 notice=2 dev=0 other=1) nodes=3 "
                      "path=contracts/Vault.sol", self.stderr)
        self.assertEqual(self.cell("contracts::Vault::Vault::total", "DOC"), "Total deposited.")

    def test_one_and_four_threads_agree(self):
        one = facts(build(POOL, threads=1))
        four = facts(build(POOL, threads=4))
        self.assertEqual(one[1], four[1])
        self.assertEqual(one[2], four[2])

    def test_deep_call_nesting_builds(self):
        depth = 100000
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"contracts/Deep.sol":
                             "contract D { function f() public { g(" + "h(" * depth + "1" + ")" * depth
                             + "); } }\n"})
            with CaptureStderr():
                g = build(tmp, threads=1)
            self.assertEqual(list(g.parse_errors), [])
            self.assertIn(("METHOD", "contracts::Deep::D::f"), facts(g)[1])


if __name__ == "__main__":
    unittest.main()
