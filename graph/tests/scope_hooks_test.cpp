// Language hooks of call binding on hand-built records: Swift scope (implicit self through an
// extension, same-module constructions and statics) and C/C++ direct includes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "binders.hpp"
#include "fixture.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/c_includes.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::testing {
namespace scope_hooks_test {

// Four calls are queued and three must bind, each by a different rule. The struct, its extension
// and the caller sit in three files of one module, so no rule can succeed by looking at the
// caller's file alone.
TEST(SwiftScope, ExtensionsAndSameModuleTypes) {
  FileBuilder cart("Shop/Cart.swift");
  NodeId m_cart = cart.module("Cart", "Shop::Cart");
  NodeId st = cart.add(NodeKind::STRUCT, "Cart", "Shop::Cart", m_cart);
  NodeId total = cart.add(NodeKind::METHOD, "total", "Shop::Cart::total", st);
  FileBuilder ext("Shop/CartExt.swift");
  NodeId m_ext = ext.module("CartExt", "Shop::CartExt");
  // The extension is recorded as a CLASS with the struct's own qualified name. Its code text has
  // the word class inside an attribute string ahead of the extension keyword, so telling it from a
  // real class takes more than finding that word.
  NodeId ex = ext.add(NodeKind::CLASS, "Cart", "Shop::Cart", m_ext,
                      {text_cell(CellType::CODE, "@available(x, \"class\") extension Cart {")});
  NodeId sum = ext.add(NodeKind::METHOD, "sum", "Shop::Cart::sum", ex);
  NodeId empty = ext.add(NodeKind::METHOD, "empty", "Shop::Cart::empty", ex);
  FileBuilder app("Shop/App.swift");
  NodeId m_app = app.module("App", "Shop::App");
  NodeId run = app.add(NodeKind::FUNCTION, "run", "Shop::App::run", m_app);
  // sum is declared only in the extension, so this call from the struct's method can bind as a
  // self call only once the two are one type.
  cart.fp.calls.push_back({total, QBare{"sum"}, 3});
  app.fp.calls.push_back({run, QBare{"Cart"}, 5});
  app.fp.calls.push_back({run, QAttribute{"Cart", "empty"}, 6});
  // Nothing in the records declares print, so this call finds no target.
  app.fp.calls.push_back({run, QBare{"print"}, 7});
  std::vector<FileParse> files;
  files.push_back(cart.take());
  files.push_back(ext.take());
  files.push_back(app.take());
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::SWIFT,
                                     LangGraphInput{kRepo, std::move(files), binders(), "r", {}}, notes);
  // The extension joined the struct: its members are the struct's own.
  EXPECT_EQ(rule_of(g, total, sum), "self_method");
  EXPECT_EQ(rule_of(g, run, st), "same_module_type");  // the extension is no declaration
  EXPECT_EQ(rule_of(g, run, empty), "same_module_static");
  // Joining drops the extension's own entry from the navigation maps, and its methods are
  // re-parented to the struct.
  EXPECT_FALSE(kind_of(g.nav, ex).has_value());
  EXPECT_EQ(parent_of(g.nav, sum), st);
  // Bound calls leave the list, so the one that stays is print.
  ASSERT_EQ(g.calls.size(), 1u);
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[swift-scope] implicit_self=1 same_module_static=1 same_module_type=1 "
                      "extension_member=0"),
            notes.lines.end());
  EXPECT_EQ(notes.stats.counts[20], 2u);
}

}  // namespace
}  // namespace vesk::graph::testing

