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


// The order here is the order in which entry_kinds() lists them. A node of one of these kinds is
// an entry whatever its name; functions and methods are left to kEntryRules, which look at the
// name too.
constexpr std::array kEntryKinds = {
    NodeKind::ROUTE,         NodeKind::GRPC_SERVICE,   NodeKind::GRPC_SERVER,
    NodeKind::RPC_PROCEDURE, NodeKind::QUEUE_CONSUMER, NodeKind::GRAPHQL_RESOLVER,
    NodeKind::WS_HANDLER,    NodeKind::EVENT_HANDLER,  NodeKind::CLI_COMMAND,
    NodeKind::CRON_JOB,      NodeKind::COMPONENT,
};
// The array's size is deduced from its rows, so adding or dropping one stops the build until this
// count is changed with it.
static_assert(kEntryKinds.size() == 11);
// Roles are matched apart from the kind: a node that carries one of these is an entry even when
// its own kind is unknown or not in kEntryKinds.
constexpr std::array kEntryRoles = {NodeKind::COMPONENT};

constexpr std::array kRuleKinds = {NodeKind::FUNCTION, NodeKind::METHOD};
// The element type is spelled out because deduction from string literals would give an array of
// const char*.
constexpr std::array<std::string_view, 1> kRuleNames = {"main"};
constexpr std::array<std::string_view, 2> kRulePrefixes = {"test", "Test"};
// A function or method is an entry when it is named exactly "main" or starts with "test" or
// "Test". So "TestLogin" and "testing" qualify, while "Main" and "my_test" do not.
constexpr std::array kEntryRules = {EntryRule{kRuleKinds, kRuleNames, kRulePrefixes}};

// Categories left out, such as IMPORTS, CONTAINS, DEFINES and CO_CHANGES, make is_carry() answer
// false. The one-argument is_carry() builds its lookup table from this array, so a row added here
// reaches both overloads when they are asked about CODE_DOMAIN.
constexpr std::array kCarry = {
    EdgeCategory::CALLS,
    EdgeCategory::USES,
    EdgeCategory::HTTP_CALLS,
    EdgeCategory::GRPC_CALLS,
    EdgeCategory::RPC_CALLS,
    EdgeCategory::GRAPHQL_CALLS,
    EdgeCategory::QUEUE_FLOWS,
    EdgeCategory::WS_CONNECTS,
    EdgeCategory::EVENT_FLOWS,
    EdgeCategory::CLI_INVOKES,
    EdgeCategory::NAVIGATES_TO,
    EdgeCategory::HANDLED_BY,
    EdgeCategory::INJECTS,
    EdgeCategory::ACCESSES_DATA,
    EdgeCategory::TESTS,
    EdgeCategory::DOCUMENTS,
    EdgeCategory::IMPLEMENTS,
    EdgeCategory::INHERITS_FROM,
    EdgeCategory::RETURNS_TYPE,
    EdgeCategory::SHARES_SCHEMA,
    EdgeCategory::SHARES_DATA_ENTITY,
    EdgeCategory::INFRA_REFERENCES,
    EdgeCategory::DEPENDS_ON,
    EdgeCategory::SCHEDULES,
    EdgeCategory::READS_CONFIG,
    EdgeCategory::DEFINES_CONFIG,
};
static_assert(kCarry.size() == 26);

constexpr std::array kDbKinds = {NodeKind::DATA_ENTITY, NodeKind::DATABASE,
                                 NodeKind::CACHE, NodeKind::BLOB_STORE,
                                 NodeKind::SEARCH_INDEX};
