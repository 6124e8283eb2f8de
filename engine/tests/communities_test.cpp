// The communities answer over small hand-made graphs: two cliques joined by one edge, a
// ring, weight-0 edges only, an unknown method, scopes, labels, links, sinks and JSON.
#include <gtest/gtest.h>

#include <string>

#include "vesk/engine/communities.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::communities {
namespace communities_test {

using graph::EdgeCategory;
using graph::NodeKind;

struct Fixture {
  graph::Graph g;
  graph::GraphView view;
  // The key has to equal the repository id set in the constructor.
  code_domain::RepoLabels labels{{1, "app"}};

  Fixture() { g.repos.resize(1), g.repos[0].repo = 1; }
  void node(uint64_t id, NodeKind kind, std::string qname, std::string file = {}) {
    graph::RepoGraph& r = g.repos[0];
    graph::Node n{id, r.repo, graph::Confidence::Strong, {}};
    if (!file.empty())
      n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                         "{\"file\":\"" + file + "\",\"start_line\":4,\"end_line\":9}"));
    r.nodes.push_back(std::move(n));
    r.nav.kinds[id] = kind;
    // Must come before the next line, which moves qname away. Without a colon rfind gives npos,
    // and adding one wraps to 0, so the whole qname becomes the name.
    r.nav.names[id] = qname.substr(qname.rfind(':') + 1);
    r.nav.qnames[id] = std::move(qname);
  }
  void edge(uint64_t from, uint64_t to, EdgeCategory c) {
    graph::Edge e;
    e.from = from, e.to = to, e.category = c;
    g.repos[0].edges.push_back(std::move(e));
  }
  // Rebuilds the view each time, so nodes and edges added since the last run are seen. It then
  // answers a second time from the summary index and an empty projection and requires identical
  // JSON, so every test that calls run also checks that these two inputs do not change the answer.
  CommunitiesAnswer run(CommunityRequest req = {}) {
    view = graph::build_view(g);
    const answers::AnswerIndex index = answers::build_answer_index(g, view);
    const auto projection = answers::view_projection(view);
    CommunitiesAnswer a = communities({g, view, index, projection}, labels, req);
    // A held graph that has answered nothing else gives the answer an index whose name part
    // is not built yet and no projection: the answer must not tell.
    const answers::AnswerIndex summary = answers::answer_index(g, view);
    EXPECT_EQ(summary.distinct_nodes, index.distinct_nodes);
    EXPECT_EQ(summary.languages, index.languages);
    const activation::algo::AdjacencyIndex none;
    EXPECT_EQ(answer_json(communities({g, view, summary, none}, labels, req)), answer_json(a));
    return a;
  }
};

// a0..a3 and b0..b3 each fully joined by CALLS, a0 -> b0 the one bridge.
Fixture two_cliques() {
  // Ids are 10 to 13 for side a and 20 to 23 for side b. With i < j each pair is joined once,
  // which gives six edges per side.
  Fixture f;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) {
      const std::string side = c ? "b" : "a";
      f.node(uint64_t(10 * (c + 1) + i), i == 0 ? NodeKind::FUNCTION : NodeKind::METHOD,
             "app::" + side + "::f" + std::to_string(i), side + "/m.py");
    }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) f.edge(uint64_t(10 * (c + 1) + i), uint64_t(10 * (c + 1) + j), EdgeCategory::CALLS);
  f.edge(10, 20, EdgeCategory::CALLS);
  return f;
}

