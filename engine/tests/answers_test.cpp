// The answers over small hand-built graphs: located rows, absences, tiers, scopes, the live
// set, find tiers, blast radius, resolve, governing documents, evidence tiers, why and page
// flow.
#include <gtest/gtest.h>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::answers {
namespace answers_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

std::string pos(std::string_view file, uint32_t start, uint32_t end) {
  return "{\"file\":\"" + std::string(file) + "\",\"start_line\":" + std::to_string(start) +
         ",\"end_line\":" + std::to_string(end) + "}";
}

// Builds a graph with one repository, keeping its lists in step. r refers into g, so g has to be
// declared first, the repository list must not grow, and a G must not be copied.
struct G {
  graph::Graph g;
  graph::RepoGraph& r;
  G() : r(g.repos.emplace_back()) { r.repo = 1; }

  graph::NodeId node(NodeKind kind, std::string name, std::string qname, std::vector<graph::Cell> cells = {}) {
    graph::Node n;
    // The id comes from repo, kind and qualified name, so two nodes of one kind need different
    // qualified names. The short name may repeat.
    n.id = graph::node_id(r.repo, kind, qname);
    n.repo = r.repo;
    n.cells = std::move(cells);
    // A node has to be entered in nav, nodes and node_ids alike. The parent is left empty, and a
    // test that needs one sets it in nav by hand.
    graph::define(r.nav, n.id, name, qname, kind, std::nullopt);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
  graph::NodeId at(NodeKind kind, std::string name, std::string qname, std::string_view file, uint32_t s,
                   uint32_t e) {
    return node(kind, std::move(name), std::move(qname), {graph::json_cell(CellType::POSITION, pos(file, s, e))});
  }
  graph::Edge& edge(graph::NodeId a, graph::NodeId b, EdgeCategory c,
                    std::optional<code_domain::Evidence> ev = std::nullopt) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    // Without an argument the edge gets no evidence at all, a case that the tier and why tests
    // rely on.
    if (ev) code_domain::set_evidence(e, *ev);
    r.edges.push_back(std::move(e));
    // The reference points into the edge list, so it holds only until the next edge is added.
    return r.edges.back();
  }
};

// Frozen inputs of one answer call over a finished graph.
struct Frozen {
  // The order of the members matters: index and projection are built from view, so view has to be
  // declared before them. All three are built once, so nodes added to the graph later need a new
  // Frozen, and the graph must outlive it.
  graph::GraphView view;
  AnswerIndex index;
  activation::algo::AdjacencyIndex projection;
  const graph::Graph& graph;
  explicit Frozen(const graph::Graph& g)
      : view(graph::build_view(g)), index(build_answer_index(g, view)), projection(view_projection(view)), graph(g) {}
  AnswerGraph a() const { return {graph, view, index, projection}; }
};

TEST(Lookup, LocatesRowsOneBased) {
  G g;
  auto f = g.at(NodeKind::FUNCTION, "run", "app::run", "app.py", 41, 50);
  // Located by an endpoint hit and not by a position. Its line is already one-based: 12 goes in
  // and 12 comes out, whereas row 41 above becomes 42.
  auto route = g.node(NodeKind::ROUTE, "GET /x", "GET /x",
                      {graph::json_cell(CellType::ENDPOINT_HIT, R"({"file":"api/app.py","line":12})")});
  auto bare = g.node(NodeKind::ROUTE, "GET /y", "GET /y");
  // This route has no location cell of its own, so the handler's file and line are borrowed
  // through this edge.
  g.edge(bare, f, EdgeCategory::HANDLED_BY);
  Frozen fz(g.g);
  auto n = node_label(fz.a(), f);
  EXPECT_EQ(n.qname, "app::run");
  EXPECT_EQ(n.kind, "FUNCTION");
  EXPECT_EQ(n.file, "app.py");
  EXPECT_EQ(n.line, 42);
  auto r = node_label(fz.a(), route);
  EXPECT_EQ(r.file, "api/app.py");
  EXPECT_EQ(r.line, 12);
  EXPECT_EQ(node_label(fz.a(), bare).line, 42);  // through its handler
  // An id that is in no repository still gets a label, with a placeholder name and no file, so
  // callers need not check first.
  auto u = node_label(fz.a(), 12345);
  EXPECT_EQ(u.qname, "(unknown:12345)");
  EXPECT_EQ(u.kind, "UNKNOWN");
  EXPECT_FALSE(u.file);
}

