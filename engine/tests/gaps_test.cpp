// The gap report over hand-made graphs: ids, the endpoint, route, queue and dead-symbol rules,
// co-change links, the report's frame (skipped, counts, sort, filter, cut, summary line) and
// the overlay and sidecar rot read from a repository folder.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "split_fixture.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/engine/gaps.hpp"

namespace vesk::engine::gaps {
namespace gaps_test {

namespace fs = std::filesystem;
using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// Keeps the rows of one category in their given order, so tests can index into the result.
std::vector<GapRow> rows_of(const std::vector<GapRow>& rows, std::string_view category) {
  std::vector<GapRow> out;
  for (const GapRow& r : rows)
    if (r.category == category) out.push_back(r);
  return out;
}

// Calls f.answer() anew each time, so a test may add nodes or edges between two runs and see their
// effect. The live set is empty and the printed lines are dropped; tests that need either call
// compute or report themselves.
std::vector<GapRow> run(SplitFixture& f, std::vector<std::string_view> cats, const HttpWrappers& w = {},
                        const RepoRoots& roots = {}) {
  answers::LiveSet live;
  ::testing::internal::CaptureStderr();
  auto rows = compute(f.answer(), roots, cats, w, &live);
  ::testing::internal::GetCapturedStderr();
  return rows;
}

// A second repository graph with RepoId 2.
graph::RepoGraph& second_repo(SplitFixture& f) {
  // Growing repos may move the first repository, so take no reference into it before this call. A
  // second call on the same fixture would add another repository with the same id, hence one call
  // per fixture.
  f.g.repos.emplace_back().repo = 2;
  return f.g.repos.back();
}

// Adds a node to a repository other than the fixture's first, filling the kind, name and qname
// tables as well as the node list, since lookups go through those tables. The short name is simply
// the whole qname.
void node_in(graph::RepoGraph& r, uint64_t id, NodeKind kind, const std::string& qname, const std::string& file) {
  graph::Node n{id, r.repo, graph::Confidence::Strong, {}};
  // The file is pasted into JSON unescaped, so it must hold no quote or backslash.
  n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                     "{\"file\":\"" + file + "\",\"start_line\":1,\"end_line\":2}"));
  r.nodes.push_back(std::move(n));
  r.nav.kinds[id] = kind;
  r.nav.names[id] = qname;
  r.nav.qnames[id] = qname;
}

// An id is the XXH64 hash with seed 0 of category, unit separator and key, so it is the same in
// each run for the same gap. Repeats within one registry are told apart by a number appended from
// the second one on.
TEST(GapIds, HashTheCategoryAndKeyAndNumberRepeatsFromTwo) {
  GapIdRegistry ids;
  // The separator is a char of its own because "\x1f42" in one literal would read the digits as
  // part of the hex escape. The size check confirms 17 + 1 + 2 = 20 bytes.
  const std::string text = std::string("unpaired_endpoint") + '\x1f' + "42";
  ASSERT_EQ(text.size(), 20u);
  char want[32];
  // Zero padding keeps the id at 4 + 16 characters even when the hash starts with zeros, which
  // fits the buffer of 32.
  std::snprintf(want, sizeof want, "gap:%016llx", (unsigned long long)XXH64(text.data(), text.size(), 0));
  EXPECT_EQ(gap_id(ids, "unpaired_endpoint", "42"), want);
  // The second occurrence hashes the first text plus a separator and "2", so the first id stays as
  // it was when a repeat turns up later.
  const std::string second = text + '\x1f' + "2";
  std::snprintf(want, sizeof want, "gap:%016llx", (unsigned long long)XXH64(second.data(), second.size(), 0));
  EXPECT_EQ(gap_id(ids, "unpaired_endpoint", "42"), want);
  // The third occurrence moves on to another number instead of reusing the second id.
  EXPECT_NE(gap_id(ids, "unpaired_endpoint", "42"), want);
  GapIdRegistry fresh;
  // Key 42 was already used three times in ids, but under another category. Its first use as a
  // dead_symbol therefore still gets the unnumbered id, as in the fresh registry.
  EXPECT_EQ(gap_id(fresh, "dead_symbol", "42"), gap_id(ids, "dead_symbol", "42"));
}

