/*
 * Checks how a graph's languages and edges turn into coverage notes, log lines and JSON. The
 * helpers build small graphs whose nodes carry a POSITION cell naming a file; the language comes
 * from that file's path, and the language then selects the rows to report. The tests follow this
 * path from code_language_of_path through languages_present to coverage and coverage_caveats, and
 * then check the JSON text. Parse error texts take a separate route through parse_error_notes and
 * need no graph. Many checks use fixed indexes and totals, so adding or reordering rows means
 * updating them here.
 */
#include "vesk/engine/steps/coverage.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk::engine::build::lang_build {
namespace coverage_test {

using graph::CellType;
using graph::EdgeCategory;

// The path is pasted into the JSON without escaping, so it must hold no quote or backslash.
// POSITION is the node's first cell, which lets a later test append text to cells[0].
graph::Node node_at(std::string_view file, graph::NodeId id) {
  graph::Node n;
  n.id = id;
  n.cells.push_back(graph::json_cell(
      CellType::POSITION, "{\"file\":\"" + std::string(file) + "\",\"start_line\":0,\"end_line\":1}"));
  return n;
}

// The endpoints are fixed at 1 and 2, so two CALLS edges made here are identical, and the tests
// still expect them to count as two.
graph::Edge edge(EdgeCategory c) { return graph::Edge{1, 2, c, graph::Confidence::Strong, {}}; }

// A Python and Kotlin repository with two CALLS edges and one cross HTTP_CALLS edge.
graph::Graph py_kotlin_graph() {
  graph::Graph g;
  graph::RepoGraph r;
  r.nodes.push_back(node_at("app/main.py", 1));
  r.nodes.push_back(node_at("android/Main.kt", 2));
  r.edges = {edge(EdgeCategory::CALLS), edge(EdgeCategory::CALLS)};
  g.repos.push_back(std::move(r));
  g.cross_edges.push_back(edge(EdgeCategory::HTTP_CALLS));
  return g;
}

TEST(Coverage, LanguageOfPath) {
  struct Case {
    const char* path;
    const char* lang;  // nullptr: none
  };
  // Extensions compare by case, as x.H gives no language. The bare name "c" gives c_cpp although
  // it has no dot, while Makefile gives none.
  constexpr Case kCases[] = {
      {"src/main.rs", "rust"}, {"include/x.H", nullptr},  {"Makefile", nullptr},
      {"c", "c_cpp"},          {"app.vue", nullptr},      {"build.gradle.kts", nullptr},
      {"a/b.tsx", "typescript"}, {"lib/x.scala", "scala"},
      // every file the TypeScript parser reads, module and CommonJS forms too
      {"r/js/index.mjs", "typescript"}, {"x.cjs", "typescript"}, {"t.mts", "typescript"},
      {"t.cts", "typescript"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    auto got = code_language_of_path(c.path);
    if (c.lang) {
      // ASSERT leaves the test when there is no result, since the next line would otherwise
      // dereference an empty optional.
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.lang);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

TEST(Coverage, StarCategoryMatchesOnlyStarRows) {
  graph::Graph empty;
  // The graph holds no nodes, so the languages can come only from the explicit list.
  auto all = coverage_caveats(empty, std::vector<std::string>{"*"},
                              std::vector<std::string>{"python", "typescript", "rust", "go", "php",
                                                       "swift", "dart", "c_cpp", "kotlin"});
  // "*" categories only match rows whose own category is "*": one Kotlin row.
  ASSERT_EQ(all.size(), 1u);

  graph::Graph every;
  graph::RepoGraph r;
  graph::NodeId id = 1;
  for (const char* f : {"a.py", "a.ts", "a.rs", "a.go", "a.php", "a.swift", "a.dart", "a.c", "a.kt"})
    r.nodes.push_back(node_at(f, id++));
  every.repos.push_back(std::move(r));
  // One file for each of the nine languages brings in their rows together with the rows for
  // language "*", so a row added to any of these groups changes the total.
  EXPECT_EQ(coverage(every).notes.size(), 35u);
}

TEST(Coverage, PythonAndKotlinGraph) {
  auto g = py_kotlin_graph();
  // The set is in alphabetical order, but the notes below put python before kotlin, so their order
  // does not come from this set.
  EXPECT_EQ(languages_present(g.repos), (std::set<std::string>{"kotlin", "python"}));
  auto rep = coverage(g);
  ASSERT_EQ(rep.log_lines.size(), 1u);
  EXPECT_EQ(rep.log_lines[0],
            "[coverage] kotlin: residual rows declared for calls/heritage/imports/routes/http clients");
  // Rows for language "*" take indexes 0 to 11, python has 12 and 13, and kotlin has 14 to 19. The
  // index checks below rest on this grouping.
  ASSERT_EQ(rep.notes.size(), 12u + 2u + 6u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(rep.notes[i].language, "*");
  EXPECT_EQ(rep.notes[12].language, "python");
  EXPECT_EQ(rep.notes[13].language, "python");
  EXPECT_EQ(rep.notes[14].language, "kotlin");
  EXPECT_EQ(rep.notes[14].edge_category, "*");
  // A "*" category is not a sum over categories: it reports 0 although the graph holds three
  // edges.
  EXPECT_EQ(rep.notes[14].edges_found, 0u);
  EXPECT_EQ(rep.notes[0].edge_category, "CALLS");
  EXPECT_EQ(rep.notes[0].edges_found, 2u);
  EXPECT_EQ(rep.notes[1].edge_category, "HTTP_CALLS");
  EXPECT_EQ(rep.notes[1].edges_found, 1u);  // cross edges count too
  EXPECT_EQ(rep.notes[2].edges_found, 0u);  // QUEUE_FLOWS: none in the graph
  EXPECT_EQ(rep.notes[12].verify, "grep urllib / http.client");
}

TEST(Coverage, CCppLineFollowsKotlinLine) {
  graph::Graph g;
  graph::RepoGraph r;
  r.nodes.push_back(node_at("src/x.cpp", 1));
  r.nodes.push_back(node_at("a/B.kt", 2));
  g.repos.push_back(std::move(r));
  auto rep = coverage(g);
  // The lines do not follow the alphabet: c_cpp would sort before kotlin but is expected second.
  ASSERT_EQ(rep.log_lines.size(), 2u);
  EXPECT_EQ(rep.log_lines[1], "[coverage] c_cpp: residual rows declared for calls/imports");
}

TEST(Coverage, UnreadablePositionsGiveOnlyStarRows) {
  graph::Graph g;
  graph::RepoGraph r;
  graph::Node n;
  // Each cell breaks one condition: text after the JSON value, a bytes cell instead of a JSON
  // cell, a file that is not a string, an array instead of an object, and a cell type other than
  // POSITION. If one of them were accepted, python would appear in the set.
  n.cells.push_back(graph::json_cell(CellType::POSITION, "{\"file\":\"a.py\"} trailing"));
  n.cells.push_back(graph::bytes_cell(CellType::POSITION, "{\"file\":\"a.py\"}"));
  n.cells.push_back(graph::json_cell(CellType::POSITION, "{\"file\":7}"));
  n.cells.push_back(graph::json_cell(CellType::POSITION, "[\"a.py\"]"));
  n.cells.push_back(graph::json_cell(CellType::CODE, "{\"file\":\"a.py\"}"));
  r.nodes.push_back(n);
  r.nodes.push_back(node_at("b.go", 3));
  r.nodes.back().cells[0].payload.data += " \n";  // white space after the value is fine
  g.repos.push_back(std::move(r));
  EXPECT_EQ(languages_present(g.repos), (std::set<std::string>{"go"}));
  // Removing the go node leaves just the unreadable one, so no language is present and the 12 "*"
  // rows remain.
  g.repos[0].nodes.pop_back();
  auto rep = coverage(g);
  EXPECT_TRUE(rep.log_lines.empty());
  ASSERT_EQ(rep.notes.size(), 12u);
}

TEST(Coverage, CaveatsForCategories) {
  auto g = py_kotlin_graph();
  // The given list replaces the languages of the graph: rust gets a row though no rust file
  // exists, and python and kotlin get none. IMPORTS adds no row for this choice.
  auto got = coverage_caveats(g, std::vector<std::string>{"CALLS", "IMPORTS"},
                              std::vector<std::string>{"rust"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].language, "*");
  EXPECT_EQ(got[0].edge_category, "CALLS");
  EXPECT_EQ(got[0].edges_found, 2u);
  EXPECT_EQ(got[1].language, "rust");
  EXPECT_EQ(got[1].edge_category, "CALLS");

  // With no category selected even kotlin's "*" row stays out, although kotlin is present in the
  // graph.
  EXPECT_TRUE(coverage_caveats(g, std::vector<std::string>{}, std::nullopt).empty());

  // No language list: the languages present; Kotlin's "*" row joins every selection.
  auto present = coverage_caveats(g, std::vector<std::string>{"HANDLED_BY"}, std::nullopt);
  std::vector<std::string> langs;
  for (const auto& n : present) langs.push_back(n.language + "/" + n.edge_category);
  EXPECT_EQ(langs, (std::vector<std::string>{"*/HANDLED_BY", "python/HANDLED_BY", "kotlin/*",
                                             "kotlin/HANDLED_BY"}));
  // Category names compare exactly.
  EXPECT_EQ(coverage_caveats(g, std::vector<std::string>{"calls"}, std::vector<std::string>{}).size(),
            0u);
}

TEST(Coverage, JsonKeysInOrder) {
  std::vector<CoverageNote> notes = {{"*", "CALLS", "say \"x\"", "grep", 3}};
  auto text = coverage_notes_json(notes);
  // The text itself is compared because nlohmann::json sorts object keys by default, so parsing it
  // first would hide the written order.
  EXPECT_EQ(text,
            "[{\"language\":\"*\",\"edge_category\":\"CALLS\",\"note\":\"say \\\"x\\\"\","
            "\"verify\":\"grep\",\"edges_found\":3}]");
  auto all = coverage(py_kotlin_graph()).notes;
  auto parsed = nlohmann::json::parse(coverage_notes_json(all));
  ASSERT_EQ(parsed.size(), all.size());
  // Index 15 is kotlin's second row: 12 "*" rows, 2 for python and kotlin's first come before it.
  EXPECT_EQ(parsed[15]["note"], all[15].note);
}

}  // namespace
}  // namespace vesk::engine::build::lang_build

namespace vesk::engine::build::lang_build {
namespace coverage_test {

// Files the parse errors name are counted per language, once each; texts naming no file of a
// known language add nothing.
TEST(Coverage, ParseErrorsAreCountedPerLanguage) {
  const std::vector<std::string> errors = {
      "src/a/_types.py: 6 class(es) and 0 function(s) under module-level blocks skipped with 0 method(s) (python)",
      "src/a/_types.py: 1 class(es) nested in a class skipped with 2 method(s) (python)",
      "lib/x.rb: 2 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)",
      "src/b.py: syntax the grammar could not read hides declarations at line 4",
      "README: not a source", "no path here",
      "README.md: document too large to read (995000 bytes, limit 500000); the whole file is ignored",
      "docs/A.MD: not valid UTF-8; the whole file is ignored"};
  // The two texts on _types.py count as one file, so with b.py python has 2 and ruby has 1.
  // README.md and docs/A.MD make 2 Markdown files, whatever the case of the extension, and their
  // note comes last.
  auto notes = parse_error_notes(errors);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[2].edge_category, "DOCUMENTS");
  EXPECT_TRUE(notes[2].note.starts_with("2 Markdown file(s) were left unread")) << notes[2].note;
  EXPECT_EQ(notes[0].language, "python");
  EXPECT_EQ(notes[0].edge_category, "*");
  EXPECT_TRUE(notes[0].note.starts_with("2 file(s) hold declarations"));
  EXPECT_EQ(notes[1].language, "ruby");
  EXPECT_TRUE(notes[1].note.starts_with("1 file(s) hold declarations"));
  EXPECT_TRUE(parse_error_notes({}).empty());
}

}  // namespace
}  // namespace vesk::engine::build::lang_build
