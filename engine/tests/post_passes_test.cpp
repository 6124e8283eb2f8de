// The post and finalize pass bodies over hand-built graphs: test-path downgrade, demotion
// and its per-repository undo, TEST cells, doc links, contract channels, evidence sites and
// the test recognition rules, with their exact lines.
#include <gtest/gtest.h>

#include "passes/pass_bodies.hpp"
#include "passes/test_rules.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/passes.hpp"
#include "vesk/graph/http_routes.hpp"

namespace vesk::engine::passes {
namespace post_passes_test {

using graph::Confidence;
using graph::EdgeCategory;
using graph::NodeKind;

// Assembles one repository's graph by hand. Nodes keep the order of the add calls, which is why
// tests may read them back as nodes[i]. A test moves r into the graph when it is done, so add and
// node must not be called after that move.
struct Builder {
  graph::RepoGraph r;
  explicit Builder(graph::RepoId repo) { r.repo = repo; }
  // Writes the node twice: into r.nodes with its confidence and cells, and into r.nav with its
  // names and kind. An id is not checked for duplicates, which lets a test place the same id in
  // two builders.
  graph::NodeId add(graph::NodeId id, NodeKind k, std::string qname, std::string name = "",
                    Confidence c = Confidence::Strong, std::string file = "") {
    graph::Node n{id, r.repo, c, {}};
    // Without a file the node gets no POSITION cell at all, and several tests depend on such a
    // node having no place. With one, the lines are fixed at 4 to 5.
    if (!file.empty())
      n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                         "{\"file\":\"" + file + "\",\"start_line\":4,\"end_line\":5}"));
    r.nodes.push_back(std::move(n));
    // An empty name falls back to the qname, so a node whose short name matters to a lookup has to
    // pass it explicitly.
    graph::define(r.nav, id, name.empty() ? qname : name, qname, k, std::nullopt);
    return id;
  }
  // Scans by id and throws on an unknown one, so a mistyped id fails the test at once. The
  // reference points into r.nodes, and a later add may reallocate that vector, so use it right
  // away instead of holding on to it.
  graph::Node& node(graph::NodeId id) {
    for (auto& n : r.nodes)
      if (n.id == id) return n;
    throw std::runtime_error("no node");
  }
};

// Runs one pass body with a default context and returns what it wrote to stderr. Callers compare
// the whole string, so one additional or reworded summary line fails them.
std::string run_captured(void (*body)(graph::Graph&, const PassContext&), graph::Graph& g) {
  ::testing::internal::CaptureStderr();
  body(g, PassContext{});
  return ::testing::internal::GetCapturedStderr();
}

TEST(TestRules, Table) {
  // The three expectations are independent. "FooTestCase" is neither a test path nor a test
  // module, yet loses its affix and becomes "Foo", while "fooTest" stays whole. "test_" is a
  // module whose stripped form is empty.
  struct Case {
    const char* text;
    bool path, module;
    const char* stripped;
  };
  constexpr Case kCases[] = {
      {"web/src/__tests__/cart.ts", true, false, "web/src/__tests__/cart.ts"},
      {"Api_Test.go", true, false, "Api_Test.go"},
      {"src/latest.ts", false, false, "src/latest.ts"},
      {"billing::invoice_spec", false, true, "billing::invoice"},
      {"app::testing", false, false, "app::testing"},
      {"FooTestCase", false, false, "Foo"},
      {"TestParser", false, false, "Parser"},
      {"TestCase", false, false, "Case"},
      {"fooTest", false, false, "fooTest"},
      {"test_", false, true, ""},
      // Gradle test source sets under src.
      {"okhttp/src/jvmTest/kotlin/okhttp3/CallTest.kt", true, false, "okhttp/src/jvmTest/kotlin/okhttp3/CallTest.kt"},
      {"src/commonTest/kotlin/A.kt", true, false, "src/commonTest/kotlin/A.kt"},
      {"lib/jvmTest/A.kt", false, false, "lib/jvmTest/A.kt"},
      // The module and CommonJS forms of script test files.
      {"src/parse.test.mts", true, false, "src/parse.test.mts"},
      {"lib/conf.spec.cjs", true, false, "lib/conf.spec.cjs"},
      {"src/main.test.cts", true, false, "src/main.test.cts"},
      {"src/latest.mts", false, false, "src/latest.mts"},
      // C and C++ test files beside their code.
      {"db/db_test.cc", true, false, "db/db_test.cc"},
      {"table/filter_unittest.cpp", true, false, "table/filter_unittest.cpp"},
      {"src/contest.cc", false, false, "src/contest.cc"},
  };
  for (const Case& c : kCases) {
    // Names the row in a failure message, since the three checks below read alike for every row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_test_path(c.text), c.path);
    EXPECT_EQ(is_test_module(c.text), c.module);
    EXPECT_EQ(strip_test_affix(c.text), c.stripped);
  }
}