// An endpoint is ambiguous when its candidate routes lie in more than one place, a place being a
// repository or, within one, a project. Several targets in the same place are no gap.
TEST(GapEndpoints, AmbiguityCountsPlacesByRepositoryAndProject) {
  {  // two repositories
    SplitFixture f;
    f.node(1, NodeKind::ENDPOINT, "endpoint:GET:/users/{id}");
    f.node(2, NodeKind::ROUTE, "GET /users/{id}", "a/app.py");
    node_in(second_repo(f), 3, NodeKind::ROUTE, "GET /users/{id}", "b/app.py");
    f.edge(1, 2, EdgeCategory::HTTP_CALLS, true);
    f.edge(1, 3, EdgeCategory::HTTP_CALLS, true);
    auto rows = run(f, {"ambiguous_endpoint", "unpaired_endpoint"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].category, "ambiguous_endpoint");
    // The detail gives the number of targets before naming them with their repository. The
    // projects count is 0 because this graph has no PROJECT node.
    EXPECT_EQ(rows[0].detail, "targets=2 repos=2 projects=0: GET /users/{id} (repo1), GET /users/{id} (repo2)");
    EXPECT_EQ(rows[0].suggest, "constants|route_prefix");
  }
  {  // no edge: the resolver pairs none of two repositories' routes, the gap says why
    SplitFixture f;
    f.node(1, NodeKind::ENDPOINT, "endpoint:DELETE:/chaos/latency");
    f.node(2, NodeKind::ROUTE, "DELETE /chaos/latency", "a/app.go");
    node_in(second_repo(f), 3, NodeKind::ROUTE, "DELETE /chaos/latency", "b/app.js");
    // Asking with and without unpaired_endpoint must give the same single row: the ambiguous row
    // replaces the unpaired one and does not depend on the other category being computed.
    for (auto asked : {std::vector<std::string_view>{"ambiguous_endpoint", "unpaired_endpoint"},
                       std::vector<std::string_view>{"ambiguous_endpoint"}}) {
      auto rows = run(f, asked);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].category, "ambiguous_endpoint");
      // The wording changes from targets= to routes= here, as these are routes that match by name,
      // not ends of edges.
      EXPECT_EQ(rows[0].detail, "no HTTP_CALLS target; routes=2 repos=2 projects=0: "
                                "DELETE /chaos/latency (repo1), DELETE /chaos/latency (repo2)");
    }
  }
  {  // behind a base it starts from: the routes below the base are the fan-out
    SplitFixture f;
    // The leading placeholders stand for an unknown base. What follows them, /orders, equals both
    // routes, so the gap is the ambiguity and not an unpaired endpoint.
    f.node(1, NodeKind::ENDPOINT, "endpoint:POST:${…}:${…}/orders");
    f.node(2, NodeKind::ROUTE, "POST /orders", "a/app.py");
    node_in(second_repo(f), 3, NodeKind::ROUTE, "POST /orders", "b/app.js");
    auto rows = run(f, {"ambiguous_endpoint", "unpaired_endpoint"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].category, "ambiguous_endpoint");
    EXPECT_EQ(rows[0].detail, "no HTTP_CALLS target; routes=2 repos=2 projects=0: "
                              "POST /orders (repo1), POST /orders (repo2)");
  }
  // One repository: both targets in svc/api (the longest project), or one outside it.
  for (auto [second_file, want_row] : {std::pair{"svc/api/b.py", false}, std::pair{"svc/apx/b.py", true}}) {
    SplitFixture f;
    f.node(1, NodeKind::ENDPOINT, "endpoint:GET:/x");
    // Both projects contain svc/api/app.py and the longer path wins. The path svc/apx/b.py shares
    // only letters with svc/api, not a whole folder, so it falls to svc and makes two projects.
    f.node(5, NodeKind::PROJECT, "project:svc");
    f.node(6, NodeKind::PROJECT, "project:svc/api");
    f.node(2, NodeKind::ROUTE, "GET /x", "svc/api/app.py");
    f.node(3, NodeKind::ROUTE, "GET /x2", second_file);
    f.edge(1, 2, EdgeCategory::HTTP_CALLS);
    f.edge(1, 3, EdgeCategory::HTTP_CALLS);
    auto rows = run(f, {"ambiguous_endpoint"});
    ASSERT_EQ(rows.size(), want_row ? 1u : 0u) << second_file;
    if (want_row) {
      EXPECT_TRUE(rows[0].detail.starts_with("targets=2 repos=1 projects=2: ")) << rows[0].detail;
    }
  }
}