constexpr std::array kEmailKinds = {NodeKind::EMAIL_SERVICE};
constexpr std::array kQueueKinds = {NodeKind::QUEUE_PRODUCER};
constexpr std::array kHttpKinds = {NodeKind::ENDPOINT};
constexpr std::array kEventKinds = {NodeKind::EVENT_EMITTER};
constexpr std::array kRpcKinds = {NodeKind::GRPC_CLIENT, NodeKind::RPC_CALL};
constexpr std::array kWsKinds = {NodeKind::WS_CLIENT};
constexpr std::array kGqlKinds = {NodeKind::GRAPHQL_OPERATION};
constexpr std::array kAccesses = {EdgeCategory::ACCESSES_DATA};
constexpr std::array kUses = {EdgeCategory::USES};
// The same set as kUsesCalls in another order. sink_class_of() tests membership only, so the order
// changes nothing there.
constexpr std::array kCallsUses = {EdgeCategory::CALLS, EdgeCategory::USES};
constexpr std::array kUsesCalls = {EdgeCategory::USES, EdgeCategory::CALLS};

// sink_class_of() returns a row's position, from 0 for "db" to 7 for "graphql_op", so inserting or
// moving a row renumbers the ones after it. No node kind stands in two rows, hence at most one row
// can match.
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

// Starting weights for activation_weights(). A category without a row, such as ACCESSES_DATA, gets
// no entry in the resulting map, whereas CO_CHANGES gets an entry that holds 0.
constexpr std::array kBaseWeights = {
    CategoryWeight{EdgeCategory::CALLS, 5.0},
    CategoryWeight{EdgeCategory::HTTP_CALLS, 5.0},
    CategoryWeight{EdgeCategory::GRPC_CALLS, 5.0},
    CategoryWeight{EdgeCategory::RPC_CALLS, 5.0},
    CategoryWeight{EdgeCategory::GRAPHQL_CALLS, 5.0},
    CategoryWeight{EdgeCategory::QUEUE_FLOWS, 4.0},
    CategoryWeight{EdgeCategory::WS_CONNECTS, 4.0},
    CategoryWeight{EdgeCategory::EVENT_FLOWS, 4.0},
    CategoryWeight{EdgeCategory::CLI_INVOKES, 3.0},
    CategoryWeight{EdgeCategory::NAVIGATES_TO, 3.0},
    CategoryWeight{EdgeCategory::HANDLED_BY, 4.0},
    CategoryWeight{EdgeCategory::IMPORTS, 3.0},
    CategoryWeight{EdgeCategory::USES, 3.0},
    CategoryWeight{EdgeCategory::SHARES_SCHEMA, 2.0},
    CategoryWeight{EdgeCategory::TESTS, 2.0},
    CategoryWeight{EdgeCategory::INJECTS, 2.0},
    CategoryWeight{EdgeCategory::DEFINES, 1.0},
    CategoryWeight{EdgeCategory::CONTAINS, 1.0},
    CategoryWeight{EdgeCategory::DOCUMENTS, 0.5},
    CategoryWeight{EdgeCategory::CO_CHANGES, 0.0},
};
static_assert(kBaseWeights.size() == 20);

// Preset rows replace base weights rather than add to them: CALLS goes from 5 to 8 and USES from 3
// to 6. ACCESSES_DATA and READS_CONFIG have no base row, so this preset's map has 22 entries
// instead of 20.
constexpr std::array kRepair = {
    CategoryWeight{EdgeCategory::CALLS, 8.0},
    CategoryWeight{EdgeCategory::USES, 6.0},
    CategoryWeight{EdgeCategory::ACCESSES_DATA, 6.0},
    CategoryWeight{EdgeCategory::READS_CONFIG, 5.0},
    CategoryWeight{EdgeCategory::IMPORTS, 5.0},
    CategoryWeight{EdgeCategory::TESTS, 4.0},
};
constexpr std::array kReview = {
    CategoryWeight{EdgeCategory::CALLS, 6.0},
    CategoryWeight{EdgeCategory::TESTS, 6.0},
    CategoryWeight{EdgeCategory::IMPLEMENTS, 5.0},
    CategoryWeight{EdgeCategory::INHERITS_FROM, 5.0},
    CategoryWeight{EdgeCategory::RETURNS_TYPE, 4.0},
};
constexpr std::array kOnboard = {
    CategoryWeight{EdgeCategory::CONTAINS, 5.0},   CategoryWeight{EdgeCategory::IMPORTS, 5.0},
    CategoryWeight{EdgeCategory::HANDLED_BY, 6.0}, CategoryWeight{EdgeCategory::DEFINES, 3.0},
    CategoryWeight{EdgeCategory::DOCUMENTS, 3.0},
};
// Zero rows are needed to switch these categories off: leaving them out would keep their base
// weights, for example 2 for TESTS.
constexpr std::array kCentrality = {
    CategoryWeight{EdgeCategory::DEFINES, 0.0},
    CategoryWeight{EdgeCategory::CONTAINS, 0.0},
    CategoryWeight{EdgeCategory::DOCUMENTS, 0.0},
    CategoryWeight{EdgeCategory::TESTS, 0.0},
};
constexpr std::array kPresets = {
    ActivationPreset{"repair", kRepair},
    ActivationPreset{"review", kReview},
    ActivationPreset{"onboard", kOnboard},
    ActivationPreset{"centrality", kCentrality},
};

