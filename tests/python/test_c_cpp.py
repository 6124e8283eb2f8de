"""C and C++ files through the module: parse_file_to_json, the debug lines, and generate over
a small repository whose out-of-line members and includes are bound by the graph build."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import vesk_py

SOURCE = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
MEMBERS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "members")
TEMPLATE_CALLS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "template_calls")
REPEAT = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "repeat")
NAMESPACES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "namespaces")
TWO_DEFS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "two_defs")
RECOVERY = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "recovery")
BASES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "bases")
PLATFORMS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "platforms")
C_PLATFORMS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "c_platforms")
RECEIVERS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "receivers")
HELD_TWICE = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "held_twice")
HELD_TWICE_ROOTS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "held_twice_roots")
RECEIVERS_UNINCLUDED = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "receivers_unincluded")
SPELLINGS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "spellings")
FOREIGN_SCOPE = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "foreign_scope")
INLINE_OVERLOADS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "inline_overloads")
NAMED_TYPES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "named_types")
STARTUP_MAIN = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "startup_main")
QUALIFIED_TYPES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "qualified_types")
PROGRAM_PROTOTYPE = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "program_prototype")
TEST_CASES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "test_cases")
TEST_CASES_UNREAD = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "test_cases_unread")
TEST_TITLES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "test_titles")
NAMESPACE_MACROS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "namespace_macros")
CLASS_COPIES = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "class_copies")
TEST_REPEATS = os.path.join(SOURCE, "tests", "fixtures", "c_cpp", "test_repeats")
KINDS = dict(vesk_py.kind_names())
CATEGORIES = dict(vesk_py.category_names())
CANVAS = ("namespace gfx { class Canvas { void clear(); }; void Canvas::clear() {} }\n"
          "namespace { int hidden() { return 1; } }\n")


def rows(src, path):
    return [(KINDS[r["kind"]], r["qname"])
            for r in json.loads(vesk_py.parse_file_to_json(src, path, "c_cpp"))]


def graph_facts(g):
    nodes = json.loads(g.nodes_json())
    qname = {n["id"]: n["qname"] for n in nodes}
    kinds = sorted((KINDS[n["kind"]], n["qname"]) for n in nodes)
    edges = sorted((CATEGORIES[e["category"]], qname.get(e["from"]), qname.get(e["to"]))
                   for e in json.loads(g.edges_json()))
    return kinds, edges


def build_in_child(path, threads):
    """Kinds and edges of a build in a fresh interpreter with VESK_THREADS set, so that the
    thread count is read anew and one thread means the interpreter's own stack."""
    code = ("import json, sys, vesk_py\n"
            "sys.path.insert(0, %r)\n"
            "from test_c_cpp import graph_facts\n"
            "g = vesk_py.generate(sys.argv[1], overlay=False)\n"
            "print(json.dumps([graph_facts(g), list(g.parse_errors)]))\n") % os.path.dirname(
                os.path.abspath(__file__))
    run = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                         env=dict(os.environ, VESK_THREADS=str(threads)), timeout=600)
    if run.returncode != 0:
        raise AssertionError("child build failed: " + run.stderr[-2000:])
    return json.loads(run.stdout.splitlines()[-1])


def outputs_in_child(path, threads):
    """The whole nodes_json, edges_json and parse_errors of a build in a fresh interpreter."""
    code = ("import json, sys, vesk_py\n"
            "g = vesk_py.generate(sys.argv[1], overlay=False)\n"
            "print(json.dumps([g.nodes_json(), g.edges_json(), list(g.parse_errors)]))\n")
    run = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                         env=dict(os.environ, VESK_THREADS=str(threads), VESK_NO_PERSIST="1"),
                         timeout=600)
    if run.returncode != 0:
        raise AssertionError("child build failed: " + run.stderr[-2000:])
    return json.loads(run.stdout.splitlines()[-1])


class ParseFileToJsonTest(unittest.TestCase):
    def test_namespaces_classes_and_anonymous_functions(self):
        self.assertEqual(rows(CANVAS, "gfx/canvas.cpp"), [
            ("MODULE", "gfx::canvas.cpp"), ("PACKAGE", "gfx::canvas.cpp::gfx"),
            ("CLASS", "gfx::canvas.cpp::gfx::Canvas"),
            ("METHOD", "gfx::canvas.cpp::gfx::Canvas::clear"),
            ("FUNCTION", "gfx::canvas.cpp::hidden")])

    def test_typedef_struct_and_c_header(self):
        self.assertIn(("STRUCT", "c::list.c::list"),
                      rows("typedef struct list { int n; struct list *next; } list_t;", "c/list.c"))
        self.assertIn(("FUNCTION", "util::legacy.h::g"),
                      rows("void g(void) { int new = 2; new = 3; }", "util/legacy.h"))


class DebugSwitchTest(unittest.TestCase):
    def stderr_with(self, src, path, value):
        code = ("import sys, vesk_py; vesk_py.parse_file_to_json(sys.stdin.read(), %r, 'c_cpp')" % path)
        run = subprocess.run([sys.executable, "-c", code], input=src, text=True,
                             capture_output=True, env=dict(os.environ, VESK_QNAME_DEBUG=value),
                             check=True)
        return [l for l in run.stderr.splitlines() if l.startswith("[qname] c_cpp:")]

    def test_lines_when_on(self):
        self.assertEqual(self.stderr_with(CANVAS, "gfx/canvas.cpp", "1"), [
            "[qname] c_cpp: 0 header types scoped (0 namespace, 0 directory), 1 file-local types "
            "kept, 1 out-of-line members (1 bound in-file, 0 provisional) nested=0 templates=0 "
            "unions=0 anon_ns=1 extern_c=0 prototypes=0 usings=0 file=gfx/canvas.cpp"])
        # Nothing counted: the header line alone.
        self.assertEqual(self.stderr_with("void g(void) { int new = 2; new = 3; }", "util/legacy.h", "1"),
                         ["[qname] c_cpp: header parsed as c (cpp_error_bytes=5, c_error_bytes=0) "
                          "file=util/legacy.h"])

    def test_off_for_zero_and_empty(self):
        for value in ("0", ""):
            self.assertEqual(self.stderr_with(CANVAS, "util/x.h", value), [])


class GenerateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(MEMBERS, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)

    def test_out_of_line_member_moves_under_its_header_struct(self):
        self.assertIn(("STRUCT", "net::Conn"), self.kinds)
        w = self.g.why("net::Conn", "net::Conn::open", category="defines")
        self.assertEqual([(e["emitter"], e["to_qname"]) for e in w["edges"]],
                         [("graph:cpp_members", "net::Conn::open")])

    def test_export_macro_class_takes_its_members(self):
        # class UI_EXPORT Widget : public Base {...}: the macro hides neither the class nor
        # its members from the out-of-line pass and the call binder.
        for src, dst, category, emitter in [
                ("ui::Widget", "ui::Widget::draw", "defines", "graph:cpp_members"),
                ("ui::Widget::show", "ui::Widget::draw", "calls", "graph:calls")]:
            w = self.g.why(src, dst, category=category)
            self.assertEqual([e["emitter"] for e in w["edges"]], [emitter], (src, dst))

    def test_includes(self):
        w = self.g.why("net::conn.cpp", "net::conn.h", category="imports")
        self.assertEqual([e["emitter"] for e in w["edges"]], ["graph:imports"])
        # An angle include resolves through search roots only, never beside the includer.
        self.assertNotIn(("IMPORTS", "net::user.cpp", "net::conn.h"), self.edges)

    def test_calls_bind_through_types_includes_prototypes_and_usings(self):
        cases = [
            ("c::list.c::total", "c::list.c::count", "graph:calls", "module_symbol"),
            ("net::user.cpp::dial", "net::Conn::open", "graph:calls", "receiver_type"),
            # Two headers define conn_ready; the included one is meant.
            ("net::conn.cpp::probe", "net::conn.h::conn_ready", "graph:c_includes", "include"),
            ("c::main.c::main", "c::list.c::total", "graph:cpp_scope", "prototype"),
            ("app::use.cpp::app::run", "app::use.cpp::util::helper", "graph:cpp_scope", "using"),
        ]
        for caller, callee, emitter, rule in cases:
            w = self.g.why(caller, callee, category="calls")
            self.assertEqual([(e["emitter"], e["rule"]) for e in w["edges"]], [(emitter, rule)],
                             caller)
        self.assertNotIn(("CALLS", "net::conn.cpp::probe", "other::ready.h::conn_ready"), self.edges)
        self.assertIn(("STRUCT", "c::list.c::list"), self.kinds)
        self.assertEqual(list(self.g.parse_errors), [])