TEST(Lookup, PositionPathsAreJsonUnescaped) {
  G g;
  // The raw literal holds the escaped form. Decoded, the path has a plain quote and a single
  // backslash, which is what the label must show.
  auto f = g.node(NodeKind::FUNCTION, "q", "q", {graph::json_cell(CellType::POSITION, pos(R"(we\"ird\\d/a.py)", 0, 3))});
  Frozen fz(g.g);
  EXPECT_EQ(node_label(fz.a(), f).file, "we\"ird\\d/a.py");
  // The signal resolution indexes the decoded path too.
  auto hits = graph::signal::resolve_signal(fz.a(), "we\"ird\\d/a.py:2", "stacktrace");
  EXPECT_EQ(hits, (std::vector<graph::NodeId>{f}));
}

TEST(Absence, TierOrderAndLine) {
  // "other" is no known tier and must sort after the known ones.
  std::vector<std::string> t = {"heuristic", "fact", "other", "derived", "fact"};
  std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return tier_less(a, b); });
  EXPECT_EQ(t, (std::vector<std::string>{"fact", "fact", "derived", "heuristic", "other"}));
  Absence ab;
  ab.reason = "no_edges";
  ab.mechanisms = {"HTTP_CALLS", "HANDLED_BY"};
  EXPECT_EQ(absence_line(ab, "blast_radius"),
            "[absence] primitive=blast_radius reason=no_edges mechanisms=HTTP_CALLS,HANDLED_BY caveats=0 suggestions=0");
  ab.mechanisms.clear();
  // An empty list is printed as a dash, so the field never ends up blank.
  EXPECT_NE(absence_line(ab, "x").find("mechanisms=- "), std::string::npos);
}

// want says whether file counts as lying inside scope.
struct ScopeCase {
  const char* file;
  const char* scope;
  bool want;
};
// Leading "./" or "/" and a trailing slash make no difference, and "." or an empty scope takes in
// everything. "website" is not inside "web", because a match must end at a path separator or at
// the end of the path.
constexpr ScopeCase kScopes[] = {
    {"web/a.ts", "./web/", true}, {"./web/a.ts", "./web/", true}, {"/web/a.ts", "./web/", true},
    {"x/y.ts", ".", true},        {"x/y.ts", "", true},           {"website/a.ts", "web", false},
    {"web", "web", true},
};

TEST(Scope, PathInScope) {
  for (const auto& c : kScopes) {
    SCOPED_TRACE(std::string(c.file) + " in " + c.scope);
    EXPECT_EQ(path_in_scope(c.file, c.scope), c.want);
  }
}

TEST(Scope, ProjectRootsAndResolution) {
  G g;
  // Has no path entry, yet its root must come out as "web". The label "shop" takes the place of
  // the node's name.
  g.node(NodeKind::PROJECT, "web", "project:web", {graph::json_cell(CellType::ORIGIN, R"({"label":"shop","manifest":"web/package.json","ecosystem":"npm"})")});
  // An empty path stands for the repository root and is reported as ".".
  g.node(NodeKind::PROJECT, "root", "project:.", {graph::json_cell(CellType::ORIGIN, R"({"path":"","label":"root"})")});
  // The origin is a JSON array and not an object, so this project is left out: three nodes give
  // two roots.
  g.node(NodeKind::PROJECT, "bad", "project:bad", {graph::json_cell(CellType::ORIGIN, R"(["x"])")});
  auto roots = project_roots(g.g);
  ASSERT_EQ(roots.size(), 2u);
  // The root was added second but comes first, so the result does not follow insertion order.
  EXPECT_EQ(roots[0].path, ".");
  EXPECT_EQ(roots[1], (ProjectRoot{"project:web", "shop", "npm", "web/package.json", "web"}));
  // A scope can be given as a project's label or its qualified name. Text that names no project
  // comes back unchanged and serves as a path.
  EXPECT_EQ(resolve_scope(g.g, "shop"), "web");
  EXPECT_EQ(resolve_scope(g.g, "project:web"), "web");
  EXPECT_EQ(resolve_scope(g.g, "src/legacy"), "src/legacy");
}

