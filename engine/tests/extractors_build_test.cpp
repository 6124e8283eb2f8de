// Whole builds over the extractor-framework fixture: websocket facts with their anchoring,
// the code guard's line, service roles and constants folded into an endpoint. (Equal output
// at one and four threads: ThreadCount in build_test.)
#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/graph/ids.hpp"

using namespace vesk;

namespace extractors_build_test {

// Builds the fixture tree once and lets each test look at the resulting graph and at the log text
// of that build. build keeps both in a static, and the lookup helpers go from a qname to an id and
// from there to kinds, cells and edges. They search all repos of the output, so a test need not
// know which one holds a node. A test must check that id_of found something before using the id,
// since a missing name gives an empty optional.
const std::string kRoot = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/extractors/framework";

struct Built {
  engine::BuildOutput out;
  std::string err;
};

// The first caller runs the build and later callers share the result, so tests may run in any
// order. The graph lives as long as the process, which keeps the node pointers from nodes_of
// valid.
const Built& build() {
  static const Built b = [] {
    // Stderr is captured around the build alone; this is the single chance to get its log lines,
    // as the build does not run again.
    testing::internal::CaptureStderr();
    auto r = engine::generate(kRoot, false, true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.has_value());
    return Built{std::move(*r), std::move(err)};
  }();
  return b;
}

const std::vector<graph::RepoGraph>& graphs() { return build().out.graph.repos; }

// Takes the first match across the repos. An empty result is also used as a proof that a node was
// not made.
std::optional<graph::NodeId> id_of(std::string_view qname) {
  for (const auto& r : graphs())
    for (const auto& [id, q] : r.nav.qnames)
      if (q == qname) return id;
  return std::nullopt;
}

// Collects all records with the id, in case more than one repo or file contributes to the same
// node.
std::vector<const graph::Node*> nodes_of(graph::NodeId id) {
  std::vector<const graph::Node*> out;
  for (const auto& r : graphs())
    for (const auto& n : r.nodes)
      if (n.id == id) out.push_back(&n);
  return out;
}

std::optional<graph::NodeKind> kind_of(graph::NodeId id) {
  for (const auto& r : graphs())
    if (auto k = graph::kind_of(r.nav, id)) return k;
  return std::nullopt;
}

// The evidence emitter of the edge (from, to, category), or none when there is no such edge.
std::optional<std::string> edge_emitter(graph::NodeId from, graph::NodeId to, graph::EdgeCategory c) {
  for (const auto& r : graphs())
    for (const auto& e : r.edges)
      if (e.from == from && e.to == to && e.category == c) {
        auto ev = code_domain::evidence_of(e.cells);
        // An edge without readable evidence gives an empty string, so a failed check tells it
        // apart from an edge that does not exist.
        return ev ? ev->emitter : "";
      }
  return std::nullopt;
}

// Joins the payloads of one cell type, one per line, for substring checks. No node or no such cell
// gives an empty string.
std::string cells_text(graph::NodeId id, graph::CellType type) {
  std::string s;
  for (const auto* n : nodes_of(id))
    for (const auto& c : n->cells)
      if (c.kind == type) s += c.payload.data + "\n";
  return s;
}

TEST(ExtractorBuild, WebsocketClientAndServer) {
  auto client = id_of("ws_client:/feed");
  // Client and server share the path /feed; the qname prefix keeps them as two nodes of different
  // kinds.
  auto server = id_of("ws:/feed");
  auto py_client = id_of("ws_client:/events");
  ASSERT_TRUE(client && server && py_client);
  EXPECT_EQ(kind_of(*client), graph::NodeKind::WS_CLIENT);
  EXPECT_EQ(kind_of(*server), graph::NodeKind::WS_HANDLER);
  EXPECT_NE(cells_text(*client, graph::CellType::ENDPOINT_HIT).find(R"({"via":"ws","host":"rt.example.com"})"),
            std::string::npos);
  const std::string& err = build().err;
  EXPECT_NE(err.find("[ws] clients framework=browser n=1 in web/live.ts"), std::string::npos) << err;
  EXPECT_NE(err.find("[ws] client hosts sites=1 in web/live.ts"), std::string::npos);
  EXPECT_NE(err.find("[ws] handlers framework=ws n=1 in server/socket_server.ts"), std::string::npos);
}

TEST(ExtractorBuild, CommentedCallDroppedByTheGuard) {
  // Two checks belong together: the node is absent, and the guard's line shows that it was dropped
  // rather than overlooked.
  EXPECT_FALSE(id_of("ws_client:/old"));
  EXPECT_NE(build().err.find("[code-guard] ws_client lang=python dropped=1 path=api/store.py"),
            std::string::npos)
      << build().err;
}

TEST(ExtractorBuild, SitesAnchoredToTheirFunctions) {
  auto open_feed = id_of("web::live::openFeed");
  auto start = id_of("server::socket_server::startServer");
  auto listen = id_of("api::store::listen");
  // The function ids are dereferenced below, so the test has to stop here if one is missing.
  ASSERT_TRUE(open_feed && start && listen);
  // A client is used by its function, so USES starts at the function. For the server below the
  // direction turns: the handler node points to its function by HANDLED_BY.
  EXPECT_EQ(edge_emitter(*open_feed, *id_of("ws_client:/feed"), graph::EdgeCategory::USES),
            "extractor:anchor");
  EXPECT_EQ(edge_emitter(*id_of("ws:/feed"), *start, graph::EdgeCategory::HANDLED_BY),
            "extractor:anchor");
  EXPECT_EQ(edge_emitter(*listen, *id_of("ws_client:/events"), graph::EdgeCategory::USES),
            "extractor:anchor");
  EXPECT_NE(cells_text(*id_of("ws:/feed"), graph::CellType::POSITION).find("\"start_line\":3"),
            std::string::npos);
  // The three anchored sites are the two clients and the server checked above.
  EXPECT_NE(build().err.find("[marker-anchor] 3 anchored to methods, 0 to module, 0 unanchored repo="),
            std::string::npos)
      << build().err;
}

// The graph build folds each SERVICE node into the class it stands for, as a ROLE cell.
TEST(ExtractorBuild, ServiceRoles) {
  // One class from the web module and one from the api module, so the role is checked in both
  // source languages.
  for (const char* cls : {"web::live::UserService", "api::store::Store"}) {
    SCOPED_TRACE(cls);
    auto id = id_of(cls);
    ASSERT_TRUE(id);
    EXPECT_NE(cells_text(*id, graph::CellType::ROLE).find(R"({"roles":["SERVICE"]})"), std::string::npos);
  }
}

TEST(ExtractorBuild, ConstantsFoldedIntoEndpoints) {
  // Gathers the hits of all nodes, because a folded path may change the qname by which an endpoint
  // could be looked up.
  std::string all;
  for (const auto& r : graphs())
    for (const auto& n : r.nodes)
      for (const auto& c : n.cells)
        if (c.kind == graph::CellType::ENDPOINT_HIT) all += c.payload.data + "\n";
  EXPECT_NE(all.find(R"("path":"/users")"), std::string::npos) << all;
  // The unfilled template stays in the payload as folded_from beside the final path.
  EXPECT_NE(all.find("\"folded_from\":\"${\xE2\x80\xA6}/users\""), std::string::npos) << all;
  EXPECT_NE(all.find(R"("host":"api.example.com")"), std::string::npos) << all;
  EXPECT_NE(all.find(R"("host":"partner.example.com")"), std::string::npos) << all;
  // This text must not reach any endpoint payload through the folding.
  EXPECT_EQ(all.find("TOKEN123"), std::string::npos) << all;
  // The two captured hosts are the ones looked for above.
  EXPECT_NE(build().err.find("[endpoint-fold] folded 2 endpoint paths, captured 2 hosts repo="),
            std::string::npos)
      << build().err;
}

}  // namespace
