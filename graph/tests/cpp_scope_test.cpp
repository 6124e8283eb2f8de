// C/C++ scope binding on hand-built records: the scope helpers, the index (includes, closure
// depth, bases), lookups through enclosing scopes, usings and prototypes, the hook's rules
// and the implicit-this rewrite inside a C/C++ language graph build.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "binders.hpp"
#include "fixture.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/cpp_scope.hpp"

namespace vesk::graph::testing {
namespace cpp_scope_test {

using cpp_scope::Outcome;

// Builds the graph and its name indexes without running the C++ members pass, so qnames stay as
// the test wrote them. Taking the parses uses up the builders: facts, edges and nodes must all be
// added before this call. Calls recorded in a builder are not returned, since only the graph is
// kept.
RepoGraph assemble(std::vector<FileBuilder*> builders) {
  std::vector<FileParse> files;
  for (FileBuilder* b : builders) files.push_back(b->take());
  RepoGraph g = build_repo_graph(kRepo, std::move(files)).graph;
  build_name_indexes(g);
  return g;
}

// Covers the string helpers first and then the ones that read paths from an assembled graph.
TEST(CppScopeHelpers, ChainsJoinsAndPaths) {
  using V = std::vector<std::string>;
  EXPECT_EQ(cpp_scope::scope_chain(""), V{""});
  EXPECT_EQ(cpp_scope::scope_chain("ns"), (V{"ns", ""}));
  // The chain runs from the innermost scope outwards, dropping the last part each time, and ends
  // with the global scope. Lookups rely on this order to let an inner name hide an outer one.
  EXPECT_EQ(cpp_scope::scope_chain("a::b::c"), (V{"a::b::c", "a::b", "a", ""}));
  std::set<std::string, std::less<>> known{"a::f", "f"};
  // Tries a::b::f, which is not known, then a::f, which is. The global f is never reached,
  // although it is known too.
  EXPECT_EQ(cpp_scope::first_declared_in_scopes({"a::b", "a", ""}, "f", known), "a::f");
  std::set<std::string, std::less<>> ns;
  cpp_scope::add_namespace_path(ns, "A::B::C");
  // Adding a path also adds each namespace around it, so A and A::B count as known although only
  // A::B::C was given.
  EXPECT_EQ(ns, (std::set<std::string, std::less<>>{"A", "A::B", "A::B::C"}));

  FileBuilder f("src/x.cpp");
  NodeId m = f.module("x.cpp", "src::x.cpp");
  NodeId outer = f.add(NodeKind::PACKAGE, "outer", "src::x.cpp::outer", m);
  NodeId inner = f.add(NodeKind::PACKAGE, "inner", "src::x.cpp::outer::inner", outer);
  NodeId foo = f.add(NodeKind::CLASS, "Foo", "src::x.cpp::outer::inner::Foo", inner);
  NodeId draw = f.add(NodeKind::METHOD, "draw", "src::x.cpp::outer::inner::Foo::draw", foo);
  // read hangs directly under the module and has net::io only in its qname, so its scope cannot be
  // found by walking up parents.
  NodeId read = f.add(NodeKind::FUNCTION, "read", "src::x.cpp::net::io::read", m);
  RepoGraph g = assemble({&f});
  EXPECT_EQ(cpp_scope::namespace_path(g.nav, foo), "outer::inner::Foo");
  EXPECT_EQ(cpp_scope::namespace_path(g.nav, inner), "outer::inner");
  // A method is neither a namespace nor a class and has no path of its own; scope_path gives the
  // class around it instead.
  EXPECT_EQ(cpp_scope::namespace_path(g.nav, draw), "");
  EXPECT_EQ(cpp_scope::scope_path(g.nav, draw), "outer::inner::Foo");
  EXPECT_EQ(cpp_scope::scope_path(g.nav, read), "net::io");
  EXPECT_EQ(cpp_scope::module_dir(g.nav, m), "src");
}

// Both chains are one step longer than the walk that follows them, so each limit is checked from
// both sides: the last node within reach is found and the next one is not. Cycles in both chains
// check that the walks end.
TEST(CppScopeIndex, IncludesClosureAndBases) {
  // main.c -> h1 -> ... -> h9, with a cycle h2 -> h1 and a duplicated include.
  std::vector<FileBuilder> files;
  files.emplace_back("main.c");
  for (int i = 1; i <= 9; ++i) files.emplace_back(fmt::format("h{}.h", i));
  std::vector<NodeId> mods;
  // Index 0 is main.c and index i is h{i}.h, so the difference between two indexes is the number
  // of includes between them.
  for (size_t i = 0; i < files.size(); ++i) mods.push_back(files[i].module(files[i].file, files[i].file));
  for (size_t i = 0; i + 1 < files.size(); ++i) files[i].edge(mods[i], mods[i + 1], EdgeCategory::IMPORTS);
  // Repeats the edge the loop has just made for main.c; the index must still list h1.h once.
  files[0].edge(mods[0], mods[1], EdgeCategory::IMPORTS);
  files[2].edge(mods[2], mods[1], EdgeCategory::IMPORTS);
  // Bases: D -> B1 -> ... -> B5, each Bi declaring only its own member; D -> I (interface).
  FileBuilder t("t.h");
  NodeId mt = t.module("t.h", "t.h");
  NodeId d = t.add(NodeKind::CLASS, "D", "t.h::D", mt);
  NodeId iface = t.add(NodeKind::INTERFACE, "I", "t.h::I", mt);
  t.edge(d, iface, EdgeCategory::INHERITS_FROM);
  std::vector<NodeId> bases, members;
  NodeId prev = d;
  for (int i = 1; i <= 5; ++i) {
    NodeId b = t.add(NodeKind::CLASS, fmt::format("B{}", i), fmt::format("t.h::B{}", i), mt);
    members.push_back(t.add(NodeKind::METHOD, fmt::format("m{}", i), fmt::format("t.h::B{}::m{}", i, i), b));
    t.edge(prev, b, EdgeCategory::INHERITS_FROM);
    bases.push_back(b);
    prev = b;
  }
  // bases[1] is B2, so a walk up from D meets D again after two steps and must neither loop nor
  // count a member twice.
  t.edge(bases[1], d, EdgeCategory::INHERITS_FROM);  // a cycle back to D
  std::vector<FileBuilder*> all;
  // The addresses are taken only after the vector has stopped growing, since adding another
  // builder could move the ones already there.
  for (auto& f : files) all.push_back(&f);
  all.push_back(&t);
  RepoGraph g = assemble(all);
  auto s = cpp_scope::build_scope_index(g, {});
  EXPECT_EQ(s.includes.at(mods[0]), std::vector<NodeId>{mods[1]});
  EXPECT_EQ(s.bases.at(d), std::vector<NodeId>{bases[0]});  // the interface is no base
  auto vis = cpp_scope::include_closure(s, mods[0]);
  // The closure reaches eight includes deep: h8.h is eight steps from main.c and is visible, h9.h
  // is nine steps away and is not.
  EXPECT_TRUE(vis->contains(mods[8]));
  EXPECT_FALSE(vis->contains(mods[9]));
  // A second request returns the same object, so the closure of a module is computed once and then
  // shared.
  EXPECT_EQ(cpp_scope::include_closure(s, mods[0]).get(), vis.get());
  // Starting at h2.h, h1.h is reachable only through the cycle edge, and h9.h is seven steps away,
  // within the limit.
  auto cyc = cpp_scope::include_closure(s, mods[2]);
  EXPECT_TRUE(cyc->contains(mods[1]) && cyc->contains(mods[9]));
  struct Case {
    const char* member;
    Outcome want;
    size_t index;
  };
  // Members are found up to four bases away: m4 sits in B4, the fourth step from D, while m5 in B5
  // is a fifth step and comes back as Missing.
  constexpr Case kCases[] = {{"m1", Outcome::Unique, 0}, {"m4", Outcome::Unique, 3}, {"m5", Outcome::Missing, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto o = cpp_scope::inherited_member(s, g, d, c.member);
    EXPECT_EQ(o.kind, c.want);
    // The index means something only for a unique result; the Missing case carries a 0 that must
    // not be compared.
    if (c.want == Outcome::Unique) {
      EXPECT_EQ(o.node, members[c.index]);
    }
  }
}

// One repository with headers, sources, namespaces, classes and usings; every call below is
// offered to the hook directly.
struct World {
  RepoGraph g;
  // Ids of the nodes that the cases call from or expect to reach. They are noted while building,
  // because the builders are empty once the graph exists.
  NodeId util_parse = 0, main_fn = 0, run = 0, connect = 0, app_open = 0, global_open = 0;
  NodeId use_it = 0, lib_g = 0, other_h = 0, other2_h = 0;
};

// Makes three groups that do not include one another: main.c with util, app.cpp with net, app and
// sock, and uses.cpp with lib and the two other headers. A name from one group must therefore stay
// out of reach of callers in the next. parse_static alters only the first group.
World make_world(bool parse_static) {
  World w;
  FileBuilder uh("util.h"), uc("util.c"), mc("main.c");
  NodeId m_uh = uh.module("util.h", "util.h"), m_uc = uc.module("util.c", "util.c");
  NodeId m_mc = mc.module("main.c", "main.c");
  // The header holds just the prototype and main.c does not include util.c, so the call to parse
  // can reach the body only by way of this fact.
  add_nav_fact(uh.fp.nav, m_uh, FactDeclaresFn{"", "parse"});
  w.util_parse = uc.add(NodeKind::FUNCTION, "parse", "util.c::parse", m_uc);
  // Marks parse as internal to util.c. The prototype stays visible, so a missing hit in that case
  // can come only from this fact.
  if (parse_static) add_nav_fact(uc.fp.nav, m_uc, FactInternalFn{"parse"});
  w.main_fn = mc.add(NodeKind::FUNCTION, "main", "main.c::main", m_mc);
  mc.edge(m_mc, m_uh, EdgeCategory::IMPORTS);

  FileBuilder nh("net.h"), ah("app.h"), sh("sock.h"), ac("app.cpp");
  NodeId m_nh = nh.module("net.h", "net.h");
  NodeId net = nh.add(NodeKind::PACKAGE, "net", "net.h::net", m_nh);
  w.connect = nh.add(NodeKind::FUNCTION, "connect", "net.h::net::connect", net);
  NodeId m_ah = ah.module("app.h", "app.h");
  NodeId app_ns = ah.add(NodeKind::PACKAGE, "app", "app.h::app", m_ah);
  // The first of two classes called Socket, each with its own open. The one in app must win for a
  // caller inside app, and the global one only when the call is written with a leading "::".
  NodeId app_sock = ah.add(NodeKind::CLASS, "Socket", "app.h::app::Socket", app_ns);
  w.app_open = ah.add(NodeKind::METHOD, "open", "app.h::app::Socket::open", app_sock);
  NodeId m_sh = sh.module("sock.h", "sock.h");
  NodeId g_sock = sh.add(NodeKind::CLASS, "Socket", "sock.h::Socket", m_sh);
  w.global_open = sh.add(NodeKind::METHOD, "open", "sock.h::Socket::open", g_sock);
  NodeId m_ac = ac.module("app.cpp", "app.cpp");
  NodeId app_impl = ac.add(NodeKind::PACKAGE, "app", "app.cpp::app", m_ac);
  // run is in namespace app within the source file, so its lookups begin at app although the
  // classes are declared in headers.
  w.run = ac.add(NodeKind::FUNCTION, "run", "app.cpp::app::run", app_impl);
  // The type is stored as written, without a namespace, and must itself be looked up from run's
  // scope to arrive at app::Socket.
  add_local_type(ac.fp.nav, w.run, "s", "Socket");
  add_local_type(ac.fp.nav, w.run, "x", "A");
  add_local_type(ac.fp.nav, w.run, "x", "B");  // conflicting: known local, no type
  for (NodeId to : {m_nh, m_ah, m_sh}) ac.edge(m_ac, to, EdgeCategory::IMPORTS);

  FileBuilder lh("lib.h"), oh("other.h"), o2("other2.h"), uz("uses.cpp");
  NodeId m_lh = lh.module("lib.h", "lib.h");
  NodeId lib = lh.add(NodeKind::PACKAGE, "lib", "lib.h::lib", m_lh);
  w.lib_g = lh.add(NodeKind::FUNCTION, "g", "lib.h::lib::g", lib);
  NodeId m_oh = oh.module("other.h", "other.h");
  NodeId other = oh.add(NodeKind::PACKAGE, "other", "other.h::other", m_oh);
  // Competes with lib::g: the using-directive for other makes this g visible, and the
  // using-declaration must still beat it.
  oh.add(NodeKind::FUNCTION, "g", "other.h::other::g", other);
  w.other_h = oh.add(NodeKind::FUNCTION, "h", "other.h::other::h", other);
  NodeId m_o2 = o2.module("other2.h", "other2.h");
  NodeId other2 = o2.add(NodeKind::PACKAGE, "other", "other2.h::other", m_o2);
  // Has the same qualified name as the h in other.h but is a separate node, since the qname also
  // carries the header's name.
  w.other2_h = o2.add(NodeKind::FUNCTION, "h", "other2.h::other::h", other2);
  NodeId m_uz = uz.module("uses.cpp", "uses.cpp");
  w.use_it = uz.add(NodeKind::FUNCTION, "use_it", "uses.cpp::use_it", m_uz);
  // The two facts are different kinds of using at file scope: this one brings in the single name
  // lib::g, the next opens the whole namespace other.
  add_nav_fact(uz.fp.nav, m_uz, FactUsingName{"", "lib", "g"});
  add_nav_fact(uz.fp.nav, m_uz, FactUsingNamespace{"", "other"});
  for (NodeId to : {m_lh, m_oh, m_o2}) uz.edge(m_uz, to, EdgeCategory::IMPORTS);

  w.g = assemble({&uh, &uc, &mc, &nh, &ah, &sh, &ac, &lh, &oh, &o2, &uz});
  return w;
}

// Each case offers one call to the hook and checks three things: the target, the rule recorded as
// evidence, and the counters in the report.
TEST(CppScopeHook, RulesAndGuards) {
  enum class Who { Main, Run, Use };
  enum class Want { None, UtilParse, Connect, AppOpen, GlobalOpen, LibG, OtherH };
  struct Case {
    const char* name;
    bool parse_static;
    Who from;
    CallQualifier q;
    Want want;
    const char* rule;
    const char* line;  // the report after this one call
  };
  // A base with the same shape can mean different things. In Socket::open the base is a class
  // found from app outwards and counts as qualified; s is a known local, so its type is looked up
  // and the call counts as receiver_using. x was given two types, A and B, so the call is left
  // unbound instead of picking one.
  const Case kCases[] = {
      {"prototype in an included header", false, Who::Main, QBare{"parse"}, Want::UtilParse, "prototype",
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=1 using=0 ambiguous=0"},
      {"a static definition is no candidate", true, Who::Main, QBare{"parse"}, Want::None, nullptr,
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"empty base: global namespace", false, Who::Main, QAttribute{"", "parse"}, Want::UtilParse, "qualified",
       "[cpp-scope] implicit_this=0 qualified=1 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"namespace qualifier", false, Who::Run, QAttribute{"net", "connect"}, Want::Connect, "qualified",
       "[cpp-scope] implicit_this=0 qualified=1 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"innermost class wins", false, Who::Run, QAttribute{"Socket", "open"}, Want::AppOpen, "qualified",
       "[cpp-scope] implicit_this=0 qualified=1 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"leading :: is global", false, Who::Run, QAttribute{"::Socket", "open"}, Want::GlobalOpen, "qualified",
       "[cpp-scope] implicit_this=0 qualified=1 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"receiver typed by a local", false, Who::Run, QAttribute{"s", "open"}, Want::AppOpen, "receiver_using",
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=1 prototype=0 using=0 ambiguous=0"},
      {"receiver type lacks the member", false, Who::Run, QAttribute{"s", "close"}, Want::None, nullptr,
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"known local without a type", false, Who::Run, QAttribute{"x", "open"}, Want::None, nullptr,
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"super calls are never bound", false, Who::Run, QSuperMethod{"open"}, Want::None, nullptr,
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"},
      {"using-declaration beats the directive", false, Who::Use, QBare{"g"}, Want::LibG, "using",
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=1 ambiguous=0"},
      // Two headers the caller includes define one qualified name: the call binds to one, and
      // the after-binding step reaches the other (WidenHeaderCalls).
      {"directive reaching two definitions of one name", false, Who::Use, QBare{"h"}, Want::OtherH, "using",
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=1 ambiguous=0"},
      {"no prototype and no using from here", false, Who::Main, QBare{"connect"}, Want::None, nullptr,
       "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The index keeps the counters that report prints, so each case needs a new world and index
    // for its line to show that one call alone.
    World w = make_world(c.parse_static);
    auto scope = cpp_scope::build_scope_index(w.g, {});
    NodeId from = c.from == Who::Main ? w.main_fn : c.from == Who::Run ? w.run : w.use_it;
    auto hit = cpp_scope::resolve_call(scope, w.g, CallSite{from, c.q, 4});
    // Checked before the branch on the expected target, so cases without a hit also prove that no
    // counter has moved.
    EXPECT_EQ(cpp_scope::report(scope, 0), c.line);
    if (c.want == Want::None) {
      EXPECT_FALSE(hit);
      continue;
    }
    // Two nodes qualify for h, and the hook is expected to take the lower id, which makes the
    // choice independent of the order in which they are found.
    NodeId want = c.want == Want::UtilParse ? w.util_parse
                  : c.want == Want::Connect ? w.connect
                  : c.want == Want::AppOpen ? w.app_open
                  : c.want == Want::GlobalOpen ? w.global_open
                  : c.want == Want::OtherH     ? std::min(w.other_h, w.other2_h)
                                               : w.lib_g;
    // The checks below dereference the hit, so an empty one has to end the test here.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, want);
    EXPECT_EQ(hit->second.emitter, "graph:cpp_scope");
    EXPECT_EQ(hit->second.rule, c.rule);
  }
}

// Starts from calls that are already bound and checks which further CALLS edges are added. Every
// edge is made by hand, so the hook itself does not run here.
TEST(CppScopeHook, WidenHeaderCalls) {
  World w = make_world(false);
  auto scope = cpp_scope::build_scope_index(w.g, {});
  // Follows the hook's choice of the lower id: first is the node a bound call already points at,
  // second the one that widening has to add.
  const NodeId first = std::min(w.other_h, w.other2_h), second = std::max(w.other_h, w.other2_h);
  struct Case {
    const char* name;
    NodeId from, to;
    uint16_t args;
    std::vector<NodeId> added;
  };
  const Case kCases[] = {
      {"the other header's definition", w.use_it, first, kArgsUnknown, {second}},
      {"a name one header defines", w.use_it, w.lib_g, kArgsUnknown, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, because widening appends edges and those of one case must not be there for
    // the next. The scope index is only built once, from the original graph.
    RepoGraph g = w.g;
    Edge e{c.from, c.to, EdgeCategory::CALLS, Confidence::Strong, {}};
    // Gives the edge the emitter and rule that the hook records for a call bound through a using,
    // so it stands in for one the hook has made.
    code_domain::Evidence ev = calls::strategy_evidence("graph:cpp_scope", "using");
    ev.line = 4;
    code_domain::set_evidence(e, ev);
    g.edges.push_back(e);
    // Taken after the hand-made edge is in place, so the loop further down sees only what widening
    // appends.
    const size_t before = g.edges.size();
    CallSite site{c.from, QBare{name_of(g.nav, c.to) ? *name_of(g.nav, c.to) : std::string()}, 4};
    site.args = c.args;
    const std::vector<std::string> names = cpp_scope::header_group_names(scope, g);
    copies::CallArgs args(g, {site}, names);
    // The return value is the number of edges added, so a name defined in just one header gives 0
    // and leaves the graph as it was.
    EXPECT_EQ(cpp_scope::widen_header_calls(scope, g, args), c.added.size());
    std::vector<NodeId> got;
    for (size_t i = before; i < g.edges.size(); ++i) {
      EXPECT_EQ(g.edges[i].from, c.from);
      got.push_back(g.edges[i].to);
    }
    EXPECT_EQ(got, c.added);
  }
}

// Runs the whole language graph build rather than the hook, since bare calls inside a method must
// be bound to members of the class or its bases along the way.
TEST(CppScopeBuild, ImplicitThisInTheLanguageGraph) {
  FileBuilder h("widget.h");
  NodeId m = h.module("widget.h", "widget.h");
  // Base2 is two steps up from Widget, through Base1, so finding reset takes more than a look at
  // the direct base.
  NodeId base2 = h.add(NodeKind::CLASS, "Base2", "widget.h::Base2", m);
  NodeId reset = h.add(NodeKind::METHOD, "reset", "widget.h::Base2::reset", base2);
  NodeId base1 = h.add(NodeKind::CLASS, "Base1", "widget.h::Base1", m);
  NodeId widget = h.add(NodeKind::CLASS, "Widget", "widget.h::Widget", m);
  NodeId resize = h.add(NodeKind::METHOD, "resize", "widget.h::Widget::resize", widget);
  NodeId paint = h.add(NodeKind::METHOD, "paint", "widget.h::Widget::paint", widget);
  h.add(NodeKind::METHOD, "Widget", "widget.h::Widget::Widget", widget);
  h.edge(widget, base1, EdgeCategory::INHERITS_FROM);
  h.edge(base1, base2, EdgeCategory::INHERITS_FROM);
  h.fp.calls.push_back({paint, QBare{"resize"}, 1});
  h.fp.calls.push_back({paint, QBare{"reset"}, 2});
  // This bare name is also that of the class and its constructor. Three calls are recorded, yet
  // the report below expects implicit_this=2.
  h.fp.calls.push_back({paint, QBare{"Widget"}, 3});
  std::vector<FileParse> files;
  files.push_back(h.take());
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::C_CPP,
                                     LangGraphInput{kRepo, std::move(files), binders(), "r", {}}, notes);
  // Asks only for an edge with some rule, while the inherited reset must carry exactly
  // implicit_this.
  EXPECT_TRUE(rule_of(g, paint, resize).has_value());
  EXPECT_EQ(rule_of(g, paint, reset), "implicit_this");
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[cpp-scope] implicit_this=2 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"),
            notes.lines.end());
}

// The members pass makes the body one with the declaration in widget.h, and that header includes
// nothing. The call to paint_px can then be bound only if the lookup goes by the file of the body,
// widget.cpp, and its includes.
TEST(CppScopeBuild, OutOfLineBodySeesItsOwnFilesIncludes) {
  // widget.cpp defines Widget::draw and includes gfx/gfx.h, which declares paint_px; two
  // source files define it, the one beside the header wins.
  FileBuilder h("widget.h"), cpp("widget.cpp"), gh("gfx/gfx.h"), gc("gfx/gfx.c"), lc("lib/paint.c");
  NodeId mh = h.module("widget.h", "widget.h");
  NodeId widget = h.add(NodeKind::CLASS, "Widget", "Widget", mh);
  NodeId draw = h.add(NodeKind::METHOD, "draw", "Widget::draw", widget);
  NodeId mc = cpp.module("widget.cpp", "widget.cpp");
  // Before the pass the body is a node of its own under widget.cpp; afterwards its calls belong to
  // draw, the id the checks use.
  NodeId body = cpp.add(NodeKind::METHOD, "Widget::draw", "widget.cpp::Widget::draw", mc);
  NodeId mgh = gh.module("gfx.h", "gfx::gfx.h");
  add_nav_fact(gh.fp.nav, mgh, FactDeclaresFn{"", "paint_px"});
  NodeId mgc = gc.module("gfx.c", "gfx::gfx.c");
  // Shares the folder gfx/ with the header that declares the function, which decides between this
  // definition and the one in lib/.
  NodeId near = gc.add(NodeKind::FUNCTION, "paint_px", "gfx::gfx.c::paint_px", mgc);
  NodeId mlc = lc.module("paint.c", "lib::paint.c");
  lc.add(NodeKind::FUNCTION, "paint_px", "lib::paint.c::paint_px", mlc);
  cpp.edge(mc, mh, EdgeCategory::IMPORTS);
  cpp.edge(mc, mgh, EdgeCategory::IMPORTS);
  cpp.fp.calls.push_back({body, QBare{"paint_px"}, 3});
  std::vector<FileParse> files;
  for (FileBuilder* b : {&h, &cpp, &gh, &gc, &lc}) files.push_back(b->take());
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::C_CPP,
                                     LangGraphInput{kRepo, std::move(files), binders(), "r", {}}, notes);
  EXPECT_EQ(rule_of(g, draw, near), "prototype");
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=1 using=0 ambiguous=0"),
            notes.lines.end());
  // Confirms that the body was really bound to the class in this same build; without that, the
  // prototype check would not cover the moved body.
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[cpp-members] out-of-line members bound: 1 (by_name=0 renamed=1 namespace_fns=0 "
                      "ambiguous=0 unbound=0)"),
            notes.lines.end());
}

// The scope line appears with all counters at 0 even when a file has no calls, unlike the members
// report, which is left out when there is nothing to bind.
TEST(CppScopeBuild, LineWithoutScopeFacts) {
  FileBuilder c("plain.c");
  NodeId m = c.module("plain.c", "plain.c");
  c.add(NodeKind::FUNCTION, "f", "plain.c::f", m);
  std::vector<FileParse> files;
  files.push_back(c.take());
  BuildNotes notes;
  // The returned graph is ignored, because only the lines written to notes matter here.
  build_language_graph(Language::C_CPP, LangGraphInput{kRepo, std::move(files), binders(), "r", {}}, notes);
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[cpp-scope] implicit_this=0 qualified=0 receiver_using=0 prototype=0 using=0 ambiguous=0"),
            notes.lines.end());
}

}  // namespace
}  // namespace vesk::graph::testing