TEST(LiveSet, EntriesReachOverCarryEdgesOnlyAndOwnersCount) {
  G g;
  auto route = g.node(NodeKind::ROUTE, "GET /x", "route:GET /x");
  auto cls = g.node(NodeKind::CLASS, "Svc", "m::Svc");
  auto method = g.node(NodeKind::METHOD, "handle", "m::Svc::handle");
  // Makes the class the owner of the method. No edge leads to the class, so this link is its one
  // way into the live set.
  g.r.nav.parents[method] = cls;
  auto iface = g.node(NodeKind::INTERFACE, "Port", "m::Port");
  auto impl = g.node(NodeKind::CLASS, "Adapter", "m::Adapter");
  auto imported = g.node(NodeKind::MODULE, "lib", "lib");
  auto dead = g.node(NodeKind::FUNCTION, "loop", "m::loop");
  g.edge(route, method, EdgeCategory::HANDLED_BY);
  g.edge(method, iface, EdgeCategory::USES);
  // Points from the class to the interface, so the class becomes live against the direction of the
  // edge, once the interface has been reached.
  g.edge(impl, iface, EdgeCategory::IMPLEMENTS);
  // Starts at a live node, but imports are not followed, so the library module stays out.
  g.edge(route, imported, EdgeCategory::IMPORTS);
  auto live = live_set(graph::build_view(g.g));
  for (auto n : {route, cls, method, iface, impl}) EXPECT_TRUE(live.nodes.contains(n));
  EXPECT_FALSE(live.nodes.contains(imported));
  EXPECT_FALSE(live.nodes.contains(dead));
  EXPECT_EQ(live.summary,
            "[live] profile=code entrypoints=1 (kind=1 role=0 declared=0) owners=1 implementers=1 reached=5/7");
}

// A query and the name of the strongest tier it should match in.
struct TierCase {
  const char* query;
  const char* want;
};
// Runs from the strongest tier to the weakest. Each query misses the tiers above its own:
// "service" is no prefix of UserService but starts its second word, "erserv" starts no word, and
// "usv" has just its letters in order. Dots and slashes are read as "::".
constexpr TierCase kTiers[] = {
    {"app.svc.UserService", "exact_qname"}, {"app/svc/UserService", "exact_qname"},
    {"UserService", "exact_name"},          {"userservice", "exact_ci"},
    {"svc::userservice", "qname_suffix"},   {"user", "name_prefix"},
    {"service", "name_word"},               {"erserv", "name_substring"},
    {"app::svc", "qname_substring"},        {"usv", "subsequence"},
};

TEST(Find, MatchTiers) {
  G g;
  g.at(NodeKind::CLASS, "UserService", "app::svc::UserService", "app/svc.py", 0, 9);
  Frozen fz(g.g);
  for (const auto& c : kTiers) {
    SCOPED_TRACE(c.query);
    auto r = find::search(fz.a(), c.query, {});
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(find::tier_name(r.rows[0].match), c.want);
  }
  EXPECT_TRUE(find::search(fz.a(), "us", {}).rows.size() == 1);  // prefix, never subsequence
  // Blanks alone count as an empty query, which is answered with an absence and its note, not with
  // every node.
  auto empty = find::find(fz.a(), {}, "   ", {});
  ASSERT_TRUE(empty.absence);
  EXPECT_EQ(empty.absence->note, "the query is empty, so it matches nothing");
}

TEST(Find, WordStartsAndDeclarationsFirst) {
  G g;
  // A word starts at the H, so "httpclient" matches as a word. The C follows other capitals and
  // starts none, so "client" is a mere substring.
  g.node(NodeKind::FUNCTION, "getHTTPClient", "a::getHTTPClient");
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "b"
  // and "e" after it would be read as part of the number.
  g.node(NodeKind::CLASS, "\xC3\x9C" "berK\xC3\xA4se", "a::Kaese");  // Unicode: lowered per character
  auto fn = g.node(NodeKind::FUNCTION, "run", "a::run");
  auto mod = g.node(NodeKind::MODULE, "run", "run_mod");
  auto other = g.node(NodeKind::FUNCTION, "x", "a::x");
  // Two incoming edges give the module the higher degree, so ranking by degree alone would put it
  // ahead of the function.
  g.edge(other, mod, EdgeCategory::CALLS);
  g.edge(other, mod, EdgeCategory::USES);
  Frozen fz(g.g);
  EXPECT_EQ(find::tier_name(find::search(fz.a(), "httpclient", {}).rows.at(0).match), "name_word");
  EXPECT_EQ(find::tier_name(find::search(fz.a(), "client", {}).rows.at(0).match), "name_substring");
  // Differs from the stored name in the case of a non-ASCII letter, so lowering ASCII letters
  // alone would miss the exact match.
  EXPECT_EQ(find::tier_name(find::search(fz.a(), "\xC3\xBC" "berk\xC3\xA4se", {}).rows.at(0).match), "exact_ci");
  EXPECT_EQ(find::tier_name(find::search(fz.a(), "k\xC3\xA4se", {}).rows.at(0).match), "name_word");
  auto runs = find::search(fz.a(), "run", {});
  ASSERT_GE(runs.rows.size(), 2u);
  EXPECT_EQ(runs.rows[0].node.id, fn);  // a declaration before a container of higher degree
  // The module is listed first here, so the function is chosen by rank and not by position.
  EXPECT_EQ(graph::signal::pick_node(fz.a(), std::vector<graph::NodeId>{mod, fn}), fn);
}