class NamespacesTest(unittest.TestCase):
    def test_calls_bind_into_the_namespaces_the_text_gives(self):
        # check.h ends on an #endif with no line end, so the grammar reads most of it as one
        # function and its segments are read again: each keeps the namespace its braces give,
        # and a bare call finds a function an included header declares in one of the
        # caller's enclosing namespaces.
        g = vesk_py.generate(NAMESPACES, overlay=False)
        cases = [
            ("inc::check.h::testing::internal::CmpFailure", "inc::printers.h::testing::internal::FormatFailure",
             "graph:c_includes", "include"),
            ("inc::print_test.cc::testing::print_test::Check", "inc::printers.h::testing::PrintToString",
             "graph:c_includes", "include"),
            ("inc::check.h::RunAll", "inc::check.h::testing::Register", "graph:cpp_scope", "qualified"),
        ]
        for caller, callee, emitter, rule in cases:
            w = g.why(caller, callee, category="calls")
            self.assertEqual([(e["emitter"], e["rule"]) for e in w["edges"]], [(emitter, rule)], caller)

    def test_a_bare_call_reaches_a_function_of_an_enclosing_namespace(self):
        # Unqualified lookup walks the caller's namespaces outward: `raise_as<int>(s)` in
        # app::parse::detail reaches app's template, in its own file or through an include,
        # and a sibling namespace's `helper` is never reached from app::values.
        g = vesk_py.generate(NAMESPACES, overlay=False)
        _, edges = graph_facts(g)
        calls = {(f, t) for c, f, t in edges if c == "CALLS"}
        target = "outer::raise.hpp::app::raise_as"
        for caller in ("outer::raise.hpp::app::parse::parse_number",
                       "outer::raise.hpp::app::parse::detail::parse_digit",
                       "outer::checks.cc::app::values::check_flag"):
            self.assertIn((caller, target), calls)
            w = g.why(caller, target, category="calls")
            self.assertEqual([(e["emitter"], e["rule"]) for e in w["edges"]],
                             [("graph:cpp_scope", "enclosing_namespace")], caller)
        self.assertNotIn(("outer::checks.cc::app::values::check_flag", "outer::raise.hpp::app::other::helper"),
                         calls)
        # A local of that name (a lambda) is what the call calls.
        self.assertNotIn(("outer::checks.cc::app::values::check_callback", target), calls)


class BasesTest(unittest.TestCase):
    """Each base a class names is looked up as the class's scope and includes see it."""

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(BASES, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)

    def test_every_base_of_the_repository_is_an_edge_and_a_library_base_none(self):
        inherits = sorted((f, t) for c, f, t in self.edges if c == "INHERITS_FROM")
        self.assertEqual(inherits, sorted([
            ("gfx::Shape", "gfx::Drawable"), ("gfx::Shape", "gfx::Transformable"),
            ("gfx::Texture", "gfx::Resource"), ("include::gfx::Sprite", "gfx::Drawable"),
            ("src::sprite.cpp::ui::Button", "gfx::Shape"), ("src::panel.cpp::gfx::Panel", "gfx::Drawable")]))
        # Seen through the includes, or (an include the build could not follow) the one
        # class of the repository by that path, as a name-only binding.
        for derived, rule, tier in [("gfx::Shape", "base", "fact"),
                                    ("src::panel.cpp::gfx::Panel", "unique_in_repo", "heuristic")]:
            w = self.g.why(derived, "gfx::Drawable", category="inherits_from")
            self.assertEqual([(e["emitter"], e["rule"], e["tier"]) for e in w["edges"]],
                             [("graph:cpp_scope", rule, tier)], derived)

    def test_implementors_walk_the_bases(self):
        found = sorted(r["qname"] for r in self.g.implementors("gfx::Drawable")["results"])
        self.assertEqual(found, ["gfx::Shape", "include::gfx::Sprite", "src::panel.cpp::gfx::Panel",
                                 "src::sprite.cpp::ui::Button"])

    def test_a_bare_call_in_a_member_binds_the_inherited_member(self):
        for caller, callee in [("gfx::Shape::update", "gfx::Drawable::invalidate"),
                               ("gfx::Shape::update", "gfx::Transformable::move"),
                               ("gfx::Texture::reload", "gfx::Resource::load"),
                               ("include::gfx::Sprite::draw", "gfx::Drawable::invalidate"),
                               ("src::sprite.cpp::ui::Button::click", "gfx::Shape::update")]:
            self.assertIn(("CALLS", caller, callee), self.edges)
        back = self.g.blast_radius("gfx::Drawable::invalidate", direction="backward")
        self.assertIn("src::sprite.cpp::ui::Button::click", [r["qname"] for r in back["results"]])


def one_line_diff(path, line):
    return ("diff --git a/%s b/%s\n--- a/%s\n+++ b/%s\n@@ -%d,1 +%d,1 @@\n-x\n+y\n"
            % (path, path, path, path, line, line))


class TwoDefinitionsTest(unittest.TestCase):
    """A member defined in two files (an amalgamation beside the sources, a platform split)
    is two definitions: each is a node with its own lines and calls, the first keeps the
    qname and the other is named with its file after " @"."""

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(TWO_DEFS, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)

    def test_each_definition_keeps_its_node_and_calls(self):
        for method, callee in [("N::C::m", "extras::all.cpp::h"), ("N::C::m @src/c.cpp", "src::c.cpp::g"),
                               ("src::F::open", "src::unix::f.cpp::sys_open"),
                               ("src::F::open @src/win/f.cpp", "src::win::f.cpp::win_open")]:
            self.assertIn(("METHOD", method), self.kinds)
            self.assertIn(("CALLS", method, callee), self.edges)
        # Each copy of the class holds the body beside its own header.
        self.assertIn(("DEFINES", "N::C", "N::C::m"), self.edges)
        self.assertIn(("DEFINES", "N::C @src/c.hpp", "N::C::m @src/c.cpp"), self.edges)
        # A call by the member's name finds the definition that kept the qname.
        self.assertIn(("CALLS", "src::main.cpp::run", "src::F::open"), self.edges)

    def test_find_and_a_change_name_the_definition_of_the_file(self):
        for path, line, qname in [("src/c.cpp", 6, "N::C::m @src/c.cpp"), ("extras/all.cpp", 6, "N::C::m"),
                                  ("src/win/f.cpp", 6, "src::F::open @src/win/f.cpp")]:
            with self.subTest(path=path):
                seeds = [c["qname"] for c in self.g.diff_impact(one_line_diff(path, line))["changed"]
                         if c.get("seed")]
                self.assertEqual(seeds, [qname])
                folder = path.rsplit("/", 1)[0]
                found = [(r["qname"], r["file"]) for r in self.g.find(qname.split(" @")[0], scope=folder)["results"]]
                self.assertEqual(found, [(qname, path)])

    def test_the_copies_are_counted_on_a_line(self):
        code = "import sys, vesk_py; vesk_py.generate(sys.argv[1], overlay=False)"
        run = subprocess.run([sys.executable, "-c", code, TWO_DEFS], capture_output=True, text=True,
                             env=dict(os.environ, VESK_NO_PERSIST="1"), check=True, timeout=600)
        self.assertIn('[cpp-members] members defined in more than one file: 2 kept as nodes of their own, '
                      'named with their file after " @"; 0 definitions share a node with another',
                      run.stderr.splitlines())


