// Language hooks of call binding on hand-built records: Swift scope (implicit self through an
// extension, same-module constructions and statics) and C/C++ direct includes.
#include <gtest/gtest.h>

#include "binders.hpp"
#include "fixture.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/c_includes.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::testing {
namespace {

TEST(SwiftScope, ExtensionsAndSameModuleTypes) {
  FileBuilder cart("Shop/Cart.swift");
  NodeId m_cart = cart.module("Cart", "Shop::Cart");
  NodeId st = cart.add(NodeKind::STRUCT, "Cart", "Shop::Cart", m_cart);
  NodeId total = cart.add(NodeKind::METHOD, "total", "Shop::Cart::total", st);
  FileBuilder ext("Shop/CartExt.swift");
  NodeId m_ext = ext.module("CartExt", "Shop::CartExt");
  NodeId ex = ext.add(NodeKind::CLASS, "Cart", "Shop::Cart", m_ext,
                      {text_cell(CellType::CODE, "@available(x, \"class\") extension Cart {")});
  NodeId sum = ext.add(NodeKind::METHOD, "sum", "Shop::Cart::sum", ex);
  NodeId empty = ext.add(NodeKind::METHOD, "empty", "Shop::Cart::empty", ex);
  FileBuilder app("Shop/App.swift");
  NodeId m_app = app.module("App", "Shop::App");
  NodeId run = app.add(NodeKind::FUNCTION, "run", "Shop::App::run", m_app);
  cart.fp.calls.push_back({total, QBare{"sum"}, 3});
  app.fp.calls.push_back({run, QBare{"Cart"}, 5});
  app.fp.calls.push_back({run, QAttribute{"Cart", "empty"}, 6});
  app.fp.calls.push_back({run, QBare{"print"}, 7});
  std::vector<FileParse> files;
  files.push_back(cart.take());
  files.push_back(ext.take());
  files.push_back(app.take());
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::SWIFT,
                                     LangGraphInput{kRepo, std::move(files), binders(), "r", {}}, notes);
  EXPECT_EQ(rule_of(g, total, sum), "extension_member");
  EXPECT_EQ(rule_of(g, run, st), "same_module_type");  // the extension is no declaration
  EXPECT_EQ(rule_of(g, run, empty), "same_module_static");
  ASSERT_EQ(g.calls.size(), 1u);
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[swift-scope] implicit_self=1 same_module_static=1 same_module_type=1 "
                      "extension_member=1"),
            notes.lines.end());
  EXPECT_EQ(notes.stats.counts[20], 3u);
}

}  // namespace
}  // namespace vesk::graph::testing

namespace vesk::graph::testing {
namespace {

TEST(CIncludes, DirectIncludesOnly) {
  struct Case {
    const char* name;
    bool b_declares;  // b.h declares parse too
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
    m.edge(mm, ma, EdgeCategory::IMPORTS);
    m.edge(mm, mb, EdgeCategory::IMPORTS);
    std::vector<FileParse> files;
    files.push_back(a.take());
    files.push_back(b.take());
    files.push_back(m.take());
    RepoGraph g = build_repo_graph(kRepo, std::move(files)).graph;
    build_name_indexes(g);
    auto ctx = c_includes::include_context(g, {});
    auto hit = c_includes::bind_include_call(ctx, g, CallSite{main_fn, QBare{"parse"}, 1});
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

}  // namespace
}  // namespace vesk::graph::testing