// Repository a holds 10, 11, 12, 20, 21 and 22 at indexes 0 to 5, and b holds 20 and 21 at 0 and
// 1. The two passes run in turn over this graph, then the undo takes back the demotions.
TEST(PostPasses, DowngradeAndDemotionWithUndo) {
  graph::Graph g;
  Builder a(1), b(2);
  // The segment "Tests" counts whatever its case, while "testing" in the next node does not, and a
  // route with /tests in its path is left alone as well.
  a.add(10, NodeKind::FUNCTION, "app::Tests::helpers");
  a.add(11, NodeKind::FUNCTION, "app::testing::x");
  a.add(12, NodeKind::ROUTE, "route:GET /tests");
  a.add(20, NodeKind::ROUTE, "GET /a");
  b.add(20, NodeKind::ROUTE, "GET /a", "", Confidence::Medium);  // same id, another repo
  a.add(21, NodeKind::ENDPOINT, "endpoint:GET:/b");
  b.add(21, NodeKind::ENDPOINT, "endpoint:GET:/b");
  a.add(22, NodeKind::ROUTE, "GET /paired");
  g.repos = {std::move(a.r), std::move(b.r)};
  // The caller 99 has no node. An HTTP_CALLS edge that ends at route 22 is enough to count it as
  // paired and keep it Strong.
  g.cross_edges.push_back({99, 22, EdgeCategory::HTTP_CALLS, Confidence::Strong, {}});
  // Runs before the demotion and leaves nothing in pass_undo: the four entries checked further
  // down are matched by the four demotions alone.
  body::downgrade_test_paths(g, PassContext{});
  EXPECT_EQ(g.repos[0].nodes[0].confidence, Confidence::Weak);
  EXPECT_EQ(g.repos[0].nodes[1].confidence, Confidence::Strong);
  EXPECT_EQ(g.repos[0].nodes[2].confidence, Confidence::Strong);
  std::string err = run_captured(body::demote_unmatched_http_nodes, g);
  // 12, (20 in repo 1), (21 in repo 1), (21 in repo 2): each copy keyed by its repository.
  EXPECT_EQ(err, "[passes] http demotions: 4 (undo recorded)\n");
  EXPECT_EQ(g.repos[0].nodes[5].confidence, Confidence::Strong);  // paired
  ASSERT_EQ(g.pass_undo.size(), 4u);
  // An entry holds the node id, the confidence before the demotion and the repository. Index 1 is
  // a's route 20, since 12 comes before it in node order.
  EXPECT_EQ(g.pass_undo[1], (graph::PassUndo{20, Confidence::Strong, 1}));
  ::testing::internal::CaptureStderr();
  undo_pass_effects(g);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[passes] pass undo: entries=4 restored=4\n");
  // Both copies of 20 share one id. An undo keyed by id alone would give a's recorded Strong to
  // b's copy too, which has to come back as Medium.
  EXPECT_EQ(g.repos[0].nodes[3].confidence, Confidence::Strong);
  EXPECT_EQ(g.repos[1].nodes[0].confidence, Confidence::Medium);  // was medium before
  // The undo empties the list, so the same entries cannot be applied a second time to a graph that
  // has changed since.
  EXPECT_TRUE(g.pass_undo.empty());
}

