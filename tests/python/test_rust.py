"""Rust through the Python surface: parse_file_to_json of one file, and a build whose route is
handled by its function."""
import json
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, write_tree

API = '''#[post("/orders")] async fn create() {}
pub enum Status { Open, Closed }
impl Status { fn label(&self) {} }
'''


class ParseFileToJson(unittest.TestCase):
    def test_api_rows_in_order(self):
        rows = json.loads(vesk_py.parse_file_to_json(API, "src/api.rs", "rust"))
        kinds = dict(vesk_py.kind_names())
        self.assertEqual([(kinds[r["kind"]], r["qname"]) for r in rows], [
            ("MODULE", "src::api"),
            ("ENUM", "src::api::Status"),
            ("ATTRIBUTE", "src::api::Status::Open"),
            ("ATTRIBUTE", "src::api::Status::Closed"),
            ("ROUTE", "POST /orders"),
            ("FUNCTION", "src::api::create"),
            ("METHOD", "src::api::Status::label")])
        self.assertEqual(rows[4]["confidence"], "strong")


class Build(unittest.TestCase):
    def test_route_is_handled_by_its_function(self):
        with tempfile.TemporaryDirectory() as d:
            write_tree(d, {"Cargo.toml": '[package]\nname = "shop"\nversion = "0.1.0"\n',
                           "src/lib.rs": "pub mod api;\n", "src/api.rs": API})
            with CaptureStderr() as err:
                g = vesk_py.generate(d)
            self.assertIn("[rust-items] inline_mods=0 fns_in_inline_mods=0 enum_variants=2",
                          "\n".join(err.lines))
            nodes = {n["id"]: n["qname"] for n in json.loads(g.nodes_json())}
            handled = [(nodes.get(e["from"]), nodes.get(e["to"]))
                       for e in json.loads(g.edges_json()) if e["category"] == 9]
            self.assertIn(("POST /orders", "src::api::create"), handled)

    def test_trait_default_methods_are_methods_with_their_calls(self):
        visitor = ("pub trait Visitor { fn visit_null(&self, i: i32) -> i32;\n"
                   "    fn visit_true(&self, i: i32) -> i32 { self.visit_i64(i) }\n"
                   "    fn visit_i64(&self, i: i32) -> i32 { i } }\n"
                   "struct Plain;\nimpl Visitor for Plain { fn visit_null(&self, i: i32) -> i32 { self.visit_true(i) } }\n")
        with tempfile.TemporaryDirectory() as d:
            write_tree(d, {"Cargo.toml": '[package]\nname = "v"\nversion = "0.1.0"\n', "src/lib.rs": visitor})
            with CaptureStderr():
                g = vesk_py.generate(d)
            kinds, cats = dict(vesk_py.kind_names()), dict(vesk_py.category_names())
            rows = json.loads(g.nodes_json())
            qname = {n["id"]: n["qname"] for n in rows}
            methods = {n["qname"] for n in rows if kinds[n["kind"]] == "METHOD"}
            self.assertEqual(methods, {"src::lib::Visitor::visit_true", "src::lib::Visitor::visit_i64",
                                       "src::lib::Plain::visit_null"})
            calls = {(qname.get(e["from"]), qname.get(e["to"]))
                     for e in json.loads(g.edges_json()) if cats[e["category"]] == "CALLS"}
            self.assertIn(("src::lib::Visitor::visit_true", "src::lib::Visitor::visit_i64"), calls)
            self.assertEqual(list(g.parse_errors), [])


if __name__ == "__main__":
    unittest.main()
