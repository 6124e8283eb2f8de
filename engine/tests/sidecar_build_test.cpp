// A whole build over the sidecar fixture: the rows land on the built nodes, as entry lists
// and as vector bytes, and a non-incremental build leaves the repository as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace sidecar_build_test {

const fs::path kBasic = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/sidecar/basic";

const graph::Node* node_named(const graph::Graph& g, const std::string& qname) {
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (auto q = r.nav.qnames.find(n.id); q != r.nav.qnames.end() && q->second == qname) return &n;
  return nullptr;
}

std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto t = fs::last_write_time(e.path()).time_since_epoch().count();
    out[fs::relative(e.path(), root).string()] =
        std::to_string(e.is_regular_file() ? e.file_size() : 0) + "@" + std::to_string(t);
  }
  return out;
}

TEST(SidecarBuild, RowsLandOnTheBuiltGraphAndNothingIsWritten) {
  fs::path repo = fs::temp_directory_path() / ("vesk_sidecar_build_" + std::to_string(::getpid()));
  fs::remove_all(repo);
  fs::copy(kBasic, repo, fs::copy_options::recursive);
  auto before = snapshot_tree(repo);

  auto out = engine::generate(repo.string(), false, true);
  ASSERT_TRUE(out) << out.error().message;
  const auto* charge = node_named(out->graph, "billing::charge");
  const auto* total = node_named(out->graph, "billing::Invoice::total");
  ASSERT_TRUE(charge && total);
  const auto* decision = graph::find_cell(charge->cells, graph::CellType::DECISION);
  ASSERT_NE(decision, nullptr);
  EXPECT_EQ(decision->payload.data,
            R"([{"id":"d1","source":"api","status":"accepted","title":"Charge twice"}])");
  const auto* vector = graph::find_cell(charge->cells, graph::CellType::VECTOR);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->payload.kind, graph::PayloadKind::Bytes);
  EXPECT_EQ(vector->payload.data.size(), 16u);
  EXPECT_EQ(graph::find_cell(charge->cells, graph::CellType::ATTN), nullptr);
  // Re-keyed through its hint: the row named the method by an older qname.
  const auto* conv = graph::find_cell(total->cells, graph::CellType::CONV);
  ASSERT_NE(conv, nullptr);
  EXPECT_NE(conv->payload.data.find("moved from Bill"), std::string::npos);

  EXPECT_EQ(snapshot_tree(repo), before);
  fs::remove_all(repo);
}

}  // namespace