// An unpaired endpoint names a route whose path is a proper tail of its own, which hints at what
// is in the way: a literal prefix such as /api suggests route_prefix, a placeholder in front
// suggests constants, and no match leaves only edge.
TEST(GapEndpoints, PairingTestSuffixMatchSuggestAndHost) {
  struct Case {
    std::string endpoint, route;
    std::string suggest;
    bool suffix;
  };
  // The first four rows match whatever the method's letter case, and also where the route says ANY
  // or has no method. The next three do not match: another method, the full path itself, and the
  // bare root, which would otherwise be a tail of everything.
  const Case cases[] = {
      {"endpoint:POST:/api/orders", "POST /orders", "route_prefix|edge", true},
      {"endpoint:POST:/api/orders", "ANY /orders", "route_prefix|edge", true},
      {"endpoint:post:/api/orders", "POST /orders", "route_prefix|edge", true},
      {"endpoint:POST:/api/orders", "route:/orders", "route_prefix|edge", true},
      {"endpoint:POST:/api/orders", "GET /orders", "edge", false},
      {"endpoint:POST:/api/orders", "POST /api/orders", "edge", false},  // not a proper tail
      {"endpoint:POST:/api/orders", "POST /", "edge", false},
      {"endpoint:GET:${BASE}/users", "GET /users", "constants", true},
      {"endpoint:GET:/:tenant/users", "GET /users", "constants", true},
  };
  // Each case gets its own fixture, so no route of an earlier case can match as a suffix.
  for (const Case& c : cases) {
    SplitFixture f;
    f.node(1, NodeKind::ENDPOINT, c.endpoint);
    f.node(2, NodeKind::ROUTE, c.route, "svc/app.py");
    f.node(3, NodeKind::FUNCTION, "web::client::load", "web/client.ts");
    // This edge is what puts caller= into the detail; the last part of the test has no such edge
    // and expects none.
    f.edge(3, 1, EdgeCategory::CALLS);
    auto rows = rows_of(run(f, {"unpaired_endpoint"}), "unpaired_endpoint");
    ASSERT_EQ(rows.size(), 1u) << c.endpoint << " / " << c.route;
    EXPECT_EQ(rows[0].suggest, c.suggest) << c.endpoint << " / " << c.route;
    std::string want = "no HTTP_CALLS target; caller=web::client::load";
    if (c.suffix) want += "; suffix_of=" + c.route + " (repo1)";
    EXPECT_EQ(rows[0].detail, want) << c.route;
    // Without a known host the row counts as a fact.
    EXPECT_EQ(rows[0].tier, "fact");
  }
  // Of two matching routes the smaller qname wins; a host makes the row heuristic; an external
  // endpoint gives none.
  SplitFixture f;
  f.node(1, NodeKind::ENDPOINT, "endpoint:GET:/v1/items");
  // At this point the endpoint is the sole node, so nodes[0] is the right place for the host.
  f.g.repos[0].nodes[0].cells.push_back(
      graph::json_cell(graph::CellType::ENDPOINT_HIT, "{\"file\":\"a.ts\",\"line\":3,\"host\":\"api.example\"}"));
  f.node(2, NodeKind::ROUTE, "route:/items", "b.py");
  f.node(3, NodeKind::ROUTE, "GET /items", "c.py");
  f.node(4, NodeKind::ENDPOINT, "endpoint:GET:/elsewhere");
  f.g.repos[0].nodes.back().cells.push_back(
      graph::json_cell(graph::CellType::ORIGIN, "{\"provenance\":\"external\"}"));
  auto rows = run(f, {"unpaired_endpoint"});
  ASSERT_EQ(rows.size(), 1u);
  // "GET /items" sorts before "route:/items" since G precedes r in byte order, although its node
  // was added later. The fourth node gives no row because its origin is external.
  EXPECT_EQ(rows[0].detail, "no HTTP_CALLS target; host=api.example; suffix_of=GET /items (repo1)");
  EXPECT_EQ(rows[0].tier, "heuristic");
}