class PlatformCopiesTest(unittest.TestCase):
    """A member one header declares and two platforms' sources define: every definition
    answers for the declaration's callers, and each definition's own calls go to its own
    file's definitions first."""

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(PLATFORMS, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)

    def test_callers_reach_every_definition(self):
        for category, caller in [("CALLS", "src::load.cpp::load"), ("CALLS", "tests::f_test.cpp::test_open"),
                                 ("TESTS", "tests::f_test.cpp::test_open"), ("DOCUMENTS", "docs::docs::usage::opening")]:
            for callee in ["include::F::open", "include::F::open @src/win/f.cpp"]:
                self.assertIn((category, caller, callee), self.edges)

    def test_each_definition_calls_its_own_files(self):
        calls = {(f, t) for c, f, t in self.edges if c == "CALLS" and f.startswith("include::F::open")}
        self.assertEqual(calls, {
            ("include::F::open", "include::F::close"),
            ("include::F::open", "src::unix::f.cpp::unix_open"),
            ("include::F::open @src/win/f.cpp", "include::F::close @src/win/f.cpp"),
            ("include::F::open @src/win/f.cpp", "src::win::f.cpp::win_open"),
        })

    def test_calls_pick_by_parameter_types_and_argument_count(self):
        # fd's copies differ only in parameter names and comments: one function written twice,
        # so each close calls its own file's. put's take other counts: put(1) means put(int).
        fd, fd_win = "include::F::fd", "include::F::fd @src/win/f.cpp"
        put, put_two = "include::F::put", "include::F::put @src/put_two.cpp"
        for caller, want, not_want in [("include::F::close", fd, fd_win),
                                       ("include::F::close @src/win/f.cpp", fd_win, fd),
                                       ("src::load.cpp::one", put, put_two),
                                       ("src::load.cpp::two", put_two, put)]:
            with self.subTest(caller=caller):
                self.assertIn(("CALLS", caller, want), self.edges)
                self.assertNotIn(("CALLS", caller, not_want), self.edges)

    def test_a_change_in_either_definition_reaches_the_callers_and_tests(self):
        for path in ["src/unix/f.cpp", "src/win/f.cpp"]:
            with self.subTest(path=path):
                r = self.g.diff_impact(one_line_diff(path, 7), direction="backward")
                reached = {x["qname"] for x in r["impact"]["results"]}
                self.assertLessEqual({"src::load.cpp::load", "tests::f_test.cpp::test_open",
                                      "tests::f_test.cpp::test_load"}, reached)


class NearestDefinitionTest(unittest.TestCase):
    """Calls that name one declaration with several definitions, or a member a type inherits:
    a C function declared once and defined per platform reaches the definitions nearest the
    caller (its own file's, else every one), a call on a receiver or through a type's name
    reaches what the type inherits, and a tree held twice binds each copy within itself."""

    CASES = [
        # (fixture, calls drawn, calls not drawn)
        (C_PLATFORMS, [("examples::ex.c::main", "src::core.c::Once"),
                       ("examples::ex.c::main", "src::platforms::p_glfw.c::Toggle"),
                       ("examples::ex.c::main", "src::platforms::p_sdl.c::Toggle"),
                       ("src::platforms::p_sdl.c::Flip", "src::platforms::p_sdl.c::Toggle")],
         [("src::platforms::p_sdl.c::Flip", "src::platforms::p_glfw.c::Toggle")]),
        (RECEIVERS, [("doc.cpp::Holder::field", "doc.cpp::Node::First"),   # a field
                     ("doc.cpp::ref", "doc.cpp::Node::First"),             # a reference parameter
                     ("doc.cpp::ptr", "doc.cpp::Node::First"),             # a pointer parameter
                     ("doc.cpp::local", "doc.cpp::Node::Depth"),           # a local, through `using`
                     ("doc.cpp::qualified", "doc.cpp::Node::First"),       # through the type's name
                     ("doc.cpp::nested", "doc.cpp::Base::Maker::make"),   # an inherited nested type
                     ("doc.cpp::walk", "doc.cpp::Walker::Iter::next")],   # a local of one
         []),
        # Includes no search root resolves (`Poco/DOM/Document.h` under a folder no CMake
        # text names plainly): a receiver's type is the class of that name in the caller's
        # own namespaces, not another library's class of the same name.
        (RECEIVERS_UNINCLUDED, [("Poco::XML::DOMBuilder::startDTD", "Poco::XML::Document::setDoctype"),   # a field
                                ("Poco::XML::DOMBuilder::endDTD", "Poco::XML::Document::setDoctype")],    # a local
         [("Poco::XML::DOMBuilder::startDTD", "Poco::PDF::Document::setDoctype")]),
        # A tree held twice: each copy's calls stay in that copy (a receiver typed by a class
        # of its own file, a header member calling its header's function, includes through
        # each copy's own search root, a prototype defined in each copy).
        (HELD_TWICE, [("c0::src::d.cc::use_c0", "c0::src::d.cc::n::D::f"),
                      ("c1::src::d.cc::use_c1", "c1::src::d.cc::n::D::f"),
                      ("n::B::g", "c0::include::b.h::n::helper"),
                      ("n::B::g @c1/include/b.h", "c1::include::b.h::n::helper")],
         [("n::B::g", "c1::include::b.h::n::helper")]),
        (HELD_TWICE_ROOTS, [("c%s::gm::test::t.cc::%s" % (x, f), "c%s::gm::src::card.cc::testing::Exactly" % x)
                            for x in "01" for f in ["use", "testing::use2"]],
         [("c%s::gm::test::t.cc::use" % x, "c%s::gm::src::card.cc::testing::Exactly" % y)
          for x, y in [("0", "1"), ("1", "0")]]),
        # One name defined in several files with other parameter spellings: a caller's own
        # file's definition answers (C has no overloads, and C++ programs of one folder each
        # define their own); a caller defining none reaches the nearest, whatever they spell.
        # A definition named through a macro, PRIV(name)(...), is reached only by a call
        # giving the macro that name, and a table read through the macro is no call.
        # A startup calling `main` through its prototype, beside no program of its own:
        # the programs' `main(void)` answer, never a nearer host tool's `main(argc, argv)`.
        # A board's startup beside its own program reaches only that one, and a program's
        # startup in a folder below it reaches it however either spells the list.
        (STARTUP_MAIN, [("hw::bsp::b1::family.c::_start", "examples::blink::src::main.c::main"),
                        ("hw::bsp::b1::family.c::_start", "examples::echo::src::main.c::main"),
                        ("boards::b2::startup::startup.c::Reset_Handler", "boards::b2::src::main.c::main"),
                        ("demo::Startup::XMC::cstart.c::__interrupt", "demo::main.c::main")],
         [("hw::bsp::b1::family.c::_start", "hw::mcu::tools::mk::mk.c::main"),
          ("demo::Startup::XMC::cstart.c::__interrupt", "hw::mcu::tools::mk::mk.c::main"),
          ("boards::b2::startup::startup.c::Reset_Handler", "examples::blink::src::main.c::main"),
          ("boards::b2::startup::startup.c::Reset_Handler", "hw::mcu::tools::mk::mk.c::main")]),
        # A port's entry calling the stack's main through its own prototype: it reaches the
        # definitions of its own program (the folders its build names), the port's example
        # writing another list included, never the examples of other ports' programs.
        (PROGRAM_PROTOTYPE, [("port::board_a::port::hal_entry.c::hal_entry", "port::board_a::example::demo.c::app_main"),
                             ("port::board_a::port::hal_entry.c::hal_entry", "example::counter.c::app_main")],
         [("port::board_a::port::hal_entry.c::hal_entry", "port::other_b::example::spp.c::app_main"),
          ("port::board_a::port::hal_entry.c::hal_entry", "port::other_c::example::ble.c::app_main")]),
        # A file-scope definition whose declarator names another namespace stands in that
        # namespace: a bare call the using-directive of an outer one reaches binds that outer
        # one's function, and a call from a definition of the same namespace still reaches it.
        (FOREIGN_SCOPE, [("names.cpp::helper", "names.cpp::lib::name"),
                         ("names.cpp::lib::detail::walk", "names.cpp::lib::detail::step")],
         [("names.cpp::helper", "names.cpp::lib::customize::name")]),
        (SPELLINGS, [("progs::a.c::go_a", "progs::a.c::run"),
                     ("progs::b.c::go_b", "progs::b.c::run"),
                     ("progs::c.c::go_c", "progs::a.c::run"),
                     ("progs::c.c::go_c", "progs::b.c::run"),
                     ("bench::bench.cpp::bench_threaded_logging", "bench::bench.cpp::bench_mt"),
                     ("bench::async_bench.cpp::run_async", "bench::async_bench.cpp::bench_mt"),
                     ("examples::one::startup::startup.c::Reset_Handler", "examples::one::source::main.c::main"),
                     ("fuzz::support.c::main", "fuzz::support.c::FuzzOne"),
                     ("fuzz::driver.c::main", "fuzz::a_fuzzer.c::FuzzOne"),
                     ("fuzz::driver.c::main", "fuzz::b_fuzzer.c::FuzzOne"),
                     ("pcre::compile.c::compile_one", "pcre::ord2utf.c::PRIV"),
                     ("pcre::compile.c::compile_one", "pcre::compile.c::PRIV"),
                     # Definitions whose type stands alone on the line before them.
                     ("pcre::config.c::config_version", "pcre::strings.c::PRIV"),
                     ("pcre::config.c::subject_length", "pcre::strings.c::PRIV")],
         [("progs::a.c::go_a", "progs::b.c::run"),
          ("progs::b.c::go_b", "progs::a.c::run"),
          ("bench::bench.cpp::bench_threaded_logging", "bench::async_bench.cpp::bench_mt"),
          ("bench::async_bench.cpp::run_async", "bench::bench.cpp::bench_mt"),
          ("examples::one::startup::startup.c::Reset_Handler", "examples::two::main.c::main"),
          ("fuzz::support.c::main", "fuzz::a_fuzzer.c::FuzzOne"),
          ("fuzz::support.c::main", "fuzz::b_fuzzer.c::FuzzOne"),
          ("pcre::compile.c::compile_one", "pcre::match.c::PRIV"),
          ("pcre::match.c::PRIV", "pcre::match.c::PRIV"),
          ("pcre::match.c::PRIV", "pcre::compile.c::PRIV"),
          ("pcre::match.c::PRIV", "pcre::ord2utf.c::PRIV")]),
    ]

    def test_calls_reach_the_definitions_they_mean(self):
        for path, drawn, absent in self.CASES:
            with self.subTest(fixture=os.path.basename(path)):
                _, edges = graph_facts(vesk_py.generate(path, overlay=False))
                calls = {(f, t) for c, f, t in edges if c == "CALLS"}
                for pair in drawn:
                    self.assertIn(pair, calls)
                for pair in absent:
                    self.assertNotIn(pair, calls)