TEST(Find, ScopeKeepsNodesWithoutFileOnlyThroughEdgesFromInside) {
  G g;
  auto web = g.at(NodeKind::FUNCTION, "load", "web::load", "web/a.ts", 0, 1);
  auto api = g.at(NodeKind::FUNCTION, "load", "api::load", "api/a.py", 0, 1);
  g.node(NodeKind::ROUTE, "load", "GET /load");  // no file and no edge: in no scope
  auto web_key = g.node(NodeKind::CONFIG_KEY, "load_url", "config:env:load_url");
  auto api_key = g.node(NodeKind::CONFIG_KEY, "load_timeout", "config:env:load_timeout");
  // The key has no file, so it counts as inside "web" because a node in that scope reads it.
  g.edge(web, web_key, EdgeCategory::READS_CONFIG);
  g.edge(api, api_key, EdgeCategory::READS_CONFIG);
  g.edge(api_key, web, EdgeCategory::USES);  // an edge into the scope brings nothing in
  Frozen fz(g.g);
  find::FindOptions o;
  o.scope = "web";
  auto r = find::search(fz.a(), "load", o);
  std::vector<std::string> q;
  for (const auto& row : r.rows) q.push_back(row.node.qname);
  std::sort(q.begin(), q.end());
  EXPECT_EQ(q, (std::vector<std::string>{"config:env:load_url", "web::load"}));
  // Five nodes match "load" and two are kept. Dropped are the api function, the route without
  // edges, and the key read from api.
  EXPECT_EQ(r.scope_dropped, 3u);
  o.scope = "does/not/exist";
  auto nowhere = find::find(fz.a(), {}, "load", o);
  EXPECT_TRUE(nowhere.results.empty());
  // No node lies in this scope, so the note counts all five matches as left outside.
  EXPECT_EQ(nowhere.absence->note, "5 results outside scope `does/not/exist`");
  o.scope = "mobile";
  o.kinds = std::vector<NodeKind>{NodeKind::FUNCTION};
  auto none = find::find(fz.a(), {}, "load", o);
  // The kind filter comes before the count: of the five matches, just the two functions are
  // reported as outside the scope.
  EXPECT_EQ(none.absence->note, "2 results outside scope `mobile`");
}