// A sink whose URL could not be resolved is reported as a wrapped_sink when its callers are
// declared wrappers, and otherwise as an unresolved_endpoint with its owners listed.
TEST(GapEndpoints, UnresolvedSinksAndDeclaredWrappers) {
  SplitFixture f;
  f.node(1, NodeKind::ENDPOINT, "endpoint:GET:<unresolved>");
  f.node(2, NodeKind::FUNCTION, "client::http_get", "c.py");
  f.node(3, NodeKind::ENDPOINT, "endpoint:POST:<unresolved>");
  f.edge(2, 1, EdgeCategory::CALLS);
  // Wrappers are listed per repository id; the entry http_get for repository 1 matches the
  // function client::http_get and gives the full name to print.
  const HttpWrappers wrappers{{1, {{"http_get", "api.http_get"}}}};
  auto rows = run(f, {"unresolved_endpoint", "wrapped_sink"}, wrappers);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].category, "wrapped_sink");
  EXPECT_EQ(rows[0].detail, "owner=client::http_get; wrapper=api.http_get");
  EXPECT_EQ(rows[0].suggest, "none");
  EXPECT_EQ(rows[1].category, "unresolved_endpoint");
  // A sink without a caller still gets a row, with "(none)" in place of the owner.
  EXPECT_EQ(rows[1].detail, "owner=(none)");
  // Without wrapped_sink computed, the wrapped sink gives no row at all.
  EXPECT_EQ(run(f, {"unresolved_endpoint"}, wrappers).size(), 1u);
  // Without wrappers, an unresolved_endpoint naming its owner.
  rows = run(f, {"unresolved_endpoint", "wrapped_sink"});
  // The same sink that was wrapped above is now an ordinary unresolved endpoint, as no wrapper is
  // declared.
  EXPECT_EQ(rows[0].detail, "owner=client::http_get");
  // A second caller that names no wrapper.
  f.node(4, NodeKind::FUNCTION, "client::other", "c.py");
  f.edge(4, 1, EdgeCategory::CALLS);
  rows = run(f, {"unresolved_endpoint", "wrapped_sink"}, wrappers);
  // One caller outside the declared wrappers is enough to turn the whole sink back into an
  // unresolved endpoint, and both callers are named, the wrapper included.
  EXPECT_EQ(rows[0].category, "unresolved_endpoint");
  EXPECT_EQ(rows[0].detail, "owner=client::http_get, client::other");
}

TEST(GapRoutesAndQueues, RowsAndNameLists) {
  SplitFixture f;
  f.node(1, NodeKind::ROUTE, "GET /a", "a.py");
  f.node(2, NodeKind::FUNCTION, "svc::handler", "a.py");
  f.edge(1, 2, EdgeCategory::HANDLED_BY);
  f.node(3, NodeKind::ROUTE, "GET /b", "a.py");
  f.node(4, NodeKind::ROUTE, "page:/home", "web.tsx");
  // The origin nav_route marks a page of the front end, which no HTTP call is expected to reach,
  // so page:/home gives no unpaired_route row.
  f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(graph::CellType::ORIGIN, "{\"provenance\":\"nav_route\"}"));
  f.node(5, NodeKind::ROUTE, "GET /called", "a.py");
  f.node(6, NodeKind::ENDPOINT, "endpoint:GET:/called");
  // An incoming HTTP_CALLS edge keeps GET /called off the list.
  f.edge(6, 5, EdgeCategory::HTTP_CALLS);
  f.node(7, NodeKind::QUEUE_PRODUCER, "queue_producer:unresolved:topic_x");
  // Seven callers, w::a to w::g, go past the five names a detail lists, so the rest becomes "(+2
  // more)".
  for (int i = 0; i < 7; ++i) {
    f.node(100 + i, NodeKind::FUNCTION, std::string("w::") + char('a' + i), "w.py");
    f.edge(100 + i, 7, EdgeCategory::CALLS);
  }
  f.edge(100, 7, EdgeCategory::USES);  // a repeated caller counts once
  // An empty topic after "unresolved:" still counts as unresolved and gives a row, while the
  // consumer of orders has a real topic and gives none.
  f.node(8, NodeKind::QUEUE_CONSUMER, "queue_consumer:unresolved:");
  f.node(9, NodeKind::QUEUE_CONSUMER, "queue_consumer:orders");
  auto rows = run(f, {"unpaired_route", "tag_only_queue"});
  auto routes = rows_of(rows, "unpaired_route");
  // Only GET /a and GET /b remain. Having a handler does not make a route paired; it is merely
  // added to the detail.
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].detail, "no incoming HTTP_CALLS; handler=svc::handler");
  EXPECT_EQ(routes[1].detail, "no incoming HTTP_CALLS");
  auto queues = rows_of(rows, "tag_only_queue");
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(queues[0].detail, "topic=unresolved:topic_x; owner=w::a, w::b, w::c, w::d, w::e (+2 more)");
  EXPECT_EQ(queues[1].detail, "topic=unresolved:");
}

