// Tests-for over small hand-built graphs: the four witness ways, the walk's stops and bounds,
// the signals of the snapshot cells, the ranking, the answer's checks and absences, and the
// readers of the ATTN and FAIL cells.
#include <gtest/gtest.h>

#include "frozen_answers.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/external.hpp"
#include "vesk/engine/tests_for.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::tests_for {
namespace tests_for_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

constexpr std::string_view kFixture = R"({"provenance":"test_fixture"})";

struct G {
  graph::Graph g;
  graph::RepoGraph& r;
  G() : r(g.repos.emplace_back()) { r.repo = 1; }

  NodeId node(NodeKind kind, std::string qname, std::optional<NodeId> parent = std::nullopt,
              std::vector<graph::Cell> cells = {}, std::string file = "") {
    graph::Node n;
    n.id = graph::node_id(r.repo, kind, qname);
    n.repo = r.repo;
    if (!file.empty())
      cells.push_back(graph::json_cell(CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":0,\"end_line\":9}"));
    n.cells = std::move(cells);
    std::string name = qname.substr(qname.rfind(':') == std::string::npos ? 0 : qname.rfind(':') + 1);
    graph::define(r.nav, n.id, name, qname, kind, parent);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
  // A test file node: ORIGIN test_fixture.
  NodeId fixture(NodeKind kind, std::string qname, std::optional<NodeId> parent = std::nullopt,
                 std::vector<graph::Cell> cells = {}) {
    cells.push_back(graph::json_cell(CellType::ORIGIN, std::string(kFixture)));
    return node(kind, std::move(qname), parent, std::move(cells), "tests/test_x.py");
  }
  graph::Edge& edge(NodeId a, NodeId b, EdgeCategory c, std::optional<std::string> rule = std::nullopt) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    if (rule) {
      code_domain::Evidence ev;
      ev.emitter = "pass:tests";
      ev.rule = *rule;
      code_domain::set_evidence(e, ev);
    }
    r.edges.push_back(std::move(e));
    return r.edges.back();
  }
};

using testing_support::Frozen;

TestsForAnswer answer(const graph::Graph& g, std::vector<NodeId> seeds, TestsForOptions o = {}) {
  Frozen f(g);
  auto r = answer_for_seeds(f.a(), seeds, "q", {}, o,
                            [](const answers::AnswerGraph& a, std::string_view q, std::span<const std::string>,
                               std::span<const std::string>) {
                              return answers::absence_fact(a, q, "none", "", {}, std::nullopt);
                            });
  EXPECT_TRUE(r.has_value());
  return r ? *r : TestsForAnswer{};
}

const TestRow* row_of(const TestsForAnswer& t, std::string_view qname) {
  for (const auto& r : t.tests)
    if (r.node.qname == qname) return &r;
  return nullptr;
}

using Path = std::vector<std::pair<std::string, std::string>>;

TEST(TestsForWalk, ChangedTestIsOneRowAndNothingWalksPastIt) {
  G g;
  NodeId m = g.fixture(NodeKind::MODULE, "tests::test_a");
  NodeId t = g.fixture(NodeKind::FUNCTION, "tests::test_a::test_one", m);
  NodeId outer = g.fixture(NodeKind::FUNCTION, "tests::test_a::test_two", m);
  g.edge(t, g.node(NodeKind::FUNCTION, "src::run"), EdgeCategory::TESTS);  // a test function, so ...
  g.edge(outer, t, EdgeCategory::CALLS);  // ... a test calling it is not walked to
  auto r = answer(g.g, {t});
  ASSERT_EQ(r.tests.size(), 1u);
  EXPECT_EQ(r.tests[0].node.qname, "tests::test_a::test_one");
  EXPECT_EQ(r.tests[0].reason, "changed_test");
  EXPECT_EQ(r.tests[0].tier, "fact");
  EXPECT_EQ(r.tests[0].depth, 0u);
  EXPECT_TRUE(r.tests[0].path.empty());
  EXPECT_TRUE(r.untested.empty());
}