class OutOfLinePlacementTest(unittest.TestCase):
    """A member one node holds an inline overload and an out-of-line body for is placed at the
    out-of-line body, as every member declared in its class and defined elsewhere is, and the
    calls of both bodies stay its own."""

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(INLINE_OVERLOADS, overlay=False)

    def test_members_sit_at_their_out_of_line_bodies(self):
        at = {n["qname"]: (n.get("path"), n.get("start_line"), n.get("end_line"))
              for n in json.loads(self.g.nodes_json())}
        for qname, place in [("Ogre::Viewport::Viewport", ("src/OgreViewport.cpp", 3, 7)),
                             ("Ogre::Viewport::getActualDimensions", ("src/OgreViewport.cpp", 9, 13)),
                             ("Ogre::Viewport::~Viewport", ("src/OgreViewport.cpp", 8, 8)),
                             ("Ogre::Viewport::update", ("src/OgreViewport.cpp", 14, 14)),
                             ("SQLite::Database::exec", ("src/Database.cpp", 3, 6)),
                             # Declared without a body under one branch, defined inline under the other.
                             ("Ogre::Light::getDerivedPosition", ("src/OgreLight.cpp", 4, 8)),
                             # A member its class gives a body stays there: an explicit
                             # specialisation after the class is another body of it.
                             ("json::Writer::WriteInt", ("include/writer.h", 8, 11)),
                             ("json::Writer::ScanWrite", ("include/writer.h", 12, 14))]:
            with self.subTest(member=qname):
                self.assertEqual(at.get(qname), place)
        _, edges = graph_facts(self.g)
        for caller in ["Ogre::Viewport::Viewport", "Ogre::Viewport::getActualDimensions"]:
            self.assertIn(("CALLS", caller, "Ogre::Viewport::update"), edges)

    def test_a_change_in_any_body_seeds_the_member(self):
        for path, line, qname in [("include/Database.h", 10, "SQLite::Database::exec"),   # the inline overload
                                  ("src/Database.cpp", 5, "SQLite::Database::exec"),      # the out-of-line body
                                  ("include/OgreViewport.h", 12, "Ogre::Viewport::getActualDimensions"),
                                  ("include/writer.h", 9, "json::Writer::WriteInt"),      # the primary body
                                  ("include/writer.h", 21, "json::Writer::WriteInt"),     # a specialisation
                                  ("include/writer.h", 27, "json::Writer::ScanWrite")]:
            with self.subTest(path=path, line=line):
                seeds = [c["qname"] for c in self.g.diff_impact(one_line_diff(path, line))["changed"]
                         if c.get("seed")]
                self.assertEqual(seeds, [qname])
        tests = self.g.tests_for_diff(one_line_diff("include/Database.h", 10))
        self.assertEqual(tests["seeds"], ["SQLite::Database::exec"])
        self.assertIn("tests::Database_test.cpp::test_exec", [t["qname"] for t in tests["tests"]])


class RecoveredShapesTest(unittest.TestCase):
    """Shapes the grammar misreads unless they are read as a default build compiles them: a
    struct whose members a macro gives, entry heads split by a toolchain group, an attribute
    macro between a function's type and its name, export macros of any spelling in class
    heads. Their declarations and the calls into them stay, and nothing is named as unread."""

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(RECOVERY, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)

    def test_declarations_and_the_calls_into_them(self):
        self.assertIn(("STRUCT", "include::uv_handle_s"), self.kinds)
        for caller, callee in [("test::t.c::t", "src::uv-common.c::uv_read_start"),
                               ("test::t.c::t", "src::uv-common.c::uv_is_active"),
                               ("src::entry.c::main", "src::entry.c::run"),
                               ("src::entry.c::main", "src::entry.c::usage"),
                               ("src::args.c::cmd_log_argv", "src::args.c::args_print_add")]:
            self.assertIn(("CALLS", caller, callee), self.edges)
        for kind, qname in [("CLASS", "Poco::File"), ("METHOD", "Poco::File::exists"),
                            ("STRUCT", "Poco::Options"), ("CLASS", "Poco::Node"),
                            ("METHOD", "Poco::Node::depth")]:
            self.assertIn((kind, qname), self.kinds)
        self.assertIn(("INHERITS_FROM", "Poco::File", "Poco::FileImpl"), self.edges)
        self.assertNotIn(("FUNCTION", "src::entry.c::wmain"), self.kinds)
        self.assertNotIn(("FUNCTION", "src::args.c::printflike"), self.kinds)
        self.assertEqual(list(self.g.parse_errors), [])

    def test_the_entry_is_found_by_the_name_a_default_build_compiles(self):
        found = self.g.find("main", kinds=["FUNCTION"])
        self.assertEqual([r["qname"] for r in found["results"]][:1], ["src::entry.c::main"])


