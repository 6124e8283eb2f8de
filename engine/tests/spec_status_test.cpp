// Specification status over a hand-made graph: declared operations, contract links with and
// without the pass's evidence, undeclared and ungoverned routes, and the feature filter.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/spec_status.hpp"

namespace vesk::engine::spec_status {
namespace spec_status_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// Adds one declared operation: a DOC_SECTION node whose ORIGIN cell carries the method and path as
// JSON. The extra text is pasted in raw after the path, so it has to start with its own comma, as
// in ,"feature":"pay".
void contract_op(SplitFixture& f, uint64_t id, const std::string& method, const std::string& path,
                 const std::string& extra = "") {
  f.node(id, NodeKind::DOC_SECTION, "contract::openapi::" + method + ":" + path, "api/billing.yaml");
  // The cell goes onto nodes.back(), so this must directly follow the node call. It is put in
  // front of the POSITION cell that the file argument made.
  f.g.repos[0].nodes.back().cells.insert(
      f.g.repos[0].nodes.back().cells.begin(),
      graph::json_cell(graph::CellType::ORIGIN, R"({"provenance":"contract","source":"openapi","method":")" + method +
                                                    R"(","path":")" + path + "\"" + extra + "}"));
}

TEST(SpecStatus, RowsCountsAndServices) {
  // The feature is the file name without its extension. A name that is all extension, such as
  // .env, is kept whole, and a path ending in a slash has no name to use.
  EXPECT_EQ(feature_from_file("api/orders.yaml"), "orders");
  EXPECT_EQ(feature_from_file(".env"), ".env");
  EXPECT_EQ(feature_from_file("a/"), std::nullopt);
  SplitFixture f;
  // The lower-case method is deliberate: the row below must report GET.
  contract_op(f, 1, "get", "/invoices");
  contract_op(f, 2, "POST", "/invoices", R"(,"feature":"pay")");
  // An OpenAPI path item may hold keys that are not methods. This one must yield no row and not
  // count as declared.
  contract_op(f, 3, "parameters", "/invoices");
  f.node(10, NodeKind::ROUTE, "GET /invoices");
  f.node(11, NodeKind::ROUTE, "route:/invoices/all @billing");
  f.node(12, NodeKind::ROUTE, "GET /health");
  f.node(13, NodeKind::FUNCTION, "svc::invoices", "svc/app.py");
  f.node(14, NodeKind::FUNCTION, "web::health", "web/app.py");
  f.edge(10, 13, EdgeCategory::HANDLED_BY);
  f.edge(11, 13, EdgeCategory::HANDLED_BY);
  f.edge(12, 14, EdgeCategory::HANDLED_BY);
  SplitFixture::evidence(f.edge(1, 10, EdgeCategory::DOCUMENTS), "api/billing.yaml", 3);
  // The reference points into the edge vector, so it is good only until the next edge call.
  graph::Edge& linked = f.edge(1, 11, EdgeCategory::DOCUMENTS);
  code_domain::set_evidence(linked, {"pass:contract_link", "prefix", std::nullopt, std::nullopt,
                                     code_domain::EvidenceBasis::none});
  linked.confidence = graph::Confidence::Medium;
  auto a = f.answer();
  ::testing::internal::CaptureStderr();
  SpecStatus s = spec_status(a, f.labels, std::nullopt);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Operation 1 gives one row per linked route and the unlinked operation 2 gives one more: 2 + 1
  // = 3.
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ((std::tuple{*s.rows[0].feature, s.rows[0].status, s.rows[0].route->id, s.rows[0].pairing}),
            (std::tuple{std::string("billing"), std::string("implemented"), 10ull, std::optional<std::string>{}}));
  EXPECT_EQ(s.rows[0].method, "GET");
  EXPECT_EQ((std::tuple{s.rows[1].route->id, *s.rows[1].pairing, *s.rows[1].confidence}),
            (std::tuple{11ull, std::string("prefix"), std::string("medium")}));
  EXPECT_EQ((std::tuple{*s.rows[2].feature, s.rows[2].status}), (std::tuple{std::string("pay"), std::string("declared_missing")}));
  // Two rows, yet one declared and one implemented: counts go by operation, not by link.
  EXPECT_EQ(s.by_feature.at("billing"), (FeatureCounts{1, 1, 0}));
  EXPECT_EQ(s.governed_services, (std::vector<std::string>{"svc"}));
  EXPECT_EQ(s.ungoverned_routes, 1u);  // GET /health lies in another service
  EXPECT_NE(err.find("[sdd] spec_status features=2 declared=2 implemented=1 declared_missing=1 undeclared=0 "
                     "ungoverned=1\n"),
            std::string::npos);
  ::testing::internal::CaptureStderr();
  // The filter empties the rows and the counts, but the governed services still come from the
  // whole graph.
  s = spec_status(a, f.labels, std::string("nothing"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.rows.empty() && s.by_feature.empty());
  EXPECT_EQ(s.governed_services, (std::vector<std::string>{"svc"}));
}

}  // namespace
}  // namespace vesk::engine::spec_status