// One graph for the walk cases: src::m holds class C with method f and helper h; a test
// module tests::t pairs with src::m.
struct WalkGraph {
  G g;
  NodeId m, c, f, h, g2, tm, direct, via_helper, via_fixture_helper, fixture_helper, cls, behind_cls, http_test, client,
      endpoint, route, handler;
  WalkGraph() {
    m = g.node(NodeKind::MODULE, "src::m", std::nullopt, {}, "src/m.py");
    c = g.node(NodeKind::CLASS, "src::m::C", m, {}, "src/m.py");
    f = g.node(NodeKind::METHOD, "src::m::C::f", c, {}, "src/m.py");
    h = g.node(NodeKind::FUNCTION, "src::m::h", m, {}, "src/m.py");
    g2 = g.node(NodeKind::FUNCTION, "src::m::h2", m, {}, "src/m.py");
    tm = g.fixture(NodeKind::MODULE, "tests::t");
    direct = g.fixture(NodeKind::FUNCTION, "tests::t::test_direct", tm);
    via_helper = g.fixture(NodeKind::FUNCTION, "tests::t::test_via_helper", tm);
    fixture_helper = g.fixture(NodeKind::FUNCTION, "tests::t::make", tm);
    via_fixture_helper = g.fixture(NodeKind::FUNCTION, "tests::t::test_made", tm);
    cls = g.node(NodeKind::CLASS, "src::m::Wrapper", m, {}, "src/m.py");
    behind_cls = g.fixture(NodeKind::FUNCTION, "tests::t::test_wrapper", tm);
    handler = g.node(NodeKind::FUNCTION, "src::m::handler", m, {}, "src/m.py");
    route = g.node(NodeKind::ROUTE, "GET /x");
    client = g.node(NodeKind::FUNCTION, "client::call", std::nullopt, {}, "client/c.py");
    http_test = g.fixture(NodeKind::FUNCTION, "tests::t::test_http", tm);
    g.edge(tm, m, EdgeCategory::TESTS);                     // module pairing
    g.edge(direct, f, EdgeCategory::TESTS);                 // a direct TESTS edge ...
    g.edge(direct, f, EdgeCategory::CALLS);                 // ... beats the call
    g.edge(via_helper, h, EdgeCategory::CALLS);             // test -> h -> f at depth 2
    g.edge(h, f, EdgeCategory::CALLS);
    g.edge(via_fixture_helper, fixture_helper, EdgeCategory::CALLS);  // fixture helper is walked through
    g.edge(fixture_helper, g2, EdgeCategory::CALLS);
    g.edge(cls, g2, EdgeCategory::TESTS);                   // a class's TESTS edge walks like a call
    g.edge(behind_cls, cls, EdgeCategory::CALLS);
    g.edge(route, handler, EdgeCategory::HANDLED_BY);       // test -> client -> route -> handler
    g.edge(client, route, EdgeCategory::HTTP_CALLS);
    g.edge(http_test, client, EdgeCategory::CALLS);
    g.edge(direct, g2, EdgeCategory::TESTS, "calls_into_tested_module");  // contributes nothing
  }
};

