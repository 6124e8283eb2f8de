// Name indexes, the stem index and the import resolvers over one hand-made repository.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vesk/graph/build/id_positions.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/name_indexes.hpp"

namespace vesk::graph {
namespace imports_test {

using namespace vesk::graph::testing;

struct Repo {
  RepoGraph g;

  NodeId add(NodeKind k, std::string name, std::string qname, std::optional<NodeId> parent,
             std::string file = "") {
    NodeId id = nid(k, qname);
    Node n{id, kRepo, Confidence::Strong, {}};
    if (!file.empty()) n.cells.push_back(json_cell(CellType::POSITION, position(file)));
    g.nodes.push_back(std::move(n));
    define(g.nav, id, name, qname, k, parent);
    return id;
  }
  NodeId module(std::string name, std::string qname, std::string file) {
    return add(NodeKind::MODULE, std::move(name), std::move(qname), std::nullopt, std::move(file));
  }
  NodeId id_of(const std::string& q) const { return g.modules_by_qname.at(q); }
};

Repo sample() {
  Repo r;
  r.module("button", "ui::button.ts", "ui/button.ts");
  r.module("button", "ui::button.js", "ui/button.js");
  r.module("card", "ui::card.ts", "ui/card.ts");
  r.module("page", "src::page", "src/page.ts");
  r.module("page2", "src::page2", "src/page2.jsx");
  r.module("gen", "tools::gen", "tools/gen.py");
  r.module("tool", "c::tool.clj", "c/tool.clj");
  r.module("tool", "c::tool.cljc", "c/tool.cljc");
  r.module("core", "c::core", "c/core.cljs");
  r.module("shared", "c::shared", "c/shared.cljc");
  NodeId pkg = r.module("pkg", "pkg", "pkg/__init__.py");
  r.add(NodeKind::FUNCTION, "util", "pkg::util", pkg);
  r.module("pkg2", "pkg2", "pkg2/__init__.py");
  r.module("x", "pkg::x", "pkg/x.py");
  r.module("mod", "pkg::sub::mod", "pkg/sub/mod.py");
  r.module("b", "a::b", "a/b.py");
  r.module("b", "z::q", "z/q.py");  // short name is not its last segment: no stem
  r.module("tailmod", "deep::tailmod", "deep/tailmod.py");
  r.module("engine", "src::main::app::engine", "src/main/app/engine.kt");
  r.module("util", "lib::util", "lib/util.rb");
  NodeId lib = r.module("helpers", "lib::helpers", "lib/helpers.py");
  r.add(NodeKind::CLASS, "Helper", "lib::helpers::Helper", lib);
  build_name_indexes(r.g);
  return r;
}

TEST(NameIndexes, ModulesAliasesAndMembers) {
  Repo r = sample();
  const auto& m = r.g.modules_by_qname;
  EXPECT_EQ(m.at("ui::card"), m.at("ui::card.ts"));  // unique stem alias
  EXPECT_FALSE(m.contains("ui::button"));            // shared stem: no alias
  EXPECT_FALSE(m.contains("c::tool"));
  EXPECT_FALSE(m.contains("z"));

  Repo r2;
  NodeId existing = r2.module("card", "ui::card", "ui/card.py");
  r2.module("card", "ui::card.ts", "ui/card.ts");
  NodeId cls = r2.add(NodeKind::CLASS, "K", "ui::card::K", existing);
  NodeId m1 = r2.add(NodeKind::METHOD, "run", "ui::card::K::run#1", cls);
  NodeId m2 = r2.add(NodeKind::METHOD, "run", "ui::card::K::run#2", cls);
  NodeId fn = r2.add(NodeKind::FUNCTION, "f", "ui::card::f", existing);
  NodeId empty_cls = r2.add(NodeKind::CLASS, "E", "ui::card::E", existing);
  r2.add(NodeKind::FUNCTION, "g", "ui::card::E::g", empty_cls);  // not a method
  NodeId iface = r2.add(NodeKind::INTERFACE, "I", "ui::card::I", existing);
  r2.add(NodeKind::FUNCTION, "h", "ui::card::I::h", iface);
  build_name_indexes(r2.g);
  EXPECT_EQ(r2.g.modules_by_qname.at("ui::card"), existing);  // the real module keeps the key
  EXPECT_EQ(r2.g.type_methods.at(cls).at("run"), m2);         // later overload wins
  (void)m1;
  EXPECT_TRUE(r2.g.type_methods.at(empty_cls).empty());
  EXPECT_FALSE(r2.g.interface_methods.contains(iface));
  EXPECT_EQ(r2.g.module_members.at(existing).at("K"), cls);
  EXPECT_EQ(r2.g.module_members.at(existing).at("f"), fn);

  EXPECT_EQ(strip_stem_suffix("ui::button.ts", "button"), "ui::button");
  EXPECT_EQ(strip_stem_suffix("button.ts", "button"), "button");
  EXPECT_EQ(strip_stem_suffix("ui::button", "button"), std::nullopt);
  EXPECT_EQ(strip_stem_suffix("ui::button.d.ts", "button"), std::nullopt);
  EXPECT_EQ(strip_stem_suffix("ui::button.", "button"), std::nullopt);
}

TEST(StemIndexTest, PicksAndCounters) {
  Repo r = sample();
  StemIndex ix = build_module_index(r.g);
  ASSERT_EQ(ix.stems.size(), 2u);  // ui::button and c::tool; ui::card has one variant
  EXPECT_FALSE(ix.importer_extensions);
  const NodeId ts = r.id_of("ui::button.ts"), js = r.id_of("ui::button.js");
  const NodeId page = r.id_of("src::page"), gen = r.id_of("tools::gen");

  EXPECT_EQ(resolve_same_stem(r.g, ix, "ui::button", "js", page, "module"),
            (std::pair<NodeId, std::string>{js, "same_stem"}));
  EXPECT_EQ(resolve_same_stem(r.g, ix, "ui::button", "vue", page, "module"),
            (std::pair<NodeId, std::string>{ts, "same_stem"}));  // no vue variant: importer's list
  EXPECT_EQ(resolve_same_stem(r.g, ix, "ui::card", std::nullopt, page, "symbol"),
            (std::pair<NodeId, std::string>{r.id_of("ui::card.ts"), "symbol"}));
  EXPECT_EQ(resolve_same_stem(r.g, ix, "ui::button", std::nullopt, gen, "module"), std::nullopt);
  EXPECT_EQ(ix.explicit_picks, 1u);
  EXPECT_EQ(ix.importer_picks, 1u);
  EXPECT_EQ(ix.unresolved, 1u);
  ASSERT_TRUE(ix.importer_extensions);
  EXPECT_EQ(ix.importer_extensions->at(page), "ts");
  EXPECT_EQ(*same_stem_line(ix),
            "[imports] same-stem picks: explicit=1 importer=1 unresolved=1 (stems=2 "
            "exts=clj,cljc,js,ts)");
  EXPECT_EQ(same_stem_line(StemIndex{}), std::nullopt);

  StemIndex two;
  two.stems["a::button"] = {{"ts", 1}, {"js", 2}};
  two.stems["b::button"] = {{"ts", 3}, {"js", 4}};
  EXPECT_EQ(find_module(two, r.g, "button", page).kind, PickKind::Unresolved);
  two.stems.erase("b::button");
  EXPECT_EQ(find_module(two, r.g, "button", page), (StemPick{PickKind::Picked, 1}));
  EXPECT_EQ(find_module(two, r.g, "", page).kind, PickKind::None);
  EXPECT_EQ(find_module(two, r.g, "other", page).kind, PickKind::None);
}

TEST(FileExtension, LastSegment) {
  EXPECT_EQ(file_extension(" ./a/b.ts "), "ts");
  EXPECT_EQ(file_extension("a\\b.tar.gz"), "gz");
  EXPECT_EQ(file_extension(".env"), "env");
  EXPECT_EQ(file_extension("a.b/c"), std::nullopt);
  EXPECT_EQ(file_extension("c."), std::nullopt);
  EXPECT_EQ(to_qname_path("a/b/c", '/'), "a::b::c");
}

struct ImportCase {
  const char* name;
  const char* from;
  ImportTarget target;
  const char* want_to;  // qname of the edge target (module or member), nullptr: no edge
  NodeKind want_kind;
  const char* want_rule;
  const char* bind_name;  // nullptr: no binding
  uint64_t unresolved;    // counter after the statement
};

TEST(ResolveImports, Table) {
  const ImportCase cases[] = {
      {"stem from ts", "src::page", ImportModule{"ui.button", {}}, "ui::button.ts",
       NodeKind::MODULE, "same_stem", "ui", 0},
      {"stem from jsx", "src::page2", ImportModule{"ui.button", {}}, "ui::button.js",
       NodeKind::MODULE, "same_stem", "ui", 0},
      {"stem from py stays undecided", "tools::gen", ImportModule{"ui.button", {}}, nullptr,
       NodeKind::MODULE, nullptr, nullptr, 1},
      {"cljs picks cljc", "c::core", ImportModule{"c.tool", {}}, "c::tool.cljc", NodeKind::MODULE,
       "same_stem", "c", 0},
      {"cljc undecided", "c::shared", ImportModule{"c.tool", {}}, nullptr, NodeKind::MODULE,
       nullptr, nullptr, 1},
      {"unique stem alias", "src::page", ImportModule{"ui.card", {}}, "ui::card.ts",
       NodeKind::MODULE, "module", "ui", 0},
      {"module with alias", "tools::gen", ImportModule{"a.b", std::string("c")}, "a::b",
       NodeKind::MODULE, "module", "c", 0},
      {"module binds first segment", "tools::gen", ImportModule{"a.b", {}}, "a::b",
       NodeKind::MODULE, "module", "a", 0},
      // A path binds what it names in full, never a namesake of its last segment.
      {"a module's last name is no path to it", "tools::gen", ImportModule{"nope.tailmod", {}},
       nullptr, NodeKind::MODULE, nullptr, nullptr, 0},
      {"a member's last name is no path to it", "tools::gen", ImportModule{"x.Helper", {}}, nullptr,
       NodeKind::CLASS, nullptr, nullptr, 0},
      {"one segment is a last name", "tools::gen", ImportModule{"tailmod", {}}, nullptr,
       NodeKind::MODULE, nullptr, nullptr, 0},
      {"module under a source folder", "tools::gen", ImportModule{"app.engine", {}},
       "src::main::app::engine", NodeKind::MODULE, "full_path", "engine", 0},
      {"member by its full path", "tools::gen", ImportModule{"helpers.Helper", {}},
       "lib::helpers::Helper", NodeKind::CLASS, "full_path", "Helper", 0},
      {"nothing", "tools::gen", ImportModule{"os.path", {}}, nullptr, NodeKind::MODULE, nullptr,
       nullptr, 0},
      {"relative level 2", "pkg::sub::mod", ImportSymbol{"", "x", {}, 2}, "pkg::x",
       NodeKind::MODULE, "submodule", "x", 0},
      {"symbol with member", "tools::gen", ImportSymbol{"pkg", "util", {}, 0}, "pkg",
       NodeKind::MODULE, "symbol", "util", 0},
      {"symbol without member", "tools::gen", ImportSymbol{"pkg2", "util", {}, 0}, "pkg2",
       NodeKind::MODULE, "symbol", nullptr, 0},
      {"symbol through a stem", "src::page2", ImportSymbol{"ui.button", "Button", {}, 0},
       "ui::button.js", NodeKind::MODULE, "same_stem", nullptr, 0},
      {"symbol by its last name only", "tools::gen",
       ImportSymbol{"nowhere", "Helper", std::string("H"), 0}, nullptr, NodeKind::CLASS, nullptr,
       nullptr, 0},
      {"symbol under a folder by its full path", "tools::gen",
       ImportSymbol{"helpers", "Helper", std::string("H"), 0}, "lib::helpers::Helper",
       NodeKind::CLASS, "full_path", "H", 0},
      {"symbol stem undecided", "tools::gen", ImportSymbol{"ui.button", "Nope", {}, 0}, nullptr,
       NodeKind::MODULE, nullptr, nullptr, 1},
      {"unknown importer", "no::such", ImportModule{"a.b", {}}, nullptr, NodeKind::MODULE, nullptr,
       nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repo r = sample();
    StemIndex ix = build_module_index(r.g);
    const size_t before = r.g.edges.size();
    resolve_imports(r.g, {ImportStmt{c.from, c.target, 9}}, ix);
    EXPECT_EQ(ix.unresolved, c.unresolved);
    if (!c.want_to) {
      EXPECT_EQ(r.g.edges.size(), before);
      EXPECT_TRUE(r.g.import_bindings.empty());
      continue;
    }
    ASSERT_EQ(r.g.edges.size(), before + 1);
    const NodeId importer = r.id_of(c.from), target = nid(c.want_kind, c.want_to);
    auto ev = import_evidence(r.g, importer, target);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->rule, c.want_rule);
    EXPECT_EQ(ev->line, 9u);
    if (c.bind_name) {
      std::optional<NodeId> bound = binding(r.g, importer, c.bind_name);
      ASSERT_TRUE(bound);
      // A symbol import through a module binds the member, not the module.
      if (std::string(c.want_rule) == "symbol") {
        EXPECT_EQ(*bound, nid(NodeKind::FUNCTION, "pkg::util"));
      } else {
        EXPECT_EQ(*bound, target);
      }
    } else {
      EXPECT_TRUE(r.g.import_bindings.empty());
    }
  }
}

TEST(ResolveImports, LaterBindingWinsAndDuplicatesStay) {
  Repo r = sample();
  StemIndex ix = build_module_index(r.g);
  const NodeId gen = r.id_of("tools::gen");
  resolve_imports(r.g,
                  {ImportStmt{"tools::gen", ImportModule{"a.b", std::string("m")}, 1},
                   ImportStmt{"tools::gen", ImportModule{"pkg.x", std::string("m")}, 2},
                   ImportStmt{"tools::gen", ImportModule{"pkg.x", std::string("m")}, 3}},
                  ix);
  EXPECT_EQ(binding(r.g, gen, "m"), r.id_of("pkg::x"));
  EXPECT_EQ(count_edges(r.g, EdgeCategory::IMPORTS), 3u);
}

// A package under an import root: src/ of a pyproject project, and two services each with its
// own app/db.py; the shared name `helper`/`get_session` is no unique tail to fall back on.
Repo rooted() {
  Repo r;
  for (const char* m : {"src::pkg::main", "src::pkg::util", "src::pkg::other", "orders::app::main",
                        "orders::app::db", "users::app::main", "users::app::db", "pkg::util",
                        "tools::gen", "src::pkg::warnings"}) {
    std::string q = m, file = q;
    for (size_t at; (at = file.find("::")) != std::string::npos;) file.replace(at, 2, "/");
    NodeId mod = r.module(q.substr(q.rfind("::") + 2), q, file + ".py");
    const char* fn = q.ends_with("::db") ? "get_session" : "helper";
    if (!q.ends_with("::main") && q != "tools::gen") r.add(NodeKind::FUNCTION, fn, q + "::" + fn, mod);
  }
  build_name_indexes(r.g);
  return r;
}

TEST(ResolveImports, RootsOfTheImporterComeFirst) {
  struct Case {
    const char* name;
    const char* from;
    ImportTarget target;
    const char* want_to;  // nullptr: no edge
    const char* want_rule;
  };
  const Case kCases[] = {
      {"src layout symbol", "src::pkg::main", ImportSymbol{"pkg.util", "helper", {}, 0},
       "src::pkg::util", "symbol"},
      {"src layout submodule", "src::pkg::main", ImportSymbol{"pkg", "other", {}, 0},
       "src::pkg::other", "submodule"},
      {"src layout module", "src::pkg::main", ImportModule{"pkg.util", {}}, "src::pkg::util",
       "module"},
      {"own service first", "orders::app::main", ImportSymbol{"app.db", "get_session", {}, 0},
       "orders::app::db", "symbol"},
      {"the other service's own", "users::app::main", ImportSymbol{"app.db", "get_session", {}, 0},
       "users::app::db", "symbol"},
      {"outside every root: the repository root", "tools::gen",
       ImportSymbol{"pkg.util", "helper", {}, 0}, "pkg::util", "symbol"},
      {"outside every root: the one root that has it", "tools::gen",
       ImportSymbol{"pkg", "other", {}, 0}, "src::pkg::other", "submodule"},
      {"outside every root: two roots have it", "tools::gen", ImportModule{"app.db", {}}, nullptr,
       nullptr},
      {"relative imports keep their base", "src::pkg::main", ImportSymbol{"", "util", {}, 1},
       "src::pkg::util", "submodule"},
      {"no module under the root nor at the root", "orders::app::main",
       ImportModule{"os.path", {}}, nullptr, nullptr},
      // No root holds `warnings` as a top-level name: src::pkg::warnings is another module.
      {"a standard-library name beside a namesake", "src::pkg::main", ImportModule{"warnings", {}},
       nullptr, nullptr},
      {"a symbol no root holds", "src::pkg::main", ImportSymbol{"time", "helper", {}, 0}, nullptr,
       nullptr},
  };
  const std::vector<std::string> roots = {"orders", "src", "users"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Repo r = rooted();
    StemIndex ix = build_module_index(r.g);
    resolve_python_imports(r.g, {ImportStmt{c.from, c.target, 4}}, ix, nullptr, roots);
    if (!c.want_to) {
      EXPECT_EQ(count_edges(r.g, EdgeCategory::IMPORTS), 0u);
      EXPECT_FALSE(r.g.import_bindings.contains(r.id_of(c.from)));
      continue;
    }
    auto ev = import_evidence(r.g, r.id_of(c.from), r.id_of(c.want_to));
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->rule, c.want_rule);
    EXPECT_EQ(count_edges(r.g, EdgeCategory::IMPORTS), 1u);
  }
  // Without roots the src layout finds nothing: `pkg::util` of the repository root is another
  // module, and `helper` is defined twice.
  Repo r = rooted();
  StemIndex ix = build_module_index(r.g);
  resolve_imports(r.g, {ImportStmt{"src::pkg::main", ImportSymbol{"app.db", "get_session", {}, 0}, 4}}, ix);
  EXPECT_EQ(count_edges(r.g, EdgeCategory::IMPORTS), 0u);
}

TEST(ResolveRubyImports, ExactPathOnly) {
  Repo r = sample();
  const NodeId gen = r.id_of("tools::gen"), util = r.id_of("lib::util");
  resolve_ruby_imports(r.g, {ImportStmt{"tools::gen", ImportModule{"lib/util", {}}, 5},
                             ImportStmt{"tools::gen", ImportSymbol{"lib", "util", {}, 0}, 6},
                             ImportStmt{"tools::gen", ImportModule{"util", {}}, 7}});
  ASSERT_EQ(r.g.edges.size(), 1u);
  auto ev = import_evidence(r.g, gen, util);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->rule, "module");
  EXPECT_EQ(ev->line, 5u);
  EXPECT_EQ(binding(r.g, gen, "util"), util);
}