TEST(Communities, TwoCliquesJoinedByOneEdge) {
  Fixture f = two_cliques();
  CommunitiesAnswer a = f.run();
  EXPECT_EQ(a.method, "leiden");
  EXPECT_EQ(a.total, 2u);
  EXPECT_EQ(a.nodes, 8u);
  EXPECT_EQ(a.isolated, 0u);
  EXPECT_FALSE(a.absence);
  ASSERT_EQ(a.communities.size(), 2u);
  // Equal sizes: the community of the earliest node (app::a::f0) is id 0.
  const CommunitySummary& s = a.communities[0];
  EXPECT_EQ(s.id, 0u);
  EXPECT_EQ(s.size, 4u);
  EXPECT_EQ(s.label, "app::a");
  EXPECT_EQ(s.tier, "heuristic");
  EXPECT_EQ(s.files, 1u);
  // Ordered by count, largest first.
  EXPECT_EQ(s.kinds, (std::vector<NameCount>{{"METHOD", 3}, {"FUNCTION", 1}}));
  // Each member has three internal CALLS entries of weight 4; a0 has the bridge as boundary.
  ASSERT_EQ(s.top_members.size(), 4u);
  EXPECT_EQ(s.top_members[0].qname, "app::a::f0");
  // Three internal calls of weight 4 make 12. The bridge would raise a0 to 16, so boundary edges
  // are left out of a member's weight, and all four members tie.
  EXPECT_EQ(s.top_members[0].weight, 12u);
  EXPECT_EQ(s.top_members[0].file, "a/m.py");
  EXPECT_EQ(s.top_members[0].line, 5u);
  // Six internal edges of weight 4 give 24, and the bridge adds 4 to the divisor: 24 / 28.
  EXPECT_DOUBLE_EQ(s.cohesion, 24.0 / 28.0);
  ASSERT_EQ(s.links.size(), 1u);
  EXPECT_EQ(s.links[0], (CommunityLink{1, 4, 1, {{"CALLS", 1}}}));
  EXPECT_EQ(a.communities[1].label, "app::b");
  // The bridge runs from a0 to b0, yet side b reports it as well: links ignore the direction of
  // the edge.
  EXPECT_EQ(a.communities[1].links[0].to, 0u);
  // For this split the usual modularity is 12/13 - 1/2, about 0.42, so the bound leaves room while
  // still ruling out one merged community, which would score 0.
  EXPECT_GT(a.modularity, 0.3);
}

TEST(Communities, RepeatableAndMembersZeroKeepsAll) {
  Fixture f = two_cliques();
  CommunityRequest req;
  // Zero means no limit on the listed members, unlike top, where 1 keeps one community.
  req.members = 0;
  req.top = 1;
  const std::string first = answer_json(f.run(req));
  // The whole text is compared, so the default seed has to lead to the same partition and the same
  // order on each run.
  EXPECT_EQ(first, answer_json(f.run(req)));
  CommunitiesAnswer a = f.run(req);
  ASSERT_EQ(a.communities.size(), 1u);
  EXPECT_EQ(a.communities[0].top_members.size(), 4u);
  req.members = 2;
  EXPECT_EQ(f.run(req).communities[0].top_members.size(), 2u);
}

TEST(Communities, ScopeKeepsItsNodesAndPhrasesItsAbsence) {
  Fixture f = two_cliques();
  CommunityRequest req;
  req.scope = "b";
  CommunitiesAnswer a = f.run(req);
  EXPECT_EQ(a.nodes, 4u);
  ASSERT_EQ(a.communities.size(), 1u);
  EXPECT_EQ(a.communities[0].label, "app::b");
  // a0 has a file outside the scope, so it is left out together with the bridge, and no link
  // remains.
  EXPECT_TRUE(a.communities[0].links.empty());
  req.scope = "nowhere";
  a = f.run(req);
  ASSERT_TRUE(a.absence);
  EXPECT_EQ(a.absence->reason, "no_edges");
  EXPECT_EQ(a.absence->note, "no weighted edge joins two of the 0 nodes under scope `nowhere`, so there is no community to find");
  // Fixes the number of edge categories listed as searched and, below, the first and last of them.
  // A change to that list has to be reflected here.
  EXPECT_EQ(a.absence->mechanisms.size(), 24u);
  EXPECT_EQ(a.absence->mechanisms.front(), "DEFINES");
  EXPECT_EQ(a.absence->mechanisms.back(), "NAVIGATES_TO");
  // Counts the whole graph and not the scope: the note speaks of 0 nodes while 8 were searched.
  EXPECT_EQ(a.absence->nodes_searched, 8u);
}

