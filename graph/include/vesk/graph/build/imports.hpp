// Import resolution: each ImportStmt becomes an IMPORTS edge (evidence "graph:imports" with
// the rule that found the target) and a binding of the local name under the importing
// module. A statement nothing resolves adds nothing; nothing here fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

struct StemVariant {
  std::string ext;  // "ts"
  NodeId module = 0;
  bool operator==(const StemVariant&) const = default;
};

// Modules whose qnames keep an extension, grouped by stem ("ui::button" -> ts, js). Lives
// for one resolver run of one repository.
struct StemIndex {
  std::map<std::string, std::vector<StemVariant>> stems;  // only stems with 2+ variants
  // Module -> extension of its file; built once, on the first pick that needs it.
  std::optional<std::unordered_map<NodeId, std::string>> importer_extensions;
  uint64_t explicit_picks = 0;  // picked by an extension named in the import
  uint64_t importer_picks = 0;  // picked by the importing file's extension
  uint64_t unresolved = 0;      // abandoned because the stem stayed undecided
};

enum class PickKind : uint8_t { None, Picked, Unresolved };
struct StemPick {
  PickKind kind = PickKind::None;
  NodeId module = 0;  // when Picked
  bool operator==(const StemPick&) const = default;
};

// With `run`, the modules are read in chunks on the pool.
StemIndex build_module_index(const RepoGraph& graph, RunIndexed run = nullptr);
// The pick counters of one reader of an index that no longer changes; readers side by side
// count apart and their counts are added to the index afterwards.
struct StemCounts {
  uint64_t explicit_picks = 0;
  uint64_t importer_picks = 0;
};
// Fills the importer extension table a pick may need, so the index can be read as const.
void prepare_stem_picks(StemIndex& index, const RepoGraph& graph);
// None when `key` is not a stem; else the variant of the explicit extension, else of the
// importer's preference list, else Unresolved. Counts picks, never `unresolved`.
StemPick pick_stem_variant(StemIndex& index, const RepoGraph& graph, std::string_view key,
                           std::optional<std::string_view> explicit_ext, NodeId importer);
// The same for a qualified module path, also trying the one stem ending in "::" + path.
StemPick find_module(StemIndex& index, const RepoGraph& graph, std::string_view path,
                     NodeId importer);
// The same over a prepared index (prepare_stem_picks), counting into `counts`.
StemPick find_module(const StemIndex& index, StemCounts& counts, const RepoGraph& graph,
                     std::string_view path, NodeId importer);
// An exact modules_by_qname key with the caller's rule, else a stem pick with "same_stem";
// an undecided stem counts in `unresolved`.
std::optional<std::pair<NodeId, std::string>> resolve_same_stem(
    const RepoGraph& graph, StemIndex& index, std::string_view key,
    std::optional<std::string_view> explicit_ext, NodeId importer, std::string_view rule);

// Extension of the last path segment ("a/b.ts" -> "ts", ".env" -> "env"); none without one.
std::optional<std::string> file_extension(std::string_view path);
// Every `sep` replaced by "::".
std::string to_qname_path(std::string_view text, char sep);
// One strong IMPORTS edge with evidence {graph:imports, rule, line, site}.
Edge import_edge_of(NodeId from, NodeId to, std::string_view rule, uint32_t line);
// Appends one strong IMPORTS edge with evidence {graph:imports, rule, line, site}.
void import_edge(RepoGraph& graph, NodeId from, NodeId to, std::string_view rule, uint32_t line);

// The generic resolver (jvm, csharp, php, elixir, clojure).
// With `run`, the statements are resolved in chunks on the pool; edges and bindings are
// applied in statement order.
void resolve_imports(RepoGraph& graph, const std::vector<ImportStmt>& imports, StemIndex& index,
                     RunIndexed run = nullptr);
// Python: an absolute import is searched in the importing file's import roots only, in
// Python's order: the folder above its package, the project folders (`roots`, module-qname
// prefixes such as "src" or "svc") above it with their `src`, and the repository root; a name
// these leave open is the one other root's that holds it (never a standard-library name, and
// never the file's own folder's copy of one). A name no root holds is external
// (RepoGraph::external_imports), never a namesake found by its last segment. Relative imports
// stay in the file's own package; a name a package's `__init__` imports is bound through it.
// `root_folder`: the repository folder's name, which names the root when it is a package.
// `block_imports`, the imports of module-level blocks, draw no edge and bind nothing in their
// own file: they only name what a package (or module) passes on.
void resolve_python_imports(RepoGraph& graph, const std::vector<ImportStmt>& imports,
                            StemIndex& index, RunIndexed run = nullptr,
                            std::span<const std::string> roots = {},
                            std::string_view root_folder = {},
                            std::span<const ImportStmt> block_imports = {});
// Ruby: module imports by exact "/"-path only.
void resolve_ruby_imports(RepoGraph& graph, const std::vector<ImportStmt>& imports);

// "[imports] same-stem picks: ..." or none when all three counters are 0.
std::optional<std::string> same_stem_line(const StemIndex& index);

// The one node that non-empty module_members maps list under `name` (several different
// nodes: none). Scans every module; for many lookups use SymbolLookup.
std::optional<NodeId> lookup_symbol(const RepoGraph& graph, std::string_view name);
// The one module whose modules_by_qname key ends in the segment `name` (several: none).
std::optional<NodeId> unique_module_by_tail(const RepoGraph& graph, std::string_view name);

// lookup_symbol and unique_module_by_tail answered from inverted indexes built once; the
// answers equal the scans' while the graph's module_members and modules_by_qname stay as
// they were when it was built.
class SymbolLookup {
 public:
  // With a runner, the member names are sharded by hash in chunks of modules and each shard's
  // table is filled on its own, in module order.
  explicit SymbolLookup(const RepoGraph& graph, RunIndexed run = nullptr);
  std::optional<NodeId> symbol(std::string_view name) const;
  std::optional<NodeId> module_by_tail(std::string_view name) const;

 private:
  struct Hit {
    NodeId id = 0;
    bool ambiguous = false;
  };
  // Asked once per call site and reference: a view is hashed as is, never copied to a key.
  // Not noexcept, so the table keeps each key's hash as it does for std::hash<std::string>.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, Hit, KeyHash, std::equal_to<>>;
  static constexpr size_t kShards = 16;
  static size_t shard_of(std::string_view name) {
    return (std::hash<std::string_view>{}(name) * 0x9E3779B97F4A7C15ull) >> 60;
  }
  std::vector<Index> symbols_;  // kShards tables, a name in the one of its shard
  Index tails_;
};

}  // namespace vesk::graph