class NestingAndThreadsTest(unittest.TestCase):
    def test_deep_linkage_blocks_build_on_one_thread_and_threads_agree(self):
        repo = tempfile.mkdtemp(prefix="vesk_c_cpp_")
        try:
            shutil.copytree(MEMBERS, os.path.join(repo, "m"))
            depth = 100000
            with open(os.path.join(repo, "deep.cpp"), "w") as f:
                f.write('extern "C++" {\n' * depth + "int f(void);\n" + "}\n" * depth)
            one = build_in_child(repo, 1)
            four = build_in_child(repo, 4)
        finally:
            shutil.rmtree(repo)
        self.assertEqual(one[1], [])
        self.assertIn(["MODULE", "deep.cpp"], one[0][0])
        self.assertIn(["STRUCT", "m::net::Conn"], one[0][0])
        self.assertEqual(one, four)


class RepeatBuildTest(unittest.TestCase):
    def test_equal_builds_give_equal_outputs_on_any_thread_count(self):
        # Blanked macros, out-of-line members, operators and old line endings: every build of
        # the same tree gives the same bytes, whatever the thread count or the run.
        builds = [outputs_in_child(REPEAT, t) for t in (1, 8, 8, 3)]
        nodes = json.loads(builds[0][0])
        self.assertEqual(builds[0][2], [])
        self.assertIn("SpontaneousEvent", {n["name"] for n in nodes})
        self.assertTrue(any(n["qname"].endswith("::tst_Variant::convert") for n in nodes))
        for threads, b in zip((8, 8, 3), builds[1:]):
            with self.subTest(threads=threads):
                self.assertEqual(b, builds[0])


class UnreadRegionsTest(unittest.TestCase):
    def test_lines_left_unread_are_parse_errors_in_every_build(self):
        # A function the grammar cannot read is named with its lines, in the first build and
        # in the next one, which reuses the cached records; a function read
        # again after an unbalanced macro call is in the graph and names nothing.
        root = tempfile.mkdtemp(prefix="vesk-unread-")
        try:
            with open(os.path.join(root, "a.c"), "w") as f:
                f.write("#include \"a.h\"\n( static int f(void) {\n  return 1;\n}\n"
                        "int g(int a) {\n  return a;\n}\n")
            with open(os.path.join(root, "h.c"), "w") as f:
                f.write("int first(int fd) {\n  return fd;\n}\n\nDEFINE_HANDLER(on_read, (int fd);\n\n"
                        "int second(int fd) {\n  return fd;\n}\n")
            # An error that leaves a template class and its members read, and a class read
            # whole where its segment reads worse, name nothing.
            shutil.copy(os.path.join(RECOVERY, "..", "unread", "arr.h"), root)
            shutil.copy(os.path.join(RECOVERY, "..", "unread", "lhs.hpp"), root)
            # Groups and bodies opened and never closed leave the grammar no root but an
            # error: their lines are named.
            with open(os.path.join(root, "deep.cpp"), "w") as f:
                f.write("#ifdef X\nvoid h() {\n" * 5000)
            want = ["a.c: syntax the grammar could not read hides declarations at lines 2-4",
                    "deep.cpp: syntax the grammar could not read hides declarations at lines 2-10000"]
            for run in range(2):
                with self.subTest(run=run):
                    g = vesk_py.generate(root)
                    self.assertEqual(list(g.parse_errors), want)
                    names = {n["name"] for n in json.loads(g.nodes_json())}
                    self.assertTrue({"g", "first", "second", "NativeArray", "size", "InitRef",
                                     "ExprLhs", "Decomposer"} <= names, names)
        finally:
            shutil.rmtree(root)


class TemplateArgumentCallsTest(unittest.TestCase):
    """A call written with explicit template arguments binds as the same call without them
    (`pkt.rfind_pdu<IP>()`, `p->find_pdu<T>()`, `p.template find_pdu<T>()`, `Tins::build<..>()`,
    `PDU::make<IP>()`, a bare `find_pdu<T>()` in a member), and a local built with arguments the
    grammar could read as types (`IP ip(pkt, sizeof(pkt))`, `IP ip(buf, len)`) is of its type."""

    CALLS = [("src::sniff.cpp::member", "Tins::PDU::rfind_pdu"),
             ("src::sniff.cpp::pointer", "Tins::PDU::find_pdu"),
             ("src::sniff.cpp::dependent", "Tins::PDU::find_pdu"),
             ("src::sniff.cpp::qualified", "include::tins::pdu.h::Tins::build"),
             ("src::sniff.cpp::through_type", "Tins::PDU::make"),
             ("Tins::PDU::rfind_pdu", "Tins::PDU::find_pdu"),
             ("Tins::PDU::first_of", "Tins::PDU::find_pdu"),
             ("src::sniff.cpp::sized", "Tins::PDU::inner_pdu"),
             ("src::sniff.cpp::named_args", "Tins::PDU::inner_pdu"),
             ("src::sniff.cpp::literal_args", "Tins::PDU::inner_pdu"),
             # Calls aligned in columns, blanks before their template arguments.
             ("src::aligned.cpp::Reader::ParseValue", "src::aligned.cpp::Reader::ParseNull"),
             ("src::aligned.cpp::Reader::ParseValue", "src::aligned.cpp::Reader::ParseTrue"),
             ("src::aligned.cpp::check_types", "src::aligned.cpp::test_as_type")]

    def test_calls_bind_as_without_their_template_arguments(self):
        g = vesk_py.generate(TEMPLATE_CALLS, overlay=False)
        _, edges = graph_facts(g)
        calls = {(f, t) for c, f, t in edges if c == "CALLS"}
        for pair in self.CALLS:
            self.assertIn(pair, calls)
        callers = {x["qname"] for x in g.blast_radius("Tins::PDU::rfind_pdu", direction="backward")["results"]}
        self.assertIn("src::sniff.cpp::member", callers)


class NamedTypesTest(unittest.TestCase):
    """A local binds to the type its declaration names: `RE::Set s(1, 2)` reaches the nested
    class through its qualifier, never another namespace's `Set`; a class inheriting from a base
    declared in a namespace a macro opens (`fmt::detail::buffer`) reaches the base's member, and
    one in an inline namespace (`fmt::pool`) stays reached. A bare call with template arguments
    reaches a template only. An out-of-line conversion operator (`Vector2<T>::operator
    Vector2<U>()`) is the class's operator, no function named after it."""

    CALLS = [("test::set_test.cc::lib::TestAdd", "lib::RE::Set::Add"),
             ("src::buffer_test.cc::try_resize_test", "fmt::detail::buffer::try_resize"),
             ("src::buffer_test.cc::drain_test", "fmt::pool::drain"),
             # A namespace alias stands for the namespace it names.
             ("opts::alias_test.cc::alias_test", "lib::opts::Parser::run"),
             ("tmpl::use.cpp::first", "tmpl::util.cpp::get"),
             ("tmpl::use.cpp::chosen", "tmpl::util.h::pick")]
    NOT_CALLS = [("test::set_test.cc::lib::TestAdd", "py::binding.cc::py::Set::Add"),
                 ("tmpl::use.cpp::build", "tmpl::util.cpp::make_unique"),
                 # `lib::dyn::Array` is no class: neither namesake in another scope is it.
                 ("dyn::use.cc::lib::json::make", "lib::json::Array::end"),
                 ("dyn::use.cc::lib::json::make", "lib::Array::end")]

    def test_locals_bind_to_the_type_they_name(self):
        g = vesk_py.generate(NAMED_TYPES, overlay=False)
        kinds, edges = graph_facts(g)
        calls = {(f, t) for c, f, t in edges if c == "CALLS"}
        for pair in self.CALLS:
            self.assertIn(pair, calls)
        for pair in self.NOT_CALLS:
            self.assertNotIn(pair, calls)
        self.assertIn(("INHERITS_FROM", "src::buffer_test.cc::mock_buffer", "fmt::detail::buffer"), edges)
        # A call with template arguments reaches only a template: `get<0>(t)` is no call of
        # the project's `int get(int)`, which `get(1)` beside it calls.
        gets = [e for e in edges if e == ("CALLS", "tmpl::use.cpp::first", "tmpl::util.cpp::get")]
        self.assertEqual(len(gets), 1)

    def test_a_conversion_operator_is_no_function_named_after_its_class(self):
        g = vesk_py.generate(NAMED_TYPES, overlay=False)
        kinds, edges = graph_facts(g)
        self.assertIn(("METHOD", "sf::Vector2::operator Vector2<U>"), kinds)
        self.assertEqual([q for k, q in kinds if k == "FUNCTION" and q.endswith("::Vector2")], [])
        self.assertEqual([(f, t) for c, f, t in edges if c == "CALLS" and t.endswith("sf::Vector2")
                          and not t.startswith("sf::")], [])



