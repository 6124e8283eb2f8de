// CODE_DOMAIN's tables. Rows are stored by id; the order of every table is part of what
// its readers see (entry kinds are listed, sinks and weights are scanned first-match).
#include "vesk/graph/domain.hpp"

#include <algorithm>
#include <array>

namespace vesk::code_domain {
namespace {

using graph::EdgeCategory;
using graph::id;
using graph::NodeKind;

constexpr uint32_t k(NodeKind n) {
  return id(n);
}
constexpr uint32_t c(EdgeCategory e) {
  return id(e);
}

constexpr std::array kEntryKinds = {
    k(NodeKind::ROUTE),         k(NodeKind::GRPC_SERVICE),   k(NodeKind::GRPC_SERVER),
    k(NodeKind::RPC_PROCEDURE), k(NodeKind::QUEUE_CONSUMER), k(NodeKind::GRAPHQL_RESOLVER),
    k(NodeKind::WS_HANDLER),    k(NodeKind::EVENT_HANDLER),  k(NodeKind::CLI_COMMAND),
    k(NodeKind::CRON_JOB),      k(NodeKind::COMPONENT),
};
static_assert(kEntryKinds.size() == 11);
constexpr std::array kEntryRoles = {k(NodeKind::COMPONENT)};

constexpr std::array kRuleKinds = {k(NodeKind::FUNCTION), k(NodeKind::METHOD)};
constexpr std::array<std::string_view, 1> kRuleNames = {"main"};
constexpr std::array<std::string_view, 2> kRulePrefixes = {"test", "Test"};
constexpr std::array kEntryRules = {EntryRule{kRuleKinds, kRuleNames, kRulePrefixes}};

constexpr std::array kCarry = {
    c(EdgeCategory::CALLS),
    c(EdgeCategory::USES),
    c(EdgeCategory::HTTP_CALLS),
    c(EdgeCategory::GRPC_CALLS),
    c(EdgeCategory::RPC_CALLS),
    c(EdgeCategory::GRAPHQL_CALLS),
    c(EdgeCategory::QUEUE_FLOWS),
    c(EdgeCategory::WS_CONNECTS),
    c(EdgeCategory::EVENT_FLOWS),
    c(EdgeCategory::CLI_INVOKES),
    c(EdgeCategory::NAVIGATES_TO),
    c(EdgeCategory::HANDLED_BY),
    c(EdgeCategory::INJECTS),
    c(EdgeCategory::ACCESSES_DATA),
    c(EdgeCategory::TESTS),
    c(EdgeCategory::DOCUMENTS),
    c(EdgeCategory::IMPLEMENTS),
    c(EdgeCategory::INHERITS_FROM),
    c(EdgeCategory::RETURNS_TYPE),
    c(EdgeCategory::SHARES_SCHEMA),
    c(EdgeCategory::SHARES_DATA_ENTITY),
    c(EdgeCategory::INFRA_REFERENCES),
    c(EdgeCategory::DEPENDS_ON),
    c(EdgeCategory::SCHEDULES),
    c(EdgeCategory::READS_CONFIG),
    c(EdgeCategory::DEFINES_CONFIG),
};
static_assert(kCarry.size() == 26);

constexpr std::array kDbKinds = {k(NodeKind::DATA_ENTITY), k(NodeKind::DATABASE),
                                 k(NodeKind::CACHE), k(NodeKind::BLOB_STORE),
                                 k(NodeKind::SEARCH_INDEX)};
constexpr std::array kEmailKinds = {k(NodeKind::EMAIL_SERVICE)};
constexpr std::array kQueueKinds = {k(NodeKind::QUEUE_PRODUCER)};
constexpr std::array kHttpKinds = {k(NodeKind::ENDPOINT)};
constexpr std::array kEventKinds = {k(NodeKind::EVENT_EMITTER)};
constexpr std::array kRpcKinds = {k(NodeKind::GRPC_CLIENT), k(NodeKind::RPC_CALL)};
constexpr std::array kWsKinds = {k(NodeKind::WS_CLIENT)};
constexpr std::array kGqlKinds = {k(NodeKind::GRAPHQL_OPERATION)};
constexpr std::array kAccesses = {c(EdgeCategory::ACCESSES_DATA)};
constexpr std::array kUses = {c(EdgeCategory::USES)};
constexpr std::array kCallsUses = {c(EdgeCategory::CALLS), c(EdgeCategory::USES)};
constexpr std::array kUsesCalls = {c(EdgeCategory::USES), c(EdgeCategory::CALLS)};

constexpr std::array kSinks = {
    EffectSink{"db", kDbKinds, kAccesses},
    EffectSink{"email", kEmailKinds, kAccesses},
    EffectSink{"queue_produce", kQueueKinds, kUses},
    EffectSink{"http_call", kHttpKinds, kCallsUses},
    EffectSink{"event_emit", kEventKinds, kUses},
    EffectSink{"rpc_call", kRpcKinds, kUsesCalls},
    EffectSink{"ws_send", kWsKinds, kUses},
    EffectSink{"graphql_op", kGqlKinds, kUses},
};

constexpr std::array kBaseWeights = {
    CategoryWeight{c(EdgeCategory::CALLS), 5.0},
    CategoryWeight{c(EdgeCategory::HTTP_CALLS), 5.0},
    CategoryWeight{c(EdgeCategory::GRPC_CALLS), 5.0},
    CategoryWeight{c(EdgeCategory::RPC_CALLS), 5.0},
    CategoryWeight{c(EdgeCategory::GRAPHQL_CALLS), 5.0},
    CategoryWeight{c(EdgeCategory::QUEUE_FLOWS), 4.0},
    CategoryWeight{c(EdgeCategory::WS_CONNECTS), 4.0},
    CategoryWeight{c(EdgeCategory::EVENT_FLOWS), 4.0},
    CategoryWeight{c(EdgeCategory::CLI_INVOKES), 3.0},
    CategoryWeight{c(EdgeCategory::NAVIGATES_TO), 3.0},
    CategoryWeight{c(EdgeCategory::HANDLED_BY), 4.0},
    CategoryWeight{c(EdgeCategory::IMPORTS), 3.0},
    CategoryWeight{c(EdgeCategory::USES), 3.0},
    CategoryWeight{c(EdgeCategory::SHARES_SCHEMA), 2.0},
    CategoryWeight{c(EdgeCategory::TESTS), 2.0},
    CategoryWeight{c(EdgeCategory::INJECTS), 2.0},
    CategoryWeight{c(EdgeCategory::DEFINES), 1.0},
    CategoryWeight{c(EdgeCategory::CONTAINS), 1.0},
    CategoryWeight{c(EdgeCategory::DOCUMENTS), 0.5},
    CategoryWeight{c(EdgeCategory::CO_CHANGES), 0.0},
};
static_assert(kBaseWeights.size() == 20);

constexpr std::array kRepair = {
    CategoryWeight{c(EdgeCategory::CALLS), 8.0},
    CategoryWeight{c(EdgeCategory::USES), 6.0},
    CategoryWeight{c(EdgeCategory::ACCESSES_DATA), 6.0},
    CategoryWeight{c(EdgeCategory::READS_CONFIG), 5.0},
    CategoryWeight{c(EdgeCategory::IMPORTS), 5.0},
    CategoryWeight{c(EdgeCategory::TESTS), 4.0},
};
constexpr std::array kReview = {
    CategoryWeight{c(EdgeCategory::CALLS), 6.0},
    CategoryWeight{c(EdgeCategory::TESTS), 6.0},
    CategoryWeight{c(EdgeCategory::IMPLEMENTS), 5.0},
    CategoryWeight{c(EdgeCategory::INHERITS_FROM), 5.0},
    CategoryWeight{c(EdgeCategory::RETURNS_TYPE), 4.0},
};
constexpr std::array kOnboard = {
    CategoryWeight{c(EdgeCategory::CONTAINS), 5.0},   CategoryWeight{c(EdgeCategory::IMPORTS), 5.0},
    CategoryWeight{c(EdgeCategory::HANDLED_BY), 6.0}, CategoryWeight{c(EdgeCategory::DEFINES), 3.0},
    CategoryWeight{c(EdgeCategory::DOCUMENTS), 3.0},
};
constexpr std::array kCentrality = {
    CategoryWeight{c(EdgeCategory::DEFINES), 0.0},
    CategoryWeight{c(EdgeCategory::CONTAINS), 0.0},
    CategoryWeight{c(EdgeCategory::DOCUMENTS), 0.0},
    CategoryWeight{c(EdgeCategory::TESTS), 0.0},
};
constexpr std::array kPresets = {
    ActivationPreset{"repair", kRepair},
    ActivationPreset{"review", kReview},
    ActivationPreset{"onboard", kOnboard},
    ActivationPreset{"centrality", kCentrality},
};

constexpr std::array kCommunity = {
    CommunityWeight{c(EdgeCategory::DEFINES), 1},
    CommunityWeight{c(EdgeCategory::IMPORTS), 1},
    CommunityWeight{c(EdgeCategory::CALLS), 4},
    CommunityWeight{c(EdgeCategory::USES), 2},
    CommunityWeight{c(EdgeCategory::INJECTS), 3},
    CommunityWeight{c(EdgeCategory::HANDLED_BY), 4},
    CommunityWeight{c(EdgeCategory::HTTP_CALLS), 3},
    CommunityWeight{c(EdgeCategory::GRPC_CALLS), 3},
    CommunityWeight{c(EdgeCategory::QUEUE_FLOWS), 3},
    CommunityWeight{c(EdgeCategory::GRAPHQL_CALLS), 3},
    CommunityWeight{c(EdgeCategory::WS_CONNECTS), 3},
    CommunityWeight{c(EdgeCategory::EVENT_FLOWS), 3},
    CommunityWeight{c(EdgeCategory::CLI_INVOKES), 2},
    CommunityWeight{c(EdgeCategory::ACCESSES_DATA), 2},
    CommunityWeight{c(EdgeCategory::HAS_ATTRIBUTE), 1},
    CommunityWeight{c(EdgeCategory::INHERITS_FROM), 2},
    CommunityWeight{c(EdgeCategory::RETURNS_TYPE), 1},
    CommunityWeight{c(EdgeCategory::SCHEDULES), 2},
    CommunityWeight{c(EdgeCategory::READS_CONFIG), 1},
    CommunityWeight{c(EdgeCategory::DEFINES_CONFIG), 1},
    CommunityWeight{c(EdgeCategory::INFRA_REFERENCES), 1},
    CommunityWeight{c(EdgeCategory::IMPLEMENTS), 2},
    CommunityWeight{c(EdgeCategory::RPC_CALLS), 3},
    CommunityWeight{c(EdgeCategory::NAVIGATES_TO), 2},
};
static_assert(kCommunity.size() == 24);

bool contains(std::span<const uint32_t> ids, uint32_t v) {
  return std::find(ids.begin(), ids.end(), v) != ids.end();
}

}  // namespace

constinit const DomainSpec CODE_DOMAIN = {
    .name = "code",
    .node_kinds = graph::NODE_KIND_TABLE,
    .edge_categories = graph::EDGE_CATEGORY_TABLE,
    .cell_types = graph::CELL_TYPE_TABLE,
    .entry_policy = {kEntryKinds, kEntryRoles, kEntryRules},
    .carry_categories = kCarry,
    .effect_sinks = kSinks,
    .base_edge_weights = kBaseWeights,
    .activation_presets = kPresets,
    .community_weights = kCommunity,
};

constinit const std::span<const uint32_t> ENTRY_KINDS = kEntryKinds;
constinit const std::span<const uint32_t> CARRY_CATEGORIES = kCarry;
constinit const std::span<const EffectSink> EFFECT_SINKS = kSinks;
constinit const std::span<const CategoryWeight> BASE_EDGE_WEIGHTS = kBaseWeights;
constinit const std::span<const ActivationPreset> ACTIVATION_PRESETS = kPresets;
constinit const std::span<const CommunityWeight> COMMUNITY_WEIGHTS = kCommunity;

bool is_entry(const EntryPolicy& policy, std::optional<uint32_t> kind, std::string_view name,
              std::span<const uint32_t> roles) {
  for (uint32_t r : roles)
    if (contains(policy.roles, r)) return true;
  if (!kind) return false;
  if (contains(policy.kinds, *kind)) return true;
  for (const EntryRule& rule : policy.rules) {
    if (!contains(rule.kinds, *kind)) continue;
    // Only the first rule that covers the kind is consulted.
    for (auto n : rule.names)
      if (name == n) return true;
    for (auto p : rule.prefixes)
      if (name.starts_with(p)) return true;
    return false;
  }
  return false;
}

std::vector<graph::NameRow> entry_kinds(const EntryPolicy& policy) {
  std::vector<graph::NameRow> out;
  out.reserve(policy.kinds.size());
  for (uint32_t kd : policy.kinds) out.push_back({kd, graph::node_kind_name(kd)});
  return out;
}

bool is_carry(const DomainSpec& domain, uint32_t category) {
  return contains(domain.carry_categories, category);
}

std::optional<size_t> sink_class_of(uint32_t kind, uint32_t category) {
  for (size_t i = 0; i < CODE_DOMAIN.effect_sinks.size(); ++i) {
    const EffectSink& s = CODE_DOMAIN.effect_sinks[i];
    if (contains(s.node_kinds, kind) && contains(s.categories, category)) return i;
  }
  return std::nullopt;
}

std::map<uint32_t, double> activation_weights(std::optional<std::string_view> preset) {
  std::map<uint32_t, double> w;
  for (const auto& row : CODE_DOMAIN.base_edge_weights) w[row.category] = row.weight;
  if (!preset) return w;
  for (const auto& p : CODE_DOMAIN.activation_presets) {
    if (p.name != *preset) continue;
    for (const auto& row : p.weights) w[row.category] = row.weight;
    break;
  }
  return w;
}

uint32_t community_weight(const DomainSpec& domain, uint32_t category) {
  for (const auto& row : domain.community_weights)
    if (row.category == category) return row.weight;
  return 0;
}

}  // namespace vesk::code_domain
