"""Rust through the Python surface: parse_file_to_json of one file, and a build whose route is
handled by its function."""
import json
import os
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, write_tree

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TRAIT_DEFAULTS = os.path.join(SOURCE, "tests", "fixtures", "rust", "trait_defaults")
TRAIT_IMPLS = os.path.join(SOURCE, "tests", "fixtures", "rust", "trait_impls")
REEXPORTED_PATHS = os.path.join(SOURCE, "tests", "fixtures", "rust", "reexported_paths")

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


class TraitDefaults(unittest.TestCase):
    """A call on a value whose type implements a trait, in any file, reaches the trait's default
    method where the type's own impls do not define it: a parameter, a local, `self`, a test's
    local, a generic bounded by the trait, `impl Trait` and `dyn Trait`. Where the type defines
    the method, two of its traits give the name, or the type is unknown, the call reaches no
    default."""

    VISIT_TRUE = "src::visitor::Visitor::visit_true"
    DRAWN = [("src::run::run", VISIT_TRUE), ("src::run::local", VISIT_TRUE),
             ("src::values::V::again", VISIT_TRUE), ("src::run::generic", VISIT_TRUE),
             ("src::run::bounded_where", VISIT_TRUE), ("src::run::by_impl", VISIT_TRUE),
             ("src::run::by_dyn", VISIT_TRUE), ("tests::reads::reads_a_default", VISIT_TRUE),
             ("src::run::own", "src::values::W::visit_true")]
    ABSENT = [("src::run::own", VISIT_TRUE),
              ("src::run::unbounded", "src::visitor::Visitor::visit_str"),
              ("src::run::unbounded", "src::other::Other::visit_str")]

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(TRAIT_DEFAULTS, overlay=False)

    def test_calls_reach_the_default_the_type_inherits(self):
        cats = dict(vesk_py.category_names())
        qname = {n["id"]: n["qname"] for n in json.loads(self.g.nodes_json())}
        calls = {(qname.get(e["from"]), qname.get(e["to"]))
                 for e in json.loads(self.g.edges_json()) if cats[e["category"]] == "CALLS"}
        for pair in self.DRAWN:
            self.assertIn(pair, calls)
        for pair in self.ABSENT:
            self.assertNotIn(pair, calls)
        self.assertEqual(list(self.g.parse_errors), [])

    def test_tests_for_a_default_finds_the_test_calling_it(self):
        with CaptureStderr():
            r = self.g.tests_for([self.VISIT_TRUE])
        self.assertIn("tests::reads::reads_a_default", {t["qname"] for t in r["tests"]})


