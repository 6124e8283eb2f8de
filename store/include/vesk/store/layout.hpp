// Layout directories: the sharded writer (one container per repository graph, foreign shards,
// cross_stack.gmap, manifest.json last; unchanged files are never rewritten), the verified
// loader, and the freshness check. Calls run on the calling thread and print their summary
// lines to stderr themselves (they are meant for the interpreter's calling thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/store/error.hpp"
#include "vesk/store/gmap.hpp"
#include "vesk/store/layout_dir.hpp"
#include "vesk/store/manifest.hpp"

namespace vesk::store::layout {

namespace fs = std::filesystem;

struct LayoutMeta {
  std::vector<RepoMeta> repos;
  std::vector<std::string> parse_errors;
};
struct ForeignShard {
  std::string name;
  std::string graph_type;
  std::string bytes;  // a finished container
};
// A code shard as one write left it, kept beside the graph it was encoded from: a later write
// of that same graph over sources unchanged since finds the shard on disk by its hash instead
// of encoding it again (the encoding reads every source file its code spans point into).
struct WrittenShard {
  std::string name;                // "repo-12"
  std::string content_hash;        // of the bytes written, as the manifest names them
  gmap::SectionCounts counts;      // what the encoding counted, reported again on reuse
  std::vector<std::string> lines;  // the encoding's report lines, said again on reuse
};
struct ShardMemo {
  fs::path dir;                      // the folder the shards were written to
  std::vector<WrittenShard> shards;  // in write order; empty before a first write
  // Set by the caller when neither the graph nor any source it spans changed since the write.
  bool reuse = false;
};
struct LayoutExtras {
  std::vector<PassUndoRow> pass_undo;  // sorted by node
  // Read when its reuse is set; refilled after every successful write, reuse cleared.
  ShardMemo* memo = nullptr;
  std::vector<ForeignShard> foreign;
  std::vector<MemberMeta> members;
  ExternalInputs external_inputs;
  std::map<uint64_t, ExternalInputs> external_inputs_by_repo;
  gmap::FaultPlan* fault = nullptr;  // tests only
  gmap::RunIndexed run = nullptr;    // the caller's pool, for the encoding's parallel steps
};
using SourceRoots = std::map<graph::RepoId, fs::path>;

// The engine release and build stamp every layout records ("0.5.1", "0.5.1+p<16 hex>").
std::string build_stamp();
std::string engine_version();

fs::path default_gmap_dir(const fs::path& repo);
std::optional<fs::path> repo_root_of_default_dir(const fs::path& dir);
SourceRoots source_roots(const std::vector<RepoMeta>& repos, const fs::path& dir);
std::optional<std::string> read_source_file(const SourceRoots& roots, graph::RepoId repo,
                                            std::string_view rel);
// The same for several files of one repository, into one buffer (code_domain::read_repo_files).
gmap::SourceBatch read_source_files(const SourceRoots& roots, graph::RepoId repo,
                                    std::span<const std::string_view> rels);
bool is_plain_name(std::string_view name);

// Writers into an opened folder (open_layout_dir checked where it lies).
StoreResult<Manifest> write_sharded(const LayoutDir& dir,
                                    const std::vector<std::pair<std::string, const graph::RepoGraph*>>& shards,
                                    const std::vector<graph::Edge>& cross, const LayoutMeta& meta,
                                    const LayoutExtras& extras);
StoreResult<Manifest> write_graph_layout(const graph::Graph& g, const LayoutMeta& meta,
                                         const LayoutDir& dir, const LayoutExtras& extras);
// The external inputs recorded are those of `read` for each repository it holds (what the
// graph's build read, hashed before it read them), else hashed now: a graph saved after one of
// its inputs changed must leave the layout stale, never fresh without the change.
StoreResult<Manifest> save_with_inputs(const graph::Graph& g, const LayoutMeta& meta,
                                       std::vector<ForeignShard> foreign,
                                       std::vector<MemberMeta> members, const LayoutDir& dir,
                                       gmap::FaultPlan* fault = nullptr, ShardMemo* memo = nullptr,
                                       gmap::RunIndexed run = nullptr,
                                       const std::map<uint64_t, ExternalInputs>* read = nullptr);
// The same by path: the folder is opened (created) with open_owned_dir, so a default layout
// folder inside a repository is refused when it is reached through a link.
StoreResult<Manifest> save_with_inputs(const graph::Graph& g, const LayoutMeta& meta,
                                       std::vector<ForeignShard> foreign,
                                       std::vector<MemberMeta> members, const fs::path& dir,
                                       gmap::FaultPlan* fault = nullptr);
inline StoreResult<Manifest> save_plain(const graph::Graph& g, const LayoutMeta& meta,
                                        const fs::path& dir) {
  return save_with_inputs(g, meta, {}, {}, dir);
}
// `dir` inside `repo_path` is held to that repository.
StoreResult<Manifest> save_to_dir(const graph::Graph& g, const LayoutMeta& meta,
                                  const fs::path& dir, const fs::path& repo_path);
StoreResult<Manifest> read_manifest(const fs::path& dir);
StoreResult<Manifest> read_manifest(const LayoutDir& dir);
std::optional<LenientManifest> read_manifest_lenient(const fs::path& dir);

struct LoadedLayout {
  graph::Graph graph;
  std::vector<RepoMeta> repos;
  std::vector<std::string> parse_errors;
  uint64_t unresolved = 0;
  // Per repository of `graph`, with defer_code: its code record where its maps were left for
  // gmap::fill_deferred (empty otherwise).
  std::vector<std::optional<gmap::DeferredCode>> deferred;
  // Per repository (RepoId), the external inputs the manifest recorded for it: what the graph
  // read, so a save of it records them again (see save_with_inputs).
  std::map<uint64_t, ExternalInputs> read_inputs;
};
struct LayoutCarryOver {
  std::vector<ForeignShard> foreign;
  std::vector<MemberMeta> members;
};
StoreResult<std::string> read_verified_shard(const fs::path& dir, const ShardEntry& e);
// A listed file that is missing (MissingShard), or a cross_stack.gmap beside a manifest without
// its entry (Corrupt): a layout whose files and manifest disagree is rebuilt, never served short.
std::optional<StoreError> layout_disagreement(const fs::path& dir, const Manifest& m);
// What a load reads before it decodes anything: the manifest and the bytes of every file it
// lists, each checked against its recorded hash (foreign shards are checked, not kept). It
// prints nothing, so it may run beside a freshness check whose verdict decides whether it is used.
struct VerifiedLayout {
  Manifest manifest;
  std::vector<std::pair<size_t, std::string>> code;  // (index in manifest.shards, bytes)
  std::optional<std::string> cross;
};
StoreResult<VerifiedLayout> read_verified_layout(const fs::path& dir);
// Source files for code spans are read on `run` (the caller's pool) when given.
StoreResult<LoadedLayout> load_layout(const fs::path& dir, gmap::RunIndexed run = nullptr);
// The same load over files read earlier by read_verified_layout (or the error it gave). With
// `defer_code`, code records as a save writes them are kept undecoded (LoadedLayout::deferred).
StoreResult<LoadedLayout> load_layout(const fs::path& dir, StoreResult<VerifiedLayout> files,
                                      gmap::RunIndexed run = nullptr, bool defer_code = false);
StoreResult<LayoutCarryOver> read_layout_meta(const fs::path& dir);

// Freshness: true means regenerate. With `run` (the caller's pool), the directories near the
// root are scanned side by side; the verdict and the lines said are the same either way.
bool is_stale(const fs::path& gmap_dir, const fs::path& repo_path, gmap::RunIndexed run = nullptr);
ExternalInputs hash_external_inputs(const fs::path& repo);
ExternalInputs recorded_inputs_for(const Manifest& m, const fs::path& gmap_dir,
                                   const fs::path& repo_path);
std::optional<std::string> first_changed_input(const ExternalInputs& recorded,
                                               const ExternalInputs& current);
bool scan_sources_newer(const fs::path& repo_path, const fs::path& gmap_dir, int64_t reference,
                        gmap::RunIndexed run = nullptr);
fs::path canonical_or_given(const fs::path& p);
// Last-write time in 100 ns ticks, or none.
std::optional<int64_t> mtime_ticks(const fs::path& p);

}  // namespace vesk::store::layout