TEST(SymbolLookupTest, AgreesWithTheScans) {
  Repo r = sample();
  // Two modules listing one name for different nodes make it ambiguous.
  NodeId other = r.add(NodeKind::FUNCTION, "util", "pkg2::util", r.id_of("pkg2"));
  r.g.module_members[r.id_of("pkg2")]["util"] = other;
  const SymbolLookup lookup(r.g);
  for (const char* name : {"util", "Helper", "x", "nothing", "b", "tailmod", "button.ts", "card"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup.symbol(name), lookup_symbol(r.g, name));
    EXPECT_EQ(lookup.module_by_tail(name), unique_module_by_tail(r.g, name));
  }
  EXPECT_EQ(lookup_symbol(r.g, "util"), std::nullopt);
  EXPECT_EQ(lookup_symbol(r.g, "Helper"), nid(NodeKind::CLASS, "lib::helpers::Helper"));
  EXPECT_EQ(unique_module_by_tail(r.g, "card"), r.id_of("ui::card.ts"));  // key and alias agree
  EXPECT_EQ(unique_module_by_tail(r.g, "b"), r.id_of("a::b"));
}


// A test case titled by a literal is no member any table lists, yet a claimant of its name in
// the repository-wide lookup: a name it shares with one declaration stays ambiguous there,
// and a name only it holds finds nothing.
TEST(SymbolLookupTest, TitledTestsClaimTheirNamesAndAreNeverFound) {
  Repo r = sample();
  NodeId test = r.add(NodeKind::FUNCTION, "Helper", "tests::t.cpp::Helper", r.id_of("pkg2"));
  NodeId only = r.add(NodeKind::FUNCTION, "to_hex", "tests::t.cpp::to_hex", r.id_of("pkg2"));
  add_nav_fact(r.g.nav, test, FactTestCase{});
  add_nav_fact(r.g.nav, only, FactTestCase{});
  const SymbolLookup lookup(r.g);
  for (const char* name : {"Helper", "to_hex", "util"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup.symbol(name), lookup_symbol(r.g, name));
  }
  EXPECT_EQ(lookup.symbol("Helper"), std::nullopt);
  EXPECT_EQ(lookup.symbol("to_hex"), std::nullopt);
  EXPECT_EQ(lookup.symbol("util"), lookup_symbol(sample().g, "util"));
}

