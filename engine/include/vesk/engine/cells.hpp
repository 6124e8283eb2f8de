// Cell writes from outside the build: CONSTRAINT, DECISION and CONV entries and VECTOR bytes
// that users and agents attach to nodes by qualified name. A write changes the repository's
// cells sidecar (".vesk/cells.jsonl", ".vesk/vectors.jsonl") under the lock ".vesk/cells.lock",
// then the repository's default layout when that layout is fresh, and for a held graph the
// graph too. Every call runs on the calling thread; writers in other processes are kept apart
// by the lock file alone.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/cell_keys.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/store/error.hpp"

namespace vesk::engine::sidecar {

// What happened to the default layout after the sidecar was written. Names in order.
enum class WriteThrough : uint8_t { applied = 0, no_gmap, gmap_stale, node_missing, multi_repo };
inline constexpr std::array<std::string_view, 5> WRITE_THROUGH_WORDS = {
    "applied", "no_gmap", "gmap_stale", "node_missing", "multi_repo"};
inline std::string_view write_through_word(WriteThrough w) {
  return WRITE_THROUGH_WORDS[static_cast<size_t>(w)];
}

// One removal; source and entry id are "" for VECTOR.
struct CellRemoval {
  std::string qname;
  std::string source = "api";
  std::string entry_id;              // "d7"
  std::optional<std::string> kind;   // the held-graph step only
  std::optional<std::string> hint;   // the held-graph step only
  graph::CellType cell_type{};
  bool operator==(const CellRemoval&) const = default;
};

struct CellWriteOutcome {
  std::string qname;
  std::string cell;                   // cell type NAME: "DECISION"
  std::optional<std::string> kind;    // removal: the removed row's
  std::optional<std::string> hint;    // the row's entry key
  std::optional<std::string> entry_id;
  nlohmann::json entry;               // the stored (or removed) entry; null for VECTOR
  uint64_t rows = 0;                  // rows of the sidecar file after the change
  std::string target = "pending";     // "bound", "rekeyed", "ambiguous", "orphaned", "rejected"
  std::optional<std::string> tier;    // rekeyed only: "identical", "same-name"
  std::optional<uint64_t> node;
  WriteThrough write_through = WriteThrough::no_gmap;
  uint64_t redacted = 0;              // redactions made in the written entry's strings
  bool operator==(const CellWriteOutcome&) const = default;
};

// The request of a write from its interpreter arguments: the payload as text (a JSON entry)
// or bytes (a vector). The refusal texts are the interpreter's ValueError texts. An entry is
// refused by its size before it is parsed: an entry's tree costs ten times its text.
inline constexpr size_t kMaxEntryBytes = size_t{1} << 20;
std::expected<code_domain::CellRequest, std::string> cell_request(
    std::string_view qname, std::string_view cell_type, std::string payload, bool payload_is_bytes,
    std::optional<std::string> kind, std::optional<std::string> model, std::optional<uint32_t> dims);
// A removal; for VECTOR the entry id and the source are dropped.
std::expected<CellRemoval, std::string> cell_removal(std::string_view qname, std::string_view cell_type,
                                                     std::string_view entry_id, std::string_view source);
// "unknown cell type \"DOCX\" (see cell_type_names())"
std::string unknown_cell_type(std::string_view name);

// The outcome as a JSON object with the keys in field order.
std::string outcome_json(const CellWriteOutcome& o);
// "[cells] write qname=... surface=..." and, when redactions happened, " redacted=N" on a
// second line; ends with a line feed.
std::string outcome_summary(std::string_view operation, const CellWriteOutcome& o,
                            std::string_view surface);

// The repository's external inputs (store::layout::hash_external_inputs) as a write found
// them and as it left them, both under the lock: a held graph that had read the first has the
// change and has read the second.
struct InputsSeen {
  std::map<std::string, std::string> before, after;
};

// The write engines on one repository. `layout_dir` is the repository's default layout;
// `repo` names the repository when the caller holds a graph of several. Refusals are the
// store's InvalidCellWrite errors, lock and file failures its Io errors. `seen`, when given,
// gets the inputs (hashed only then).
std::expected<CellWriteOutcome, store::StoreError> write_cell(
    const std::filesystem::path& repo_path, const std::filesystem::path& layout_dir,
    std::optional<graph::RepoId> repo, const code_domain::CellRequest& request, InputsSeen* seen = nullptr);
// Nothing when the sidecar holds no such entry (the file is then left untouched).
std::expected<std::optional<CellWriteOutcome>, store::StoreError> remove_cell(
    const std::filesystem::path& repo_path, const std::filesystem::path& layout_dir,
    std::optional<graph::RepoId> repo, const CellRemoval& removal, InputsSeen* seen = nullptr);

struct QnameIndex;
// The qname indexes a held graph's cell writes look nodes up in: the whole graph's and each
// repository's, each built on its first need and kept. A cell write changes none of what they
// hold (node lists, qnames, kinds, CODE and POSITION cells), so they last until the graph
// itself changes; whoever changes it drops them.
struct HeldIndexes {
  std::map<std::optional<graph::RepoId>, std::shared_ptr<const QnameIndex>> by_repo;
};

// The same on a held graph: the node's repository and its root (from `roots`) are found in
// `g`, the repository is written as above, then `g` gets the same change. Error texts are the
// interpreter's ValueError texts. The graph's node lists keep their shape; only cells change.
// `indexes` are `g`'s (empty, or kept from earlier writes on the same graph).
// `read_inputs`, when given, are the external inputs `g` read per repository (see
// BuildOutput::read_inputs): the written repository's are moved on to what the write left
// when `g` had read exactly what the write found, so a save of `g` stays fresh; otherwise
// (another writer came between) they stay, and a save of `g` leaves the layout stale.
std::expected<CellWriteOutcome, std::string> set_held_cell(
    graph::Graph& g, const std::map<graph::RepoId, std::string>& roots,
    const code_domain::CellRequest& request, HeldIndexes& indexes, ReadInputs* read_inputs = nullptr);
std::expected<std::optional<CellWriteOutcome>, std::string> remove_held_cell(
    graph::Graph& g, const std::map<graph::RepoId, std::string>& roots, const CellRemoval& removal,
    HeldIndexes& indexes, ReadInputs* read_inputs = nullptr);

}  // namespace vesk::engine::sidecar