TEST(Communities, AbsencesOfEmptyAndUnweightedGraphs) {
  struct Case {
    const char* name;
    int nodes;
    EdgeCategory category;
    bool self_loops;
    const char* reason;
    const char* note;
  };
  const Case kCases[] = {
      {"empty", 0, EdgeCategory::CALLS, false, "no_edges",
       "no weighted edge joins two of the 0 nodes, so there is no community to find"},
      {"contains only", 3, EdgeCategory::CONTAINS, false, "no_edges",
       "no weighted edge joins two of the 3 nodes, so there is no community to find"},
      {"self loops", 2, EdgeCategory::CALLS, true, "no_edges",
       "no weighted edge joins two of the 2 nodes, so there is no community to find"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (int i = 0; i < c.nodes; ++i) f.node(uint64_t(i + 1), NodeKind::FUNCTION, "m::f" + std::to_string(i), "m.py");
    // Without self loops this is a chain: 3 nodes give 1 to 2 and 2 to 3. With them, 2 nodes give
    // 1 to 1 and 2 to 2. Zero nodes add no edge.
    for (int i = 0; i + 1 < c.nodes || (c.self_loops && i < c.nodes); ++i)
      f.edge(uint64_t(i + 1), uint64_t(c.self_loops ? i + 1 : i + 2), c.category);
    CommunitiesAnswer a = f.run();
    ASSERT_TRUE(a.absence);
    EXPECT_EQ(a.absence->reason, c.reason);
    EXPECT_EQ(a.absence->note, c.note);
    // A self loop is a weighted edge, so its node is not isolated and forms a community of one:
    // two in total, none isolated, and still no edge joining two nodes. CONTAINS weighs nothing,
    // so there all 3 nodes are isolated and the total is 0.
    EXPECT_EQ(a.total, c.self_loops ? 2u : 0u);
    EXPECT_EQ(a.isolated, c.self_loops ? 0u : uint64_t(c.nodes));
    EXPECT_TRUE(a.communities.empty());
  }
}

TEST(Communities, UnknownMethodAndHighResolution) {
  Fixture f = two_cliques();
  CommunityRequest req;
  req.method = "louvain";
  CommunitiesAnswer a = f.run(req);
  EXPECT_EQ(a.method, "none");
  ASSERT_TRUE(a.absence);
  EXPECT_EQ(a.absence->reason, "no_match");
  EXPECT_EQ(a.absence->note, "no community method is named `louvain`; use leiden or lpa (label_propagation)");
  EXPECT_EQ(a.absence->query, "method=louvain seed=42 resolution=1 min_size=2");
  EXPECT_TRUE(a.absence->mechanisms.empty());
  // Blanks and letter case are ignored, and the short name is reported under its full one.
  req.method = " LPA ";
  EXPECT_EQ(f.run(req).method, "label_propagation");
  req.method = "Leiden";
  // So high a resolution makes any merge too costly, so the nodes stay single. The reason is then
  // no_match and not no_edges, because edges exist but no community reaches the minimum size of 2.
  req.resolution = 1000.0;
  a = f.run(req);
  EXPECT_EQ(a.method, "leiden");
  ASSERT_TRUE(a.absence);
  EXPECT_EQ(a.absence->reason, "no_match");
  EXPECT_EQ(a.absence->note, std::to_string(a.total) + " communities, none with 2 or more members");
}

TEST(Communities, SinksAndEntries) {
  Fixture f;
  f.node(1, NodeKind::FUNCTION, "svc::main", "svc/a.py");
  f.node(2, NodeKind::FUNCTION, "svc::helper", "svc/a.py");
  f.node(3, NodeKind::ENDPOINT, "endpoint:GET:/x");
  f.edge(1, 2, EdgeCategory::CALLS);
  f.edge(2, 3, EdgeCategory::CALLS);
  CommunityRequest req;
  req.scope = "svc";
  CommunitiesAnswer a = f.run(req);
  ASSERT_EQ(a.communities.size(), 1u);
  const CommunitySummary& s = a.communities[0];
  EXPECT_EQ(s.size, 3u);  // the endpoint has no file: the call from inside the scope brings it in
  EXPECT_EQ(s.sinks, (std::vector<NameCount>{{"http_call", 1}}));
  // svc::main is the one function that nothing calls; helper is called from inside the community
  // and is therefore no entry.
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].qname, "svc::main");
  // The endpoint counts as a member and in the kinds but adds no file.
  EXPECT_EQ(s.files, 1u);
  EXPECT_EQ(s.kinds, (std::vector<NameCount>{{"FUNCTION", 2}, {"ENDPOINT", 1}}));
}

TEST(Communities, FiveHeaviestLinksKeptTiesBySmallerId) {
  Fixture f;
  for (int i = 0; i < 4; ++i) f.node(uint64_t(100 + i), NodeKind::FUNCTION, "a::x" + std::to_string(i), "a.py");
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) f.edge(uint64_t(100 + i), uint64_t(100 + j), EdgeCategory::CALLS);
  // Six tight pairs s1..s6, each tied to a::x0 by one edge of weight 1 or 2.
  const EdgeCategory ties[] = {EdgeCategory::DEFINES,       EdgeCategory::IMPORTS,       EdgeCategory::USES,
                               EdgeCategory::INHERITS_FROM, EdgeCategory::HAS_ATTRIBUTE, EdgeCategory::IMPLEMENTS};
  for (int k = 1; k <= 6; ++k) {
    const uint64_t p = uint64_t(10 * k), q = p + 1;
    f.node(p, NodeKind::FUNCTION, "s" + std::to_string(k) + "::p", "s.py");
    f.node(q, NodeKind::FUNCTION, "s" + std::to_string(k) + "::q", "s.py");
    f.edge(p, q, EdgeCategory::CALLS);
    f.edge(q, p, EdgeCategory::CALLS);
    // With calls in both directions and this third edge, a pair holds together far more strongly
    // than its single tie to a::x0, so it is not drawn into the larger community.
    f.edge(p, q, EdgeCategory::HANDLED_BY);
    f.edge(p, 100, ties[k - 1]);
  }
  CommunitiesAnswer a = f.run();
  ASSERT_EQ(a.total, 7u);
  ASSERT_EQ(a.communities.size(), 7u);
  std::vector<uint32_t> to;
  for (const CommunityLink& l : a.communities[0].links) to.push_back(l.to);
  // The four-node community is the largest and gets id 0; the equal-sized pairs follow in name
  // order, so pair k has id k. The ids here can thus be read as pair numbers.
  EXPECT_EQ(to, (std::vector<uint32_t>{3, 4, 6, 1, 2}));
  EXPECT_EQ(a.communities[0].links[0], (CommunityLink{3, 2, 1, {{"USES", 1}}}));
  EXPECT_EQ(a.communities[1].links, (std::vector<CommunityLink>{{0, 1, 1, {{"DEFINES", 1}}}}));
}