namespace vesk::graph::testing {
namespace scope_hooks_test {

// The hook is called directly here, outside the language build, so a hit or a miss comes from the
// include rule alone. main.c includes both headers in both cases, and only the number of headers
// that declare parse changes.
TEST(CIncludes, DirectIncludesOnly) {
  struct Case {
    const char* name;
    bool b_declares;  // b.h declares parse too
    // Null means that no binding is expected.
    const char* rule;
  };
  constexpr Case kCases[] = {{"one header declares it", false, "include"},
                             {"two headers disagree", true, nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileBuilder a("a.h"), b("b.h"), m("main.c");
    NodeId ma = a.module("a.h", "a.h"), mb = b.module("b.h", "b.h"), mm = m.module("main.c", "main.c");
    NodeId pa = a.add(NodeKind::FUNCTION, "parse", "a.h::parse", ma);
    if (c.b_declares) b.add(NodeKind::FUNCTION, "parse", "b.h::parse", mb);
    NodeId main_fn = m.add(NodeKind::FUNCTION, "main", "main.c::main", mm);
    m.edge(mm, ma, EdgeCategory::IMPORTS);
    // The repeated include of a.h is deliberate: one header reached through two edges must still
    // count as one candidate, or the first case would turn ambiguous.
    m.edge(mm, ma, EdgeCategory::IMPORTS);
    m.edge(mm, mb, EdgeCategory::IMPORTS);
    std::vector<FileParse> files;
    files.push_back(a.take());
    files.push_back(b.take());
    files.push_back(m.take());
    RepoGraph g = build_repo_graph(kRepo, std::move(files)).graph;
    // build_repo_graph is used here without the language build, so the test fills the name indexes
    // itself before the include context is made.
    build_name_indexes(g);
    auto ctx = c_includes::include_context(g, {});
    // The counters handed in are the context's own, which lets report(ctx) show the ambiguous call
    // below.
    auto hit = c_includes::bind_include_call(ctx, g, CallSite{main_fn, QBare{"parse"}, 1}, ctx.bound,
                                             ctx.ambiguous);
    // This branch has to end in continue: the checks after it dereference the hit and compare
    // against c.rule, and both are empty in this case.
    if (!c.rule) {
      EXPECT_FALSE(hit);
      EXPECT_EQ(c_includes::report(ctx),
                "[c-includes] bare calls bound through a direct #include: 0 (ambiguous=1)");
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, pa);
    EXPECT_EQ(hit->second.rule, c.rule);
    EXPECT_EQ(hit->second.emitter, "graph:c_includes");
  }
}

// Stand-in for the pool: every index once, last first.
void run_backwards(size_t n, const std::function<void(size_t)>& job) {
  // The test reads i before the decrement, so the unsigned counter never wraps: n = 3 runs 2, 1, 0
  // and n = 0 runs nothing. Jobs run one after another on the calling thread, so what varies is
  // their order.
  for (size_t i = n; i-- > 0;) job(i);
}

// Headers sharing function names (some includes bind, some are ambiguous), classes with a
// method, and sources calling through all of them: enough call sites for several chunks.
std::vector<FileParse> cpp_records() {
  std::vector<FileParse> files;
  // Module ids outlive their builders because the sources made later need them as targets of their
  // import edges.
  std::vector<NodeId> headers;
  for (int i = 0; i < 60; ++i) {
    const std::string h = "h" + std::to_string(i) + ".h";
    FileBuilder b(h);
    headers.push_back(b.module(h, h));
    // The 60 headers share three function names, so each of parse0, parse1 and parse2 is declared
    // by 20 of them.
    b.add(NodeKind::FUNCTION, "parse" + std::to_string(i % 3), h + "::parse" + std::to_string(i % 3),
          headers.back());
    NodeId c = b.add(NodeKind::CLASS, "C" + std::to_string(i), "C" + std::to_string(i), headers.back());
    b.add(NodeKind::METHOD, "run", "C" + std::to_string(i) + "::run", c);
    b.add(NodeKind::PACKAGE, "ns" + std::to_string(i), "ns" + std::to_string(i), headers.back());
    files.push_back(b.take());
  }
  for (int j = 0; j < 40; ++j) {
    const std::string src = "s" + std::to_string(j) + ".cpp";
    FileBuilder b(src);
    NodeId m = b.module(src, src);
    // The step of 7 makes one name collide in each source. s0.cpp includes h0, h7, h14 and h21,
    // which declare parse0, parse1, parse2 and parse0 again, so parse0 is ambiguous there while
    // the other two have one header each.
    for (int k = 0; k < 4; ++k) b.edge(m, headers[(j + k * 7) % 60], EdgeCategory::IMPORTS);
    NodeId cls = b.add(NodeKind::CLASS, "S" + std::to_string(j), "S" + std::to_string(j), m);
    NodeId own = b.add(NodeKind::METHOD, "helper", "S" + std::to_string(j) + "::helper", cls);
    for (int f = 0; f < 3; ++f) {
      NodeId fn = b.add(NodeKind::METHOD, "f" + std::to_string(f), "S" + std::to_string(j) + "::f" + std::to_string(f), cls);
      // Each method makes 60 calls, 15 of each shape: a bare call to a header function, a call
      // qualified by a class, a call to a method of its own class, and a call to a name that
      // nothing declares.
      for (uint32_t k = 0; k < 60; ++k) {
        const std::string x = std::to_string((j + k) % 60);
        if (k % 4 == 0) b.fp.calls.push_back({fn, QBare{"parse" + std::to_string(k % 3)}, k});
        if (k % 4 == 1) b.fp.calls.push_back({fn, QAttribute{"C" + x, "run"}, k});
        if (k % 4 == 2) b.fp.calls.push_back({fn, QBare{"helper"}, k});
        if (k % 4 == 3) b.fp.calls.push_back({fn, QBare{"nowhere" + x}, k});
      }
    }
    (void)own;
    // Members defined out of line: into a declaration, under a class, as namespace
    // functions, or under a qualifier nothing declares.
    for (int k = 0; k < 60; ++k) {
      // Over the 60 steps x takes every value once, and j shifts which shape meets which number.
      // With j = 1, k = 4 to 7 gives C11::run, C12::make5, ns13::start6 and Nope14::f7.
      const std::string x = std::to_string((j * 7 + k) % 60), kk = std::to_string(k);
      const std::string name = k % 4 == 0   ? "C" + x + "::run"
                               : k % 4 == 1 ? "C" + x + "::make" + kk
                               : k % 4 == 2 ? "ns" + x + "::start" + kk
                                            : "Nope" + x + "::f" + kk;
      // The definition hangs under the file's module with its qualifier still in the name, so
      // finding the class or namespace it belongs to is left to the build.
      NodeId def = b.add(NodeKind::METHOD, name, src + "::" + name, m);
      // Lines start at 100 to stay apart from the 0 to 59 used by the calls above. The cast is
      // there because k is a signed int and braces reject a narrowing conversion.
      b.fp.calls.push_back({def, QBare{"parse" + std::to_string(k % 3)}, uint32_t(100 + k)});
    }
    files.push_back(b.take());
  }
  return files;
}

// Everything is written in stored order without sorting, so two equal texts mean the same edges,
// leftover calls and notes in the same order. Node ids are printed as they are, so both builds
// must give a node the same id.
std::string graph_text(const RepoGraph& g, const BuildNotes& notes) {
  std::string out;
  for (const Edge& e : g.edges) {
    out += std::to_string(e.from) + ' ' + std::to_string(e.to) + ' ' + std::to_string(id(e.category));
    for (const Cell& c : e.cells) out += c.payload.data.view();
    out += '\n';
  }
  for (const CallSite& c : g.calls) out += std::to_string(c.from) + ' ' + std::to_string(c.line) + '\n';
  for (const auto& line : notes.lines) out += line + '\n';
  return out;
}

// The binders with the stand-in pool.
CallBindHooks pooled_binders() {
  // Starting from the ordinary binders keeps every other hook equal, so a difference between two
  // builds can come only from how the jobs are run.
  CallBindHooks pooled = binders();
  pooled.bind_calls_with_hook = [](RepoGraph& g, std::vector<CallSite>& c, CallBindStats& s,
                                   std::vector<std::string>& l, const CallBindHook& hook) {
    calls::bind_calls(g, c, s, l, &hook, run_backwards);
  };
  pooled.run_indexed = run_backwards;
  return pooled;
}

TEST(CppScope, CallsBoundOnThePoolAsOnOneThread) {
  BuildNotes one_notes;
  // The records are generated anew for each build, since the input takes ownership of them. The
  // generator uses no outside state, so both builds start from equal records.
  RepoGraph one = build_language_graph(Language::C_CPP, LangGraphInput{kRepo, cpp_records(), binders(), "r", {}},
                                       one_notes);
  const std::string want = graph_text(one, one_notes);
  // Every strategy of the out-of-line pass and of the hook is reached, as one thread counts.
  EXPECT_EQ(one_notes.lines.at(0),
            "[cpp-members] out-of-line members bound: 1200 (by_name=0 renamed=1200 namespace_fns=600 "
            "ambiguous=0 unbound=600)");
  // Bound is twice ambiguous because two of the three parse names have a single included header in
  // each source.
  EXPECT_EQ(one_notes.lines.at(1), "[c-includes] bare calls bound through a direct #include: 2520 (ambiguous=1260)");
  // implicit_this comes from the helper calls: 15 in each of 3 methods over 40 sources is 1800.
  EXPECT_EQ(one_notes.lines.at(2),
            "[cpp-scope] implicit_this=1800 qualified=120 receiver_using=0 prototype=0 using=0 ambiguous=0");
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::C_CPP, LangGraphInput{kRepo, cpp_records(), pooled_binders(), "r", {}},
                                     notes);
  EXPECT_EQ(graph_text(g, notes), want);
}

// A type with an extension and many files calling its members, constructing it and calling
// its statics: enough call sites for several chunks.
std::vector<FileParse> swift_records() {
  std::vector<FileParse> files;
  FileBuilder cart("Shop/Cart.swift");
  NodeId m_cart = cart.module("Cart", "Shop::Cart");
  NodeId st = cart.add(NodeKind::STRUCT, "Cart", "Shop::Cart", m_cart);
  NodeId total = cart.add(NodeKind::METHOD, "total", "Shop::Cart::total", st);
  FileBuilder ext("Shop/CartExt.swift");
  NodeId m_ext = ext.module("CartExt", "Shop::CartExt");
  NodeId ex = ext.add(NodeKind::CLASS, "Cart", "Shop::Cart", m_ext,
                      {text_cell(CellType::CODE, "@available(x, \"class\") extension Cart {")});
  ext.add(NodeKind::METHOD, "sum", "Shop::Cart::sum", ex);
  ext.add(NodeKind::METHOD, "empty", "Shop::Cart::empty", ex);
  // All 1500 calls come from one method in one file, so a single caller's calls can be spread over
  // several chunks.
  for (uint32_t k = 0; k < 1500; ++k) cart.fp.calls.push_back({total, QBare{"sum"}, k});
  files.push_back(cart.take());
  files.push_back(ext.take());
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    FileBuilder app("Shop/App" + n + ".swift");
    NodeId m_app = app.module("App" + n, "Shop::App" + n);
    NodeId run = app.add(NodeKind::FUNCTION, "run", "Shop::App" + n + "::run", m_app);
    // 40 files with 40 rounds give 1600 constructions, 1600 static calls and 1600 print calls that
    // stay unbound.
    for (uint32_t k = 0; k < 40; ++k) {
      app.fp.calls.push_back({run, QBare{"Cart"}, k});
      app.fp.calls.push_back({run, QAttribute{"Cart", "empty"}, k});
      app.fp.calls.push_back({run, QBare{"print"}, k});
    }
    files.push_back(app.take());
  }
  return files;
}

TEST(SwiftScope, CallsBoundOnThePoolAsOnOneThread) {
  BuildNotes one_notes;
  RepoGraph one = build_language_graph(Language::SWIFT, LangGraphInput{kRepo, swift_records(), binders(), "r", {}},
                                       one_notes);
  // The totals are checked on the plain build first, so the comparison below cannot pass merely
  // because both builds bound nothing.
  EXPECT_NE(std::find(one_notes.lines.begin(), one_notes.lines.end(),
                      "[swift-scope] implicit_self=1500 same_module_static=1600 same_module_type=1600 "
                      "extension_member=0"),
            one_notes.lines.end());
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::SWIFT,
                                     LangGraphInput{kRepo, swift_records(), pooled_binders(), "r", {}}, notes);
  EXPECT_EQ(graph_text(g, notes), graph_text(one, one_notes));
}

}  // namespace
}  // namespace vesk::graph::testing
