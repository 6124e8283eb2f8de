// The language phase of one repository: file extraction on the pool, constants, grafts, and one
// graph per language group; and the per-language graph builds themselves.
#pragma once

#include <functional>

#include <array>
#include <map>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "build/c_includes/c_includes.hpp"
#include "build/grafts.hpp"
#include "cache/parse_cache.hpp"
#include "log.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/import_paths.hpp"

namespace vesk::engine::build {


struct RepoTimings {
  Duration walk{}, parse{}, const_scan{}, grafts{}, language_build{};
};

struct LangBuildContext {
  std::string root_text;
  // The path that names the repository (a root Dockerfile's image): the build's source, which
  // a revision's temporary tree shares with the working tree. Empty: root_text.
  std::string name_text;
  std::vector<GoModuleRoot> go_modules;
  std::vector<TsAliasGroup> ts_aliases;
  c_includes::IncludeRoots include_roots;  // C/C++ search roots, resolved before parsing
  std::vector<ProjectRootEntry> project_roots;
  std::vector<ProtoIndexEntry> proto_services;  // services of the repository's proto files
  BuildOptions options;
  graph::RepoId repo = 0;
  std::shared_ptr<const LoadedOverlay> overlay;
  parallel::ParseFn parse = nullptr;  // null: the registry's dispatcher
  // Work that needs none of the language graphs (documentation ingest), run on the pool
  // beside their builds; it must not write stderr. Null: nothing.
  std::function<void()> alongside;
};

struct LangBuildOutput {
  std::vector<graph::RepoGraph> graphs;
  std::vector<std::string> parse_errors;
  RepoTimings timings;
};

struct ExtractedFiles {
  std::map<std::string, std::vector<graph::FileParse>> groups;  // language or document label
  std::vector<std::string> failures;                            // walk order
  // Per walked file, in walk order: what its presence pass saw of the RPC gate needles; none
  // for a file no pass read this build (a reused record, a document).
  std::vector<std::optional<parsers::code::extractors::grpc::RpcGateHits>> rpc_gates;
  std::array<uint64_t, 16> injections{};  // by shape, summed over the files parsed this build
};

// The cache is read for reuse and, with `keep_entries`, takes this build's parses for its save;
// a build whose cache is thrown away afterwards skips copying every parse into it.
ExtractedFiles extract_files(const std::vector<WalkedFile>& files, graph::RepoId repo,
                             const std::vector<GoModuleRoot>& go_modules, cache::ParseCache* cache,
                             const std::string& label, parallel::ParseFn parse = nullptr,
                             bool keep_entries = true, const std::string& name_path = {});

// Empties every file's content once its last reader (the grafts) is done, so the texts are
// not held through the language graphs; the paths stay.
LangBuildOutput run_language_phase(std::vector<WalkedFile>& files, cache::ParseCache* cache,
                                   const LangBuildContext& ctx);

struct HeritageCounts {
  std::string language;
  uint64_t refs_bound = 0, unresolved = 0;
};
struct LangGraphItem {
  std::vector<graph::FileParse> files;
  std::string language;
  graph::RepoId repo = 0;
  const std::vector<TsAliasGroup>* ts_aliases = nullptr;
  std::string_view root_text;
  const std::vector<CargoCrate>* crates = nullptr;
  const c_includes::IncludeRoots* include_roots = nullptr;
  const std::vector<std::string>* python_roots = nullptr;  // module-qname prefixes: "src", "svc"
  // Go: the go.mod module roots as module-qname prefixes ("svc::api", "" for the root)
  const std::vector<std::string>* go_module_dirs = nullptr;
};
struct LangGraphOutcome {
  std::optional<graph::RepoGraph> graph;  // none: failed
  std::string error;                      // "{lang} graph: {msg}" when failed
  HeritageCounts heritage;
  std::string language;
  uint64_t receiver_calls = 0;
  std::vector<std::string> lines;  // the build's summary lines, printed by the merging thread
  std::vector<std::string> losses;  // the language pass's losses, for parse_errors
};

// One language item under capture: every language goes to build_lang_graph (or to `build` when
// given). A failure that escapes the build becomes the
// failed outcome "{lang}: PANIC (language graph): {text}"; the other languages go on.
LangGraphOutcome run_language_item(LangGraphItem&& item,
                                   LangGraphOutcome (*build)(LangGraphItem&&) = nullptr);
LangGraphOutcome build_lang_graph(LangGraphItem&& item);
// Sorted groups with kotlin folded into java and the front-end family last as "typescript".
std::vector<std::pair<std::string, std::vector<graph::FileParse>>> language_groups(
    std::map<std::string, std::vector<graph::FileParse>>&& groups);

// Removes from `texts`, in place, every text equal to one of `listed`; the rest keep their order.
void retain_unlisted(std::vector<std::string>& texts, const std::vector<std::string>& listed);

// "vue", "react", "angular" and "typescript" build as "typescript"; other names unchanged.
std::string_view graph_language_of(std::string_view lang);

// (language, count) pairs in the order they were made.
using LanguageCounts = std::vector<std::pair<std::string, uint64_t>>;

// The summary lines of the phase; none when the line is not printed.
std::optional<std::string> receiver_summary_line(const LanguageCounts& receivers,
                                                 const LanguageCounts& fields,
                                                 std::string_view source);
void log_receiver_summary(const LanguageCounts& receivers, const LanguageCounts& fields,
                          std::string_view source);
std::optional<std::string> heritage_line(std::vector<HeritageCounts> heritage,
                                         std::string_view source);
std::optional<std::string> di_summary_line(const LanguageCounts& injects,
                                           const std::array<uint64_t, 16>& shapes,
                                           std::string_view source);
std::optional<std::string> msgtype_line(const std::vector<graph::RepoGraph>& graphs,
                                        std::string_view source);

// The graph-build evidence: edges without EVIDENCE in the records, keyed by
// (from, to, category), before assembly; after it, every unstamped edge of the graph gets
// "graph:build" except as many per key as the records carried.
struct EdgeKey {
  graph::NodeId from = 0, to = 0;
  graph::EdgeCategory category{};
  bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const;
};
using EdgeCensus = std::unordered_map<EdgeKey, uint64_t, EdgeKeyHash>;
EdgeCensus census_unstamped_edges(const std::vector<graph::FileParse>& files);
void stamp_build_evidence(std::vector<graph::Edge>& edges, EdgeCensus census);
HeritageCounts heritage_counts(std::string_view lang, const graph::RepoGraph& g);

// Import, call and reference edges of a built graph, and those whose evidence has a site.
// Calls into channel nodes (endpoints, queues, RPC calls, ...) are not counted.
struct EvidenceLineCounts {
  uint64_t calls = 0, calls_site = 0, imports = 0, imports_site = 0, refs = 0, refs_site = 0;
  bool operator==(const EvidenceLineCounts&) const = default;
};
// What the evidence-line figures read from an edge's first EVIDENCE cell: whether its basis
// is the call site and whether it is a counted reference (false for an unreadable cell).
struct EvidenceMarks {
  bool site = false;
  bool counted_ref = false;
};
EvidenceMarks evidence_marks(std::span<const graph::Cell> cells);
EvidenceLineCounts evidence_line_counts(const graph::RepoGraph& g);

}  // namespace vesk::engine::build