TEST(TestsForWalk, WitnessWaysAndTheirPaths) {
  WalkGraph w;
  struct Case {
    const char* name;
    NodeId seed;
    uint64_t depth;
    const char* test;
    const char* reason;  // nullptr: the test gives no row
    uint64_t row_depth;
    Path path;
  };
  const Case cases[] = {
      {"tests edge beats the call", w.f, 6, "tests::t::test_direct", "tests_edge", 1, {{"src::m::C::f", "TESTS"}}},
      {"call through a helper", w.f, 2, "tests::t::test_via_helper", "reaches", 2,
       {{"src::m::h", "CALLS"}, {"src::m::C::f", "CALLS"}}},
      {"depth 1 stops short of it", w.f, 1, "tests::t::test_via_helper", nullptr, 0, {}},
      {"depth 0 keeps the direct edge", w.f, 0, "tests::t::test_direct", "tests_edge", 1, {{"src::m::C::f", "TESTS"}}},
      {"fixture helper is passed", w.g2, 6, "tests::t::test_made", "reaches", 2,
       {{"tests::t::make", "CALLS"}, {"src::m::h2", "CALLS"}}},
      {"fixture helper is no test", w.g2, 6, "tests::t::make", nullptr, 0, {}},
      {"a class's TESTS edge walks on", w.g2, 6, "tests::t::test_wrapper", "reaches", 2,
       {{"src::m::Wrapper", "CALLS"}, {"src::m::h2", "TESTS"}}},
      {"class is not reported", w.g2, 6, "src::m::Wrapper", nullptr, 0, {}},
      {"calls_into_tested_module adds nothing", w.g2, 6, "tests::t::test_direct", nullptr, 0, {}},
      {"over HTTP to the handler", w.handler, 6, "tests::t::test_http", "reaches", 3,
       {{"client::call", "CALLS"}, {"GET /x", "HTTP_CALLS"}, {"src::m::handler", "HANDLED_BY"}}},
      {"module pairing", w.f, 6, "tests::t", "module_tests_edge", 3,
       {{"src::m", "TESTS"}, {"src::m::C", "DEFINES"}, {"src::m::C::f", "DEFINES"}}},
      {"depth 2**63 is a bound", w.handler, uint64_t(1) << 63, "tests::t::test_http", "reaches", 3,
       {{"client::call", "CALLS"}, {"GET /x", "HTTP_CALLS"}, {"src::m::handler", "HANDLED_BY"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestsForOptions o;
    o.depth = c.depth;
    auto r = answer(w.g.g, {c.seed}, o);
    const TestRow* row = row_of(r, c.test);
    if (!c.reason) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->reason, c.reason);
    EXPECT_EQ(row->depth, c.row_depth);
    EXPECT_EQ(row->path, c.path);
  }
}

// The one pass that ranks the seeds of a cut must say "a test reaches it" exactly where the
// walk of each seed finds a test: every node of the walk graph, plus an interface method
// with two implementations, at depths that cut paths short and leave them whole.
TEST(TestsForWalk, ReachedByTestsAgreesWithEachSeedsWalk) {
  WalkGraph w;
  G& g = w.g;
  NodeId iface = g.node(NodeKind::METHOD, "src::I::run", std::nullopt, {}, "src/i.py");
  NodeId impl_a = g.node(NodeKind::METHOD, "src::A::run", std::nullopt, {}, "src/a.py");
  NodeId impl_b = g.node(NodeKind::METHOD, "src::B::run", std::nullopt, {}, "src/b.py");
  NodeId deep = g.node(NodeKind::FUNCTION, "src::deep", std::nullopt, {}, "src/a.py");
  g.edge(impl_a, iface, EdgeCategory::IMPLEMENTS);
  g.edge(impl_b, iface, EdgeCategory::IMPLEMENTS);
  g.edge(impl_a, deep, EdgeCategory::CALLS);
  g.edge(g.fixture(NodeKind::FUNCTION, "tests::t::test_iface", w.tm), iface, EdgeCategory::CALLS);
  NodeId lonely = g.node(NodeKind::METHOD, "src::C::run", std::nullopt, {}, "src/c.py");
  NodeId iface2 = g.node(NodeKind::METHOD, "src::J::run", std::nullopt, {}, "src/j.py");
  NodeId impl_d = g.node(NodeKind::METHOD, "src::D::run", std::nullopt, {}, "src/d.py");
  g.edge(lonely, iface2, EdgeCategory::IMPLEMENTS);
  g.edge(impl_d, iface2, EdgeCategory::IMPLEMENTS);
  g.edge(g.fixture(NodeKind::FUNCTION, "tests::t::test_d", w.tm), impl_d, EdgeCategory::CALLS);  // not C's
  Frozen f(g.g);
  const TestIndex ix = build_test_index(f.a());
  for (uint64_t depth : {0u, 1u, 2u, 6u}) {
    const std::vector<bool> reached = reached_by_tests(f.a(), ix, depth);
    for (const auto& n : g.r.nodes) {
      SCOPED_TRACE(*graph::qname_of(g.r.nav, n.id) + " at depth " + std::to_string(depth));
      TestsForOptions o;
      o.depth = depth;
      o.module_level = false;
      o.signals = false;
      const auto r = answer(g.g, {n.id}, o);
      EXPECT_EQ(reached[*graph::row_of(f.view, n.id)], r.untested.empty());
    }
  }
}

TEST(TestsForWalk, ModulePairingIsHeuristicAndLeavesTheSeedUntested) {
  G g;
  NodeId m = g.node(NodeKind::MODULE, "shop::cart", std::nullopt, {}, "shop/cart.py");
  NodeId c = g.node(NodeKind::CLASS, "shop::cart::Cart", m, {}, "shop/cart.py");
  NodeId total = g.node(NodeKind::METHOD, "shop::cart::Cart::total", c, {}, "shop/cart.py");
  NodeId tm = g.fixture(NodeKind::MODULE, "tests::test_cart");
  g.edge(tm, m, EdgeCategory::TESTS);
  auto on = answer(g.g, {total});
  ASSERT_EQ(on.tests.size(), 1u);
  EXPECT_EQ(on.tests[0].tier, "heuristic");
  EXPECT_EQ(on.untested, std::vector<std::string>{"shop::cart::Cart::total"});
  TestsForOptions o;
  o.module_level = false;
  auto off = answer(g.g, {total}, o);
  EXPECT_TRUE(off.tests.empty());
  ASSERT_TRUE(off.absence);
  EXPECT_EQ(off.absence->reason, "no_edges");
  EXPECT_EQ(off.absence->note,
            "no test case reaches `shop::cart::Cart::total` over TESTS / CALLS / HTTP_CALLS (and the other "
            "test-reach edges) within 6 hops, and the module-level pairing was not asked for");
}

TEST(TestsForWalk, TwoSeedsAtOneTierKeepTheFirstQnameAsWitness) {
  G g;
  NodeId b = g.node(NodeKind::FUNCTION, "src::b");
  NodeId a = g.node(NodeKind::FUNCTION, "src::a");
  NodeId t = g.fixture(NodeKind::FUNCTION, "tests::t::test_both");
  g.edge(t, b, EdgeCategory::CALLS);
  g.edge(t, a, EdgeCategory::CALLS);
  auto r = answer(g.g, {b, a});
  ASSERT_EQ(r.tests.size(), 1u);
  EXPECT_EQ(r.tests[0].path, (Path{{"src::a", "CALLS"}}));
  EXPECT_EQ(r.tests[0].covers, (std::vector<std::string>{"src::a", "src::b"}));
  EXPECT_EQ(r.seeds, (std::vector<std::string>{"src::a", "src::b"}));
}

TEST(TestsForWalk, ACyclicParentChainEnds) {
  G g;
  NodeId m = g.node(NodeKind::MODULE, "a");
  NodeId f = g.node(NodeKind::FUNCTION, "a::f", m);
  g.r.nav.parents[m] = f;  // a corrupt nav: the module's parent is its own child
  Frozen fz(g.g);
  auto chains = witness_chains(fz.a(), *graph::row_of(fz.view, f));
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(fz.view.ids[chains[0].first], m);
}

// ---- answer checks ----

TEST(TestsForAnswer, ChecksComeFirstAndPrintNothing) {
  G g;
  std::vector<NodeId> many;
  for (int i = 0; i < 257; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    many.push_back(g.node(NodeKind::FUNCTION, name));
  }
  Frozen f(g.g);
  auto none = [](const answers::AnswerGraph& a, std::string_view q, std::span<const std::string>,
                 std::span<const std::string>) { return answers::absence_fact(a, q, "x", "", {}, std::nullopt); };
  testing::internal::CaptureStderr();
  auto over = answer_for_seeds(f.a(), many, "q", {}, {}, none);
  TestsForOptions zero;
  zero.limit = 0;
  auto limit0 = answer_for_seeds(f.a(), many, "q", {}, zero, none);
  const std::string blank[] = {" ", ""};
  auto noname = tests_for(f.a(), blank, zero);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "tests_for: 257 seeds, more than the 256 one answer walks from; narrow the change");
  ASSERT_FALSE(limit0);
  EXPECT_EQ(limit0.error().message, "tests_for: a limit of 0 keeps no test; give 1 or more");
  ASSERT_FALSE(noname);
  EXPECT_EQ(noname.error().message, "tests_for: no seed qname given");
  // 256 distinct seeds, named twice over, are accepted.
  std::vector<NodeId> exact(many.begin(), many.begin() + 256);
  exact.insert(exact.end(), many.begin(), many.begin() + 256);
  testing::internal::CaptureStderr();
  auto ok = answer_for_seeds(f.a(), exact, "q", {}, {}, none);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->seeds.size(), 256u);
}

