// The code domain tables and their lookups.
#include <gtest/gtest.h>

#include <vector>

#include "vesk/graph/domain.hpp"

namespace vesk::code_domain {
namespace {

using graph::EdgeCategory;
using graph::id;
using graph::NodeKind;

TEST(Domain, EntryTest) {
  const std::vector<uint32_t> none;
  const std::vector<uint32_t> component = {id(NodeKind::COMPONENT)};
  const std::vector<uint32_t> hook = {id(NodeKind::HOOK)};
  struct Case {
    const char* name;
    std::optional<uint32_t> kind;
    const char* short_name;
    const std::vector<uint32_t>* roles;
    bool want;
  };
  const uint32_t fn = id(NodeKind::FUNCTION), method = id(NodeKind::METHOD);
  const Case cases[] = {
      {"main", fn, "main", &none, true},
      {"Main", fn, "Main", &none, false},
      {"mainLoop", fn, "mainLoop", &none, false},
      {"testing", method, "testing", &none, true},
      {"Test_parse", method, "Test_parse", &none, true},
      {"TESTX", method, "TESTX", &none, false},
      {"class TestCase", id(NodeKind::CLASS), "TestCase", &none, false},
      {"route", id(NodeKind::ROUTE), "anything", &none, true},
      {"cron", id(NodeKind::CRON_JOB), "", &none, true},
      {"no kind, component role", std::nullopt, "x", &component, true},
      {"no kind", std::nullopt, "main", &none, false},
      {"class with component role", id(NodeKind::CLASS), "X", &component, true},
      {"hook role is not an entry role", id(NodeKind::CLASS), "X", &hook, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_entry(c.kind, c.short_name, *c.roles), c.want);
  }
}

TEST(Domain, EntryKindsList) {
  auto rows = entry_kinds();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows.front().id, 5u);
  EXPECT_EQ(rows.front().name, "ROUTE");
  EXPECT_EQ(rows[2].name, "GRPC_SERVER");
  EXPECT_EQ(rows.back().id, 28u);
  EXPECT_EQ(rows.back().name, "COMPONENT");
}

TEST(Domain, SinksWeightsAndCarry) {
  EXPECT_EQ(sink_class_of(id(NodeKind::ENDPOINT), id(EdgeCategory::USES)), 3u);
  EXPECT_EQ(sink_class_of(id(NodeKind::ENDPOINT), id(EdgeCategory::ACCESSES_DATA)), std::nullopt);
  EXPECT_EQ(sink_class_of(id(NodeKind::GRPC_CLIENT), id(EdgeCategory::CALLS)), 5u);
  EXPECT_EQ(sink_class_of(id(NodeKind::CACHE), id(EdgeCategory::ACCESSES_DATA)), 0u);
  EXPECT_EQ(EFFECT_SINKS[5].name, "rpc_call");

  auto centrality = activation_weights("centrality");
  EXPECT_EQ(centrality.at(id(EdgeCategory::DEFINES)), 0.0);
  EXPECT_EQ(centrality.at(id(EdgeCategory::CALLS)), 5.0);
  EXPECT_FALSE(centrality.contains(id(EdgeCategory::HAS_ATTRIBUTE)));
  auto base = activation_weights(std::nullopt);
  EXPECT_EQ(base.size(), 20u);
  EXPECT_EQ(activation_weights("Review"), base);
  EXPECT_EQ(activation_weights("default"), base);
  EXPECT_EQ(activation_weights("review").at(id(EdgeCategory::CALLS)), 6.0);
  EXPECT_EQ(activation_weights("repair").at(id(EdgeCategory::ACCESSES_DATA)), 6.0);

  EXPECT_EQ(community_weight(id(EdgeCategory::CONTAINS)), 0u);
  EXPECT_EQ(community_weight(id(EdgeCategory::CALLS)), 4u);
  EXPECT_EQ(community_weight(id(EdgeCategory::NAVIGATES_TO)), 2u);

  EXPECT_TRUE(is_carry(id(EdgeCategory::DOCUMENTS)));
  EXPECT_TRUE(is_carry(id(EdgeCategory::TESTS)));
  EXPECT_FALSE(is_carry(id(EdgeCategory::IMPORTS)));
  EXPECT_FALSE(is_carry(id(EdgeCategory::CO_CHANGES)));
  EXPECT_EQ(CARRY_CATEGORIES.size(), 26u);
  EXPECT_EQ(CODE_DOMAIN.name, "code");
  EXPECT_EQ(CODE_DOMAIN.node_kinds.size(), 49u);
  EXPECT_EQ(CODE_DOMAIN.edge_categories[35].name, "CO_CHANGES");
}

}  // namespace
}  // namespace vesk::code_domain