class QualifiedTypesTest(unittest.TestCase):
    """A qualified type whose path the build cannot follow binds as its last name does: a
    class's member alias reached with template arguments (`lib::basic_json<>::parse_error`) or
    through an alias (`json::parse_error`, `TestSkipList::Iterator`) is the class the caller
    sees by that name. A library whose namespace a macro opens is bound where its callers
    include it, never to an older copy in a test folder that writes the namespace out."""

    CALLS = [("tests::src::unit-parse.cpp::parse_fails", "lib::detail::exception::what"),
             ("tests::src::unit-parse.cpp::parse_fails_through_alias", "lib::detail::exception::what"),
             ("db::skiplist_test.cc::DB_NAMESPACE::SkipTest::Validate", "DB_NAMESPACE::SkipList::Iterator::Seek"),
             ("db::skiplist_test.cc::DB_NAMESPACE::SkipTest::Validate", "DB_NAMESPACE::SkipList::Iterator::Valid"),
             ("include::lib::detail::exceptions.hpp::lib::detail::key_of", "lib::detail::iteration_proxy::key"),
             # The copy's own caller keeps its copy.
             ("tests::abi::use_v1.cpp::use_v1", "lib::detail::iteration_proxy::key @tests/abi/include/lib/json_v1.hpp")]
    NOT_CALLS = [("include::lib::detail::exceptions.hpp::lib::detail::key_of",
                  "lib::detail::iteration_proxy::key @tests/abi/include/lib/json_v1.hpp"),
                 ("tests::src::unit-parse.cpp::parse_fails", "lib::detail::exception::what @tests/abi/include/lib/json_v1.hpp"),
                 ("db::skiplist_test.cc::DB_NAMESPACE::SkipTest::Validate", "DB_NAMESPACE::Iterator::Seek"),
                 # `Bucket::Iterator` inside a class `Iterator` is another class's.
                 ("db::hash_rep.cc::DB_NAMESPACE::HashRep::Iterator::Valid",
                  "db::hash_rep.cc::DB_NAMESPACE::HashRep::Iterator::Valid"),
                 ("db::hash_rep.cc::DB_NAMESPACE::HashRep2::Get", "db::hash_rep.cc::DB_NAMESPACE::HashRep2::Iterator::Seek"),
                 # A path ending in an alias of a standard type names no class of the
                 # repository, nor does the alias's own name inside its class.
                 ("db::cache_scan.cc::DB_NAMESPACE::Scan", "kv::Iterator::Valid"),
                 ("cache::Plain::Each", "kv::Iterator::Valid")]
    # (caller, callee, tier): a path followed through its aliases is a fact; one bound by
    # its last name alone is a guess.
    TIERS = [("db::skiplist_test.cc::DB_NAMESPACE::SkipTest::Validate", "DB_NAMESPACE::SkipList::Iterator::Seek",
              "fact"),
             ("db::hash_rep.cc::DB_NAMESPACE::HashRep2::Get", "DB_NAMESPACE::SkipList::Iterator::Seek", "fact"),
             ("db::cache_scan.cc::DB_NAMESPACE::ScanWrapped", "kv::Iterator::Valid", "fact"),
             ("db::cache_scan.cc::DB_NAMESPACE::ScanUnseen", "kv::Cursor::Next", "heuristic")]

    def test_qualified_types_keep_the_class_their_callers_see(self):
        g = vesk_py.generate(QUALIFIED_TYPES, overlay=False)
        _, edges = graph_facts(g)
        calls = {(f, t) for c, f, t in edges if c == "CALLS"}
        for pair in self.CALLS:
            self.assertIn(pair, calls)
        for pair in self.NOT_CALLS:
            self.assertNotIn(pair, calls)
        callers = {x["qname"] for x in g.blast_radius("lib::detail::exception::what", direction="backward")["results"]}
        self.assertIn("tests::src::unit-parse.cpp::parse_fails", callers)
        for caller, callee, tier in self.TIERS:
            with self.subTest(caller=caller, callee=callee):
                w = g.why(caller, callee, category="calls")
                self.assertEqual([e["tier"] for e in w["edges"]], [tier])