// A symbol is dead when it is neither live nor used by an incoming edge. The nodes below each test
// one reason for keeping or dropping a row, and just app::loop and app::BytesOrigin are left.
TEST(GapDeadSymbols, CarryEdgesDispatchAndFixtures) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "app::loop", "a.py");
  f.edge(1, 1, EdgeCategory::CALLS);  // a self-loop is no incoming use
  f.node(2, NodeKind::FUNCTION, "app::tested", "a.py");
  f.node(3, NodeKind::FUNCTION, "tests::t", "t.py");
  // This edge is the one use of app::tested and is enough to keep it off the list.
  f.edge(3, 2, EdgeCategory::TESTS);
  f.node(4, NodeKind::METHOD, "app::Iface::run", "a.py");
  f.node(5, NodeKind::METHOD, "app::Impl::run", "a.py");
  f.node(6, NodeKind::METHOD, "app::Lonely::run", "a.py");
  f.node(7, NodeKind::FUNCTION, "app::main", "a.py");
  // The call goes to Iface::run, not to its two implementations. As either may be the one that
  // runs, both rows are withheld and counted on the printed line instead.
  f.edge(5, 4, EdgeCategory::IMPLEMENTS);
  f.edge(6, 4, EdgeCategory::IMPLEMENTS);
  f.edge(7, 4, EdgeCategory::CALLS);
  f.node(8, NodeKind::CLASS, "app::Fixture", "a.py");
  f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(graph::CellType::ORIGIN, "{\"provenance\":\"test_fixture\"}"));
  f.node(9, NodeKind::CLASS, "app::BytesOrigin", "a.py");
  // The same text in a bytes cell is not read as an origin, so this class is reported while
  // app::Fixture is not.
  f.g.repos[0].nodes.back().cells.push_back(
      graph::bytes_cell(graph::CellType::ORIGIN, "{\"provenance\":\"test_fixture\"}"));
  answers::LiveSet live;
  // Neither app::main nor tests::t has an incoming edge, so this set alone keeps them from being
  // reported.
  live.nodes = {7, 3};
  ::testing::internal::CaptureStderr();
  const std::string_view cats[] = {"dead_symbol"};
  auto rows = compute(f.answer(), {}, cats, {}, &live);
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> names;
  for (const GapRow& r : rows) names.push_back(r.qname);
  EXPECT_EQ(names, (std::vector<std::string>{"app::loop", "app::BytesOrigin"}));
  EXPECT_EQ(rows[0].detail, "no entrypoint reaches it; no incoming call or use");
  EXPECT_EQ((std::pair{rows[0].suggest, rows[0].tier}), (std::pair<std::string, std::string>{"entrypoints", "heuristic"}));
  // The two withheld rows are Impl::run and Lonely::run.
  EXPECT_NE(err.find("[dead-dispatch] dead_symbol rows withheld: 2 (implementations of a called method)\n"),
            std::string::npos)
      << err;
}

