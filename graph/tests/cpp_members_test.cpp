// Out-of-line C++ member definitions on hand-built records: merged into the in-class
// declaration, moved under the class, re-qualified as namespace functions, or left unbound.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/copies.hpp"
#include "vesk/graph/cpp_members.hpp"

namespace vesk::graph::testing {
namespace cpp_members_test {

// Counting the edges, rather than looking for one, lets a caller that expects 1 catch both a lost
// DEFINES edge and a second one left beside it.
size_t defines(const RepoGraph& g, NodeId from, NodeId to) {
  return size_t(std::count_if(g.edges.begin(), g.edges.end(), [&](const Edge& e) {
    return e.from == from && e.to == to && e.category == EdgeCategory::DEFINES;
  }));
}

// Each case assembles one header and one source holding a single out-of-line definition, runs the
// pass on the result, and follows the definition to its new id. Merged and Moved share the checks
// for a class member; NamespaceFn and Unbound share those for a function that stays in its source
// module.
TEST(CppMembers, OutOfLineDefinitions) {
  enum class Want { Merged, Moved, NamespaceFn, Unbound };
  struct Case {
    const char* name;
    const char* short_name;  // as the parser leaves the definition
    bool declared;           // the header declares draw inside Widget
    Want want;
    const char* qname;       // the node's qualified name after the pass
    const char* line;
  };
  // Merged and moved definitions both count as bound and renamed, since src::w.cpp::Widget::draw
  // becomes Widget::draw either way. by_name rises only for Inner::grow, whose class has the qname
  // outer::Inner, so the qualifier as written matches just the tail of it.
  constexpr Case kCases[] = {
      {"merged into the declaration", "Widget::draw", true, Want::Merged, "Widget::draw",
       "[cpp-members] out-of-line members bound: 1 (by_name=0 renamed=1 namespace_fns=0 ambiguous=0 unbound=0)"},
      {"moved under the class", "Widget::draw", false, Want::Moved, "Widget::draw",
       "[cpp-members] out-of-line members bound: 1 (by_name=0 renamed=1 namespace_fns=0 ambiguous=0 unbound=0)"},
      {"found by the tail of a nested class", "Inner::grow", false, Want::Moved, "outer::Inner::grow",
       "[cpp-members] out-of-line members bound: 1 (by_name=1 renamed=1 namespace_fns=0 ambiguous=0 unbound=0)"},
      {"namespace function", "ns::start", false, Want::NamespaceFn, "src::w.cpp::ns::start",
       "[cpp-members] out-of-line members bound: 0 (by_name=0 renamed=0 namespace_fns=1 ambiguous=0 unbound=0)"},
      {"unknown qualifier", "Nope::f", false, Want::Unbound, "src::w.cpp::Nope::f",
       "[cpp-members] out-of-line members bound: 0 (by_name=0 renamed=0 namespace_fns=0 ambiguous=0 unbound=1)"},
  };
  for (const Case& c : kCases) {
    // All cases run through the same assertions, so the case name in the failure message is what
    // tells them apart.
    SCOPED_TRACE(c.name);
    FileBuilder h("src/w.h"), s("src/w.cpp");
    NodeId mh = h.module("w.h", "src::w.h");
    NodeId widget = h.add(NodeKind::CLASS, "Widget", "Widget", mh);
    NodeId outer = h.add(NodeKind::PACKAGE, "outer", "outer", mh);
    NodeId inner = h.add(NodeKind::CLASS, "Inner", "outer::Inner", outer);
    // The package makes ns a known namespace, which is what separates ns::start from Nope::f: no
    // class or package here is called Nope.
    h.add(NodeKind::PACKAGE, "ns", "ns", mh);
    // Stays 0 unless the case declares draw. It is compared only in the Merged case, which does
    // declare it.
    NodeId decl = 0;
    if (c.declared) {
      decl = h.add(NodeKind::METHOD, "draw", "Widget::draw", widget);
      // In the merged case the class already has this edge, so the later count of 1 also requires
      // that merging adds no second one.
      h.edge(widget, decl, EdgeCategory::DEFINES);
    }
    NodeId ms = s.module("w.cpp", "src::w.cpp");
    // The definition starts as a child of the source module, with the qualifier still in its short
    // name and the file in front of its qname. The pass has to undo both when it finds the class.
    NodeId def = s.add(NodeKind::METHOD, c.short_name, fmt::format("src::w.cpp::{}", c.short_name), ms);
    NodeId caller = s.add(NodeKind::FUNCTION, "main", "src::w.cpp::main", ms);
    s.fp.calls.push_back({caller, QBare{"x"}, 1});
    std::vector<FileParse> files;
    files.push_back(h.take());
    files.push_back(s.take());
    RepoBuild b = build_repo_graph(kRepo, std::move(files));
    // The call starts at the definition's id from before the pass. The pass is given this list and
    // not the one from the build, and must rewrite it in place.
    std::vector<CallSite> calls{{def, QBare{"helper"}, 2}};
    auto pass = cpp_members::cpp_graph_pass(b.graph, calls, b.unresolved);
    EXPECT_EQ(cpp_members::report(pass.counts), c.line);
    const CodeNav& nav = b.graph.nav;
    bool method = c.want == Want::Merged || c.want == Want::Moved;
    // An id is made from kind and qname, so a definition left as a free function gets a new id
    // even when its qname stays the same. Nope::f keeps src::w.cpp::Nope::f but goes from METHOD
    // to FUNCTION.
    NodeId now = nid(method ? NodeKind::METHOD : NodeKind::FUNCTION, c.qname);
    EXPECT_EQ(calls.front().from, now);  // the definition's call sites follow it
    // Stops the test here if the node is missing, because the next line dereferences the pointer.
    ASSERT_NE(qname_of(nav, now), nullptr);
    EXPECT_EQ(*qname_of(nav, now), c.qname);
    NodeId cls = std::string_view(c.short_name).starts_with("Inner") ? inner : widget;
    if (method) {
      EXPECT_EQ(parent_of(nav, now), cls);
      EXPECT_EQ(defines(b.graph, cls, now), 1u);
      // Once the class is the parent, the tree no longer tells which file holds the body, so the
      // pass reports that module separately, keyed by the new id.
      EXPECT_EQ(pass.defining_modules.at(now), ms);
      // main is still a child of the source module, so the list must exist; only the moved or
      // merged method may be gone from it.
      auto kids = nav.children.find(ms);
      ASSERT_NE(kids, nav.children.end());
      EXPECT_EQ(std::count(kids->second.begin(), kids->second.end(), now), 0);
    } else {
      EXPECT_EQ(parent_of(nav, now), ms);
      // A namespace function drops the qualifier from its name (ns::start becomes start) and keeps
      // it in the qname. An unbound one keeps the whole Nope::f as its name.
      EXPECT_EQ(*name_of(nav, now), c.want == Want::NamespaceFn ? "start" : c.short_name);
      EXPECT_TRUE(pass.defining_modules.empty());
    }
    if (c.want == Want::Merged) {
      // Merging keeps the id of the declaration, so whatever already points at it stays valid.
      EXPECT_EQ(now, decl);
    }
  }
}

// Copies can be split in two places: separate_copies works on the parsed files, and the pass works
// on the assembled graph. The two cases exercise one place each and must end in the same nodes,
// names and report.
TEST(CppMembers, DefinitionsInTwoFilesStayTwoNodes) {
  // Two platform sources define Widget::draw out of line, with a namespace around one (so
  // assembly sees two ids) or around both (one id before the pass): each definition keeps its
  // node, its calls and its file; the first keeps the qname, the other takes its file after " @".
  struct Case {
    const char* name;
    const char* ns_a;  // the namespace around the definition in src/unix/w.cpp, or ""
    const char* ns_b;  // the same in src/win/w.cpp
  };
  constexpr Case kCases[] = {{"ids apart until the pass", "", "ui"}, {"one id from the parser", "ui", "ui"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The unix file is taken before the win file, which makes its definition the first one and so
    // the one that keeps the plain qname.
    FileBuilder h("src/w.h"), a("src/unix/w.cpp"), w("src/win/w.cpp");
    NodeId mh = h.module("w.h", "src::w.h");
    NodeId ui = h.add(NodeKind::PACKAGE, "ui", "src::w.h::ui", mh);
    NodeId widget = h.add(NodeKind::CLASS, "Widget", "ui::Widget", ui);
    std::vector<NodeId> defs;
    for (auto [b, ns] : {std::pair{&a, c.ns_a}, std::pair{&w, c.ns_b}}) {
      // Cuts the six characters of "/w.cpp", so src/unix/w.cpp gives src/unix. The file name is
      // added back after "::" to form the module's qname.
      const std::string file = b->file, mod = file.substr(0, file.size() - 6);
      NodeId m = b->module("w.cpp", mod + "::w.cpp");
      NodeId parent = m;
      // Without a namespace the definition is src::Widget::draw, with one it is ui::Widget::draw.
      // That difference gives the first case two ids, while the second case gets the same id
      // twice.
      std::string base = std::string(ns).empty() ? "src" : std::string(ns);
      if (!std::string(ns).empty()) parent = b->add(NodeKind::PACKAGE, ns, mod + "::w.cpp::" + ns, m);
      defs.push_back(b->add(NodeKind::METHOD, "Widget::draw", base + "::Widget::draw", parent));
    }
    std::vector<FileParse> files;
    for (FileBuilder* b : {&h, &a, &w}) files.push_back(b->take());
    // Has to run before the files are moved into the build, since it renames nodes in the parses
    // themselves.
    const uint64_t before = copies::separate_copies(files, kRepo);
    EXPECT_EQ(before, std::string(c.ns_a) == c.ns_b ? 1u : 0u);
    RepoBuild b = build_repo_graph(kRepo, std::move(files));
    std::vector<CallSite> calls{{defs[0], QBare{"unix_draw"}, 2}, {defs[1], QBare{"win_draw"}, 2}};
    // These calls are not part of the parses, so separate_copies could not redirect them. When
    // both definitions had one id, the second call is pointed by hand at the name its copy has
    // received.
    if (defs[0] == defs[1]) calls[1].from = nid(NodeKind::METHOD, "ui::Widget::draw @src/win/w.cpp");
    auto pass = cpp_members::cpp_graph_pass(b.graph, calls, b.unresolved);
    // Adds the splits made before assembly to those of the pass, 1 + 0 or 0 + 1, so both cases
    // expect the same report line.
    pass.counts.copies += before;
    EXPECT_EQ(cpp_members::copies_report(pass.counts),
              "[cpp-members] members defined in more than one file: 1 kept as nodes of their own, named with their "
              "file after \" @\"; 0 definitions share a node with another");
    const NodeId first = nid(NodeKind::METHOD, "ui::Widget::draw");
    const NodeId copy = nid(NodeKind::METHOD, "ui::Widget::draw @src/win/w.cpp");
    EXPECT_EQ(calls[0].from, first);
    EXPECT_EQ(calls[1].from, copy);
    for (NodeId m : {first, copy}) {
      EXPECT_EQ(parent_of(b.graph.nav, m), widget);
      EXPECT_EQ(defines(b.graph, widget, m), 1u);
      EXPECT_EQ(*name_of(b.graph.nav, m), "draw");
    }
    // Both nodes hang under the same class, so the defining module is what still tells the unix
    // body from the win one.
    EXPECT_NE(pass.defining_modules.at(first), pass.defining_modules.at(copy));
    // The copy comes first among the class's members, so a call by name finds the first.
    const auto& kids = b.graph.nav.children.at(widget);
    // Positions are offsets into the list; a copy missing from it would yield the list's length
    // and fail the comparison.
    EXPECT_LT(std::find(kids.begin(), kids.end(), copy) - kids.begin(),
              std::find(kids.begin(), kids.end(), first) - kids.begin());
  }
}

// The parses go through separate_type_copies, then separate_copies, then assembly and the pass.
// Class copies therefore have their own names by the time the pass looks for the class that owns
// grow.
TEST(CppMembers, ClassCopiesKeepTheirOwnMembers) {
  // One class held in a library's headers (include/, first in file order), its amalgamation
  // (single/) and an ABI copy (tests/abi/): each copy is its own node with its own in-body
  // member, and a body written outside the class joins the copy its folder stands nearest,
  // the first copy where none stands nearer.
  struct Case {
    const char* name;
    const char* body_file;  // the file defining Widget::grow out of line
    const char* cls;        // the qname of the class it joins
    const char* qname;      // its qname after the pass
  };
  // A class copy is named after its header, but a member written outside the class is named after
  // the file of its body. So grow from single/w_impl.cpp joins ui::Widget @single/w.h and becomes
  // ui::Widget::grow @single/w_impl.cpp.
  constexpr Case kCases[] = {
      {"beside none of them", "src/w.cpp", "ui::Widget", "ui::Widget::grow"},
      {"another header of the library", "include/detail/w_impl.h", "ui::Widget", "ui::Widget::grow"},
      {"beside the amalgamation", "single/w_impl.cpp", "ui::Widget @single/w.h", "ui::Widget::grow @single/w_impl.cpp"},
      {"in a folder of the ABI copy", "tests/abi/src/w.cpp", "ui::Widget @tests/abi/w.h",
       "ui::Widget::grow @tests/abi/src/w.cpp"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<FileParse> files;
    for (const char* file : {"include/w.h", "single/w.h", "tests/abi/w.h"}) {
      FileBuilder h(file);
      std::string mod(file);
      // Turns each slash into "::", so tests/abi/w.h becomes tests::abi::w.h. The loop ends
      // because the replacement contains no slash.
      for (size_t at = mod.find('/'); at != std::string::npos; at = mod.find('/')) mod.replace(at, 1, "::");
      NodeId m = h.module("w.h", mod);
      NodeId ui = h.add(NodeKind::PACKAGE, "ui", mod + "::ui", m);
      // The qname is the same in all three headers, so the class nodes share one id until the
      // copies are separated.
      NodeId widget = h.add(NodeKind::CLASS, "Widget", "ui::Widget", ui);
      h.add(NodeKind::METHOD, "draw", "ui::Widget::draw", widget);
      files.push_back(h.take());
    }
    FileBuilder s(c.body_file);
    std::string mod(c.body_file);
    for (size_t at = mod.find('/'); at != std::string::npos; at = mod.find('/')) mod.replace(at, 1, "::");
    NodeId ms = s.module("w", mod);
    NodeId ui = s.add(NodeKind::PACKAGE, "ui", mod + "::ui", ms);
    s.add(NodeKind::METHOD, "Widget::grow", mod + "::ui::Widget::grow", ui);
    files.push_back(s.take());
    // Puts the files in path order, because the first copy in that order keeps the plain name. The
    // body's place varies by case: include/detail/w_impl.h sorts ahead of include/w.h, while
    // src/w.cpp falls between single/ and tests/.
    std::sort(files.begin(), files.end(), [](const FileParse& a, const FileParse& b) {
      return position_span(a.nodes.front().cells)->file < position_span(b.nodes.front().cells)->file;
    });
    // Three headers hold the class and the first keeps its name, which leaves two to rename.
    EXPECT_EQ(copies::separate_type_copies(files, kRepo), 2u);
    copies::separate_copies(files, kRepo);
    RepoBuild b = build_repo_graph(kRepo, std::move(files));
    auto pass = cpp_members::cpp_graph_pass(b.graph, b.calls, b.unresolved);
    const CodeNav& nav = b.graph.nav;
    // The in-body draw takes the same suffix as its class, and each draw must hang under its own
    // copy rather than under the first.
    for (const char* copy : {"", " @single/w.h", " @tests/abi/w.h"}) {
      const NodeId widget = nid(NodeKind::CLASS, fmt::format("ui::Widget{}", copy));
      const NodeId draw = nid(NodeKind::METHOD, fmt::format("ui::Widget::draw{}", copy));
      ASSERT_NE(qname_of(nav, widget), nullptr);
      EXPECT_EQ(parent_of(nav, draw), widget);
    }
    const NodeId grow = nid(NodeKind::METHOD, c.qname);
    ASSERT_NE(qname_of(nav, grow), nullptr);
    EXPECT_EQ(*qname_of(nav, grow), c.qname);
    EXPECT_EQ(parent_of(nav, grow), nid(NodeKind::CLASS, c.cls));
    EXPECT_EQ(defines(b.graph, nid(NodeKind::CLASS, c.cls), grow), 1u);
  }
}

// With no methods to bind, report gives no line at all instead of a line of zeros.
TEST(CppMembers, NoMethodsNoChange) {
  FileBuilder s("a.c");
  NodeId m = s.module("a.c", "a.c");
  s.add(NodeKind::FUNCTION, "f", "a.c::f", m);
  std::vector<FileParse> files;
  files.push_back(s.take());
  RepoBuild b = build_repo_graph(kRepo, std::move(files));
  // The pass edits the graph in place, so the comparison needs a copy taken beforehand.
  RepoGraph before = b.graph;
  auto pass = cpp_members::cpp_graph_pass(b.graph, b.calls, b.unresolved);
  EXPECT_EQ(cpp_members::report(pass.counts), std::nullopt);
  EXPECT_EQ(b.graph.nav, before.nav);
  EXPECT_EQ(b.graph.edges.size(), before.edges.size());
}

}  // namespace
}  // namespace vesk::graph::testing
