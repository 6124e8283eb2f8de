// The context pack: the seeds a query finds (or the ids given) and their callers and callees,
// ranked by spreading activation, each at the most detail a token budget buys, rendered as
// one markdown text. Also the node subgraph the text projections render, and the one builder
// of activation parameters every ranking uses.
//
// Everything here reads the graph without changing it, runs on the calling thread, holds no
// lock and keeps nothing between calls. The pack prints its summary lines to standard error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/activation/activation.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::pack {

using IdSet = std::unordered_set<graph::NodeId>;

// ---- node subgraph ----

// The graph of the listed ids: per repository graph (all kept, in order) its nodes in the
// set, its edges with both ends in the set, and the short-name, qname, kind, parent (both
// ends in the set) and children (filtered, none when empty) entries of the listed ids; the
// cross edges with both ends in the set. Call sites, unresolved references and every other
// index stay empty. Order and repeats of `ids` do not matter; unknown ids change nothing.
graph::Graph subgraph(const graph::Graph& g, std::span<const uint64_t> ids);
// The same graph, read through the frozen view of `g` (its listed rows and the edges out of
// them) instead of a walk over every node and edge, wherever the view can say it.
graph::Graph subgraph_of(const graph::Graph& g, const graph::GraphView& v, std::span<const uint64_t> ids);
std::vector<graph::RepoGraph> restrict_repos(std::span<const graph::RepoGraph> repos, const IdSet& s);
graph::RepoGraph restrict_repo(const graph::RepoGraph& repo, const IdSet& s);

// ---- activation parameters ----

// The code domain's base weights with the named preset's rows over them (a name matching no
// preset, "default" included, keeps the base weights), alpha 0.5, top_k 50, at most 100
// iterations, tolerance 1e-6, forward, no degree mode. Callers then set what they change.
activation::ActivationParams activation_params(std::optional<std::string_view> preset);
// Spreading activation from the seeds over every node and edge of the answer graph's
// projection (with its scratch when it has one); seeds that are no node take no part.
activation::ActivationResult activate_ids(const answers::AnswerGraph& a, std::span<const uint64_t> seeds,
                                          const activation::ActivationParams& params);

// ---- the pack ----

struct PackRequest {
  std::optional<std::string> preset;
  std::optional<std::string> scope;
  uint64_t budget = 8000;
  uint64_t seeds = 5;
  uint64_t candidates = 200;
  uint32_t bytes_per_token_tenths = 37;  // 3.7 bytes per token
};

struct PackSeed {
  std::string tier;                    // "fact" or "heuristic"
  uint64_t id = 0;
  std::optional<std::string> matched;  // the find tier; none for seeds given by id
};

enum class Fidelity : uint8_t { qname = 0, outline = 1, preview = 2, full = 3 };
std::string_view fidelity_name(Fidelity f);
uint64_t fidelity_weight(Fidelity f);  // 1, 3, 6, 10

struct LevelCost {
  bool present = false;
  uint64_t tokens = 0;
  bool operator==(const LevelCost&) const = default;
};

struct PackCandidate {
  std::array<LevelCost, 4> levels;
  std::string tier;
  uint64_t id = 0;
  uint64_t rank = 0;  // seeds 1,999,999,999 - position; neighbours their score in 1e-9 steps
  std::optional<std::string> matched;
  bool is_seed = false;
};

struct PackEntry {
  uint64_t id = 0;
  Fidelity level = Fidelity::qname;
};

struct PackRow {
  uint64_t id = 0;
  std::string qname, kind;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  std::string fidelity;
  uint64_t tokens = 0;
  uint64_t rank = 0;  // 1-based candidate position
  std::string tier, reason;
  std::optional<std::string> matched;
};

struct PackResult {
  std::string query, text;
  uint64_t budget_tokens = 0, used_tokens = 0, bytes = 0;
  std::string bytes_per_token;  // "3.7"
  uint64_t candidates = 0;
  std::vector<PackRow> nodes;
  uint64_t dropped = 0, rerenders = 0;
  std::optional<answers::Absence> absence;
};

// `pack`: the seeds are find's first rows for the query (exact matches crowd out the rest).
PackResult pack(const answers::AnswerGraph& a, const answers::LiveSet& live, std::string query,
                const PackRequest& r);
// `pack_ids`: every given id the graph holds is a seed of tier "fact", in order, once.
PackResult pack_ids(const answers::AnswerGraph& a, std::span<const uint64_t> ids, const PackRequest& r);
// The core both share: neighbours by activation, levels costed on the subgraph, the greedy
// fit, the trimming. Prints the summary line (and the scope line with a scope).
PackResult pack_core(const answers::AnswerGraph& a, std::string query, std::vector<PackSeed> seeds,
                     const PackRequest& r);
// An answer that packs nothing, around an absence; prints the summary line.
PackResult empty_result(std::string query, uint64_t budget, uint32_t tenths, uint64_t seed_count,
                        uint64_t candidate_count, answers::Absence absence);
// "[pack] query=... rerenders=..." on standard error.
void log_pack(const PackResult& r, uint64_t seed_count);
// The answer as compact JSON, keys in record order.
std::string pack_json(const PackResult& r);

}  // namespace vesk::engine::pack