TEST(PostPasses, DowngradeReadsEverySegmentOfQnamesThatShareAPrefix) {
  // One chunk, in this order: each qname may continue the clean prefix of the one before.
  struct Case {
    // A qname is Weak when one whole segment is a test word. "app::coreTest::y" stays Strong
    // because "coreTest" merely ends in one, and "app::core::Service::Test" is Weak although its
    // parent "app::core::Service" is Strong.
    const char* qname;
    Confidence want;
  };
  constexpr Case kCases[] = {
      {"app::core::Service", Confidence::Strong},
      {"app::core::Service::run", Confidence::Strong},
      {"app::core::tests::Helper", Confidence::Weak},
      {"app::core::Service::Test", Confidence::Weak},
      {"app::core", Confidence::Strong},
      {"app::core::Spec", Confidence::Weak},
      {"app:::tests::x", Confidence::Strong},  // segments "app", ":tests", "x"
      {"app::::tests", Confidence::Weak},      // "app", "", "tests"
      {"app::::x", Confidence::Strong},
      {"app::::x::E2E", Confidence::Weak},
      {"app::coreTest::y", Confidence::Strong},
      {"app::core::y", Confidence::Strong},
      {"tests", Confidence::Weak},
  };
  graph::Graph g;
  Builder a(1);
  graph::NodeId id = 100;
  // The nodes go in with ascending ids in table order, so nodes[i] below belongs to kCases[i].
  // Reordering the rows changes which prefix each qname follows.
  for (const Case& c : kCases) a.add(id++, NodeKind::FUNCTION, c.qname);
  g.repos = {std::move(a.r)};
  body::downgrade_test_paths(g, PassContext{});
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].qname);
    EXPECT_EQ(g.repos[0].nodes[i].confidence, kCases[i].want);
  }
}