// Files that change together but have no link in the graph are gaps. A link is either a direct
// edge between nodes of the two files or a short path through nodes without a file.
TEST(GapCochange, LinksPairsAndLanguages) {
  SplitFixture f;
  // Each call makes a module with the given id and a function such as a::f in the same file, and
  // returns the id of the function.
  const uint64_t a = f.module_fn(10, "a", "a.py"), b = f.module_fn(20, "b", "b.py");
  const uint64_t c = f.module_fn(30, "c", "c.ts"), d = f.module_fn(40, "d", "d.proto");
  const uint64_t e = f.module_fn(50, "e", "e.proto"), g = f.module_fn(60, "g", "g.py");
  f.node(99, NodeKind::ENDPOINT, "endpoint:GET:/x");  // no file: a bridge
  f.edge(a, b, EdgeCategory::CALLS);
  // Together with the next edge this joins c.ts and g.py through node 99, the bridged case.
  f.edge(c, 99, EdgeCategory::HTTP_CALLS);
  f.edge(99, g, EdgeCategory::HANDLED_BY);
  f.edge(10, 50, EdgeCategory::CONTAINS);  // never a link
  // Adds a CO_CHANGES edge whose cell carries the count; ratio and window are the same for each
  // pair, so the count alone decides the order.
  auto cochange = [&](uint64_t x, uint64_t y, int n) {
    f.edge(x, y, EdgeCategory::CO_CHANGES)
        .cells.push_back(graph::json_cell(graph::CellType::ATTN, "{\"cochanges\":" + std::to_string(n) +
                                                                   ",\"ratio_permille\":500,\"window_commits\":9}"));
  };
  cochange(a, b, 5);   // direct
  cochange(c, g, 4);   // bridged
  cochange(a, e, 3);   // none, a.py / e.proto
  // Direction does not matter: a.py with e.proto is one pair, and the larger count, 7 rather than
  // 3, is kept.
  cochange(e, a, 7);   // the same pair, more co-changes
  cochange(d, e, 12);  // none, both proto
  // This call is made for its effect on f.view, which is read directly below.
  f.answer();
  ::testing::internal::CaptureStderr();
  auto pairs = cochange::cochange_gap_rows(f.view, "test");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Five edges make four pairs, as one pair occurs twice. One is linked directly and one through
  // the bridge, which leaves two gaps.
  EXPECT_EQ(err, "[cochange] pairs=4 linked=2 gaps=2 (direct=1 bridged=1) surface=test\n");
  ASSERT_EQ(pairs.size(), 2u);
  // The pair with 12 co-changes comes before the one with 7. Two proto files are not
  // cross-language, even though no language is known for them.
  EXPECT_EQ((std::tuple{pairs[0].file_a, pairs[0].file_b, pairs[0].cochanges, pairs[0].cross_language}),
            (std::tuple{std::string("d.proto"), std::string("e.proto"), 12u, false}));
  EXPECT_EQ((std::tuple{pairs[1].file_a, pairs[1].file_b, pairs[1].cochanges, pairs[1].cross_language}),
            (std::tuple{std::string("a.py"), std::string("e.proto"), 7u, true}));
  EXPECT_EQ(pairs[1].node_a, a);
  // The .proto side has no known language, which leaves language_b empty and prints as "?" in the
  // row below. The pair still counts as cross-language.
  EXPECT_EQ(pairs[1].language_a, "python");
  EXPECT_FALSE(pairs[1].language_b);

  auto rows = run(f, {"cochange_no_edge"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].detail, "with=e.proto (e::f); cochanges=7; ratio_permille=500; languages=python,?; cross_language");
  // A pair yields one row, placed at its first file and function; the other file appears only in
  // the detail.
  EXPECT_EQ(rows[1].file, "a.py");
  EXPECT_EQ(rows[1].qname, "a::f");

  // Four edges through three file-less nodes are no link.
  SplitFixture chain;
  const uint64_t x = chain.module_fn(10, "x", "x.py"), y = chain.module_fn(20, "y", "y.py");
  chain.node(1, NodeKind::ENDPOINT, "e1");
  chain.node(2, NodeKind::ENDPOINT, "e2");
  chain.node(3, NodeKind::ENDPOINT, "e3");
  chain.edge(x, 1, EdgeCategory::USES);
  chain.edge(1, 2, EdgeCategory::USES);
  chain.edge(2, 3, EdgeCategory::USES);
  chain.edge(3, y, EdgeCategory::USES);
  chain.answer();
  auto ix = cochange::direct_link_pairs(chain.view);
  // The path x, e1, e2, e3, y is longer than a bridge may be, unlike the two edges through node 99
  // above.
  EXPECT_EQ(cochange::bridged_link_pairs(ix, 1, "x.py", "y.py"), cochange::LinkKind::none);
  // A file stands for all its nodes, here the module 10 and its function, so a link from either
  // would count.
  EXPECT_EQ(cochange::file_nodes(ix, 1, "x.py"), (std::vector<graph::NodeId>{10, x}));
}