TEST(TestsForAnswer, NamesResolveExactlyAndTheLimitCuts) {
  G g;
  NodeId f = g.node(NodeKind::FUNCTION, "src::run", std::nullopt, {}, "src/run.py");
  for (const char* t : {"tests::a::test_1", "tests::b::test_2"}) g.edge(g.fixture(NodeKind::FUNCTION, t), f, EdgeCategory::CALLS);
  Frozen fz(g.g);
  const std::string names[] = {"src::run", "run", "RUN", " "};
  TestsForOptions o;
  o.limit = 1;
  testing::internal::CaptureStderr();
  auto r = tests_for(fz.a(), names, o);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->seeds, std::vector<std::string>{"src::run"});
  EXPECT_EQ(r->unresolved, std::vector<std::string>{"RUN"});
  ASSERT_EQ(r->tests.size(), 1u);
  EXPECT_EQ(r->omitted, 1u);
  EXPECT_EQ(r->tests[0].node.qname, "tests::a::test_1");
  EXPECT_EQ(r->test_files, std::vector<std::string>{"tests/test_x.py"});
  EXPECT_NE(err.find("[tests-for] seeds=1 tests=1 fact=0 derived=1 heuristic=0 untested=0 files=1\n"), std::string::npos);
  EXPECT_NE(err.find("[tests-for] signals failed_last_run=0 on_failing_trace=0 cochange=0 cochange_only=0 omitted=1\n"),
            std::string::npos);
}