class TraitImpls(unittest.TestCase):
    """A blanket impl gives its methods and its trait's defaults to the types its bound admits:
    a value bounded by that trait (alone or beside others), inside the repository or outside it,
    and a type implementing it. Derived std traits beside a project trait in a bound leave the
    value typed by it, and a unit struct's value types its local. An impl in another file than its trait's implements it;
    a blanket impl's module implements nothing where the types its bound admits do (as inferred),
    and answers for it where the build admits none. A type admitted is one every bound admits,
    and the type itself, not a namesake in another module."""

    DUMMY = "src::graph::G::dummy_idx"
    VISIT_TRUE = "src::visitor::Visitor::visit_true"
    DRAWN = [("src::graph::matching", DUMMY), ("src::graph::concrete", DUMMY),
             ("src::graph::concrete", "src::graph::Own::dummy_idx"),
             ("src::run::roll", "src::ext::RngExt::random_range"),
             ("src::run::cloned", VISIT_TRUE), ("src::run::debugged", VISIT_TRUE),
             ("src::run::where_cloned", VISIT_TRUE), ("src::run::unit", VISIT_TRUE),
             ("src::run::two", "src::reader::Reader::is_empty"), ("src::run::several", DUMMY),
             ("src::parse::on_value", "src::parse::P::type_name"),
             ("src::ext::throw", "src::ext::RngExt::random_range")]
    ABSENT = [("src::graph::lone", DUMMY), ("src::graph::sides", "src::graph::Left::side"),
              ("src::graph::sides", "src::graph::Right::side"),
              ("src::run::two", "src::reader::Reader::describe"),
              ("src::run::two", "src::visitor::Visitor::describe"),
              ("src::parse::P::parse_ref", "src::parse::P::parse_ref"),
              ("src::parse::on_value", "src::parse::P::parse_ref")]
    IMPLEMENTS = [("src::slice::Plain", "src::reader::Reader"), ("src::values::Sized2", "src::reader::Reader"),
                  ("src::values::V1", "src::visitor::Visitor"), ("src::graph::Graph", "src::graph::NodeIndexable"),
                  ("src::values::Twice::describe @Visitor", "src::visitor::Visitor::describe"),
                  # Its `Response` reads, or is left to its inner service's.
                  ("src::connect::Dialer", "src::connect::MakeConnection"),
                  ("src::connect::Dialer", "src::connect::MakeTransport"),
                  ("src::connect::Relay", "src::connect::MakeConnection")]
    NOT_IMPLEMENTS = [("src::graph", "src::graph::WithDummy"), ("src::graph", "src::graph::Left"),
                      ("src::ext", "src::ext::RngExt"),
                      ("src::values::Twice::describe @Visitor", "src::reader::Reader::describe"),
                      ("src::ext::Counter", "src::ext::Bytes"), ("src::values::V1", "src::ext::Shown"),
                      ("src::values::V2", "tests::shout::Shout"),
                      # A bound on the parameter's associated type is a bound too: these are
                      # `Service`s whose `Response` is no `AsyncRead`.
                      ("src::connect::Echo", "src::connect::MakeConnection"),
                      ("src::connect::Echo", "src::connect::MakeTransport"),
                      ("src::connect::Unit", "src::connect::MakeConnection"),
                      ("src::connect::Pool", "src::connect::MakeConnection"),
                      ("src::connect", "src::connect::MakeConnection"),
                      # The stream a macro writes implements `Stream`, not the future of its name.
                      ("src::future::Select", "src::stream::Stream"),
                      ("src::future::Select", "src::stream::StreamExt")]

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(TRAIT_IMPLS, overlay=False)
        cats = dict(vesk_py.category_names())
        qname = {n["id"]: n["qname"] for n in json.loads(cls.g.nodes_json())}
        cls.edges = {(cats[e["category"]], qname.get(e["from"]), qname.get(e["to"]))
                     for e in json.loads(cls.g.edges_json())}

    def test_calls_reach_what_a_blanket_impl_gives(self):
        for pair in self.DRAWN:
            self.assertTrue(("CALLS",) + pair in self.edges, pair)
        for pair in self.ABSENT:
            self.assertFalse(("CALLS",) + pair in self.edges, pair)
        self.assertEqual(list(self.g.parse_errors), [])

    def test_tests_for_a_blanket_method_finds_its_test(self):
        with CaptureStderr():
            r = self.g.tests_for([self.DUMMY])
        self.assertIn("tests::matching::matches_a_graph", {t["qname"] for t in r["tests"]})

    def test_impls_in_other_files_implement_their_trait(self):
        for pair in self.IMPLEMENTS:
            self.assertTrue(("IMPLEMENTS",) + pair in self.edges, pair)
        for pair in self.NOT_IMPLEMENTS:
            self.assertFalse(("IMPLEMENTS",) + pair in self.edges, pair)
        with CaptureStderr():
            r = self.g.implementors("src::reader::Reader")
        self.assertIsNone(r["absence"])
        self.assertEqual({(row["qname"], row["relation"], row["tier"], row["file"]) for row in r["results"]},
                         {("src::slice::Plain", "IMPLEMENTS", "FACT", "src/slice.rs"),
                          ("src::values::Sized2", "IMPLEMENTS", "FACT", "src/values.rs"),
                          ("src::values::Twice", "IMPLEMENTS", "FACT", "src/values.rs")})
        # A blanket impl that admits no type of the build still gives its trait to some: its
        # module answers for it, and the answer never says nothing implements it. The stream
        # the crate's own macro writes is a type of the build: it implements the extension.
        for module, trait in (("src::ext", "src::ext::Bytes"), ("src::ext", "src::ext::Shown"),
                              ("src::stream::Select", "src::stream::StreamExt")):
            self.assertTrue(("IMPLEMENTS", module, trait) in self.edges, trait)
            with CaptureStderr():
                r = self.g.implementors(trait)
            self.assertIsNone(r["absence"], trait)

    def test_types_a_blanket_impl_admits_implement_its_trait(self):
        with CaptureStderr():
            r = self.g.implementors("src::graph::WithDummy")
        self.assertEqual({(row["qname"], row["tier"]) for row in r["results"]},
                         {("src::graph::Graph", "DERIVED"), ("src::graph::Own", "DERIVED")})
        with CaptureStderr():
            r = self.g.implementors("src::ext::RngExt")
        self.assertEqual([(row["qname"], row["tier"]) for row in r["results"]], [("src::ext::Dice", "DERIVED")])


class ReexportedPaths(unittest.TestCase):
    """A value typed through a path (`proto::Conn::new(io)`, a parameter `&mut proto::Conn<u32>`)
    takes its calls to the item the path reaches through the `use` re-exports on its way, those
    written inside the crate's own cfg macros and `cfg_if!` branches included, whatever namesake
    another module declares inside `pin_project! { … }`."""

    H1 = "src::proto::h1::conn::Conn"
    H2 = "src::proto::h2::mod::Conn"
    DRAWN = [("src::server::serve", H1 + "::new"), ("src::server::serve", H1 + "::set_timer"),
             ("src::server::serve", H1 + "::set_title_case_headers"),
             ("src::server::configure", H1 + "::set_timer"),
             ("src::server::serve_h2", H2 + "::new"), ("src::server::serve_h2", H2 + "::set_timer"),
             ("src::server::serve_h2", H2 + "::poll")]
    ABSENT = [("src::server::serve", H2 + "::new"), ("src::server::serve", H2 + "::set_timer"),
              ("src::server::configure", H2 + "::set_timer"), ("src::server::serve_h2", H1 + "::set_timer")]

    @classmethod
    def setUpClass(cls):
        with CaptureStderr():
            cls.g = vesk_py.generate(REEXPORTED_PATHS, overlay=False)
        cats = dict(vesk_py.category_names())
        qname = {n["id"]: n["qname"] for n in json.loads(cls.g.nodes_json())}
        cls.edges = {(cats[e["category"]], qname.get(e["from"]), qname.get(e["to"]))
                     for e in json.loads(cls.g.edges_json())}

    def test_calls_reach_the_item_the_path_names(self):
        for pair in self.DRAWN:
            self.assertIn(("CALLS",) + pair, self.edges)
        for pair in self.ABSENT:
            self.assertNotIn(("CALLS",) + pair, self.edges)
        self.assertEqual(list(self.g.parse_errors), [])

    def test_items_inside_cfg_macros_are_read(self):
        # `cfg_feature! { … }` (the crate's own macro) and a branch of `cfg_if! { … }`.
        self.assertIn(("IMPORTS", "src::proto::mod", "src::proto::h1::mod"), self.edges)
        self.assertIn(("IMPORTS", "src::proto::h1::mod", "src::proto::h1::conn"), self.edges)


if __name__ == "__main__":
    unittest.main()