TEST(Blast, WalksCarryEdgesAndExplainsEmptyRadius) {
  G g;
  auto a = g.at(NodeKind::FUNCTION, "a", "m::a", "m.py", 0, 2);
  auto b = g.at(NodeKind::FUNCTION, "b", "m::b", "m.py", 3, 5);
  auto c = g.at(NodeKind::FUNCTION, "c", "m::c", "m.py", 6, 8);
  auto mod = g.at(NodeKind::MODULE, "m", "m", "m.py", 0, 8);
  // The chain is a to b to c, so a has two nodes in its forward radius. The DEFINES edge below is
  // there to show that it is not walked.
  g.edge(a, b, EdgeCategory::CALLS);
  g.edge(b, c, EdgeCategory::CALLS);
  g.edge(mod, a, EdgeCategory::DEFINES);
  Frozen fz(g.g);
  // Left empty, so no node counts as live. This matters once live_only is switched on further
  // down.
  LiveSet live;
  BlastOptions o;
  o.direction = graph::Direction::Forward;
  auto r = blast_radius_entry(fz.a(), live, std::vector<std::string>{"m::a", "nope", "nope"}, o);
  // Both rows come from m::a. The name that cannot be resolved yields no row and is listed once,
  // though it was passed twice.
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].node.qname, "m::b");
  EXPECT_EQ(r.results[0].depth, 1u);
  EXPECT_EQ(r.results[0].reason, "CALLS");
  EXPECT_EQ(r.results[0].seed, "m::a");
  EXPECT_EQ(r.unresolved, (std::vector<std::string>{"nope"}));

  auto two = blast_radius_entry(fz.a(), live, std::vector<std::string>{"a", "b"}, o);
  // A seed lists the other seeds it reaches: a reaches b going forward, but b does not reach a.
  EXPECT_EQ(two.seeds[0].linked_seeds, (std::vector<std::string>{"m::b"}));
  EXPECT_TRUE(two.seeds[1].linked_seeds.empty());

  auto none = blast_radius_entry(fz.a(), live, std::vector<std::string>{"m"}, o);
  ASSERT_TRUE(none.absence);
  EXPECT_EQ(none.absence->reason, "no_edges");
  EXPECT_EQ(none.absence->note,
            "no carry edge leaves `m` in this graph; `m` is a container: structural IMPORTS/CONTAINS/DEFINES are "
            "not carry edges, so seed a symbol inside it");
  // Names CALLS, the carry category present in this graph, and not the DEFINES edge that does
  // leave the module.
  EXPECT_EQ(none.absence->mechanisms, (std::vector<std::string>{"CALLS"}));

  // From here on the same options object is reused, and each step undoes the previous setting
  // before making its own. Otherwise two reasons for an empty answer would apply at once and the
  // note would be ambiguous.
  o.depth = 0;
  auto zero = blast_radius_entry(fz.a(), live, std::vector<std::string>{"m::a"}, o);
  EXPECT_EQ(zero.absence->note, "depth 0 follows no edge, so nothing is in radius of `m::a`");
  // Deeper than the two hops of the chain, so depth is no longer what empties the result.
  o.depth = 4;
  o.live_only = true;
  auto dead = blast_radius_entry(fz.a(), live, std::vector<std::string>{"m::a"}, o);
  EXPECT_EQ(dead.absence->note, "2 nodes in radius of `m::a`, none reachable from an entry point (live_only)");
  o.live_only = false;
  o.top_k = 0;
  auto cut = blast_radius_entry(fz.a(), live, std::vector<std::string>{"m::a"}, o);
  EXPECT_EQ(cut.absence->note, "top_k 0 keeps none of the 2 rows in radius of `m::a`");
  o.top_k.reset();
  o.scope = "elsewhere";
  auto out = blast_radius_entry(fz.a(), live, std::vector<std::string>{"m::a"}, o);
  // Both b and c lie in m.py, so the scope removes the two rows that the walk did find.
  EXPECT_EQ(out.absence->note, "2 results outside scope `elsewhere`");
}

TEST(Blast, ScopePicksTheSeedInsideIt) {
  G g;
  auto web = g.at(NodeKind::FUNCTION, "save", "web::save", "web/a.ts", 0, 1);
  auto api = g.at(NodeKind::FUNCTION, "save", "api::save", "api/a.py", 0, 1);
  auto caller = g.at(NodeKind::FUNCTION, "run", "api::run", "api/a.py", 2, 3);
  g.edge(caller, api, EdgeCategory::CALLS);  // the unscoped pick: higher degree
  Frozen fz(g.g);
  // The name alone is ambiguous. With no scope the better connected function wins, and the scope
  // below overrides that.
  EXPECT_EQ(resolve_seed(fz.a(), "save", std::nullopt), api);
  EXPECT_EQ(resolve_seed(fz.a(), "save", std::string("web")), web);
  // No candidate lies in this scope, so the choice falls back to the unscoped one and the seed
  // does not stay unresolved.
  EXPECT_EQ(resolve_seed(fz.a(), "save", std::string("mobile")), api);
}