// ---- signals and ranking ----

graph::Cell fail_cell(std::string json) { return graph::json_cell(CellType::FAIL, std::move(json)); }
graph::Cell attn_cell(std::string json) { return graph::json_cell(CellType::ATTN, std::move(json)); }

std::string test_entry(const char* extra) {
  return std::string(R"({"id":"x","role":"test","test":"t","source":"junit","status":"failed")") + extra + "}";
}

TEST(TestsForSignals, FailuresRankFirstAndCochangeGivesAShare) {
  G g;
  NodeId m = g.node(NodeKind::MODULE, "src::m", std::nullopt, {attn_cell(R"({"source":"git","commits":10,"lines_added":1,"lines_deleted":1,"first":0,"last":5,"window_commits":10})")}, "src/m.py");
  NodeId f = g.node(NodeKind::FUNCTION, "src::m::f", m, {}, "src/m.py");
  // A fact row without signals, and a heuristic module row whose test failed last run.
  NodeId tm_fact = g.fixture(NodeKind::MODULE, "tests::a");
  NodeId fact = g.fixture(NodeKind::FUNCTION, "tests::a::test_fact", tm_fact);
  g.edge(fact, f, EdgeCategory::TESTS);
  NodeId tm_fail = g.fixture(NodeKind::MODULE, "tests::b");
  g.fixture(NodeKind::FUNCTION, "tests::b::test_other", tm_fail, {fail_cell("[" + test_entry("") + "]")});
  g.edge(tm_fail, m, EdgeCategory::TESTS);
  // A test module only co-changing with the seed's module: 4 of 10 commits.
  NodeId tm_co = g.fixture(NodeKind::MODULE, "tests::c");
  g.edge(m, tm_co, EdgeCategory::CO_CHANGES).cells.push_back(attn_cell(R"({"cochanges":4,"ratio_permille":400,"window_commits":10})"));
  testing::internal::CaptureStderr();
  auto r = answer(g.g, {f});
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.tests.size(), 3u);
  EXPECT_EQ(r.tests[0].node.qname, "tests::b");
  EXPECT_EQ(r.tests[0].tier, "heuristic");
  EXPECT_EQ(r.tests[0].signals, std::vector<std::string>{"failed_last_run"});
  EXPECT_EQ(r.tests[1].node.qname, "tests::a::test_fact");
  EXPECT_EQ(r.tests[2].node.qname, "tests::c");
  EXPECT_EQ(r.tests[2].reason, "cochange");
  EXPECT_EQ(r.tests[2].signals, std::vector<std::string>{"cochange"});
  EXPECT_EQ(r.tests[2].cochange_permille, 400u);
  EXPECT_EQ(r.tests[2].path, (Path{{"src::m", "CO_CHANGES"}, {"src::m::f", "DEFINES"}}));
  EXPECT_NE(err.find("signals failed_last_run=1 on_failing_trace=0 cochange=1 cochange_only=1 omitted=0"), std::string::npos);
  TestsForOptions off;
  off.signals = false;
  testing::internal::CaptureStderr();
  auto plain = answer(g.g, {f}, off);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("signals"), std::string::npos);
  ASSERT_EQ(plain.tests.size(), 2u);  // no co-change row
  EXPECT_EQ(plain.tests[0].node.qname, "tests::a::test_fact");
  for (const auto& row : plain.tests) {
    EXPECT_TRUE(row.signals.empty());
    EXPECT_FALSE(row.cochange_permille || row.fails || row.window);
  }
}