// Covers what report adds around compute: which categories were skipped, counts taken before the
// cut, the row order, the options and the summary line.
TEST(GapReportFrame, SkippedCountsSortFilterCutAndLine) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "app::b", "z.py", 0, 9);
  f.node(2, NodeKind::FUNCTION, "app::a", "z.py", 0, 2);
  f.node(3, NodeKind::FUNCTION, "app::nofile");
  f.node(4, NodeKind::ROUTE, "GET /r", "r.py");
  answers::LiveSet live;
  ::testing::internal::CaptureStderr();
  auto r = report(f.answer(), {}, {}, &live);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  // No wrappers and no repository folders are given, so the four categories that need them are
  // listed as skipped instead of showing a misleading zero.
  EXPECT_EQ(r->skipped, (std::vector<std::string>{"wrapped_sink", "orphaned_rule", "redundant_rule", "orphaned_cell"}));
  std::vector<std::string> keys;
  for (const auto& [k, n] : r->counts) keys.push_back(k);
  // The eight categories that ran have a count, even when it is zero, and the four skipped ones
  // have no key. The map lists them alphabetically, not in the order of the summary line.
  EXPECT_EQ(keys, (std::vector<std::string>{"ambiguous_endpoint", "cochange_no_edge", "dead_symbol", "suspected_edge",
                                            "tag_only_queue", "unpaired_endpoint", "unpaired_route",
                                            "unresolved_endpoint"}));
  std::vector<std::string> order;
  for (const GapRow& g : r->rows) order.push_back(g.qname);
  EXPECT_EQ(order, (std::vector<std::string>{"GET /r", "app::nofile", "app::a", "app::b"}));
  EXPECT_NE(err.find("[gaps] rows=4 (unpaired_endpoint=0 ambiguous_endpoint=0 unresolved_endpoint=0 "
                     "wrapped_sink=skipped unpaired_route=1 tag_only_queue=0 dead_symbol=3 cochange_no_edge=0 "
                     "suspected_edge=0 orphaned_rule=skipped redundant_rule=skipped orphaned_cell=skipped) "
                     "surface=engine\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[suspected] triples=0 orphans=0 candidates=0 kept=0 by=\n"), std::string::npos);
  EXPECT_NE(err.find("[cochange] pairs=0 linked=0 gaps=0 (direct=0 bridged=0) surface=gaps\n"), std::string::npos);

  GapOptions o;
  // The cut applies per category: one route and one dead symbol remain of four rows, while the
  // dead_symbol count stays at 3.
  o.top_k = 1;
  // The surface is just the label at the end of the summary line.
  o.surface = "py";
  ::testing::internal::CaptureStderr();
  r = report(f.answer(), {}, o, &live);
  err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_EQ(r->counts["dead_symbol"], 3u);
  // Here rows= gives the rows left after the cut.
  EXPECT_NE(err.find("[gaps] rows=2 ("), std::string::npos);
  EXPECT_NE(err.find(") surface=py\n"), std::string::npos);
  // Zero means no rows, not an unlimited number.
  o.top_k = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(report(f.answer(), {}, o, &live)->rows.empty());
  // Resetting the options also removes the cut of zero, which would otherwise empty the filtered
  // reports below.
  o = {};
  o.category = "wrapped_sink";
  // Filtering by a category that was skipped is a valid request with an empty result, not an
  // error.
  EXPECT_TRUE(report(f.answer(), {}, o, &live)->rows.empty());
  o.category = "dead_symbol";
  EXPECT_EQ(report(f.answer(), {}, o, &live)->rows.size(), 3u);
  ::testing::internal::GetCapturedStderr();

  // Names are matched by exact letter case.
  o.category = "Dead_symbol";
  ::testing::internal::CaptureStderr();
  auto bad = report(f.answer(), {}, o, &live);
  // The name is checked before anything is computed, so a rejected request prints no line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "unknown gaps category `Dead_symbol` (one of: unpaired_endpoint, ambiguous_endpoint, unresolved_endpoint, "
            "wrapped_sink, unpaired_route, tag_only_queue, dead_symbol, cochange_no_edge, suspected_edge, "
            "orphaned_rule, redundant_rule, orphaned_cell)");
}

