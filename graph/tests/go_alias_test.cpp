// Go alias expansion, file scopes and the cached qualified-name resolution.
#include <gtest/gtest.h>

#include "vesk/graph/build/go_alias.hpp"

namespace vesk::graph {
namespace go_alias_test {

// One pass's tables over a few file modules: 1 and 2 in package "p" (2 a test file),
// 3 in package "q", 4 in package "r"; file 1 imports q and r.
struct GoFixture {
  RepoGraph graph;
  GoFileTable files;
  GoAliasTables t;

  GoFixture() {
    files.packages = {{1, "p"}, {2, "p"}, {3, "q"}, {4, "r"}};
    // "unknown" is listed on purpose: import_package has no answer for it, and the FileScope test
    // expects it to be left out of the scope.
    files.imports = {{1, {"example.com/q", "example.com/r", "unknown"}}};
    files.import_package = [](NodeId, std::string_view e) -> std::optional<std::string> {
      if (e == "example.com/q") return "q";
      if (e == "example.com/r") return "r";
      return std::nullopt;
    };
    files.test_files = {2};
    // These pointers refer to members of the same object, so a fixture must stay where it was
    // built; a copy would still point at the first one. They also make later edits to files
    // visible to the tables.
    t.graph = &graph;
    t.files = &files;
  }
  void alias(std::string pkg, std::string name, std::string target, NodeId module) {
    // An alias needs both entries, the bare name here and the record under package and name. The
    // record's last field marks declarations from test files, which is why the constructor fills
    // test_files before any alias is added.
    t.alias_names.insert(name);
    t.aliases[{pkg, name}].push_back(
        {name, std::move(target), module, files.test_files.contains(module)});
  }
  // The result is dereferenced, so the module must have an entry in files.packages; an unlisted
  // one such as 99 yields nothing.
  GoScope scope(NodeId module) { return *go_file_scope(files, graph, module); }
  GoTypeText rewrite(std::string_view text, NodeId module = 1) {
    // The 8 is the budget for chained expansions. With false as the last argument a failed
    // expansion leaves the text as it was, with depth 0, rather than returning an error.
    return *go_type_text(t, text, scope(module), 8, false);
  }
};

TEST(GoAlias, ChainsStructsAndKeywords) {
  GoFixture f;
  f.alias("p", "A", "B", 1);
  f.alias("p", "B", "int64", 1);
  f.alias("p", "S", "struct{a A}", 1);
  f.alias("p", "Key", "string", 1);
  // The number is the length of the longest chain, not a count of replacements. A goes to B and
  // then to int64, which is 2, although A occurs twice in the text.
  EXPECT_EQ(f.rewrite("func(x A) A"), (GoTypeText{"func(x int64) int64", 2}));
  // S is replaced by its struct text, but the A inside the braces stays, so the depth is 1. A
  // struct written out directly is left alone in the same way.
  EXPECT_EQ(f.rewrite("S"), (GoTypeText{"struct{a A}", 1}));
  EXPECT_EQ(f.rewrite("struct{k A}"), (GoTypeText{"struct{k A}", 0}));
  EXPECT_EQ(f.rewrite("map[Key][4]B"), (GoTypeText{"map[string][4]int64", 1}));
  // A qualified name is replaced whole (a qualifier restricts nothing); the expansion's own
  // names are the qualifier's package's.
  EXPECT_EQ(f.rewrite("pkg.A"), (GoTypeText{"int64", 2}));
  f.alias("p", "O", "*Options", 1);
  EXPECT_EQ(f.rewrite("(pkg.O,O)(pkg.Key)"), (GoTypeText{"(*pkg.Options,*Options)(string)", 1}));
  EXPECT_EQ(f.rewrite("struct{unbalanced A"), (GoTypeText{"struct{unbalanced A", 0}));
  // Non-ASCII letters belong to an identifier, so the first word is kept whole and only A is
  // expanded.
  EXPECT_EQ(f.rewrite("Ünï A"), (GoTypeText{"Ünï int64", 2}));
}

TEST(GoAlias, CycleIsCachedAsNotExpandable) {
  GoFixture f;
  f.alias("p", "A", "B", 1);
  f.alias("p", "B", "A", 1);
  EXPECT_EQ(f.rewrite("A"), (GoTypeText{"A", 0}));
  auto a = f.t.expansions.find({1, "A"});
  auto b = f.t.expansions.find({1, "B"});
  ASSERT_NE(a, f.t.expansions.end());
  ASSERT_NE(b, f.t.expansions.end());
  // One request for A settles both members of the cycle: each is cached without an expansion, so
  // asking for B afterwards fails too.
  EXPECT_EQ(a->second.first, std::nullopt);
  EXPECT_EQ(b->second.first, std::nullopt);
  EXPECT_EQ(f.rewrite("B"), (GoTypeText{"B", 0}));
  // The failed walk must leave no names behind, or they would carry over into the next expansion.
  EXPECT_TRUE(f.t.in_progress.empty());
}

TEST(GoAlias, DepthBudget) {
  for (int n : {8, 9}) {
    SCOPED_TRACE(n);
    GoFixture f;
    auto a = [](int k) {
      std::string s(1, 'A');
      s += std::to_string(k);
      return s;
    };
    // Links A1 to A2 and so on up to An, which becomes int64 below. Resolving A1 takes n steps, so
    // 8 just fits the budget and 9 exceeds it by one.
    for (int k = 1; k < n; ++k) f.alias("p", a(k), a(k + 1), 1);
    f.alias("p", a(n), "int64", 1);
    if (n == 8) {
      EXPECT_EQ(f.rewrite("A1"), (GoTypeText{"int64", 8}));
    } else {
      // The original text comes back, not a half-expanded name from the middle of the chain.
      EXPECT_EQ(f.rewrite("A1"), (GoTypeText{"A1", 0}));
      // Budget failures are not cached as failures: a later call with budget may retry.
      EXPECT_FALSE(f.t.expansions.contains({1, "A1"}));
      EXPECT_EQ(go_type_text(f.t, "A1", f.scope(1), 8, true).error(), GoExpandFailure{true});
    }
  }
}

TEST(GoAlias, AmbiguousShadowedAndTestFiles) {
  GoFixture f;
  f.alias("q", "ID", "int64", 3);
  f.alias("r", "ID", "string", 4);
  // File 1 imports both q and r, and their ID aliases have different targets, so the bare name is
  // not expanded.
  EXPECT_EQ(f.rewrite("ID"), (GoTypeText{"ID", 0}));
  EXPECT_EQ(f.rewrite("[]ID"), (GoTypeText{"[]ID", 0}));
  EXPECT_EQ(f.t.ambiguous, 2u);

  GoFixture g;
  g.alias("q", "UID", "int64", 3);
  // Package p now has a declaration of its own called UID, which takes precedence over the alias
  // from the imported q. The id 77 has no meaning beyond being present.
  g.t.others[{"p", "UID"}] = 77;
  EXPECT_EQ(g.rewrite("UID"), (GoTypeText{"UID", 0}));
  EXPECT_EQ(g.t.shadowed, 1u);
  g.t.others.clear();
  // With that entry gone the same tables expand the name, so the shadowed outcome above was not
  // kept as a lasting failure.
  EXPECT_EQ(g.rewrite("UID"), (GoTypeText{"int64", 1}));

  GoFixture h;
  h.alias("p", "T", "int32", 2);  // declared in a test file of p
  // Files 1 and 2 share package p, but the alias comes from the test file 2, so file 1 does not
  // see it while file 2 does.
  EXPECT_EQ(h.rewrite("T", 1), (GoTypeText{"T", 0}));
  EXPECT_EQ(h.rewrite("T", 2), (GoTypeText{"int32", 1}));
  h.files.imports[3] = {"example.com/p"};
  h.files.import_package = [](NodeId, std::string_view) -> std::optional<std::string> {
    return "p";
  };
  EXPECT_EQ(h.rewrite("T", 3), (GoTypeText{"T", 0}));  // another package never sees it
}

TEST(GoAlias, FileScope) {
  GoFixture f;
  GoScope s = f.scope(1);
  EXPECT_EQ(s.package, "p");
  EXPECT_EQ(s.imports, (std::set<std::string>{"q", "r"}));
  EXPECT_FALSE(s.is_test);
  EXPECT_TRUE(f.scope(2).is_test);
  EXPECT_EQ(go_file_scope(f.files, f.graph, 99), std::nullopt);
}

TEST(GoAlias, ResolveQnameCached) {
  // A static can be used in the lambda below without a capture. It is reset on the next line so
  // that repeated runs in one process start from zero.
  static int calls = 0;
  calls = 0;
  RepoGraph g;
  define(g.nav, 10, "m_test", "p::m_test", NodeKind::MODULE, std::nullopt);
  define(g.nav, 11, "Helper", "p::m_test::Helper", NodeKind::FUNCTION, 10);
  define(g.nav, 20, "m", "p::m", NodeKind::MODULE, std::nullopt);
  define(g.nav, 21, "Run", "p::m::Run", NodeKind::FUNCTION, 20);
  std::unordered_set<NodeId> tests = {10};
  GoQnameCache st;
  st.test_files = &tests;
  st.resolve = [](const RepoGraph&, std::string_view q) -> std::pair<bool, NodeId> {
    ++calls;
    if (q == "p.Helper") return {true, 11};
    if (q == "p.Run") return {true, 21};
    return {false, 0};
  };
  // The id is still returned for a function in a test module, but flagged as not found when test
  // files are excluded. The next call allows them and gets true from the same cached entry.
  EXPECT_EQ(resolve_qname_cached(st, g, "p.Helper", false), (std::pair<bool, NodeId>{false, 11}));
  EXPECT_EQ(resolve_qname_cached(st, g, "p.Helper", true), (std::pair<bool, NodeId>{true, 11}));
  EXPECT_EQ(resolve_qname_cached(st, g, "p.Run", false), (std::pair<bool, NodeId>{true, 21}));
  EXPECT_EQ(resolve_qname_cached(st, g, "p.None", true).first, false);
  EXPECT_EQ(resolve_qname_cached(st, g, "p.None", true).first, false);
  // Five lookups cover three distinct names, so the resolver runs three times. The failed "p.None"
  // is cached like the successes.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace vesk::graph