TEST(Resolve, StackFramesToNarrowestSpans) {
  G g;
  g.at(NodeKind::MODULE, "users", "api::users", "api/users.py", 0, 30);
  auto cls = g.at(NodeKind::CLASS, "Users", "api::users::Users", "api/users.py", 2, 20);
  auto m = g.at(NodeKind::METHOD, "create", "api::users::Users::create", "api/users.py", 5, 9);
  auto tool = g.at(NodeKind::FUNCTION, "t", "tools::users::t", "tools/users.py", 0, 30);
  g.edge(m, cls, EdgeCategory::USES);
  Frozen fz(g.g);
  LiveSet live;
  // Frames carry absolute paths while the graph holds relative ones, so they are matched by their
  // ending. Both files are called users.py, and the directory before it tells them apart.
  auto r = resolve(fz.a(), live, "  File \"/srv/app/api/users.py\", line 7, in create\n  File \"/x/tools/users.py\", line 3\n",
                   "auto", std::nullopt, std::nullopt);
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].node.id, m);
  EXPECT_EQ(r.results[1].node.id, tool);
  EXPECT_GE(r.results[0].score, 0.0);
  auto cut = resolve(fz.a(), live, "api/users.py:7", "stacktrace", 0, std::nullopt);
  // The note tells a cut by top_k apart from a signal that resolved to nothing, which has its own
  // reason below.
  EXPECT_EQ(cut.absence->note, "top_k 0 kept none of the 1 resolved node");
  auto none = resolve(fz.a(), live, "nothing", "Diff", std::nullopt, std::nullopt);
  EXPECT_EQ(none.absence->reason, "no_signal_match");
  auto scoped = resolve(fz.a(), live, "api/users.py:7", "stacktrace", std::nullopt, std::string("web"));
  EXPECT_EQ(scoped.absence->note, "1 result outside scope `web`");
  // Test ids: the exact qname before a suffix match.
  auto tid = g.node(NodeKind::METHOD, "test_create", "TestUsers::test_create");
  // Shares the short name, and its qualified name ends in the other's. A suffix match would
  // therefore find both, but a single result is expected.
  g.node(NodeKind::METHOD, "test_create", "tests::test_api::TestUsers::test_create");
  // The first snapshot was taken before the two test methods were added, so a new one is needed to
  // see them.
  Frozen fz2(g.g);
  auto t = resolve(fz2.a(), live, "tests/test_api.py::TestUsers::test_create", "auto", std::nullopt, std::nullopt);
  ASSERT_EQ(t.results.size(), 1u);
  EXPECT_EQ(t.results[0].node.id, tid);
}

TEST(Resolve, EveryBodyOfADeclarationAnswersForItsLines) {
  // Database::exec holds an inline overload in the header (rows 8-11) and an out-of-line body
  // in the source (rows 2-5), placed at the source; the namespace sits on a line of each file.
  G g;
  g.at(NodeKind::MODULE, "Database.h", "include::Database.h", "include/Database.h", 0, 20);
  g.at(NodeKind::MODULE, "Database.cpp", "src::Database.cpp", "src/Database.cpp", 0, 12);
  auto cls = g.at(NodeKind::CLASS, "Database", "SQLite::Database", "include/Database.h", 3, 14);
  // One node with a one-row position in each of two files. Which of them a line may hit is what
  // the last two cases below check.
  auto ns = g.node(NodeKind::PACKAGE, "SQLite", "SQLite",
                   {graph::json_cell(CellType::POSITION, pos("include/Database.h", 2, 2)),
                    graph::json_cell(CellType::POSITION, pos("src/Database.cpp", 1, 1))});
  // The last position repeats the first, so the source body is listed twice. Lookups must still
  // return the member once.
  auto exec = g.node(NodeKind::METHOD, "exec", "SQLite::Database::exec",
                     {graph::text_cell(CellType::CODE, "int Database::exec(const char* q) {}"),
                      graph::json_cell(CellType::POSITION, pos("src/Database.cpp", 2, 5)),
                      graph::text_cell(CellType::CODE, "int exec(const std::string& q) {}"),
                      graph::json_cell(CellType::POSITION, pos("include/Database.h", 8, 11)),
                      graph::json_cell(CellType::POSITION, pos("src/Database.cpp", 2, 5))});
  Frozen fz(g.g);
  struct Case {
    const char* ref;
    graph::NodeId want;
  };
  const Case kCases[] = {
      {"src/Database.cpp:4", exec},     // the body it is placed at
      {"include/Database.h:10", exec},  // the inline overload
      {"include/Database.h:5", cls},    // the class around it
      {"include/Database.h:3", ns},     // the namespace's first line
      {"src/Database.cpp:2", 0},        // its line in another file is that file's
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ref);
    auto hits = graph::signal::resolve_signal(fz.a(), c.ref, "stacktrace");
    // An id of 0 marks the case where just one thing is ruled out: the namespace must not be the
    // first hit. No hit at all is accepted too.
    if (c.want == 0) {
      EXPECT_TRUE(hits.empty() || hits[0] != ns);
    } else {
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0], c.want);
    }
  }
  // A diff's added lines in both bodies seed the member once.
  const std::string diff =
      "--- a/include/Database.h\n+++ b/include/Database.h\n@@ -10,1 +10,1 @@\n-x\n+y\n"
      "--- a/src/Database.cpp\n+++ b/src/Database.cpp\n@@ -4,1 +4,1 @@\n-x\n+y\n";
  EXPECT_EQ(graph::signal::resolve_signal(fz.a(), diff, "diff"), std::vector<graph::NodeId>{exec});
}