// A scale of its own in whole numbers, independent of the activation weights and untouched by
// presets. Categories without a row, among them CONTAINS, TESTS and DOCUMENTS, count as 0 in
// community_weight().
constexpr std::array kCommunity = {
    CommunityWeight{EdgeCategory::DEFINES, 1},
    CommunityWeight{EdgeCategory::IMPORTS, 1},
    CommunityWeight{EdgeCategory::CALLS, 4},
    CommunityWeight{EdgeCategory::USES, 2},
    CommunityWeight{EdgeCategory::INJECTS, 3},
    CommunityWeight{EdgeCategory::HANDLED_BY, 4},
    CommunityWeight{EdgeCategory::HTTP_CALLS, 3},
    CommunityWeight{EdgeCategory::GRPC_CALLS, 3},
    CommunityWeight{EdgeCategory::QUEUE_FLOWS, 3},
    CommunityWeight{EdgeCategory::GRAPHQL_CALLS, 3},
    CommunityWeight{EdgeCategory::WS_CONNECTS, 3},
    CommunityWeight{EdgeCategory::EVENT_FLOWS, 3},
    CommunityWeight{EdgeCategory::CLI_INVOKES, 2},
    CommunityWeight{EdgeCategory::ACCESSES_DATA, 2},
    CommunityWeight{EdgeCategory::HAS_ATTRIBUTE, 1},
    CommunityWeight{EdgeCategory::INHERITS_FROM, 2},
    CommunityWeight{EdgeCategory::RETURNS_TYPE, 1},
    CommunityWeight{EdgeCategory::SCHEDULES, 2},
    CommunityWeight{EdgeCategory::READS_CONFIG, 1},
    CommunityWeight{EdgeCategory::DEFINES_CONFIG, 1},
    CommunityWeight{EdgeCategory::INFRA_REFERENCES, 1},
    CommunityWeight{EdgeCategory::IMPLEMENTS, 2},
    CommunityWeight{EdgeCategory::RPC_CALLS, 3},
    CommunityWeight{EdgeCategory::NAVIGATES_TO, 2},
};
static_assert(kCommunity.size() == 24);

// T is deduced from both arguments, so the table must be passed as a span and not as a std::array.
// The scan is linear, which suits tables of this length.
template <class T>
bool contains(std::span<const T> ids, T v) {
  return std::find(ids.begin(), ids.end(), v) != ids.end();
}

}  // namespace

// constinit makes the compiler refuse any initializer that needs run-time work, so static
// initializers in other translation units can read the tables in whatever order they run.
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

// These spans view the same arrays that CODE_DOMAIN is built from, so a table edited above changes
// in both places at once.
constinit const std::span<const NodeKind> ENTRY_KINDS = kEntryKinds;
constinit const std::span<const EdgeCategory> CARRY_CATEGORIES = kCarry;
constinit const std::span<const EffectSink> EFFECT_SINKS = kSinks;
constinit const std::span<const CategoryWeight> BASE_EDGE_WEIGHTS = kBaseWeights;
constinit const std::span<const ActivationPreset> ACTIVATION_PRESETS = kPresets;
constinit const std::span<const CommunityWeight> COMMUNITY_WEIGHTS = kCommunity;