// A pool that runs the jobs last to first: chunked work must not depend on the schedule.
void reversed_pool(size_t n, const std::function<void(size_t)>& job) {
  for (size_t i = n; i-- > 0;) job(i);
}

// Sharded on a pool, the lookup answers what the scans answer: many modules (several chunks),
// names listed once, listed again for the same node, and claimed by two nodes.
TEST(SymbolLookupTest, ShardsOnThePoolAgreeWithTheScans) {
  Repo r = sample();
  std::vector<std::string> names;
  for (int m = 0; m < 300; ++m) {
    const std::string mod = "gen" + std::to_string(m);
    NodeId module = r.add(NodeKind::MODULE, mod, mod, std::nullopt);
    for (int k = 0; k < 12; ++k) {
      const std::string name = "n" + std::to_string((m * 7 + k) % 500);
      // Names below 100 always name one node; the others name the node of their module.
      NodeId target = (m * 7 + k) % 500 < 100 ? nid(NodeKind::FUNCTION, "shared::" + name)
                                              : nid(NodeKind::FUNCTION, mod + "::" + name);
      r.g.module_members[module][name] = target;
      names.push_back(name);
    }
  }
  names.push_back("util");
  names.push_back("absent");
  const SymbolLookup pooled(r.g, reversed_pool);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pooled.symbol(name), lookup_symbol(r.g, name));
    EXPECT_EQ(pooled.module_by_tail(name), unique_module_by_tail(r.g, name));
  }
  EXPECT_TRUE(pooled.symbol("n5").has_value());
  EXPECT_FALSE(pooled.symbol("n400").has_value());
}

