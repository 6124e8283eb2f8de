// Effects: the side effects downstream of named nodes (tables, e-mail, queue sends, outgoing
// HTTP calls, events, RPCs, websocket sends, GraphQL operations), each with the witness path
// that reaches it, how the walk uses it (the folded access mode), who receives what it sends,
// the external hosts an outgoing call names and the service boundaries the path crosses.
// With cross_service the walk goes on past a send into the receiving side.
//
// Thread-safety. Reads the graph only; prints its "[effects]" lines and the absence's on the
// calling thread. Fails only on its argument checks, before printing anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::effects {

using graph::NodeId;

inline constexpr size_t MAX_SEEDS = 64;  // distinct names one answer takes

struct EffectsOptions {
  std::optional<std::vector<std::string>> classes;  // none keeps every class
  std::optional<std::string> scope;
  uint64_t depth = 8;  // a bound on the forward walk, never a size
  bool writes_only = false;
  bool cross_service = false;
};

// One reached sink: the witness from the seed (hops as (from, to, category), real ids only).
struct SinkHit {
  std::vector<std::tuple<NodeId, NodeId, graph::EdgeCategory>> path;
  size_t class_index = 0;  // row of EFFECT_SINKS
  NodeId target = 0;
  uint64_t depth = 0;
  NodeId seed = 0;
};

struct DownstreamRow {
  answers::LocatedNode node;
  std::string category;
};

struct EffectHop {
  std::string from_qname, to_qname, category;
  std::optional<std::string> site_file;
  std::optional<int64_t> site_line;  // 1-based
};

struct EffectRow {
  size_t class_index = 0;
  std::string cls;  // "db", "http_call", ...
  answers::LocatedNode node;
  std::optional<std::string> mode;  // "read", "write", "read_write"
  uint64_t depth = 0;
  std::string seed;
  std::optional<std::string> via_config;
  uint64_t services_crossed = 0;
  std::vector<DownstreamRow> downstream;
  std::vector<EffectHop> path;
  std::vector<std::string> external_hosts;
};

struct EffectsAnswer {
  std::vector<std::string> seeds;
  std::vector<EffectRow> effects;
  std::map<std::string, uint64_t> counts;  // all eight classes, ascending bytes
  uint64_t writes = 0;
  std::vector<std::string> unresolved;
  std::optional<answers::Absence> absence;
};

// One row per receiver of a sink, in list order.
std::vector<DownstreamRow> collect_rows(const answers::AnswerGraph& a,
                                        std::span<const std::pair<NodeId, graph::EdgeCategory>> receivers);
void retain_classes(std::vector<EffectRow>& rows, std::span<const std::string> classes);
void retain_db(std::vector<EffectRow>& rows);
void retain_in_scope(const answers::AnswerGraph& a, std::vector<EffectRow>& rows, std::string_view path);
// "ACCESSES_DATA", "USES", "CALLS": the entering categories of the sink table, first seen order.
std::vector<std::string> sink_entry_categories();
// The file of the first seed with one, when every seed with a file shares its code language.
std::optional<std::string> common_language_file(const answers::AnswerGraph& a, std::span<const NodeId> seeds);

vesk::Result<EffectsAnswer> effects(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                    std::span<const std::string> qnames, const EffectsOptions& o);

std::string effects_json(const EffectsAnswer& r);

}  // namespace vesk::engine::effects