TEST(TestsForSignals, FailEntriesFoldPerNode) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool failed_last;
    std::pair<uint32_t, uint32_t> counts;
  };
  const Case cases[] = {
      {"older failure", {test_entry(R"(,"latest_seq":7,"last_failed_seq":5,"fails":2,"window":9)")}, false, {2, 9}},
      {"latest failure", {test_entry(R"(,"latest_seq":7,"last_failed_seq":7)")}, true, {1, 1}},
      {"no sequence", {test_entry(R"(,"latest_seq":7)")}, true, {1, 1}},
      {"largest window on equal fails", {test_entry(R"(,"fails":3,"window":10)"), test_entry(R"(,"fails":3,"window":12)")}, true, {3, 12}},
      {"fails before window", {test_entry(R"(,"fails":4,"window":5)"), test_entry(R"(,"fails":3,"window":12)")}, true, {4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    G g;
    std::string arr = "[";
    for (const auto& e : c.entries) arr += (arr.size() > 1 ? "," : "") + e;
    NodeId t = g.fixture(NodeKind::FUNCTION, "tests::t", std::nullopt, {fail_cell(arr + "]")});
    Frozen fz(g.g);
    SignalIndex s = build_signal_index(fz.a());
    EXPECT_EQ(s.failed_last.contains(t), c.failed_last);
    EXPECT_EQ(s.fail_counts.at(t), c.counts);
  }
}

TEST(TestsForSignals, RankingKeys) {
  auto row = [](std::string tier, uint64_t depth, std::optional<std::string> file, std::string qname) {
    TestRow r;
    r.tier = std::move(tier);
    r.depth = depth;
    r.node.file = std::move(file);
    r.node.qname = std::move(qname);
    return r;
  };
  TestRow failed = row("heuristic", 9, std::nullopt, "z");
  failed.signals = {"failed_last_run"};
  TestRow fails3 = failed, fails1 = failed;
  fails3.fails = 3;
  fails1.fails = 1;
  TestRow share = row("derived", 3, "a", "a");
  share.cochange_permille = 600;
  struct Case {
    const char* name;
    TestRow first, second;
  };
  const Case cases[] = {
      {"failed beats fact", failed, row("fact", 0, "a", "a")},
      {"more fails first", fails3, fails1},
      {"fails beat none", fails1, failed},
      {"share beats depth", share, row("derived", 1, "a", "a")},
      {"file order", row("fact", 1, "a/x_test.py", "z"), row("fact", 1, "b/y_test.py", "a")},
      {"a file beats none", row("fact", 1, "b/y_test.py", "z"), row("fact", 1, std::nullopt, "a")},
      {"changed test first", row("fact", 0, "z", "z"), row("fact", 1, "a", "a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(compare_rows(c.first, c.second), 0);
    EXPECT_GT(compare_rows(c.second, c.first), 0);
  }
}

TEST(TestsForDiff, TargetPaths) {
  EXPECT_EQ(diff_lines("--- a/src/app.py\n+++ b/src/app.py\t2024-01-01\r\n--- a/old.py\n+++ /dev/null\n+++ b\n"),
            (std::vector<std::string>{"src/app.py", "b"}));
}

// ---- the snapshot cell readers ----

TEST(ExternalReaders, AttentionRecords) {
  const std::string mod = R"("lines_added":1,"lines_deleted":2,"first":-5,"last":3,"window_commits":9)";
  struct Case {
    const char* name;
    std::vector<graph::Cell> cells;
    std::optional<uint32_t> commits;
  };
  const Case cases[] = {
      {"no cell", {}, std::nullopt},
      {"read", {attn_cell(R"({"source":"git","commits":4294967295,)" + mod + R"(,"head":"x"} )")}, 4294967295u},
      {"too large", {attn_cell(R"({"source":"git","commits":4294967296,)" + mod + "}")}, std::nullopt},
      {"negative", {attn_cell(R"({"source":"git","commits":-1,)" + mod + "}")}, std::nullopt},
      {"fraction", {attn_cell(R"({"source":"git","commits":3.0,)" + mod + "}")}, std::nullopt},
      {"string", {attn_cell(R"({"source":"git","commits":"3",)" + mod + "}")}, std::nullopt},
      {"other source", {attn_cell(R"({"source":"Git","commits":3,)" + mod + "}")}, std::nullopt},
      {"trailing text", {attn_cell(R"({"source":"git","commits":3,)" + mod + "}x")}, std::nullopt},
      {"empty object", {attn_cell("{}")}, std::nullopt},
      {"first cell is bytes",
       {graph::Cell(CellType::ATTN, graph::CellPayload(graph::PayloadKind::Bytes, "{}")),
        attn_cell(R"({"source":"git","commits":3,)" + mod + "}")},
       std::nullopt},
      {"last key wins", {attn_cell(R"({"source":"git","commits":1,"commits":2,)" + mod + "}")}, 2u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = external::module_attn(c.cells);
    EXPECT_EQ(m ? std::optional(m->commits) : std::nullopt, c.commits);
  }
  auto p = external::pair_attn(std::vector{attn_cell(R"({"cochanges":4,"ratio_permille":400,"window_commits":10})")});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->cochanges, 4u);
}

TEST(ExternalReaders, FailEntriesKeepTheReadableOnes) {
  auto arr = nlohmann::json::parse(std::string("[\"x\",") + test_entry(R"(,"fails":null,"window":0,"run":null)") +
                                   R"(,{"role":"test","test":"t","source":"s","status":"f"},)" +
                                   R"({"id":"i","role":"implicated","test":"t","source":"s","status":"f"},)" +
                                   R"({"id":"i","role":"Test","test":"t","source":"s","status":"f"},)" +
                                   R"({"id":"i","role":"test","test":"t","source":"s","status":3}])");
  auto got = external::fail_entries(std::vector<nlohmann::json>(arr.begin(), arr.end()));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].second);
  EXPECT_EQ(got[0].first.fails, 1u);
  EXPECT_EQ(got[0].first.window, 0u);
  EXPECT_FALSE(got[0].first.run);
  EXPECT_FALSE(got[0].first.frame);
  EXPECT_TRUE(got[1].second);
}

}  // namespace
}  // namespace vesk::engine::tests_for