TEST(ResolveImports, ChunksOnThePoolApplyInStatementOrder) {
  // Enough statements for several chunks: picks, undecided stems, rebinding of one name.
  std::vector<ImportStmt> imports;
  for (uint32_t i = 0; i < 3000; ++i) {
    switch (i % 5) {
      case 0: imports.push_back({"src::page", ImportModule{"ui.button", {}}, i}); break;
      case 1: imports.push_back({"tools::gen", ImportSymbol{"ui.button", "Nope", {}, 0}, i}); break;
      case 2: imports.push_back({"tools::gen", ImportModule{"a.b", std::string("m")}, i}); break;
      case 3: imports.push_back({"tools::gen", ImportModule{"pkg.x", std::string("m")}, i}); break;
      default: imports.push_back({"tools::gen", ImportSymbol{"pkg", "util", {}, 0}, i}); break;
    }
  }
  Repo serial = sample(), pooled = sample();
  StemIndex a = build_module_index(serial.g), b = build_module_index(pooled.g, reversed_pool);
  resolve_imports(serial.g, imports, a);
  resolve_imports(pooled.g, imports, b, reversed_pool);
  EXPECT_EQ(serial.g.edges, pooled.g.edges);
  EXPECT_EQ(serial.g.import_bindings, pooled.g.import_bindings);
  EXPECT_EQ(a.stems, b.stems);
  EXPECT_EQ(a.importer_picks, b.importer_picks);
  EXPECT_EQ(a.unresolved, b.unresolved);
  EXPECT_GT(a.unresolved, 0u);
  EXPECT_EQ(binding(pooled.g, pooled.id_of("tools::gen"), "m"), pooled.id_of("pkg::x"));
}

