// Declared entry points in the snapshot step: own repository first, build-wide only when
// that finds nothing, one cell per node id at every occurrence, and the capped detail lines.
#include <gtest/gtest.h>

#include "overlay_setups.hpp"
#include "sidecar/snapshot_steps.hpp"

using namespace vesk;
using graph::CellType;
using graph::NodeId;
using graph::NodeKind;

namespace sidecar_entrypoints_test {

size_t entrypoint_cells(const graph::Graph& g, NodeId id) {
  size_t n = 0;
  for (const auto& r : g.repos)
    for (const auto& node : r.nodes)
      if (node.id == id)
        for (const auto& c : node.cells) n += c.kind == graph::CellType::ENTRYPOINT;
  return n;
}

TEST(DeclaredEntrypoints, OwnRepositoryFirstThenBuildWide) {
  graph::Graph g;
  graph::RepoGraph a, b, shared;
  a.repo = 1;
  b.repo = 2;
  shared.repo = 2;
  NodeId a_run = test::add_node(a, NodeKind::FUNCTION, "app::run");
  NodeId a_pre = test::add_node(a, NodeKind::FUNCTION, "app::pre");
  test::add_node(a, NodeKind::MODULE, "app");
  NodeId b_run = test::add_node(b, NodeKind::FUNCTION, "app::run");
  NodeId b_only = test::add_node(b, NodeKind::FUNCTION, "lib::only");
  NodeId b_class = test::add_node(b, NodeKind::CLASS, "lib::only");
  shared.nodes.push_back(b.nodes[1]);  // the same id in a second graph of the build
  g.repos = {a, b, shared};
  g.repos[0].nodes[1].cells.push_back(graph::json_cell(CellType::ENTRYPOINT, "{}"));

  auto s = test::setup_with(1, "version = 1\n[entrypoints]\nqnames = [\"app::*\", \"app::run\", "
                         "\"lib::only\", \"nowhere\"]\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(engine::build::apply_declared_entrypoints(g, s));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[entrypoints] declared repo=repo1 patterns=4 matched_nodes=3 "
                     "unmatched_patterns=1 cross_repo=1\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[entrypoints] unmatched pattern=nowhere .vesk/overlay.toml:3\n"),
            std::string::npos);
  EXPECT_EQ(entrypoint_cells(g, a_run), 1u);
  EXPECT_EQ(entrypoint_cells(g, a_pre), 1u);  // it had one already
  EXPECT_EQ(entrypoint_cells(g, b_run), 0u);  // matched in its own repository first
  EXPECT_EQ(entrypoint_cells(g, b_only), 2u);  // both occurrences
  EXPECT_EQ(entrypoint_cells(g, b_class), 1u);
  const auto* cell = graph::find_cell(g.repos[0].nodes[0].cells, CellType::ENTRYPOINT);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->payload.data,
            R"({"decl":".vesk/overlay.toml:3","pattern":"app::*","source":"config"})");
}

TEST(DeclaredEntrypoints, PrefixSkipsTheBareNameAndDetailsAreCapped) {
  graph::Graph g;
  graph::RepoGraph a;
  a.repo = 1;
  test::add_node(a, NodeKind::MODULE, "app");
  test::add_node(a, NodeKind::FUNCTION, "app::b::c");
  g.repos = {a};
  auto map = engine::build::build_qname_map(g.repos, true, 1);
  EXPECT_EQ(engine::build::match_entrypoint_pattern(map, "app::*").size(), 1u);
  EXPECT_TRUE(engine::build::match_entrypoint_pattern(map, "ap::*").empty());

  std::string list;
  for (int i = 0; i < 40; ++i) list += (i ? ", \"" : "\"") + std::string("x") + std::to_string(i) + "\"";
  auto s = test::setup_with(1, "version = 1\n[entrypoints]\nqnames = [" + list + "]\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(engine::build::apply_declared_entrypoints(g, s));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 34);
  EXPECT_TRUE(err.ends_with("[entrypoints] ... 8 more detail lines\n")) << err;

  testing::internal::CaptureStderr();
  EXPECT_FALSE(engine::build::apply_declared_entrypoints(g, test::setup_with(1, "version = 1\n")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