// Tests go from roles to kind to name rules, and the first hit decides. For a FUNCTION called
// "test_login" with no roles, the kind is not listed, the rule covers it, "main" fails and the
// prefix "test" gives true.
bool is_entry(const EntryPolicy& policy, std::optional<NodeKind> kind, std::string_view name,
              std::span<const NodeKind> roles) {
  // Roles come before the kind check because a node without a kind can still be an entry through a
  // role.
  for (NodeKind r : roles)
    if (contains(policy.roles, r)) return true;
  if (!kind) return false;
  if (contains(policy.kinds, *kind)) return true;
  for (const EntryRule& rule : policy.rules) {
    if (!contains(rule.kinds, *kind)) continue;
    // Only the first rule that covers the kind is consulted.
    for (auto n : rule.names)
      if (name == n) return true;
    // The comparison is case-sensitive, which is why "test" and "Test" are separate rows. An empty
    // prefix would match every name.
    for (auto p : rule.prefixes)
      if (name.starts_with(p)) return true;
    return false;
  }
  return false;
}

// Lists the unconditional kinds only, in table order. Kinds that qualify through a role or a name
// rule are not added, so FUNCTION is missing from CODE_DOMAIN's list although a function named
// "main" is an entry.
std::vector<graph::NameRow> entry_kinds(const EntryPolicy& policy) {
  std::vector<graph::NameRow> out;
  out.reserve(policy.kinds.size());
  for (NodeKind kd : policy.kinds) out.push_back({id(kd), graph::node_kind_name(kd)});
  return out;
}

// Works for whichever domain is passed, by scanning its own list.
bool is_carry(const DomainSpec& domain, EdgeCategory category) {
  return contains(domain.carry_categories, category);
}

// Answers for CODE_DOMAIN's categories by one array lookup instead of a scan. The table is filled
// at compile time, so a listed category whose id lay outside it would fail to build.
bool is_carry(EdgeCategory category) {
  static constexpr auto kTable = [] {
    // One slot more than the category count, so an id equal to the count still has a place.
    std::array<bool, graph::kEdgeCategoryCount + 1> t{};
    for (EdgeCategory c : kCarry) t[id(c)] = true;
    return t;
  }();
  // The bound is tested before indexing, so an id beyond the table gives false.
  return id(category) < kTable.size() && kTable[id(category)];
}

// Kind and category must match in the same row. An ENDPOINT reached over CALLS gives 3
// ("http_call"); a DATABASE reached over USES gives none, because the "db" row takes ACCESSES_DATA
// only.
std::optional<size_t> sink_class_of(const DomainSpec& domain, NodeKind kind, EdgeCategory category) {
  for (size_t i = 0; i < domain.effect_sinks.size(); ++i) {
    const EffectSink& s = domain.effect_sinks[i];
    if (contains(s.node_kinds, kind) && contains(s.categories, category)) return i;
  }
  return std::nullopt;
}

// Lays the preset's rows over a fresh copy of the base weights, so calls do not affect each other.
// An unknown preset name is no error: it gives the base weights, as no preset does.
std::map<EdgeCategory, double> activation_weights(std::optional<std::string_view> preset) {
  std::map<EdgeCategory, double> w;
  for (const auto& row : CODE_DOMAIN.base_edge_weights) w[row.category] = row.weight;
  if (!preset) return w;
  for (const auto& p : CODE_DOMAIN.activation_presets) {
    if (p.name != *preset) continue;
    // Assignment through operator[] both overwrites a base weight and inserts a category the base
    // table lacks.
    for (const auto& row : p.weights) w[row.category] = row.weight;
    break;
  }
  return w;
}

// A category the domain does not list weighs 0, so a caller cannot tell it from one listed with
// weight 0.
uint32_t community_weight(const DomainSpec& domain, EdgeCategory category) {
  for (const auto& row : domain.community_weights)
    if (row.category == category) return row.weight;
  return 0;
}

}  // namespace vesk::code_domain