TEST(NameIndexes, ChunksOnThePoolMatchOneRun) {
  Repo serial = sample();
  // Enough parents for several chunks of the children map, with a repeated member name.
  for (int i = 0; i < 5000; ++i) {
    std::string q = "gen::m" + std::to_string(i);
    NodeId m = serial.module("m" + std::to_string(i), q, "gen/m" + std::to_string(i) + ".py");
    NodeId c = serial.add(NodeKind::CLASS, "C", q + "::C", m);
    serial.add(NodeKind::METHOD, "run", q + "::C::run", c);
    serial.add(NodeKind::FUNCTION, "run", q + "::run", m);
    serial.add(NodeKind::FUNCTION, "run", q + "::run2", m);
  }
  Repo pooled = serial;
  serial.g.modules_by_qname.clear(), serial.g.module_members.clear(), serial.g.type_methods.clear();
  serial.g.interface_methods.clear();
  pooled.g.modules_by_qname.clear(), pooled.g.module_members.clear(), pooled.g.type_methods.clear();
  pooled.g.interface_methods.clear();
  build_name_indexes(serial.g);
  build_name_indexes(pooled.g, reversed_pool);
  EXPECT_EQ(serial.g.modules_by_qname, pooled.g.modules_by_qname);
  EXPECT_EQ(serial.g.module_members, pooled.g.module_members);
  EXPECT_EQ(serial.g.type_methods, pooled.g.type_methods);
  EXPECT_EQ(pooled.g.module_members.at(pooled.id_of("gen::m7")).at("run"),
            nid(NodeKind::FUNCTION, "gen::m7::run2"));
}

TEST(IdPositionsTest, FirstStaysAssignReplacesAndGrows) {
  IdPositions t(2);
  for (NodeId id = 1; id <= 1000; ++id) EXPECT_EQ(t.try_emplace(id * 7919, id), std::pair(size_t(id), true));
  EXPECT_EQ(t.try_emplace(7919, 5), std::pair(size_t(1), false));
  t.assign(7919, 42);
  EXPECT_EQ(t.find(7919), 42u);
  EXPECT_EQ(t.find(1000 * 7919), 1000u);
  EXPECT_EQ(t.find(3), std::nullopt);
  t.assign(0, 9);
  EXPECT_EQ(t.find(0), 9u);
}

}  // namespace
}  // namespace vesk::graph
