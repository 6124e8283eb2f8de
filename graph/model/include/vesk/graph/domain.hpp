// The code domain description: which kinds are entry points, which categories carry effects
// and flows, which kinds are effect sinks, and how strongly each category pulls in spreading
// activation and community detection. Algorithms and answers read these tables instead of
// hard-coding lists. CODE_DOMAIN is immutable, constant-initialised data; every lookup here
// is pure and safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/graph/names.hpp"

namespace vesk::code_domain {

// A name rule: a node of one of `kinds` is an entry when its short name equals one of
// `names` or begins with one of `prefixes` (case-sensitive).
struct EntryRule {
  std::span<const graph::NodeKind> kinds;
  std::span<const std::string_view> names;     // "main"
  std::span<const std::string_view> prefixes;  // "test", "Test"
};

struct EntryPolicy {
  std::span<const graph::NodeKind> kinds;  // entry kinds, in listing order
  std::span<const graph::NodeKind> roles;  // a node carrying one of these roles is an entry
  std::span<const EntryRule> rules;
};

struct EffectSink {
  std::string_view name;  // "db", "http_call", ...: what effect answers report
  std::span<const graph::NodeKind> node_kinds;
  std::span<const graph::EdgeCategory> categories;
};

struct CategoryWeight {
  graph::EdgeCategory category{};
  double weight = 0.0;
};

struct ActivationPreset {
  std::string_view name;  // "repair", "review", "onboard", "centrality"
  std::span<const CategoryWeight> weights;
};

struct CommunityWeight {
  graph::EdgeCategory category{};
  uint32_t weight = 0;
};

struct DomainSpec {
  std::string_view name;  // "code": the domain word of every node id
  std::span<const graph::NameRow> node_kinds;
  std::span<const graph::NameRow> edge_categories;
  std::span<const graph::NameRow> cell_types;
  EntryPolicy entry_policy;
  std::span<const graph::EdgeCategory> carry_categories;
  std::span<const EffectSink> effect_sinks;
  std::span<const CategoryWeight> base_edge_weights;
  std::span<const ActivationPreset> activation_presets;
  std::span<const CommunityWeight> community_weights;
};

extern const DomainSpec CODE_DOMAIN;

// The named tables of CODE_DOMAIN, for readers that want one table directly.
extern const std::span<const graph::NodeKind> ENTRY_KINDS;
extern const std::span<const graph::EdgeCategory> CARRY_CATEGORIES;
extern const std::span<const EffectSink> EFFECT_SINKS;
extern const std::span<const CategoryWeight> BASE_EDGE_WEIGHTS;
extern const std::span<const ActivationPreset> ACTIVATION_PRESETS;
extern const std::span<const CommunityWeight> COMMUNITY_WEIGHTS;

// Entry test: a role in `roles` makes an entry; else no kind is no entry; else an entry
// kind is one; else the first rule holding the kind decides by name.
bool is_entry(const EntryPolicy& policy, std::optional<graph::NodeKind> kind,
              std::string_view name, std::span<const graph::NodeKind> roles);
inline bool is_entry(std::optional<graph::NodeKind> kind, std::string_view name,
                     std::span<const graph::NodeKind> roles) {
  return is_entry(CODE_DOMAIN.entry_policy, kind, name, roles);
}

// (kind id, kind name) of the entry kinds in listing order; a new list on every call.
std::vector<graph::NameRow> entry_kinds(const EntryPolicy& policy);
inline std::vector<graph::NameRow> entry_kinds() {
  return entry_kinds(CODE_DOMAIN.entry_policy);
}

// True when the category is in the domain's carry categories.
bool is_carry(const DomainSpec& domain, graph::EdgeCategory category);
// The same for CODE_DOMAIN, by a table (the walks ask it once per edge).
bool is_carry(graph::EdgeCategory category);

// Index of the first EFFECT_SINKS row whose kinds hold `kind` and whose categories hold
// `category`; none when no row matches both.
std::optional<size_t> sink_class_of(const DomainSpec& domain, graph::NodeKind kind, graph::EdgeCategory category);
inline std::optional<size_t> sink_class_of(graph::NodeKind kind, graph::EdgeCategory category) {
  return sink_class_of(CODE_DOMAIN, kind, category);
}

// The weight map of personalised PageRank: the base weights, overlaid by the preset whose
// name matches exactly. Any other name ("default", "Review", ...) or none gives the base.
// Readers weigh an absent category 1.0 and drop categories weighing 0.0 or less.
std::map<graph::EdgeCategory, double> activation_weights(std::optional<std::string_view> preset);

// Weight of the first matching COMMUNITY_WEIGHTS row; 0 (not a community edge) when absent.
uint32_t community_weight(const DomainSpec& domain, graph::EdgeCategory category);
inline uint32_t community_weight(graph::EdgeCategory category) {
  return community_weight(CODE_DOMAIN, category);
}

}  // namespace vesk::code_domain
