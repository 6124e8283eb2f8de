// The stored timeline's answers on a hand-made record: revs named by index or id prefix,
// the graph at a rev under the ids its nodes carried then.
#include <gtest/gtest.h>

#include "vesk/engine/timeline.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::timeline {
namespace timeline_test {

using store::timeline::kOpenRev;
constexpr uint32_t CALLS = static_cast<uint32_t>(graph::EdgeCategory::CALLS);
constexpr uint32_t CONTAINS = static_cast<uint32_t>(graph::EdgeCategory::CONTAINS);

store::timeline::Timeline record() {
  store::timeline::Timeline t;
  t.repo = 1;
  t.revs = {{"1111111aaaa" + std::string(29, '0'), 10, "one"},
            {"2222222bbbb" + std::string(29, '0'), 20, "two"},
            {"2222222cccc" + std::string(29, '0'), 30, "three"},
            {"4444444dddd" + std::string(29, '0'), 40, "four"}};
  t.strings = {"m::caller", "m::callee"};
  // The callee took id 20 at rev 3 (it was 2 before).
  t.node_spans = {{1, 3, 0, 0, 0, 0, kOpenRev, {}}, {20, 3, 1, 0, 0, 0, kOpenRev, {{3, 2}}}};
  t.edge_spans = {{1, 2, CALLS, 0, 2}, {1, 20, CALLS, 3, kOpenRev}, {1, 2, CONTAINS, 0, kOpenRev}};
  return t;
}

TEST(Timeline, RevTexts) {
  const auto t = record();
  struct Case {
    const char* text;
    std::optional<uint32_t> index;
    const char* error = "";
  };
  const std::string window = "the timeline's 4 revs (1111111..4444444)";
  const Case cases[] = {
      {"0", 0}, {" +3 ", 3}, {"1111111", 0}, {"4444444DDDD", 3},
      {"4", std::nullopt, "no rev `4` in "}, {"-1", std::nullopt, "no rev `-1` in "},
      {"", std::nullopt, "no rev `` in "}, {"2x", std::nullopt, "no rev `2x` in "},
      {"2222222", std::nullopt, "`2222222` names 2 revs of the timeline: give more of the commit id"},
      {"9999999", std::nullopt, "no rev `9999999` in "},  // hex digits only: a prefix, never an index
      {"000002", 2},                                      // six characters: read as a number
      {"abcdef", std::nullopt, "no rev `abcdef` in "},    // six hex letters: no number either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = as_of(t, c.text);
    ASSERT_EQ(a.has_value(), c.index.has_value()) << (a ? "" : a.error());
    if (a) EXPECT_EQ(a->rev.index, *c.index);
    else EXPECT_TRUE(a.error().starts_with(c.error)) << a.error();
  }
  auto no = as_of(t, "7");
  ASSERT_FALSE(no);
  EXPECT_EQ(no.error(), "no rev `7` in " + window + ": give an index 0..=3 or a commit id prefix of at least 7 hex chars");
  EXPECT_EQ(as_of(store::timeline::Timeline{}, "0").error(), "the timeline holds no revs");
}

TEST(Timeline, GraphAtARevUsesTheIdsOfThatRev) {
  const auto t = record();
  auto at1 = as_of(t, "1");
  ASSERT_TRUE(at1);
  EXPECT_EQ(at1->nodes, (std::vector<graph::NodeId>{1, 2}));  // the callee still carried id 2
  EXPECT_EQ(at1->qnames, (std::vector<std::string>{"m::caller", "m::callee"}));
  auto c1 = edges_by_category(*at1);
  EXPECT_EQ(c1.by_category, (std::map<std::string, uint64_t>{{"CALLS", 1}, {"CONTAINS", 1}}));
  auto at2 = as_of(t, "2");
  ASSERT_TRUE(at2);
  EXPECT_EQ(edges_by_category(*at2).by_category, (std::map<std::string, uint64_t>{{"CONTAINS", 1}}));
  auto at3 = as_of(t, "3");
  ASSERT_TRUE(at3);
  EXPECT_EQ(at3->nodes, (std::vector<graph::NodeId>{1, 20}));
  EXPECT_EQ(edges_by_category(*at3).edges, 2u);
}

}  // namespace
}  // namespace vesk::engine::timeline
