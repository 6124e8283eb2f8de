// C/C++ includes bound through the include search roots in the C/C++ graph build: quoted
// includes beside the includer first, angle includes through the roots only, and the
// "[c-includes] search roots" line with its counts.
#include <gtest/gtest.h>

#include <algorithm>

#include "build/lang_build.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::build {
namespace include_binding_test {

// Feeds hand-made parses through run_language_item and checks which include texts became IMPORTS
// edges. module_file makes a parse with one MODULE node and its import statements, build runs the
// item and reduces the outcome to edges and log lines, and has looks an edge up by module names.
// This repository id goes into the node ids and into the item alike, so the ids the tests compute
// can be compared with those in the built graph.
constexpr graph::RepoId kRepo = 5;

// An id follows from repository, kind and name alone, so a test can work out an expected edge end
// without searching the graph.
graph::NodeId module_id(std::string_view qname) {
  return graph::node_id(kRepo, graph::NodeKind::MODULE, qname);
}

// `includes` is taken by value because each text is moved into its import statement. The
// statements are numbered from 0 in the order given.
graph::FileParse module_file(std::string_view qname, std::vector<std::string> includes = {}) {
  graph::FileParse f;
  const auto id = module_id(qname);
  f.nodes.push_back(graph::Node{id, kRepo, graph::Confidence::Strong, {}});
  std::string_view name = qname.substr(qname.rfind(':') == std::string_view::npos ? 0 : qname.rfind(':') + 1);
  graph::define(f.nav, id, name, qname, graph::NodeKind::MODULE, std::nullopt);
  uint32_t line = 0;
  for (auto& text : includes)
    f.imports.push_back(graph::ImportStmt{std::string(qname), graph::ImportModule{std::move(text), std::nullopt}, line++});
  return f;
}

struct Built {
  std::vector<std::pair<graph::NodeId, graph::NodeId>> imports;
  std::vector<std::string> lines;
};

// The item holds only a pointer to `roots`, so the caller's object must live until the run has
// ended.
Built build(std::vector<graph::FileParse> files, const c_includes::IncludeRoots& roots) {
  LangGraphItem item;
  item.files = std::move(files);
  item.language = "c_cpp";
  item.repo = kRepo;
  item.root_text = "repo";
  item.include_roots = &roots;
  auto out = run_language_item(std::move(item));
  Built b;
  // This function returns a value, which rules out ASSERT; the next line leaves with an empty
  // Built after a failed build.
  EXPECT_TRUE(out.graph.has_value()) << out.error;
  if (!out.graph) return b;
  for (const auto& e : out.graph->edges)
    if (e.category == graph::EdgeCategory::IMPORTS) b.imports.emplace_back(e.from, e.to);
  // Sorting brings equal pairs together for unique. Two includes that reach the same file then
  // count as one edge.
  std::sort(b.imports.begin(), b.imports.end());
  b.imports.erase(std::unique(b.imports.begin(), b.imports.end()), b.imports.end());
  b.lines = out.lines;
  return b;
}

bool has(const Built& b, std::string_view from, std::string_view to) {
  return std::find(b.imports.begin(), b.imports.end(), std::pair{module_id(from), module_id(to)}) !=
         b.imports.end();
}

TEST(IncludeBinding, ThroughRootsAndBesideTheIncluder) {
  c_includes::IncludeRoots roots;
  roots.roots = {"libs/core/include", "shared"};
  roots.compile_commands = 1;
  roots.cmake = 1;
  std::vector<graph::FileParse> files;
  // "s.h" is not in app or in the first root, so the second root answers with shared::s.h.
  // "../shared/s.h" reaches the same module from app, which is why four bound includes leave three
  // edges. <vector> and "missing.h" bind to nothing, though <vector> still counts towards angle=2.
  files.push_back(module_file("app::main.cpp", {"<core.h>", "\"util.h\"", "\"s.h\"", "<vector>",
                                                 "\"../shared/s.h\"", "\"missing.h\""}));
  files.push_back(module_file("app::util.h"));
  files.push_back(module_file("libs::core::include::core.h"));
  files.push_back(module_file("shared::s.h"));
  auto b = build(std::move(files), roots);
  EXPECT_TRUE(has(b, "app::main.cpp", "libs::core::include::core.h"));  // angle, first root
  EXPECT_TRUE(has(b, "app::main.cpp", "app::util.h"));                  // beside the includer
  EXPECT_TRUE(has(b, "app::main.cpp", "shared::s.h"));                  // quoted, through a root
  EXPECT_EQ(b.imports.size(), 3u) << ::testing::PrintToString(b.imports);
  // <core.h> and "s.h" answer through a root; "../shared/s.h" is found beside the includer.
  EXPECT_NE(std::find(b.lines.begin(), b.lines.end(),
                      "[c-includes] search roots=2 (compile_commands=1 cmake=1 conventional=0) angle=2 "
                      "bound_via_roots=2 repo=repo"),
            b.lines.end())
      << ::testing::PrintToString(b.lines);
}

TEST(IncludeBinding, FirstRootInOrderWinsAndClimbingOutFails) {
  c_includes::IncludeRoots roots;
  roots.roots = {"a/include", "b/include"};
  std::vector<graph::FileParse> files;
  // Both roots hold h.h and only the first may answer. Three parents from a root two folders deep
  // climb out, and an absolute path is not looked up, so one edge remains.
  files.push_back(module_file("src::x.c", {"<h.h>", "<../../../h.h>", "</abs/h.h>"}));
  files.push_back(module_file("a::include::h.h"));
  files.push_back(module_file("b::include::h.h"));
  auto b = build(std::move(files), roots);
  EXPECT_TRUE(has(b, "src::x.c", "a::include::h.h"));
  EXPECT_EQ(b.imports.size(), 1u) << ::testing::PrintToString(b.imports);
}

// A quoted include needs no roots. The angle include is still counted as angle=1, while
// bound_via_roots=0 shows that no root answered it.
TEST(IncludeBinding, NoRootsStillBindsRelativeIncludes) {
  c_includes::IncludeRoots none;
  std::vector<graph::FileParse> files;
  files.push_back(module_file("src::x.c", {"\"x.h\"", "<x.h>"}));
  files.push_back(module_file("src::x.h"));
  auto b = build(std::move(files), none);
  EXPECT_TRUE(has(b, "src::x.c", "src::x.h"));
  EXPECT_EQ(b.imports.size(), 1u);
  EXPECT_NE(std::find(b.lines.begin(), b.lines.end(),
                      "[c-includes] search roots=0 (compile_commands=0 cmake=0 conventional=0) angle=1 "
                      "bound_via_roots=0 repo=repo"),
            b.lines.end())
      << ::testing::PrintToString(b.lines);
}

}  // namespace
}  // namespace vesk::engine::build
