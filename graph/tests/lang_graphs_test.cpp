// The per-language graph build table: one row per language, and the default sequence for
// groups without a row.
#include "vesk/graph/build/lang_graphs.hpp"

#include <gtest/gtest.h>

#include <set>

#include "fixture.hpp"

namespace vesk::graph {
namespace lang_graphs_test {

using testing::FileBuilder;

TEST(LangGraphs, OneRowPerLanguage) {
  std::set<Language> seen;
  for (const LangGraphDef& row : lang_graph_table()) {
    SCOPED_TRACE(language_name(row.language));
    EXPECT_TRUE(seen.insert(row.language).second);
    EXPECT_NE(row.build, nullptr);
  }
  EXPECT_TRUE(seen.contains(Language::GO));
  EXPECT_TRUE(seen.contains(Language::TYPESCRIPT));  // import binding and superclass calls
}

TEST(LangGraphs, EveryGroupBuildsItsStructure) {
  struct Case {
    const char* name;
    std::optional<Language> language;
  };
  const Case kCases[] = {
      {"generic", Language::PYTHON}, {"ruby", Language::RUBY}, {"c/c++", Language::C_CPP},
      {"default", Language::TYPESCRIPT}, {"document", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileBuilder f("src/a.x");
    NodeId m = f.module("a", "src::a");
    NodeId fn = f.add(NodeKind::FUNCTION, "run", "src::a::run", m);
    f.edge(m, fn, EdgeCategory::DEFINES);
    LangGraphInput in;
    in.repo = testing::kRepo;
    in.files.push_back(f.take());
    BuildNotes notes;
    RepoGraph g = build_language_graph(c.language, std::move(in), notes);
    EXPECT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.edges.size(), 1u);
    EXPECT_EQ(kind_of(g.nav, fn), NodeKind::FUNCTION);
  }
}

}  // namespace
}  // namespace vesk::graph