// A repository folder on disk for the overlay and sidecar checks, removed with everything in it
// when the test ends. The process id keeps parallel test processes apart, but two of these alive
// in one process would share a folder.
struct TempRepo {
  fs::path dir = fs::temp_directory_path() / ("vesk-gaps-" + std::to_string(::getpid()));
  TempRepo() { fs::create_directories(dir / ".vesk"); }
  ~TempRepo() { fs::remove_all(dir); }
  // The name is relative to the folder, and binary mode writes the text byte for byte. The stream
  // is a temporary, so the file is closed before the next statement reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

// Rules and cells that name nodes the graph does not have are orphaned, and an overlay edge that
// extraction already found is redundant.
TEST(GapRot, OverlayStanzasAndSidecarRows) {
  TempRepo repo;
  repo.write(".vesk/overlay.toml",
             "version = 1\n"
             "[entrypoints]\nqnames = [\"app::jobs::*\", \"app::*\", \"gone::x\"]\n"
             "[[edge]]\nfrom = \"\"\nto = \"app::b\"\ncategory = \"CALLS\"\n"       // dropped by the loader
             "[[edge]]\nfrom = \"app::a\"\nto = \"app::nowhere\"\ncategory = \"CALLS\"\n"
             "[[edge]]\nfrom = \"app::a\"\nto = \"app::b\"\ncategory = \"CALLS\"\n"
             "[[edge]]\nfrom = \"app::a\"\nto = \"app::b\"\ncategory = \"calls\"\n"
             "[[edge]]\nfrom = \"other::z\"\nto = \"app::b\"\ncategory = \"USES\"\n"
             "[[note]]\nid = \"n1\"\nanchor = \"app::a\"\ntext = \"ok\"\n"
             "[[note]]\nanchor = \"nowhere::x\"\ntext = \"t\"\n"
             "[[note]]\nanchor = \"other::z\"\ntext = \"t\"\n");
  repo.write(".vesk/cells.jsonl",
             "{\"qname\":\"app::a\",\"cell\":\"DECISION\",\"entry\":{}}\n"
             "\n"
             "not json\n"
             "{\"qname\":\"gone::y\",\"cell\":\"NOPE\",\"entry\":{}}\n"
             "{\"qname\":\"gone::y\",\"kind\":\"BOGUS\",\"cell\":\"CONV\",\"entry\":{}}\n");
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "app::a", "a.py");
  f.node(2, NodeKind::FUNCTION, "app::b", "a.py");
  // The module app::jobs does not itself satisfy "app::jobs::*", which needs a node below it, so
  // that pattern is orphaned while "app::*" is not.
  f.node(3, NodeKind::MODULE, "app::jobs");
  node_in(second_repo(f), 9, NodeKind::FUNCTION, "other::z", "z.py");
  // This extracted edge is what makes the third overlay edge redundant.
  f.edge(1, 2, EdgeCategory::CALLS);
  // The folder of the second repository does not exist, which must give no rows and no failure.
  const RepoRoots roots{{1, repo.dir.string()}, {2, (repo.dir / "nothing").string()}};
  auto rows = run(f, {"orphaned_rule", "redundant_rule", "orphaned_cell"}, {}, roots);
  std::vector<std::string> details;
  for (const GapRow& r : rows) details.push_back(r.category + " " + r.qname + " " + r.detail);
  // Rows name the repository by the last part of its root path.
  const std::string label = roots[0].second.substr(roots[0].second.rfind('/') + 1);
  // Rows come in the order edges, notes, entrypoints, then sidecar cells, not grouped by category.
  // Edge numbers start at 1 and count the stanza the loader dropped, hence edge#2 for the first
  // one reported. A note anchor is looked up in its own repository only, so other::z is orphaned
  // there although an edge may use it.
  EXPECT_EQ(details,
            (std::vector<std::string>{
                "orphaned_rule app::nowhere repo=" + label +
                    " edge#2 from=app::a to=app::nowhere category=CALLS (no node: to)",
                "redundant_rule app::a repo=" + label + " edge#3 app::a -> app::b category=CALLS (already extracted)",
                "orphaned_rule nowhere::x repo=" + label + " note note#2 anchor=nowhere::x (no node)",
                "orphaned_rule other::z repo=" + label + " note note#3 anchor=other::z (no node)",
                "orphaned_rule app::jobs::* repo=" + label + " entrypoints qname=app::jobs::* (no node)",
                "orphaned_rule gone::x repo=" + label + " entrypoints qname=gone::x (no node)",
                "orphaned_cell gone::y repo=" + label + " cell=CELL",
            }));
  EXPECT_EQ(rows.back().line, 4);
  // The unknown cell name NOPE is reported as plain CELL, in the kind as in the detail.
  EXPECT_EQ(rows.back().kind, "CELL");
  EXPECT_EQ(rows.back().file, ".vesk/cells.jsonl");
  EXPECT_EQ(rows[0].file, ".vesk/overlay.toml");
  EXPECT_EQ(rows[0].kind, "edge");
  EXPECT_EQ(rows[2].line, 28);
  EXPECT_EQ(rows[4].line, 3);

  // An edge the overlay itself added is not redundant.
  f.g.repos[0].edges.back().cells.push_back(
      graph::json_cell(graph::CellType::ORIGIN, "{\"provenance\":\"overlay:llm\"}"));
  EXPECT_TRUE(rows_of(run(f, {"redundant_rule"}, {}, roots), "redundant_rule").empty());

  // A sidecar that is a link out of the root, or a FIFO, gives no rows and never hangs.
  fs::remove(repo.dir / ".vesk/cells.jsonl");
  // The old file had to be removed first, since a symlink cannot be created over an existing path.
  fs::create_symlink("/etc/hostname", repo.dir / ".vesk/cells.jsonl");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that did not check the file type would stall the test.
  ASSERT_EQ(::mkfifo((repo.dir / ".vesk/vectors.jsonl").c_str(), 0600), 0);
  EXPECT_TRUE(run(f, {"orphaned_cell"}, {}, roots).empty());
}

}  // namespace
}  // namespace vesk::engine::gaps
