// Applying cell writes to a graph in memory: the entry rules of the writable cell types,
// the entry-list upsert, the qualified-name index and the choice of a row's target node
// (bound, re-keyed by its identity hint, ambiguous, orphaned or rejected). Pure functions
// over values and a graph the caller holds exclusively.
#pragma once

#include <cstdint>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/cell_keys.hpp"
#include "vesk/engine/cells.hpp"
#include "vesk/graph/build/identity.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::sidecar {

// A declared path as written, made repository-relative: trimmed, one leading "./" and every
// leading and trailing '/' dropped, "." for what is left empty.
std::string normalize_declared_path(std::string_view path);

// The checks of one entry of a CONSTRAINT, DECISION or CONV cell; none when it passes.
std::optional<std::string> validate_entry(graph::CellType cell_type, const nlohmann::json& entry);
// Vector size bounds; none when it passes.
std::optional<std::string> validate_vector(size_t byte_len, std::optional<uint32_t> dims);
// Redacts every string of the entry at any depth but the top-level `source`, `id`, `kind` and
// `status` (what names and classifies it); the number of redactions. Entries reach the
// committed `cells.jsonl` and every layout, so no key of theirs may carry a credential.
uint64_t redact_entry(nlohmann::json& entry);
// (source, id) of an entry; a missing or non-string part is "".
std::pair<std::string, std::string> entry_key(const nlohmann::json& entry);
// The sorted compact entry-list text.
std::string write_entries(std::vector<nlohmann::json> entries);
// Puts the entry into the list held by `existing` (none: an empty list), replacing the entry
// of the same key; the status is stored in lower case.
std::expected<std::string, std::string> upsert_entry(const graph::CellPayload* existing,
                                                     const nlohmann::json& entry);
// upsert_entry of each entry in turn, the existing payload read once: the list sorted by
// (source, id), not yet written.
std::expected<std::vector<nlohmann::json>, std::string> upsert_entries(const graph::CellPayload* existing,
                                                                      std::span<const nlohmann::json> entries);
// The payload without the entries of (source, id); none when no entry is left. A payload
// that is no entry array comes back unchanged.
std::optional<graph::CellPayload> remove_entry(const graph::CellPayload& payload,
                                               std::string_view source, std::string_view id);

enum class RekeyTier : uint8_t { DECLARED = 0, IDENTICAL = 1, SAME_NAME = 2 };
inline constexpr std::string_view REKEY_TIER_WORDS[] = {"declared", "identical", "same-name"};
static_assert(std::size(REKEY_TIER_WORDS) == 3);
inline std::string_view tier_word(RekeyTier t) { return REKEY_TIER_WORDS[static_cast<size_t>(t)]; }

struct CellAnchor {
  enum class Kind : uint8_t { Bound, Rekeyed, Ambiguous, Orphaned, Rejected };
  Kind kind = Kind::Orphaned;
  graph::NodeId node = 0;           // Bound, Rekeyed; Ambiguous: the smallest candidate
  RekeyTier tier = RekeyTier::SAME_NAME;  // Rekeyed only
  std::string message;              // Rejected only
  // Ambiguous: every candidate with its kind, ascending id
  std::vector<std::pair<graph::NodeId, graph::NodeKind>> tied;

  bool operator==(const CellAnchor&) const = default;
};

// Why an Ambiguous anchor is no node: the candidates and the kind= that chooses among them.
std::string tie_message(std::string_view qname, const CellAnchor& tie);

// Valid while the graph's node lists keep their shape; build it anew for each use.
struct QnameIndex {
  // node id -> (repository position, node position) in the whole graph
  std::unordered_map<graph::NodeId, std::vector<std::pair<size_t, size_t>>> positions;
  // qname -> (node id, kind), ascending id; indexed repositories only
  std::map<std::string, std::vector<std::pair<graph::NodeId, graph::NodeKind>>> by_qname;
  // identity tables over every repository of the graph; hashing every CODE cell is most of
  // the index's cost, so they are built only for lookups that carry a hint, and with
  // `deferred` only once a hinted lookup finds no single node by its qname (most never do)
  mutable graph::IdentityIndex identity;
  bool with_identity = false;  // without the tables a hint is ignored
  mutable bool deferred = false;  // the tables are still to build from the graph given to a lookup
};

// `repo` restricts positions and qnames to the repository graphs with that id. With
// `defer_identity`, the identity tables wait for the first lookup that needs them.
QnameIndex build_qname_index(const graph::Graph& g, std::optional<graph::RepoId> repo,
                             bool with_identity = true, bool defer_identity = false);

// One node, or the hint's node among several; else, among several, the one declaration
// beside containers (a class and its file's MODULE), as the answers name it. `g`, the graph
// the index was built over, builds deferred identity tables when the lookup needs them;
// without it a deferred index ignores the hint.
CellAnchor find_target_node(const QnameIndex& ix, std::string_view qname,
                            const std::optional<std::string>& kind,
                            const std::optional<std::string>& hint, const graph::Graph* g = nullptr);

// Entry writes of many requests collected per node position: each position's entry cell is
// parsed on its first write and written once by flush_entry_batch, with the result of
// upserting request by request (a new cell takes its place in the node at the first write).
struct EntryBatch {
  struct List {
    std::vector<nlohmann::json> entries;
    bool refused = false;  // the existing cell is not an entry array
  };
  std::map<std::tuple<size_t, size_t, graph::CellType>, List> lists;
};

// Checks the type and payload, finds the node and writes the cell at every position of its
// id (entries into `batch` when given). Refusals are Rejected anchors; the error is only the
// stale-index one.
std::expected<CellAnchor, std::string> set_graph_cell(graph::Graph& g, const QnameIndex& ix,
                                                      const code_domain::CellRequest& req,
                                                      EntryBatch* batch = nullptr);
// The same for an entry type with the entry already parsed (the request's payload is not
// read): the build's sidecar rows skip a text round trip. Refusals and anchors as above.
std::expected<CellAnchor, std::string> set_graph_entry(graph::Graph& g, const QnameIndex& ix,
                                                       const code_domain::CellRequest& req,
                                                       const nlohmann::json& entry,
                                                       EntryBatch* batch = nullptr);
// Writes the batched entry lists into their cells; the graph's node lists must not have
// changed shape since the batch began.
void flush_entry_batch(graph::Graph& g, EntryBatch& batch);

// Finds the node and takes the entry (or the vector) off every node carrying its id. Never
// refuses: a type that is not writable and an unknown kind are Rejected anchors.
CellAnchor remove_graph_cell(graph::Graph& g, const QnameIndex& ix, const CellRemoval& removal);

}  // namespace vesk::engine::sidecar