TEST(Communities, Labels) {
  struct Case {
    std::vector<std::string> qnames;
    const char* label;
  };
  // A shared prefix wins, even one of a single part such as app. Without one, shipping::rates is
  // taken because two of three names sit in it, but the one-part shipping is not, and the first
  // name becomes the label. A leading "::" is kept, and a single name is its own label.
  const Case kCases[] = {
      {{"app::billing::Invoice", "app::billing::Charge"}, "app::billing"},
      {{"app::billing", "app::shipping::Label"}, "app"},
      {{"billing::Invoice", "shipping::rates::Label", "shipping::rates::Rate"}, "shipping::rates"},
      {{"billing::Invoice", "shipping::Label", "shipping::Rate"}, "billing::Invoice"},
      {{"::x::a", "::x::b"}, "::x"},
      {{"solo::one"}, "solo::one"},
      {{}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(community_label(c.qnames), c.label);
  }
}

TEST(Communities, ResolutionQueryAndScopeText) {
  EXPECT_EQ(resolution_milli(1.0), 1000u);
  // 0.0015 is 1.5 thousandths and rounds up to 2. A tiny positive value is raised to 1 instead of
  // becoming 0, zero and negative values fall back to the default 1000, and a huge one stops at
  // the largest 32-bit number.
  EXPECT_EQ(resolution_milli(0.0015), 2u);
  EXPECT_EQ(resolution_milli(0.0000001), 1u);
  EXPECT_EQ(resolution_milli(0.0), 1000u);
  EXPECT_EQ(resolution_milli(-2.0), 1000u);
  EXPECT_EQ(resolution_milli(1e300), 4294967295u);
  CommunityRequest req;
  req.resolution = 0.0015;
  req.scope = "web";
  // The query text shows the resolution as it was requested, not the rounded 2 thousandths.
  EXPECT_EQ(query_text(req), "method=auto seed=42 resolution=0.0015 min_size=2 scope=web");
  EXPECT_TRUE(answers::path_in_scope("web/app.ts", "web"));
  EXPECT_TRUE(answers::path_in_scope("./web", "/web/"));
  // Scopes match whole path parts, so webapp is not under web even though the text begins alike.
  // Leading "./" and outer slashes do not matter, and "." covers everything.
  EXPECT_FALSE(answers::path_in_scope("webapp/x.ts", "web"));
  EXPECT_TRUE(answers::path_in_scope("x.ts", "."));
}

TEST(Communities, AnswerJsonKeys) {
  Fixture f = two_cliques();
  CommunityRequest req;
  req.top = 1;
  // With one listed member the label turns from app::a into app::a::f0: it is built from the
  // listed members, while size still counts all 4.
  req.members = 1;
  const std::string j = answer_json(f.run(req));
  EXPECT_TRUE(j.starts_with("{\"method\":\"leiden\",\"seed\":42,\"resolution\":1.0,\"modularity\":")) << j;
  EXPECT_NE(j.find("\"total\":2,\"nodes\":8,\"isolated\":0,\"communities\":[{\"id\":0,\"size\":4,\"label\":\"app::a::f0\","
                   "\"tier\":\"heuristic\",\"cohesion\":"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"top_members\":[{\"qname\":\"app::a::f0\",\"kind\":\"FUNCTION\",\"file\":\"a/m.py\",\"line\":5,"
                   "\"weight\":12}]"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"links\":[{\"to\":1,\"weight\":4,\"edges\":1,\"categories\":[[\"CALLS\",1]]}]}],\"absence\":null}"),
            std::string::npos)
      << j;
}

}  // namespace
}  // namespace vesk::engine::communities