TEST(PostPasses, KeptOverlayEdgesPairRoutesBeforeThePassesRun) {
  graph::Graph g;
  Builder a(1);
  a.add(5, NodeKind::ROUTE, "GET /x");
  g.repos = {std::move(a.r)};
  // The kept edge is the only thing that pairs route 5. Were it added after the passes, the route
  // would look unmatched, lose its Strong confidence and leave an undo entry, and both
  // expectations at the end would fail.
  std::vector<graph::Edge> kept{{7, 5, EdgeCategory::HTTP_CALLS, Confidence::Strong, {}}};
  ::testing::internal::CaptureStderr();
  rerun_passes_with_kept(g, std::move(kept), PassContext{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.repos[0].nodes[0].confidence, Confidence::Strong);
  EXPECT_TRUE(g.pass_undo.empty());
}

TEST(PostPasses, TestCellsCapAndOrder) {
  graph::Graph g;
  Builder a(1);
  a.add(1, NodeKind::FUNCTION, "lib::f");
  // Ids rise while names fall: id 100 is "tests::t900" and id 159 is "tests::t841". A list that
  // starts with t841 is therefore ordered by name and not by id or edge order.
  for (graph::NodeId t = 100; t < 160; ++t) {
    a.add(t, NodeKind::FUNCTION, "tests::t" + std::to_string(1000 - t));
    a.r.edges.push_back({t, 1, EdgeCategory::TESTS, Confidence::Strong, {}});
  }
  // Two earlier TEST cells on the tested node. The pass has to replace both with a single new one,
  // so running it over a filled graph doesn't pile cells up.
  a.node(1).cells.push_back(graph::json_cell(graph::CellType::TEST, "old"));
  a.node(1).cells.push_back(graph::json_cell(graph::CellType::TEST, "old2"));
  a.add(2, NodeKind::FUNCTION, "lib::g");
  // No TESTS edge reaches lib::g, so its earlier cell has to disappear instead of being kept as if
  // the tests still existed.
  a.node(2).cells.push_back(graph::json_cell(graph::CellType::TEST, "stale"));
  g.repos = {std::move(a.r)};
  // Id 999 has no node. The edge is included in edges=61 and reported as dangling=1, but adds
  // nothing to the 60 tests.
  g.cross_edges.push_back({999, 1, EdgeCategory::TESTS, Confidence::Strong, {}});  // dangling
  std::string err = run_captured(body::fill_test_cells, g);
  EXPECT_EQ(err, "[test-cells] nodes=1 tests=60 edges=61 (fn=60 module=0) dangling=1\n");
  const auto& cells = g.repos[0].nodes[0].cells;
  size_t tests = 0;
  // Adds a bool per cell, giving the number of TEST cells. find_cell alone would not show a
  // leftover second one.
  for (const auto& c : cells) tests += c.kind == graph::CellType::TEST;
  EXPECT_EQ(tests, 1u);
  const auto* cell = graph::find_cell(cells, graph::CellType::TEST);
  EXPECT_TRUE(cell->payload.data.starts_with("{\"tests\":[{\"test\":\"tests::t841\",\"kind\":\"FUNCTION\"}"));
  EXPECT_TRUE(cell->payload.data.ends_with("],\"total\":60}"));
  // lib::f is at index 0 and the 60 tests fill 1 to 60, which puts lib::g at 61.
  EXPECT_EQ(graph::find_cell(g.repos[0].nodes[61].cells, graph::CellType::TEST), nullptr);  // lib::g
}

TEST(PostPasses, DocLinksGrades) {
  graph::Graph g;
  Builder a(1);
  // The text's `Store.save()` names its owner, so it matches the tail of "app::Store::save" and is
  // graded strong. `flush` has one bearer and gets medium. `run()` has two bearers and gets weak.
  a.add(1, NodeKind::METHOD, "app::Store::save", "save");
  a.add(2, NodeKind::FUNCTION, "app::flush", "flush");
  a.add(3, NodeKind::FUNCTION, "x::run", "run");
  a.add(4, NodeKind::FUNCTION, "y::run", "run");
  a.add(9, NodeKind::DOC_SECTION, "docs::guide");
  // `flush` appears twice but yields one edge, and `id` names no node here, so the section ends
  // with three edges.
  a.node(9).cells.push_back(graph::text_cell(graph::CellType::CODE,
                                             "Use `Store.save()` then `flush`, `run()`, `id` and `flush`.\n```\n`save`\n```"));
  g.repos = {std::move(a.r)};
  std::string err = run_captured(body::link_doc_sections, g);
  EXPECT_EQ(err,
            "[doclink] 3 DOCUMENTS edges (strong=1 qualified, medium=1 unique, weak=1 ambiguous) over 1 "
            "doc sections\n");
  // Stops the test when the count is off, because the lines below index the vector directly. Edges
  // follow the text: save, flush, run.
  ASSERT_EQ(g.cross_edges.size(), 3u);
  EXPECT_EQ(g.cross_edges[0].to, 1u);
  EXPECT_EQ(g.cross_edges[0].confidence, Confidence::Strong);
  EXPECT_EQ(g.cross_edges[2].to, 3u);  // the smaller id of the shared name
  EXPECT_EQ(code_domain::evidence_of(g.cross_edges[2].cells)->rule, "ambiguous");
}

// A section links its first 25 names in text order, a name a FUNCTION and a METHOD share
// among them linking one of the two (a polyfill's `hrtime` beside its guarded function).
TEST(PostPasses, DocLinksStopAtTheCapAndSharedNamesLinkOne) {
  graph::Graph g;
  Builder a(1);
  // Nodes 40 and 41 share the name `hrtime`, so the first mention in the text is the ambiguous
  // one. It uses one of the 25 places and leaves 24 for the unique names.
  a.add(40, NodeKind::METHOD, "src::Php73::Php73::hrtime", "hrtime", Confidence::Strong, "src/Php73.php");
  a.add(41, NodeKind::FUNCTION, "src::Php73::bootstrap::hrtime", "hrtime", Confidence::Strong,
        "src/bootstrap.php");
  std::string text = "Polyfills:\n- the `hrtime` function;\n";
  // Together with `hrtime` the text mentions 31 names. The cap is reached at fn_24, and fn_25 to
  // fn_30 get no edge.
  for (graph::NodeId i = 1; i <= 30; ++i) {
    const std::string name = "fn_" + std::to_string(i);
    a.add(i, NodeKind::FUNCTION, "src::bootstrap::" + name, name, Confidence::Strong, "src/bootstrap.php");
    text += "- the `" + name + "` function;\n";
  }
  a.add(90, NodeKind::DOC_SECTION, "docs::README::overview");
  a.node(90).cells.push_back(graph::text_cell(graph::CellType::CODE, text));
  g.repos = {std::move(a.r)};
  std::string err = run_captured(body::link_doc_sections, g);
  EXPECT_EQ(err,
            "[doclink] 25 DOCUMENTS edges (strong=0 qualified, medium=24 unique, weak=1 ambiguous) over 1 "
            "doc sections\n[doclink] 1 sections reached the 25-link cap\n");
  ASSERT_EQ(g.cross_edges.size(), 25u);
  // Which of the two bearers is linked is left open. The test fixes only that a single edge goes
  // to one of them.
  EXPECT_TRUE(g.cross_edges[0].to == 40u || g.cross_edges[0].to == 41u);
  // Index 0 is `hrtime`, so index k holds fn_k, whose id is k. The last edge pointing at 24 shows
  // that the cut follows text order.
  EXPECT_EQ(g.cross_edges[24].to, 24u);
}

TEST(PostPasses, ContractChannels) {
  graph::Graph g;
  Builder a(1);
  a.add(1, NodeKind::DOC_SECTION, "api::orders");
  // The channel is written "/orders/" while the queue nodes say "orders", so the surrounding
  // slashes must not stand in the way of a match.
  a.node(1).cells.push_back(graph::json_cell(
      graph::CellType::ORIGIN, "{\"provenance\":\"contract\",\"action\":\"subscribe\",\"channel\":\"/orders/\"}"));
  a.add(2, NodeKind::QUEUE_PRODUCER, "queue_producer:orders", "", Confidence::Strong);
  a.add(3, NodeKind::QUEUE_CONSUMER, "queue_consumer:unresolved:orders");
  g.repos = {std::move(a.r)};
  std::string err = run_captured(body::link_contract_routes, g);
  // One channel gives one edge, counted as paired and as crossed. Only one of the two queue nodes
  // is linked, and the rule "other_side" records that it was a crossed match.
  EXPECT_EQ(err, "[contract-link] channels=1 paired=1 crossed=1 unmatched=0 edges=1\n");
  ASSERT_EQ(g.cross_edges.size(), 1u);
  // Both ends of the edge are Strong, so Medium here comes from the crossed match and not from a
  // node.
  EXPECT_EQ(g.cross_edges[0].confidence, Confidence::Medium);
  EXPECT_EQ(code_domain::evidence_of(g.cross_edges[0].cells)->rule, "other_side");
}

TEST(PostPasses, EvidenceSites) {
  graph::Graph g;
  Builder a(1);
  a.add(1, NodeKind::FUNCTION, "app::f", "f", Confidence::Strong, "app/f.py");
  a.add(2, NodeKind::ENDPOINT, "endpoint:GET:/x", "", Confidence::Strong, "app/c.py");
  // Neither the module nor the class gets a POSITION, so the edge between them can take its place
  // from neither end. It is placed by turning "app::billing" into "app/billing".
  a.add(3, NodeKind::MODULE, "app::billing", "billing");
  a.add(4, NodeKind::CLASS, "app::billing::Invoice", "Invoice");
  // Makes an evidence cell that names its emitter and leaves file and basis for the pass to fill
  // in.
  auto stamped = [](std::string emitter) {
    code_domain::Evidence ev;
    ev.emitter = std::move(emitter);
    return code_domain::to_cell(ev);
  };
  g.repos = {std::move(a.r)};
  g.cross_edges.push_back({1, 2, EdgeCategory::CALLS, Confidence::Strong, {stamped("resolver:http")}});
  g.cross_edges.push_back({3, 4, EdgeCategory::USES, Confidence::Strong, {stamped("resolver:db")}});
  // This edge carries no evidence cell. It is counted as missing=1 and gets no site, and with
  // to_node=1 and file=1 that accounts for all three edges.
  g.cross_edges.push_back({3, 1, EdgeCategory::USES, Confidence::Strong, {}});
  std::string err = run_captured(body::fill_evidence_sites, g);
  EXPECT_EQ(err,
            "[evidence] edges=3 missing=1 site=0 from_node=0 to_node=1 file=1 none=0 "
            "emitters=resolver:db=1,resolver:http=1\n"
            "[evidence-file] synthetic MODULE edges placed at their file: 1\n");
  auto first = code_domain::evidence_of(g.cross_edges[0].cells);
  // Node 1 has a position of its own in app/f.py. The file of the endpoint still wins for this
  // edge, which is why the basis reads to_node.
  EXPECT_EQ(first->file, "app/c.py");  // the client-call node explains the edge
  EXPECT_EQ(first->basis, code_domain::EvidenceBasis::to_node);
  auto second = code_domain::evidence_of(g.cross_edges[1].cells);
  EXPECT_EQ(second->file, "app/billing");  // the synthetic module's own file
  EXPECT_EQ(second->basis, code_domain::EvidenceBasis::file);
}

TEST(PostPasses, ProvenanceTagsEndpointsOnlyOutsideHostsReach) {
  graph::Graph g;
  Builder a(1);
  constexpr std::string_view kHit = "{\"method\":\"POST\",\"host\":\"api.stripe.com\",\"external\":true}";
  a.add(1, NodeKind::ENDPOINT, "endpoint:POST:/v1/charges");
  a.add(2, NodeKind::ENDPOINT, "endpoint:POST:/v1/refunds");
  a.add(3, NodeKind::ENDPOINT, "endpoint:GET:/v1/local");
  a.add(4, NodeKind::ROUTE, "POST /v1/refunds");
  // Both endpoints get the same external hit, so the HTTP_CALLS edge added for node 2 is what
  // makes their results differ.
  for (graph::NodeId id : {1, 2}) a.node(id).cells.push_back(graph::json_cell(graph::CellType::ENDPOINT_HIT, std::string(kHit)));
  // A tag a stored layout carried from before an HTTP_CALLS edge reached its endpoint.
  a.node(2).cells.push_back(graph::json_cell(graph::CellType::ORIGIN, "{\"provenance\":\"external\"}"));
  // Has a host but no external flag. The host alone does not earn the tag.
  a.node(3).cells.push_back(graph::json_cell(graph::CellType::ENDPOINT_HIT, "{\"method\":\"GET\",\"host\":\"x\"}"));
  g.repos = {std::move(a.r)};
  // Endpoint 2 reaches a route in the graph, so it is not external after all. The pass has to take
  // its stored tag away, not merely refrain from adding one.
  g.cross_edges.push_back({2, 4, EdgeCategory::HTTP_CALLS, Confidence::Strong, {}});
  std::string err = run_captured(body::tag_synthetic_provenance, g);
  EXPECT_EQ(err,
            "[provenance] test_fixture=0 (path=0 qname=0) generated_proto=0 generated=0 dependency=0 "
            "synthetic=0 external=1\n");
  // Returns the ORIGIN payload of a node, or "none" when it has no such cell, so a removed tag and
  // one never set read the same.
  auto origin = [&](graph::NodeId id) -> std::string {
    for (const auto& n : g.repos[0].nodes)
      if (n.id == id)
        if (auto* c = graph::find_cell(n.cells, graph::CellType::ORIGIN)) return c->payload.data;
    return "none";
  };
  EXPECT_EQ(origin(1), "{\"provenance\":\"external\"}");
  EXPECT_EQ(origin(2), "none");
  EXPECT_EQ(origin(3), "none");
}

// A node its code and its tests share (one path or topic called from both) is test code only
// when every one of its sites lies in a test file, wherever its first site is.
TEST(PostPasses, ProvenanceTagsSharedNodesTestOnlyWhenEverySiteIs) {
  // An endpoint carries one such cell for each call site. No external flag is set, so the external
  // tag can't blur the result.
  auto hit = [](std::string file) {
    return graph::json_cell(graph::CellType::ENDPOINT_HIT, "{\"method\":\"GET\",\"file\":\"" + file + "\"}");
  };
  // A queue node instead lists its sites inside one CODE cell, so the pass has to look into two
  // different shapes to see every file.
  auto sites = [](std::string a, std::string b) {
    return graph::json_cell(graph::CellType::CODE, "{\"family\":\"kafka\",\"sites\":[{\"file\":\"" + a +
                                                       "\",\"line\":3},{\"file\":\"" + b + "\",\"line\":9}]}");
  };
  struct Case {
    const char* name;
    NodeKind kind;
    // The last two rows share the same POSITION in a test file but expect opposite results, which
    // shows that the position alone doesn't decide.
    std::string file;  // POSITION, when not empty
    std::vector<graph::Cell> cells;
    bool test;
  };
  const Case kCases[] = {
      {"spec first, code after", NodeKind::ENDPOINT, "", {hit("web/src/api.spec.ts"), hit("web/src/api.ts")}, false},
      {"specs only", NodeKind::ENDPOINT, "", {hit("web/src/api.spec.ts"), hit("web/e2e/x.ts")}, true},
      {"a test's sites only", NodeKind::QUEUE_PRODUCER, "s/src/test/T.java",
       {sites("s/src/test/T.java", "s/src/test/U.java")}, true},
      {"a test's site and the code's", NodeKind::QUEUE_PRODUCER, "s/src/test/T.java",
       {sites("s/src/test/T.java", "s/src/main/S.java")}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::Graph g;
    Builder a(1);
    a.add(1, c.kind, "x", "", Confidence::Strong, c.file);
    for (const auto& cell : c.cells) a.node(1).cells.push_back(cell);
    g.repos = {std::move(a.r)};
    run_captured(body::tag_synthetic_provenance, g);
    const auto* origin = graph::find_cell(g.repos[0].nodes[0].cells, graph::CellType::ORIGIN);
    EXPECT_EQ(origin ? std::string(origin->payload.data) : "none",
              c.test ? "{\"provenance\":\"test_fixture\"}" : "none");
  }
}

TEST(PostPasses, ContractOperationsLinkTheRoutesServingThem) {
  graph::Graph g;
  Builder a(1), b(2);
  // Adds a contract operation to repository a with the given ORIGIN payload. It captures a by
  // reference, so it may be called only until a.r is moved away.
  auto op = [&](graph::NodeId id, std::string payload) {
    a.add(id, NodeKind::DOC_SECTION, "api::op" + std::to_string(id));
    a.node(id).cells.push_back(graph::json_cell(graph::CellType::ORIGIN, std::move(payload)));
  };
  // "Get" and "/users/{id}" still match "GET /users/:id" exactly: the case of the method and the
  // spelling of the parameter don't count.
  op(1, "{\"provenance\":\"contract\",\"method\":\"Get\",\"path\":\"/users/{id}\"}");
  op(2, "{\"provenance\":\"contract\",\"method\":\"post\",\"path\":\"/orders\"}");
  op(3, "{\"provenance\":\"contract\",\"method\":\"get\",\"path\":\"/nowhere\"}");
  // No route serves /v9/items. The raw path /items equals a route, yet the edge is graded prefix,
  // because the full path did not match.
  op(4, "{\"provenance\":\"contract\",\"method\":\"get\",\"path\":\"/v9/items\",\"raw_path\":\"/items\"}");
  b.add(10, NodeKind::ROUTE, "GET /users/:id", "", Confidence::Medium);
  // The route has /api in front of the contract's /orders. Its own confidence is Strong, so the
  // Medium expected below is the limit set by the prefix rule.
  b.add(11, NodeKind::ROUTE, "POST /api/orders");
  b.add(12, NodeKind::ROUTE, "GET /items");
  g.repos = {std::move(a.r), std::move(b.r)};
  std::string err = run_captured(body::link_contract_routes, g);
  EXPECT_EQ(err, "[contract-link] ops=4 exact=1 prefix=2 unmatched=1 edges=3\n");
  struct Case {
    graph::NodeId from, to;
    const char* rule;
    Confidence confidence;
  };
  constexpr Case kCases[] = {
      {1, 10, "exact", Confidence::Medium},   // the route's own confidence
      {2, 11, "prefix", Confidence::Medium},  // a prefixed route is at most medium
      {4, 12, "prefix", Confidence::Medium},  // found only through the raw path
  };
  // Guards the indexing below. Operation 3 has no edge, so the rows go from 2 to 4.
  ASSERT_EQ(g.cross_edges.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const graph::Edge& e = g.cross_edges[i];
    EXPECT_EQ(e.from, kCases[i].from);
    EXPECT_EQ(e.to, kCases[i].to);
    EXPECT_EQ(e.category, EdgeCategory::DOCUMENTS);
    EXPECT_EQ(e.confidence, kCases[i].confidence);
    auto ev = code_domain::evidence_of(e.cells);
    // ev is dereferenced right after, so a missing evidence cell has to end the test here.
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->emitter, "pass:contract_link");
    EXPECT_EQ(ev->rule, kCases[i].rule);
  }
}

TEST(PostPasses, ContractOperationsWithoutRoutesAreUnmatched) {
  graph::Graph g;
  Builder a(1);
  a.add(1, NodeKind::DOC_SECTION, "api::op");
  a.node(1).cells.push_back(graph::json_cell(graph::CellType::ORIGIN,
                                             "{\"provenance\":\"contract\",\"method\":\"get\",\"path\":\"/a\"}"));
  g.repos = {std::move(a.r)};
  // With no route in the graph at all, the pass still has to count the operation and print its
  // summary instead of returning silently.
  EXPECT_EQ(run_captured(body::link_contract_routes, g),
            "[contract-link] ops=1 exact=0 prefix=0 unmatched=1 edges=0\n");
  EXPECT_TRUE(g.cross_edges.empty());
}

TEST(PostPasses, RoutePrefixMountsKeepTheStrongestOfOnePrefix) {
  graph::Graph g;
  Builder a(1), b(2);
  a.add(1, NodeKind::ROUTE, "GET /users", "", Confidence::Strong, "svc/api/users.py");
  a.add(2, NodeKind::ROUTE, "GET /health", "", Confidence::Strong, "svc/ops.py");
  a.add(3, NodeKind::ROUTE, "GET /lost");  // no file: unlocatable
  // Its path lies under svc/api, but ctx lists stanzas for repository 1 only, so a scope must not
  // reach into repository 2.
  b.add(4, NodeKind::ROUTE, "GET /other", "", Confidence::Strong, "svc/api/other.py");
  g.repos = {std::move(a.r), std::move(b.r)};
  graph::resolvers::ResolveContext ctx;
  // mounted=4 counts each stanza on each route before duplicates merge: three for route 1 and one
  // for route 2. Route 3 has no file, so even the "." scope can't place it, and it becomes
  // unlocatable=1.
  ctx.repos.push_back({1, "/repo/a",
                       {{"svc/api", "/v1", Confidence::Weak},
                        {"svc/api", "/v1", Confidence::Strong},
                        {".", "/root", Confidence::Medium}}});
  ::testing::internal::CaptureStderr();
  auto mounts = graph::resolvers::http::route_prefix_context(g, ctx);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[overlay] route_prefix repo=/repo/a stanzas=3 mounted=4 unlocatable=1\n");
  using graph::resolvers::http::RouteMount;
  // The two /v1 stanzas collapse into one mount with the stronger confidence, and /root stays
  // beside it because its prefix differs.
  EXPECT_EQ(mounts[1], (std::vector<RouteMount>{{"/v1", Confidence::Strong}, {"/root", Confidence::Medium}}));
  EXPECT_EQ(mounts[2], (std::vector<RouteMount>{{"/root", Confidence::Medium}}));
  EXPECT_FALSE(mounts.contains(3));
  EXPECT_FALSE(mounts.contains(4));  // another repository's route
  // The stanzas are still in ctx, so an empty result shows that the switch alone turns the mounts
  // off.
  ctx.overlay = false;
  EXPECT_TRUE(graph::resolvers::http::route_prefix_context(g, ctx).empty());
}

}  // namespace
}  // namespace vesk::engine::passes
