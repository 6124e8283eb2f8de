// The node subgraph and the context pack over small hand-built graphs.
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "pack/pack_text.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::pack {
namespace pack_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

// Lines are counted from zero here and from one in rendered text, so pos("src/a.ts", 1, 3) comes
// out as "src/a.ts:2-4". The file name goes into the JSON unescaped, so a name holding a quote or
// a backslash would not parse.
std::string pos(std::string_view file, uint32_t start, uint32_t end) {
  return "{\"file\":\"" + std::string(file) + "\",\"start_line\":" + std::to_string(start) +
         ",\"end_line\":" + std::to_string(end) + "}";
}

graph::Edge edge_of(graph::NodeId a, graph::NodeId b, EdgeCategory c) {
  graph::Edge e;
  e.from = a;
  e.to = b;
  e.category = c;
  return e;
}

// One repository with id 1 that grows through node() and edge(). Tests address nodes by their
// place in repos[0].nodes, which is the order of the node() calls, so a node added in between
// shifts the indexes used after it.
struct G {
  graph::Graph g;
  G() { g.repos.emplace_back().repo = 1; }
  // Looked up again on each call: a test may append a second repository to g.repos, which can move
  // the first one in memory and would leave a stored reference dangling.
  graph::RepoGraph& r() { return g.repos[0]; }
  graph::NodeId node(NodeKind kind, std::string qname, std::vector<graph::Cell> cells = {},
                     std::optional<graph::NodeId> parent = std::nullopt) {
    graph::Node n;
    n.id = graph::node_id(r().repo, kind, qname);
    n.repo = r().repo;
    n.cells = std::move(cells);
    // "m::f" gets the short name "f"; a name without "::" is its own short name.
    const size_t at = qname.rfind("::");
    graph::define(r().nav, n.id, at == std::string::npos ? qname : qname.substr(at + 2), qname, kind, parent);
    r().nodes.push_back(std::move(n));
    return r().nodes.back().id;
  }
  void edge(graph::NodeId a, graph::NodeId b, EdgeCategory c) { r().edges.push_back(edge_of(a, b, c)); }
};

TEST(Subgraph, KeepsListedNodesEdgesAndNavigation) {
  G g;
  const auto mod = g.node(NodeKind::MODULE, "m");
  const auto f = g.node(NodeKind::FUNCTION, "m::f", {graph::json_cell(CellType::POSITION, pos("m.py", 0, 1))}, mod);
  const auto h = g.node(NodeKind::FUNCTION, "m::h", {}, mod);
  const auto k = g.node(NodeKind::FUNCTION, "m::k", {}, mod);
  // Of these three edges just f -> h has both ends in the first id list. The next one loses k and
  // the DEFINES edge loses the module.
  g.edge(f, h, EdgeCategory::CALLS);
  g.edge(h, k, EdgeCategory::CALLS);
  g.edge(mod, f, EdgeCategory::DEFINES);
  g.r().calls.emplace_back();
  // The second repository has no nodes, yet it must still appear in the subgraph, so that an index
  // into repos means the same repository in both graphs.
  g.g.repos.emplace_back().repo = 2;
  // Both cross edges join nodes of repository 1, so what decides is whether both ends are listed:
  // h -> f stays, and k -> f goes because k is not listed.
  g.g.cross_edges.push_back(edge_of(h, f, EdgeCategory::HTTP_CALLS));
  g.g.cross_edges.push_back(edge_of(k, f, EdgeCategory::HTTP_CALLS));

  // Listed out of order, with a repeat and an unknown id.
  const uint64_t ids[] = {h, f, h, 424242};
  const graph::Graph sub = subgraph(g.g, ids);
  ASSERT_EQ(sub.repos.size(), 2u);
  const auto& r = sub.repos[0];
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_EQ(r.nodes[0].id, f);  // repository order
  // The module was added first, so index 1 of the full graph is f. Its cells must come over
  // unchanged.
  EXPECT_EQ(r.nodes[0].cells, g.r().nodes[1].cells);
  ASSERT_EQ(r.edges.size(), 1u);
  EXPECT_EQ(r.edges[0].to, h);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(r.nav.qnames.size(), 2u);
  EXPECT_EQ(r.nav.kinds.at(h), NodeKind::FUNCTION);
  EXPECT_TRUE(r.nav.parents.empty());  // the module is not listed
  EXPECT_TRUE(r.nav.children.empty());
  EXPECT_EQ(r.repo, 1u);
  EXPECT_TRUE(sub.repos[1].nodes.empty());
  ASSERT_EQ(sub.cross_edges.size(), 1u);
  EXPECT_EQ(sub.cross_edges[0].from, h);

  const uint64_t with_parent[] = {mod, h};
  const graph::Graph sub2 = subgraph(g.g, with_parent);
  // With the module listed, h gets its parent link back, but the module's children shrink to h
  // alone: f and k are its children in the full graph and are not in this list.
  EXPECT_EQ(sub2.repos[0].nav.parents.at(h), mod);
  EXPECT_EQ(sub2.repos[0].nav.children.at(mod), std::vector<graph::NodeId>{h});
  EXPECT_TRUE(subgraph(g.g, {}).repos[0].nodes.empty());
}