TEST(GoverningDocs, SectionsOnceAndAbsences) {
  G g;
  auto target = g.at(NodeKind::FUNCTION, "pay", "billing::pay", "billing.py", 0, 3);
  auto doc = g.at(NodeKind::DOC_SECTION, "Payments", "docs::payments", "docs/pay.md", 0, 9);
  g.edge(doc, target, EdgeCategory::DOCUMENTS);
  // A deliberate duplicate of the edge above. The section must still be listed once.
  g.edge(doc, target, EdgeCategory::DOCUMENTS);
  auto lonely = g.at(NodeKind::FUNCTION, "refund", "billing::refund", "billing.py", 4, 6);
  (void)lonely;
  Frozen fz(g.g);
  LiveSet live;
  auto r = governing_docs(fz.a(), live, "pay", std::nullopt);
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].node.qname, "docs::payments");
  // The score is written with its decimal part, as 0.0 and not 0.
  EXPECT_EQ(scored_json(r).find("\"score\":0.0") != std::string::npos, true);
  auto no = governing_docs(fz.a(), live, "refund", std::nullopt);
  EXPECT_EQ(no.absence->reason, "no_edges");
  EXPECT_EQ(no.absence->note, "no DOCUMENTS edge reaches `billing::refund` in this graph");
  auto unknown = governing_docs(fz.a(), live, "PAY", std::nullopt);
  // Resolving a symbol respects case, so "PAY" finds nothing. The suggestions ignore case and
  // offer both qualified names that contain "pay".
  EXPECT_EQ(unknown.absence->reason, "unknown_symbol");
  EXPECT_EQ(unknown.absence->suggestions, (std::vector<std::string>{"billing::pay", "docs::payments"}));
}

// Takes basis before file and line, unlike the order in which Evidence is filled, so calls that
// need no location can stop early. By default the basis is a site, even when no file is given.
code_domain::Evidence ev(std::string emitter, std::optional<std::string> rule,
                         code_domain::EvidenceBasis basis = code_domain::EvidenceBasis::site,
                         std::optional<std::string> file = std::nullopt, std::optional<uint32_t> line = std::nullopt) {
  return {std::move(emitter), std::move(rule), std::move(file), line, basis};
}