class ClassCopiesTest(unittest.TestCase):
    """A class held in several trees (a library's headers, its single-header amalgamation, an
    old copy kept for ABI tests, a split source tree beside its amalgamated header) is a node
    per copy, each with its own members: a call in a class body reaches its own copy's member,
    a call from a file the copy its includes hold, and an out-of-line body the copy its own
    folder stands beside."""

    TREES = ("include/", "single_include/", "tests/abi/include/", "parts/", "amalgam/")
    COPIES = [("CLASS", "lib::result"), ("CLASS", "lib::result @single_include/lib.hpp"),
              ("CLASS", "lib::result @tests/abi/include/lib/lib_v1.hpp"),
              ("STRUCT", "lib::acc"), ("STRUCT", "lib::acc @single_include/lib/lib.h"),
              ("STRUCT", "lib::conn"), ("STRUCT", "lib::conn @tests/abi/include/lib/lib_v1.hpp"),
              ("STRUCT", "lib::msg"), ("STRUCT", "lib::msg @parts/public/msg.h")]
    CALLS = [
        # (caller, callee): each copy's own members.
        ("lib::result::operator=", "lib::result::cleanup"),
        ("lib::result::reset", "lib::result::cleanup"),
        ("lib::result::reset", "lib::result::flush"),
        ("lib::result::flush", "lib::result::cleanup"),  # a body in another header of its tree
        ("lib::result::operator= @single_include/lib.hpp", "lib::result::cleanup @single_include/lib.hpp"),
        ("lib::result::reset @single_include/lib.hpp", "lib::result::flush @single_include/lib.hpp"),
        ("lib::result::reset @tests/abi/include/lib/lib_v1.hpp",
         "lib::result::cleanup @tests/abi/include/lib/lib_v1.hpp"),
        ("lib::acc::depth", "lib::acc::get"),
        ("lib::acc::get", "lib::conn::id"),  # a field of a class its header includes
        ("lib::acc::depth @single_include/lib/lib.h", "lib::acc::get @single_include/lib/lib.h"),
        ("lib::acc::get @single_include/lib/lib.h", "lib::conn::id @single_include/lib/lib.h"),
        ("lib::acc::total", "lib::acc::depth"),  # out of line in a source beside none of them
        # An out-of-line body beside the split tree's header, and the amalgamation's own.
        ("lib::msg::log @parts/private/msg.cpp", "parts::private::note.cpp::lib::note"),
        ("lib::msg::log", "amalgam::lib_all.h::lib::note"),
        # Callers outside reach the copy their includes hold.
        ("tests::src::unit-result.cpp::use_result", "lib::result::reset"),
        ("tests::src::unit-result.cpp::use_result", "lib::acc::depth"),
        ("tests::single::unit-single.cpp::use_single", "lib::result::reset @single_include/lib.hpp"),
        ("tests::single::unit-single.cpp::use_single", "lib::acc::get @single_include/lib/lib.h"),
        ("tests::abi::use_v1.cpp::use_v1", "lib::result::reset @tests/abi/include/lib/lib_v1.hpp"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(CLASS_COPIES, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)
        cls.nodes = json.loads(cls.g.nodes_json())

    def test_every_copy_of_a_class_is_a_node(self):
        for row in self.COPIES:
            with self.subTest(node=row):
                self.assertIn(row, self.kinds)

    def test_calls_stay_in_their_own_copy(self):
        calls = {(f, t) for c, f, t in self.edges if c == "CALLS"}
        for pair in self.CALLS:
            with self.subTest(call=pair):
                self.assertIn(pair, calls)
        tree = {}
        for n in self.nodes:
            tree[n["id"]] = next((t for t in self.TREES if (n.get("path") or "").startswith(t)), None)
        leaving = [(e["from"], e["to"]) for e in json.loads(self.g.edges_json())
                   if CATEGORIES[e["category"]] == "CALLS" and tree.get(e["from"]) and tree.get(e["to"])
                   and tree[e["from"]] != tree[e["to"]]]
        self.assertEqual(leaving, [])

    def test_a_headers_own_member_keeps_its_callers(self):
        callers = {x["qname"] for x in self.g.blast_radius("lib::result::cleanup", direction="backward")["results"]}
        self.assertLessEqual({"lib::result::operator=", "lib::result::reset"}, callers)
        self.assertEqual(list(self.g.parse_errors), [])


class NamespaceMacrosTest(unittest.TestCase):
    """Namespaces are left where the code closes them, whether a macro of the repository or a
    brace opens or closes them (`FMT_BEGIN_NAMESPACE` / `}  // namespace detail`), an inline
    namespace's members are its enclosing namespace's, a namespace alias stands for its
    namespace in the scopes it is written in, and an export macro before a qualified return
    type leaves the declaration a prototype its callers reach."""

    DECLARED = [("FUNCTION", "include::fmt::format.h::fmt::format"),
                ("FUNCTION", "include::fmt::format.h::fmt::to_string"),
                ("FUNCTION", "include::fmt::format.h::fmt::detail::write_int"),
                ("FUNCTION", "include::fmt::base.h::fmt::detail::count_digits"),
                ("CLASS", "fmt::detail::buffer"),
                ("FUNCTION", "mixed::store.h::kv::detail::hash"),
                ("FUNCTION", "mixed::store.h::kv::put"),
                ("FUNCTION", "mixed::store.h::kv::get"),
                ("FUNCTION", "mixed::store.h::top_level"),
                # A second definition only in a comment, `#if`/`#else` definitions that agree,
                # a brace after the use, and a macro of unknown expansion before a block.
                ("CLASS", "bk::Reader"),
                ("FUNCTION", "blocks::reader.h::bk::version"),
                ("FUNCTION", "blocks::table.h::tb::impl::count"),
                ("CLASS", "tb::table"),
                ("FUNCTION", "blocks::table.h::tb::operator=="),
                ("STRUCT", "pk::as"),
                ("METHOD", "pk::as::get"),
                ("FUNCTION", "blocks::object.h::pk::convert")]
    CALLS = [("test::format_test.cc::format_test.format", "include::fmt::format.h::fmt::format"),
             ("test::format_test.cc::format_test.to_string", "include::fmt::format.h::fmt::to_string"),
             ("test::format_test.cc::format_test.write", "include::fmt::format.h::fmt::detail::write_int"),
             ("include::fmt::format.h::fmt::to_string", "include::fmt::format.h::fmt::detail::write_int"),
             ("include::fmt::format.h::fmt::detail::write_int", "include::fmt::base.h::fmt::detail::count_digits"),
             ("mixed::store.h::kv::put", "mixed::store.h::kv::detail::hash"),
             ("mixed::store.h::top_level", "mixed::store.h::kv::put"),
             ("mixed::store.h::top_level", "mixed::store.h::kv::get"),
             # A namespace alias at file scope and one in a namespace.
             ("py::bind.cc::load_sys", "pybind11::module_::import"),
             ("py::bind.cc::app::load_args", "py::pybind11::embed.h::pybind11::detail::load_type"),
             # An export macro before a qualified return type.
             ("yaml::test::load_test.cpp::YAML::LoadAllTest.Docs", "yaml::src::parse.cpp::YAML::LoadAll"),
             ("yaml::test::load_test.cpp::YAML::LoadAllTest.Docs", "yaml::src::parse.cpp::YAML::Index"),
             # A typedef and a namespace through `using namespace`, a prototype after an
             # attribute and an export macro, a namespace alias in a function body.
             ("blocks::use.cpp::read_all", "bk::Reader::Parse"),
             ("blocks::use.cpp::read_all", "blocks::reader.h::bk::version"),
             ("blocks::use.cpp::read_all", "blocks::stats.cpp::bk::stats"),
             ("blocks::use.cpp::read_all", "blocks::reader.h::bk::detail::helper"),
             ("blocks::use.cpp::make", "bk::Reader"),
             ("blocks::use.cpp::sizes", "blocks::table.h::tb::impl::count"),
             ("blocks::use.cpp::sizes", "blocks::object.h::pk::convert"),
             ("tb::table::size", "blocks::table.h::tb::impl::count"),
             # One qualified name defined in several headers the caller includes (versions
             # read alike, overloads split over files): the call reaches each of them.
             ("blocks::roundtrip.cpp::roundtrip", "blocks::unpack_v1.h::pk::unpack"),
             ("blocks::roundtrip.cpp::roundtrip", "blocks::unpack_v2.h::pk::unpack"),
             ("blocks::roundtrip.cpp::roundtrip", "blocks::pack.h::pk::pack"),
             ("blocks::roundtrip.cpp::roundtrip", "blocks::packer.h::pk::pack"),
             # A body in the header that includes the declaring one, seen through another.
             ("blocks::unpack_v1.h::pk::unpack", "blocks::size.h::pk::checked_size"),
             ("pk::adaptor::convert::operator()", "blocks::size.h::pk::checked_size")]

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(NAMESPACE_MACROS, overlay=False)
        cls.kinds, cls.edges = graph_facts(cls.g)

    def test_declarations_stand_in_the_namespaces_the_code_gives(self):
        for row in self.DECLARED:
            with self.subTest(node=row):
                self.assertIn(row, self.kinds)
        self.assertEqual([q for _, q in self.kinds if "detail::format" in q or "detail::to_string" in q
                          or "v12" in q or "VERSION_NAMESPACE" in q], [])

    def test_calls_bind_through_the_namespaces_and_aliases(self):
        calls = {(f, t) for c, f, t in self.edges if c == "CALLS"}
        for pair in self.CALLS:
            with self.subTest(call=pair):
                self.assertIn(pair, calls)
        # The alias of `app` is no name outside it, nor a function's outside the function.
        self.assertEqual([t for f, t in calls if f in ("py::bind.cc::outside", "blocks::use.cpp::outside")], [])
        # A definition in a header the caller's includes never reach is none of its callees.
        self.assertNotIn(("blocks::roundtrip.cpp::roundtrip", "blocks::unpack_v3.h::pk::unpack"), calls)
        self.assertEqual(list(self.g.parse_errors), [])



class TestCasesTest(unittest.TestCase):
    """The test macros of the common C++ frameworks open test cases with their calls: a gtest
    TEST_F / TEST_P body is a member of a class derived from its fixture, so its bare calls
    reach the fixture's (or its bases') members and its calls on the fixture's fields bind
    through their types; Catch2, doctest and Boost.Test cases are nodes named after their
    tests, with the calls of their sections."""

    CASES = [
        # (caller, callee)
        ("db::db_test.cc::DBTest.Exec", "db::DB::exec"),                  # a field of the fixture
        ("db::db_test.cc::DBTest.Empty", "db::db_test.cc::DBTest::Get"),  # a member of it
        ("db::db_test.cc::SlowDBTest.Pointer", "db::db_test.cc::DBTest::Get"),  # a base's member
        ("db::db_test.cc::SlowDBTest.Pointer", "db::DB::exec"),           # a base's field
        ("db::db_test.cc::DBPlain.Local", "db::DB::exec"),
        ("tests::calc_test.cpp::adds two numbers", "src::calc.cpp::add"),
        ("tests::calc_test.cpp::adds two numbers", "src::calc.cpp::sub"),  # in a SECTION
        ("tests::calc_test.cpp::multiplies", "tests::calc_test.cpp::CalcFixture::twice"),
        ("tests::calc_test.cpp::multiplies", "src::Calc::mul"),
        ("tests::calc_test.cpp::Scenario: adding in a scenario", "src::calc.cpp::add"),
        ("tests::doc_test.cpp::next number", "tests::doc_test.cpp::Numbers::next"),
        ("tests::doc_test.cpp::next number", "src::calc.cpp::sub"),       # in a SUBCASE
        ("tests::boost_test.cpp::adds_in_boost", "src::calc.cpp::add"),
        ("tests::boost_test.cpp::multiplies_in_boost", "src::Calc::mul"),
    ]
    # (seed, test cases tests_for finds without the module pairing)
    REACHED = [
        ("db::DB::exec", {"DBTest.Exec", "SlowDBTest.Pointer", "DBPlain.Local"}),
        ("db::DB::get", {"DBTest.Empty", "SlowDBTest.Pointer"}),
        ("src::calc.cpp::sub", {"adds two numbers", "next number"}),
        ("src::Calc::mul", {"multiplies", "multiplies_in_boost"}),
    ]

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(TEST_CASES, overlay=False)

    def test_test_bodies_call_what_they_name(self):
        _, edges = graph_facts(self.g)
        calls = {(f, t) for c, f, t in edges if c == "CALLS"}
        for pair in self.CASES:
            with self.subTest(call=pair):
                self.assertIn(pair, calls)
        self.assertEqual(list(self.g.parse_errors), [])

    def test_tests_for_finds_the_test_cases(self):
        for seed, want in self.REACHED:
            with self.subTest(seed=seed):
                r = self.g.tests_for([seed], module_level=False)
                self.assertTrue(want <= {t["name"] for t in r["tests"]}, r["tests"])

    def test_no_fact_claim_over_a_test_file_left_unread(self):
        g = vesk_py.generate(TEST_CASES_UNREAD, overlay=False)
        self.assertTrue(any(e.startswith("tests/widget_test.cpp: ") for e in g.parse_errors), g.parse_errors)
        r = g.tests_for(["render"], module_level=False)
        self.assertEqual(r["tests"], [])
        self.assertEqual(r["absence"]["tier"], "DERIVED")
        self.assertEqual(r["absence"]["unparsed_files"], 1)
        self.assertIn("1 test file holds code the build could not read", r["absence"]["note"])


class TestTitlesTest(unittest.TestCase):
    """A test case titled by the function it tests (TEST_CASE("to_hex")) is a test node, never
    a name a call binds to: its bare calls bind as from its file's scope, its file's other
    calls of that name reach the function, and a title split over adjacent literals is one
    whole title."""

    HEX = "src::hex.cpp::lib::to_hex"
    DIR = "src::hex.cpp::lib::dir_name"
    PARSE = "src::hex.cpp::lib::parse"
    CATCH = "tests::catch_test.cpp::"
    DOC = "tests::doc_test.cpp::"
    CALLS = [
        # (caller, callee)
        (CATCH + "to_hex", HEX),                           # `using lib::to_hex;`
        (CATCH + "twice", DIR),                            # a helper beside a test titled dir_name
        (CATCH + "dir_name", CATCH + "twice"),
        (CATCH + "dir_name", PARSE),                       # in a SECTION titled parse
        (CATCH + "Parse a value that is in the allowed choices, with invalid default", PARSE),
        (CATCH + "Parse a value that is in the allowed choices, with other positional argument", HEX),
        (CATCH + "size", "lib::Buffer::size"),             # a fixture's field
        (CATCH + "Scenario: parse", PARSE),
        (DOC + "parse", PARSE),                            # `using namespace lib;`
        (DOC + "parse", HEX),                              # in a SUBCASE titled to_hex
        (DOC + "twice", DOC + "Reader::twice"),            # the fixture's member
        (DOC + "Reader::twice", PARSE),                    # a method beside a test titled parse
        ("tests::hex_gtest.cc::Hex.to_hex", HEX),
        ("tests::hex_boost.cpp::dir_name_reads", DIR),
    ]
    TESTS = {CATCH + "to_hex", CATCH + "dir_name", CATCH + "size", CATCH + "Scenario: parse",
             CATCH + "Parse a value that is in the allowed choices, with invalid default",
             CATCH + "Parse a value that is in the allowed choices, with other positional argument",
             DOC + "parse", DOC + "twice", "tests::hex_gtest.cc::Hex.to_hex",
             "tests::hex_boost.cpp::dir_name_reads"}
    # (seed, test cases tests_for finds without the module pairing)
    REACHED = [
        (HEX, {"to_hex", "Parse a value that is in the allowed choices, with other positional argument",
               "parse", "Hex.to_hex"}),
        (DIR, {"dir_name", "dir_name_reads"}),
        (PARSE, {"dir_name", "Scenario: parse", "parse", "twice",
                 "Parse a value that is in the allowed choices, with invalid default"}),
    ]

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(TEST_TITLES, overlay=False)
        cls.kinds, edges = graph_facts(cls.g)
        cls.calls = {(f, t) for c, f, t in edges if c == "CALLS"}

    def test_calls_bind_past_the_titles(self):
        for pair in self.CALLS:
            with self.subTest(call=pair):
                self.assertIn(pair, self.calls)
        tests = self.TESTS
        for f, t in sorted(self.calls):
            with self.subTest(call=(f, t)):
                self.assertNotIn(t, tests)
        self.assertEqual(list(self.g.parse_errors), [])

    def test_each_test_is_its_own_node(self):
        functions = {q for k, q in self.kinds if k == "FUNCTION"}
        self.assertTrue(self.TESTS <= functions, sorted(self.TESTS - functions))

    def test_tests_for_finds_the_test_cases(self):
        for seed, want in self.REACHED:
            with self.subTest(seed=seed):
                r = self.g.tests_for([seed], module_level=False)
                self.assertEqual(want, {t["name"] for t in r["tests"]}, r["tests"])


class TestRepeatsTest(unittest.TestCase):
    """Two test cases of one title in one file are two tests, each with the calls of its own
    body."""

    T = "tests::digits_test.cpp::"
    INT = "src::digits.cpp::num::parse_int"
    DOUBLE = "src::digits.cpp::num::parse_double"

    @classmethod
    def setUpClass(cls):
        cls.g = vesk_py.generate(TEST_REPEATS, overlay=False)
        cls.kinds, edges = graph_facts(cls.g)
        cls.calls = {(f, t) for c, f, t in edges if c == "CALLS" and f.startswith(cls.T)}

    def test_each_case_is_its_own_node_with_its_calls(self):
        functions = sorted(q for k, q in self.kinds if k == "FUNCTION" and q.startswith(self.T))
        self.assertEqual(functions, [self.T + "issue19", self.T + "issue19#2", self.T + "issue19#3",
                                     self.T + "other"])
        self.assertEqual(self.calls, {(self.T + "issue19", self.INT), (self.T + "other", self.INT),
                                      (self.T + "issue19#2", self.DOUBLE), (self.T + "issue19#3", self.DOUBLE),
                                      (self.T + "issue19#3", self.INT)})
        self.assertEqual(list(self.g.parse_errors), [])

    def test_tests_for_names_every_case_by_its_title(self):
        r = self.g.tests_for([self.DOUBLE], module_level=False)
        self.assertEqual(sorted(t["name"] for t in r["tests"]), ["issue19", "issue19"], r["tests"])


if __name__ == "__main__":
    unittest.main()