// Frozen inputs of one answer call over a finished graph.
struct Frozen {
  // The order of the members matters, because they are initialized in this order: index and
  // projection are both computed from view, so view has to come first. The graph is held by
  // reference and must outlive this object, unchanged.
  graph::GraphView view;
  answers::AnswerIndex index;
  activation::algo::AdjacencyIndex projection;
  const graph::Graph& graph;
  explicit Frozen(const graph::Graph& g)
      : view(graph::build_view(g)),
        index(answers::build_answer_index(g, view)),
        projection(answers::view_projection(view)),
        graph(g) {}
  answers::AnswerGraph a() const { return {graph, view, index, projection}; }
};

// Index i counts the nodes of the first repository in the order they were added.
NodeView view_of(const G& g, size_t i) { return node_view(g.g.repos[0], g.g.repos[0].nodes[i]); }

// The view-read subgraph equals the walked one, also across repositories and cross edges.
TEST(Subgraph, ReadThroughTheViewMatchesTheWalk) {
  // The fixed seed makes the run repeatable, and the trace below names the round that failed.
  std::mt19937_64 rng(3);
  for (int round = 0; round < 50; ++round) {
    graph::Graph g;
    std::vector<graph::NodeId> ids;
    // The bound is drawn again at each loop test, so small counts are more frequent. A round has
    // one to three repositories, with zero to seven nodes in each.
    for (int r = 0; r < 1 + int(rng() % 3); ++r) {
      auto& repo = g.repos.emplace_back();
      repo.repo = uint64_t(r + 1);
      for (int i = 0; i < int(rng() % 8); ++i) {
        graph::Node n;
        // Repository 1 gets 1000, 1001 and so on, repository 2 gets 2000 and up. With at most
        // seven nodes per repository the ids never collide, and 77 stays free to stand for an id
        // without a node.
        n.id = 1000 * uint64_t(r + 1) + uint64_t(i);
        n.cells = {graph::text_cell(CellType::CODE, std::to_string(i))};
        // Each node after the first has the one before it as parent, so the nodes form a chain. A
        // random pick then often keeps a child without its parent, which tests the pruning of
        // parent and child links.
        graph::define(repo.nav, n.id, "n", fmt::format("r{}::n{}", r, i), NodeKind::FUNCTION,
                      i ? std::optional<graph::NodeId>(n.id - 1) : std::nullopt);
        ids.push_back(n.id);
        repo.nodes.push_back(n);
      }
    }
    // The draws below take a remainder by ids.size(), which is undefined for zero.
    if (ids.empty()) continue;
    // Ends are drawn from the nodes of all repositories, so an edge stored in one repository may
    // point into another. About one target in seven is 77, a dangling edge that neither way of
    // reading may keep or trip over.
    for (auto& repo : g.repos)
      for (int e = 0; e < int(rng() % 12); ++e)
        repo.edges.push_back(edge_of(ids[rng() % ids.size()], rng() % 7 ? ids[rng() % ids.size()] : 77, EdgeCategory::CALLS));
    for (int e = 0; e < int(rng() % 5); ++e)
      g.cross_edges.push_back(edge_of(ids[rng() % ids.size()], ids[rng() % ids.size()], EdgeCategory::HTTP_CALLS));
    std::vector<uint64_t> pick;
    for (auto id : ids)
      if (rng() % 2) pick.push_back(id);
    if (round % 5 == 0) pick.push_back(77);  // no node: the walk decides
    // Built only now that nodes, edges and cross edges are complete, since the view is computed
    // from the graph once and would not show later additions.
    Frozen fz(g);
    const graph::Graph walked = subgraph(g, pick), viewed = subgraph_of(g, fz.view, pick);
    SCOPED_TRACE(round);
    // Fatal on a mismatch, because the loop indexes both lists by the size of the first.
    ASSERT_EQ(walked.repos.size(), viewed.repos.size());
    for (size_t r = 0; r < walked.repos.size(); ++r) {
      EXPECT_EQ(walked.repos[r].nodes, viewed.repos[r].nodes);
      EXPECT_EQ(walked.repos[r].edges, viewed.repos[r].edges);
      EXPECT_EQ(walked.repos[r].nav, viewed.repos[r].nav);
      EXPECT_EQ(walked.repos[r].repo, viewed.repos[r].repo);
    }
    EXPECT_EQ(walked.cross_edges, viewed.cross_edges);
  }
}

