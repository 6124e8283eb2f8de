// The code domain tables and their lookups.
#include <gtest/gtest.h>

#include <vector>

#include "vesk/graph/domain.hpp"

namespace vesk::code_domain {
namespace domain_test {

using graph::EdgeCategory;
using graph::id;
using graph::NodeKind;

// The rows pin how kind, short name and roles combine. ROUTE and CRON_JOB pass whatever the name,
// "main" passes with a FUNCTION kind but not without a kind, and a COMPONENT role is enough with
// no kind or with CLASS.
TEST(Domain, EntryTest) {
  const std::vector<NodeKind> none;
  const std::vector<NodeKind> component = {NodeKind::COMPONENT};
  const std::vector<NodeKind> hook = {NodeKind::HOOK};
  struct Case {
    const char* name;
    std::optional<NodeKind> kind;
    const char* short_name;
    // Points at one of the vectors above, which must outlive the table; the loop dereferences it,
    // so a row without roles uses &none, not null.
    const std::vector<NodeKind>* roles;
    bool want;
  };
  const auto fn = NodeKind::FUNCTION, method = NodeKind::METHOD;
  const Case cases[] = {
      {"main", fn, "main", &none, true},
      {"Main", fn, "Main", &none, false},
      {"mainLoop", fn, "mainLoop", &none, false},
      {"testing", method, "testing", &none, true},
      {"Test_parse", method, "Test_parse", &none, true},
      {"TESTX", method, "TESTX", &none, false},
      {"class TestCase", NodeKind::CLASS, "TestCase", &none, false},
      {"route", NodeKind::ROUTE, "anything", &none, true},
      {"cron", NodeKind::CRON_JOB, "", &none, true},
      {"no kind, component role", std::nullopt, "x", &component, true},
      {"no kind", std::nullopt, "main", &none, false},
      {"class with component role", NodeKind::CLASS, "X", &component, true},
      {"hook role is not an entry role", NodeKind::CLASS, "X", &hook, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_entry(c.kind, c.short_name, *c.roles), c.want);
  }
}

// Checks by position, so reordering the list can fail this test as well as adding to it.
TEST(Domain, EntryKindsList) {
  auto rows = entry_kinds();
  // ASSERT rather than EXPECT, because the indexing below needs the rows to be there.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows.front().id, 5u);
  EXPECT_EQ(rows.front().name, "ROUTE");
  EXPECT_EQ(rows[2].name, "GRPC_SERVER");
  EXPECT_EQ(rows.back().id, 28u);
  EXPECT_EQ(rows.back().name, "COMPONENT");
}

TEST(Domain, SinksWeightsAndCarry) {
  // The class depends on node kind and edge category together: ENDPOINT has one through USES and
  // none through ACCESSES_DATA.
  EXPECT_EQ(sink_class_of(NodeKind::ENDPOINT, EdgeCategory::USES), 3u);
  EXPECT_EQ(sink_class_of(NodeKind::ENDPOINT, EdgeCategory::ACCESSES_DATA), std::nullopt);
  EXPECT_EQ(sink_class_of(NodeKind::GRPC_CLIENT, EdgeCategory::CALLS), 5u);
  // Class 0 is a real result, distinct from the nullopt above.
  EXPECT_EQ(sink_class_of(NodeKind::CACHE, EdgeCategory::ACCESSES_DATA), 0u);
  // Index 5 is the class that GRPC_CLIENT gets through CALLS above.
  EXPECT_EQ(EFFECT_SINKS[5].name, "rpc_call");

  auto centrality = activation_weights("centrality");
  // A weight of zero is still an entry in the table, unlike HAS_ATTRIBUTE below, which has no
  // entry at all.
  EXPECT_EQ(centrality.at(EdgeCategory::DEFINES), 0.0);
  EXPECT_EQ(centrality.at(EdgeCategory::CALLS), 5.0);
  EXPECT_FALSE(centrality.contains(EdgeCategory::HAS_ATTRIBUTE));
  auto base = activation_weights(std::nullopt);
  EXPECT_EQ(base.size(), 20u);
  // Profile names are case-sensitive: "Review" gets the same table as no name, while the CALLS
  // weight of 6.0 is checked under "review".
  EXPECT_EQ(activation_weights("Review"), base);
  EXPECT_EQ(activation_weights("default"), base);
  EXPECT_EQ(activation_weights("review").at(EdgeCategory::CALLS), 6.0);
  EXPECT_EQ(activation_weights("repair").at(EdgeCategory::ACCESSES_DATA), 6.0);

  EXPECT_EQ(community_weight(EdgeCategory::CONTAINS), 0u);
  EXPECT_EQ(community_weight(EdgeCategory::CALLS), 4u);
  EXPECT_EQ(community_weight(EdgeCategory::NAVIGATES_TO), 2u);

  EXPECT_TRUE(is_carry(EdgeCategory::DOCUMENTS));
  EXPECT_TRUE(is_carry(EdgeCategory::TESTS));
  EXPECT_FALSE(is_carry(EdgeCategory::IMPORTS));
  EXPECT_FALSE(is_carry(EdgeCategory::CO_CHANGES));
  // The sizes are pinned, so adding a category or node kind to these tables means updating the
  // numbers here.
  EXPECT_EQ(CARRY_CATEGORIES.size(), 26u);
  EXPECT_EQ(CODE_DOMAIN.name, "code");
  EXPECT_EQ(CODE_DOMAIN.node_kinds.size(), 49u);
  // Looked up by position, so an entry inserted earlier in the table shifts this one and fails the
  // check.
  EXPECT_EQ(CODE_DOMAIN.edge_categories[35].name, "CO_CHANGES");
}

}  // namespace
}  // namespace vesk::code_domain
