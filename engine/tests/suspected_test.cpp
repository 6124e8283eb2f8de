// The suspected-edge finder: channel tokens and overlap, the escape of overlay values, gap
// ids, and a whole run that proposes the missing pairing of an orphan client.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/suspected.hpp"

namespace vesk::engine::suspected {
namespace suspected_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// Joins tokens with spaces and writes each placeholder as an underscore, so a whole token list can
// be compared as one string.
std::string render(const std::vector<ChannelToken>& tokens) {
  std::string out;
  for (const ChannelToken& t : tokens) {
    if (!out.empty()) out += ' ';
    out += std::holds_alternative<Placeholder>(t) ? "_" : std::get<std::string>(t);
  }
  return out;
}

TEST(Suspected, Tokens) {
  // The api and v2 segments are dropped, but a leading v10 stays. Query and fragment are cut off.
  // A variable that fills a segment becomes a placeholder, two in a row become one, and one inside
  // literal text vanishes, so pre${X}post gives prepost.
  const std::pair<const char*, const char*> cases[] = {
      {"/api/v2/users/{id}/orders", "users _ orders"}, {"/v10/items", "v10 items"}, {"/a/b?x=1#y", "a b"},
      {"/${BASE}/users", "_ users"},                 {"/pre${X}post", "prepost"}, {"/${A}${B}", "_"},
      {"/-/:id/<x>/*", "_ _ _"},                      {"/Ünïcode_Straße", "ünïcode straße"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(render(path_tokens(text)), want) << text;
  const ChannelTokens get = channel_tokens("GET /api/v2/users/{id}/orders", true);
  EXPECT_EQ(get.method, "GET");
  // The flag tells whether a leading method is read; without it the method stays unset even when
  // the text has one.
  EXPECT_EQ(channel_tokens("GET /x", false).method, std::nullopt);

  auto overlap = [](const char* o, const char* t) {
    return channel_overlap(channel_tokens(o, true), channel_tokens(t, true));
  };
  // Scores are in thousandths of the longer path. The placeholder matches shop and orders matches
  // orders: 2 of 2.
  EXPECT_EQ(overlap("POST ${API}/orders", "POST /shop/orders"), 1000u);
  // Without the placeholder only orders matches, 1 of 2.
  EXPECT_EQ(overlap("POST /orders", "POST /shop/orders"), 500u);
  // The tails agree on 2 of 3 segments, and 666.67 is cut to 666.
  EXPECT_EQ(overlap("/a/b", "/c/a/b"), 666u);
  // The last segments differ, so the shared first one counts for nothing.
  EXPECT_EQ(overlap("/a/x", "/a/b"), 0u);
}

TEST(Suspected, EscapeAndIds) {
  EXPECT_EQ(toml_escape("a\"b\\c\x1f\td"), "a\\\"b\\\\c\\u001F\\td");
  gaps::GapIdRegistry ids;
  // The literal is split so that the 2 is not read as part of the hex escape.
  const std::string first = gaps::gap_id(ids, "suspected_edge", "1\x1f" "2");
  EXPECT_EQ(first.size(), 20u);
  EXPECT_TRUE(first.starts_with("gap:"));
  // The registry remembers the ids it gave out, so repeating a key yields a new id. A fresh
  // registry starts over and repeats the first, which makes ids depend on the order of calls.
  EXPECT_NE(gaps::gap_id(ids, "suspected_edge", "1\x1f" "2"), first);
  gaps::GapIdRegistry fresh;
  EXPECT_EQ(gaps::gap_id(fresh, "suspected_edge", "1\x1f" "2"), first);
}

TEST(Suspected, OrphanClientGetsItsRoute) {
  SplitFixture f;
  // Resizing comes before any reference to a repository is taken, since growing the vector may
  // move its elements.
  f.g.repos.resize(2);
  f.g.repos[1].repo = 2;
  // Two cross pairings ENDPOINT -HTTP_CALLS-> ROUTE in repository 1 -> 2.
  auto add = [&](size_t repo, uint64_t id, NodeKind k, const std::string& q) {
    graph::RepoGraph& r = f.g.repos[repo];
    // Nodes get no POSITION cell, which is why the expected detail says unlocated.
    r.nodes.push_back({id, r.repo, graph::Confidence::Strong, {}});
    r.nav.kinds[id] = k, r.nav.qnames[id] = q;
  };
  add(0, 1, NodeKind::ENDPOINT, "GET /shop/items");
  add(0, 2, NodeKind::ENDPOINT, "GET /shop/carts");
  add(1, 11, NodeKind::ROUTE, "GET /shop/items");
  add(1, 12, NodeKind::ROUTE, "GET /shop/carts");
  // The two known pairings teach the run that ENDPOINT, HTTP_CALLS and ROUTE belong together: one
  // triple, seen twice.
  f.edge(1, 11, EdgeCategory::HTTP_CALLS, true);
  f.edge(2, 12, EdgeCategory::HTTP_CALLS, true);
  // The orphan client and the route nobody calls; a quote in its qname.
  add(0, 3, NodeKind::ENDPOINT, "POST ${API}/orders");
  add(1, 13, NodeKind::ROUTE, "POST /sh\"op/orders");
  // The path would fit the orphan, but the method is GET and the client sends POST.
  add(1, 14, NodeKind::ROUTE, "GET /shop/orders");
  gaps::GapIdRegistry ids;
  SuspectedSummary stats;
  auto rows = suspected_edges(f.answer(), ids, stats);
  EXPECT_EQ(stats.triples, 1u);
  ASSERT_EQ(rows.size(), 1u) << "the GET route is another method; " << summary_text(stats);
  const gaps::GapRow& g = rows[0];
  EXPECT_EQ(g.qname, "POST ${API}/orders");
  EXPECT_EQ(g.category, "suspected_edge");
  EXPECT_EQ(g.suggest, "edge");
  EXPECT_EQ(g.tier, "heuristic");
  // The channel is 1.00 because ${API} stands for the one segment before orders. The qname appears
  // as it is here, quote included.
  EXPECT_EQ(g.detail, "HTTP_CALLS -> `POST /sh\"op/orders` (unlocated) score=0.70 channel=1.00 aa=0 ra=0 "
                      "cochange=no target_unpaired=yes triple=ENDPOINT-HTTP_CALLS->ROUTE seen 2x");
  ASSERT_TRUE(g.draft);
  // In the draft the same quote is escaped, as the value sits inside a quoted TOML string. The id
  // in the heading ties the draft to its row.
  EXPECT_EQ(*g.draft, "# gap: " + g.id + "\n[[edge]]\nfrom = \"POST ${API}/orders\"\nto = \"POST /sh\\\"op/orders\"\n"
                      "category = \"HTTP_CALLS\"\nnote = \"vesk suspected_edge score=0.70\"\n");
  EXPECT_EQ(stats.kept, 1u);
  EXPECT_EQ(summary_text(stats), "[suspected] triples=1 orphans=1 candidates=1 kept=1 by=HTTP_CALLS:1");
}

}  // namespace
}  // namespace vesk::engine::suspected