TEST(Markdown, BlocksPreviewsAndFences) {
  G g;
  // The blank lines around the code and the spaces after "First line." are there to be dropped. A
  // preview keeps just the first line of the doc text, the full level both.
  g.node(NodeKind::FUNCTION, "a::brace",
         {graph::json_cell(CellType::POSITION, pos("src/a.ts", 1, 3)),
          graph::text_cell(CellType::CODE, "\n  \nfunction f() {\n  return 1;\n}\n\n"),
          graph::text_cell(CellType::DOC, "\n\n  First line.  \nSecond.\n")});
  // The run of three backquotes sits in the third line, which the preview does not show. The fence
  // must still be four long, so its length depends on the whole code and not on the part shown.
  g.node(NodeKind::FUNCTION, "a::ticks",
         {graph::text_cell(CellType::CODE, "def f():\n    x = 1\n    s = '```'\n    return s\n")});
  g.node(NodeKind::FUNCTION, "a::six", {graph::text_cell(CellType::CODE, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n")});
  g.node(NodeKind::FUNCTION, "a::three", {graph::text_cell(CellType::CODE, "x\ny\nz")});
  // The spaces after the arrow must not hide that the signature ends there, and unlike those in
  // the doc text they are kept in the output.
  g.node(NodeKind::FUNCTION, "a::arrow", {graph::text_cell(CellType::CODE, "val f = (x) =>  \n  x\n")});
  g.node(NodeKind::CLASS, "a::nocode", {graph::json_cell(CellType::POSITION, pos("Makefile", 4, 4))});
  // The field node is an index into the nodes added above, so 0 is a::brace and 5 is a::nocode.
  struct Case {
    const char* name;
    size_t node;
    Fidelity level;
    std::string want;
  };
  const Case cases[] = {
      {"preview stops at the brace", 0, Fidelity::preview,
       "### a::brace (FUNCTION src/a.ts:2-4)\nFirst line.\n```typescript\nfunction f() {\n\u2026\n```\n"},
      {"full shows every line", 0, Fidelity::full,
       "### a::brace (FUNCTION src/a.ts:2-4)\nFirst line.\nSecond.\n```typescript\nfunction f() {\n  return 1;\n}\n```\n"},
      {"a hidden backquote run lengthens the fence", 1, Fidelity::preview,
       "### a::ticks (FUNCTION)\n````\ndef f():\n\u2026\n````\n"},
      {"six lines of ten", 2, Fidelity::preview, "### a::six (FUNCTION)\n```\n1\n2\n3\n4\n5\n6\n\u2026\n```\n"},
      {"three lines, no ellipsis", 3, Fidelity::preview, "### a::three (FUNCTION)\n```\nx\ny\nz\n```\n"},
      {"an arrow ends the signature", 4, Fidelity::preview, "### a::arrow (FUNCTION)\n```\nval f = (x) =>  \n\u2026\n```\n"},
      {"no code is an outline line", 5, Fidelity::full, "- a::nocode (CLASS Makefile:5)"},
      {"outline without span", 3, Fidelity::outline, "- a::three (FUNCTION)"},
      {"qname", 3, Fidelity::qname, "a::three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_at_level(view_of(g, c.node), c.level), c.want);
  }
  // A node without code cannot be shown above outline, so a preview request is lowered. The second
  // overload takes a graph and an id, and answers nullopt for an id that is no node.
  EXPECT_EQ(effective_level(view_of(g, 5), Fidelity::preview), Fidelity::outline);
  EXPECT_EQ(effective_level(g.g, 1, Fidelity::full), std::nullopt);
}

TEST(Markdown, LanguageWords) {
  // The word comes from what follows the last dot of the file name, in either case: "dir.d/X.TSX"
  // is judged by TSX, not by the folder's dot. The match is on the whole extension, so "cljs" does
  // not pass for "js". An unknown or empty extension leaves the fence bare.
  const std::pair<const char*, const char*> cases[] = {
      {"Makefile", ""}, {"x.kts", ""}, {"x.cljs", ""}, {"dir.d/X.TSX", "typescript"}, {"x.h", "cpp"},
      {"a/b.", ""},     {"x.py", "python"},
  };
  for (const auto& [file, word] : cases) {
    SCOPED_TRACE(file);
    G g;
    g.node(NodeKind::FUNCTION, "f", {graph::json_cell(CellType::POSITION, pos(file, 0, 0)), graph::text_cell(CellType::CODE, "x")});
    EXPECT_EQ(render_at_level(view_of(g, 0), Fidelity::full),
              fmt::format("### f (FUNCTION {}:1-1)\n```{}\nx\n```\n", file, word));
  }
}

TEST(Markdown, PartsLinksAndTitle) {
  G g;
  const auto f = g.node(NodeKind::FUNCTION, "m::f", {graph::text_cell(CellType::CODE, "def f():\n  g()\n")});
  const auto h = g.node(NodeKind::FUNCTION, "m::g");
  const auto q = g.node(NodeKind::FUNCTION, "m::q");
  const auto r = g.node(NodeKind::FUNCTION, "m::r");
  // The repeated CALLS edge gives one link line and the DEFINES edge none, while the IMPORTS edge
  // in the opposite direction gets its own line.
  g.edge(f, h, EdgeCategory::CALLS);
  g.edge(f, h, EdgeCategory::CALLS);
  g.edge(f, h, EdgeCategory::DEFINES);
  g.edge(h, f, EdgeCategory::IMPORTS);
  g.edge(f, q, EdgeCategory::CALLS);  // q is a bare qname: no link
  g.edge(q, r, EdgeCategory::CALLS);
  // The second entry for f is ignored, so f stays at full from its first. h asks for a preview but
  // has no code and lands in the outline part, and 999 is no node and vanishes. q -> r gives no
  // link, as both are bare names.
  const PackEntry entries[] = {{f, Fidelity::full}, {h, Fidelity::preview}, {q, Fidelity::qname},
                               {r, Fidelity::qname}, {f, Fidelity::qname}, {999, Fidelity::full}};
  EXPECT_EQ(render_markdown(g.g, " context  for\nx ", entries),
            "# context for x\n\n"
            "### m::f (FUNCTION)\n```\ndef f():\n  g()\n```\n\n"
            "## outline\n- m::g (FUNCTION)\n\n"
            "also: m::q, m::r\n\n"
            "## links\nm::f -CALLS-> m::g\nm::g -IMPORTS-> m::f\n");
  const PackEntry missing[] = {{999, Fidelity::full}};
  // When no entry survives, the title stands alone, without empty part headings.
  EXPECT_EQ(render_markdown(g.g, "t", missing), "# t\n");
}

TEST(Markdown, LinksAreCappedAt200) {
  G g;
  const auto hub = g.node(NodeKind::FUNCTION, "hub");
  std::vector<PackEntry> entries = {{hub, Fidelity::outline}};
  for (int i = 0; i < 250; ++i) {
    // Padding to three digits makes the order by name equal to the order of adding, so the 200
    // links kept are n000 to n199 whichever of the two orders the links follow.
    const auto n = g.node(NodeKind::FUNCTION, fmt::format("n{:03}", i));
    g.edge(hub, n, EdgeCategory::CALLS);
    entries.push_back({n, Fidelity::outline});
  }
  const std::string text = render_markdown(g.g, "t", entries);
  EXPECT_NE(text.find("hub -CALLS-> n199\n\u2026 50 more links\n"), std::string::npos);
  // A link line ends right after the target's name, while the outline line of the same node goes
  // on with its kind. The newline in the search text therefore matches links alone.
  EXPECT_EQ(text.find("n200\n"), std::string::npos);
}

TEST(Budget, TokenArithmetic) {
  // The rate is in tenths of a byte per token: 36 bytes at 3.7 are 9.73 tokens, rounded up to 10.
  EXPECT_EQ(level_tokens(36, 37), 10u);
  EXPECT_EQ(estimate_tokens(370, 37), 100u);
  EXPECT_EQ(estimate_tokens(0, 37), 0u);
  // Multiplying this size by ten would overflow 64 bits; the result must be the maximum and not a
  // small wrapped number. A rate of 3 tenths is raised to 10, one byte per token.
  EXPECT_EQ(level_tokens(UINT64_MAX, 10), UINT64_MAX);
  EXPECT_EQ(rate_tenths(3), 10u);
}

// Random candidates, costs growing with the level or not: the ordered greedy makes the same
// choices as the literal scans.
TEST(Greedy, OrderedMatchesTheScans) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = 1 + rng() % 12;
    const bool monotone = round % 3 != 0;
    std::vector<Costed> c(n);
    for (size_t i = 0; i < n; ++i) {
      uint64_t tokens = 0;
      for (auto& l : c[i].levels) {
        l.present = rng() % 4 != 0;
        // In a monotone round the cost adds up across the levels, absent ones included, so it
        // never falls from one level to the next. Every third round draws each cost independently,
        // and a later level may be cheaper.
        tokens = monotone ? tokens + rng() % 20 : rng() % 40;
        l.tokens = tokens;
      }
      // The bound is redrawn for each i: candidate 0 is always a seed, 1 and 2 sometimes, later
      // ones never. Seed ranks start above the 1,000,000,000 that other candidates can reach,
      // until the next line gives about one in five the same rank to force ties.
      c[i].is_seed = i < 1 + rng() % 3;
      c[i].rank = c[i].is_seed ? 1'999'999'999 - i : rng() % 4 == 0 ? 0 : rng() % 1'000'000'001;
      if (rng() % 5 == 0) c[i].rank = 500'000'000;  // equal ratios
    }
    // From 0 to 119, so some rounds can afford next to nothing and others nearly everything.
    const uint64_t budget = rng() % 120;
    SCOPED_TRACE(round);
    EXPECT_EQ(greedy_levels(c, budget), greedy_scan(c, budget));
  }
}

// Random small graphs: the pack with ordered choices and trimming by part lengths gives the
// same answer as the literal scans with a rendering per trimming step.
TEST(PackCore, FastPathMatchesLiteral) {
  std::mt19937_64 rng(11);
  int trimmed = 0;
  for (int round = 0; round < 60; ++round) {
    G g;
    const size_t n = 3 + rng() % 14;
    std::vector<graph::NodeId> ids;
    for (size_t i = 0; i < n; ++i) {
      std::vector<graph::Cell> cells;
      if (rng() % 3) cells.push_back(graph::json_cell(CellType::POSITION, pos("m/x.py", uint32_t(i), uint32_t(i + 3))));
      if (rng() % 4) {
        std::string code;
        // Line k repeats one letter, 1 to 30 times, and the third line ends in a colon, which ends
        // a signature as in the a::ticks case. Previews thus differ in length from the full code
        // when there are more lines.
        for (size_t k = 0, lines = 1 + rng() % 9; k < lines; ++k) code += std::string(1 + rng() % 30, 'a' + char(k)) + (k == 2 ? ":" : "") + "\n";
        cells.push_back(graph::text_cell(CellType::CODE, code));
      }
      if (rng() % 2) cells.push_back(graph::text_cell(CellType::DOC, "Does things.\nMore."));
      ids.push_back(g.node(rng() % 5 ? NodeKind::FUNCTION : NodeKind::CLASS, fmt::format("m::n{}", i), cells));
    }
    // Between n and 3n - 1 edges; self-loops and duplicates can occur.
    for (size_t e = 0, m = n + rng() % (2 * n); e < m; ++e)
      g.edge(ids[rng() % n], ids[rng() % n], rng() % 4 ? EdgeCategory::CALLS : EdgeCategory::IMPORTS);
    Frozen fz(g.g);
    std::vector<PackSeed> seeds;
    // One or two seeds, which are always valid indexes because a round has at least three nodes.
    for (size_t s = 0, k = 1 + rng() % 2; s < k; ++s) seeds.push_back({"fact", ids[s], std::nullopt});
    PackRequest req;
    // The budget may be zero, the candidate limit may exceed the number of nodes, and the rate
    // runs from 1.0 to 6.9 bytes per token.
    req.budget = rng() % 400;
    req.candidates = 1 + rng() % (n + 2);
    req.bytes_per_token_tenths = uint32_t(10 + rng() % 60);
    SCOPED_TRACE(round);
    // The last argument picks the literal path. Both calls read the same frozen graph, so a
    // difference can come only from the path taken.
    const PackResult fast = pack_core_with(fz.a(), "q", seeds, req, false);
    const PackResult slow = pack_core_with(fz.a(), "q", seeds, req, true);
    EXPECT_EQ(fast.text, slow.text);
    // The fast path trims by part lengths, but it must count the same number of trimming steps as
    // the path that renders at each one.
    EXPECT_EQ(fast.rerenders, slow.rerenders);
    EXPECT_EQ(fast.used_tokens, slow.used_tokens);
    ASSERT_EQ(fast.nodes.size(), slow.nodes.size());
    for (size_t i = 0; i < fast.nodes.size(); ++i) {
      EXPECT_EQ(fast.nodes[i].id, slow.nodes[i].id);
      EXPECT_EQ(fast.nodes[i].fidelity, slow.nodes[i].fidelity);
    }
    EXPECT_EQ(fast.absence.has_value(), slow.absence.has_value());
    trimmed += fast.rerenders > 0;
  }
  EXPECT_GE(trimmed, 10);  // the rounds exercise the trimming, not only the greedy
}

}  // namespace
}  // namespace vesk::engine::pack