TEST(ExplainTier, StagesBasesAndNotes) {
  using code_domain::EvidenceBasis;
  graph::Edge strong, weak;
  // The other edge keeps its default confidence. The two differ in nothing else, so where a weak
  // edge changes the answer, confidence is the cause.
  weak.confidence = graph::Confidence::Weak;
  struct Case {
    const char* name;
    std::optional<code_domain::Evidence> e;
    const graph::Edge* edge;
    why::TierNote want;
  };
  const Case cases[] = {
      {"none", std::nullopt, &strong, {"derived", "no evidence recorded"}},
      {"parser", ev("parser:python", std::nullopt), &strong, {"fact", std::nullopt}},
      {"no basis", ev("parser:python", std::nullopt, EvidenceBasis::none), &strong, {"derived", "no location recorded"}},
      {"graph weak", ev("graph:calls", "import_binding"), &weak,
       {"derived", "inferred binding (import_binding, weak confidence)"}},
      {"name only", ev("graph:refs", "global_unique", EvidenceBasis::none), &strong,
       {"heuristic", "name-only binding (global_unique)"}},
      {"scip", ev("scip:indexer", "confirms:graph:calls/import_binding", EvidenceBasis::site, "src/a.py", 9), &strong,
       {"fact", "confirmed by a SCIP index (indexer) at src/a.py:10; first emitted by graph:calls (import_binding)"}},
      {"resolver", ev("resolver:http", std::nullopt, EvidenceBasis::none), &weak, {"derived", std::nullopt}},
      {"history", ev("history:cochange", std::nullopt), &strong,
       {"heuristic", "files change together in git history; not a code reference"}},
      {"overlay edge", ev("overlay:edge", std::nullopt), &strong, {"heuristic", "declared in .vesk/overlay.toml by overlay"}},
      {"overlay wrapper", ev("overlay:wrapper", "wrapper"), &strong,
       {"heuristic", "matched by a declared `.vesk/overlay.toml` stanza (wrapper)"}},
      {"stage case", ev("Parser:x", std::nullopt), &strong, {"derived", "unknown emitter stage `Parser`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(why::explain_tier(c.e, *c.edge), c.want);
  }
}

TEST(Why, DirectEdgesPathsAndFailures) {
  G g;
  auto a = g.at(NodeKind::FUNCTION, "a", "m::a", "m.py", 0, 2);
  auto b = g.at(NodeKind::FUNCTION, "b", "m::b", "m.py", 3, 5);
  auto c = g.at(NodeKind::FUNCTION, "c", "m::c", "m.py", 6, 8);
  g.edge(a, b, EdgeCategory::CALLS, ev("graph:calls", "intra_file", code_domain::EvidenceBasis::site, "m.py", 1));
  g.edge(a, b, EdgeCategory::CALLS);
  g.edge(b, c, EdgeCategory::CALLS);
  // Runs backwards relative to the question about a and c, and accounts for the "1 edge runs the
  // other way" in the note.
  g.edge(c, a, EdgeCategory::USES);
  Frozen fz(g.g);
  // The category may have blanks around it and be in lower case. Seeds may be given by qualified
  // or by short name.
  auto r = why::why(fz.a(), "m::a", "b", std::string(" calls "));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->edges.size(), 2u);
  EXPECT_FALSE(r->edges[0].site);  // no site sorts first
  EXPECT_EQ(r->edges[0].note, "no evidence recorded");
  EXPECT_EQ(r->edges[1].site->line, 2);
  auto p = why::why(fz.a(), "a", "c", std::nullopt);
  ASSERT_TRUE(p);
  // A path exists, but found refers to direct edges alone. The path counts hops, so a to b to c
  // has two entries.
  EXPECT_FALSE(p->found);
  EXPECT_EQ(p->path.size(), 2u);
  EXPECT_EQ(p->note, "no direct edge; `path` is a shortest 2-hop carry path, a witness that they connect, not the reason; "
                     "1 edge runs the other way: ask why(`c`, `a`)");
  EXPECT_EQ(p->absence->query, "a -> c");
  // A category has to be written in full. A beginning such as "call" is an error that lists the
  // valid names, not a guess at CALLS.
  auto bad = why::why(fz.a(), "a", "b", std::string("call"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("unknown edge category `call`; valid: DEFINES, CONTAINS"));
  auto unknown = why::why(fz.a(), "zzz", "b", std::nullopt);
  EXPECT_EQ(unknown.error().message, "no node with qname/name `zzz`");
}

TEST(PageFlow, CatchallAbsorbsDeadLinks) {
  // These three take in any path from the root down. A star below "/docs" covers just a part, and
  // "/:*" has no parameter name, so neither counts as a catch-all.
  EXPECT_TRUE(is_catchall_path("/**"));
  EXPECT_TRUE(is_catchall_path("/[...slug]"));
  EXPECT_TRUE(is_catchall_path("/:rest*"));
  EXPECT_FALSE(is_catchall_path("/docs/*"));
  EXPECT_FALSE(is_catchall_path("/:*"));
  G g;
  // Marks a route as a page declared by navigation. The three routes share it, which gives the
  // pages=3 in the log line.
  const auto nav = graph::json_cell(CellType::ORIGIN, R"({"provenance":"nav_route"})");
  auto all = g.node(NodeKind::ROUTE, "**", "page:/**", {nav});
  auto login = g.node(NodeKind::ROUTE, "login", "page:/login", {nav});
  g.node(NodeKind::ROUTE, "settings", "page:/settings", {nav});
  auto comp = g.at(NodeKind::COMPONENT, "Nav", "web::Nav", "web/nav.ts", 0, 5);
  g.edge(all, login, EdgeCategory::NAVIGATES_TO);
  // A link whose target was never resolved. No page is called "/nowhere", so it counts as dead,
  // though the catch-all absorbs it.
  g.r.unresolved.push_back({comp, 0, graph::QBare{"/nowhere"}, EdgeCategory::NAVIGATES_TO, 3});
  Frozen fz(g.g);
  auto p = page_flow(fz.a());
  ASSERT_EQ(p.dead.size(), 1u);
  EXPECT_EQ(p.dead[0].link, "/nowhere");
  EXPECT_EQ(p.dead[0].absorbed_by, "/** -> /login");
  // Login is reached through the catch-all's edge, and the catch-all itself is not reported as
  // unlinked, which leaves settings.
  EXPECT_EQ(p.unlinked, (std::vector<std::string>{"/settings"}));
  // The edge from the catch-all to login is not counted as a link, hence links=0 beside one dead
  // link and one unlinked page.
  EXPECT_EQ(log_page_flow(p, "vesk_py", 1), "[pages] surface=vesk_py repos=1 pages=3 links=0 dead=1 unlinked=1");
}

}  // namespace
}  // namespace vesk::engine::answers
