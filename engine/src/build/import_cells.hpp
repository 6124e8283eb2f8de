// IMPORTS cells: every node of a parsed code file lists the modules the file imports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::engine::build {

// Sorted, de-duplicated module names of the file's absolute imports.
std::vector<std::string> import_module_names(const std::vector<graph::ImportStmt>& imports,
                                             std::string_view language);
// JSON array text of the names.
std::string imports_json(const std::vector<std::string>& names);
std::string imports_json(const std::vector<std::string_view>& names);
// Appends one IMPORTS cell to every node of the file, also when the list is empty.
void attach_imports_cells(graph::FileParse& file, std::string_view language);

// ---- the local import filter ----
// It asks the repository only about the names the imports mention: the imports are read
// first, then the declarations are tested against that (usually small) table instead of
// being collected whole. Every piece works on one record or one slice of them, so the
// filter can run them side by side and merge in order.

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// Text -> id, ids in first-insertion order.
using NameIds = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;
uint32_t intern_name(NameIds& ids, std::string_view text);

// Texts -> ids, kept in a fixed number of shards by hash so that slices gathered on workers
// are interned shard by shard side by side. Ids run shard after shard.
inline constexpr size_t kNameShards = 64;
inline size_t name_shard(std::string_view s) { return NameHash{}(s) % kNameShards; }
struct ShardedIds {
  std::array<NameIds, kNameShards> shards;
  std::array<uint32_t, kNameShards> base{};
  size_t total = 0;
  // Numbers the ids once every shard is filled.
  void finish();
  std::optional<uint32_t> find(std::string_view text) const;
};

// The repository's path aliases: keys with '*' cut before it, keys without '*' as written.
struct PathAliases {
  std::set<std::string> prefixes, exact;
  void add(std::string_view pattern);
  bool matches(std::string_view import_text) const;
};

// One absolute import of a record as the filter tests it.
struct ImportProbe {
  std::string module;       // the name its IMPORTS cell lists
  std::string form;         // normal form of the module text looked for among the declarations
  std::string_view symbol;  // the imported name (JVM and Rust symbol imports); borrows the record
  bool has_symbol = false;
  bool alias = false;       // a path alias matches the import text (TypeScript family)
};
std::vector<ImportProbe> import_probes(const graph::FileParse& record, std::string_view language,
                                       const PathAliases& aliases);

// The forms and symbol names the imports of one slice of records ask about, by shard.
struct AskedNames {
  std::array<std::vector<std::string_view>, kNameShards> forms, names;  // borrow the probes
  void add(const std::vector<ImportProbe>& probes);
};

// The forms and symbol names the imports ask about.
struct ImportQueries {
  ShardedIds forms, names;
  bool empty() const { return forms.total == 0 && names.total == 0; }
};
// The slices' names in one table; the shards are filled through `run` (run(n, job) calls
// job(0..n-1), in any order or side by side).
ImportQueries merge_asked(const std::vector<AskedNames>& parts,
                          const std::function<void(size_t, const std::function<void(size_t)>&)>& run);

// The answers one slice of declarations gives: ids of the forms it declares, and the id of
// each declared type name and module short name asked about (once per declaration).
struct LocalHits {
  std::vector<uint32_t> forms, type_names, module_names;
  void add_record(const graph::FileParse& record, const ImportQueries& q);
  void add_walked_path(std::string_view path, const ImportQueries& q);
  void add_package(std::string_view name, const ImportQueries& q);
};

// What the repository itself declares of what was asked, so IMPORTS cells can leave
// intra-repository names out.
struct LocalNames {
  std::vector<uint8_t> forms;                // by form id: declared
  std::vector<uint64_t> type_count;          // by name id: class/function/interface/struct/enum
  std::vector<uint64_t> module_count;        // by name id: module and package short names
  explicit LocalNames(const ImportQueries& q);
  void add(const LocalHits& hits);
  bool unique_symbol(uint32_t name) const;
};

// A module text split at '.', '/', ':' and '\\', empty pieces dropped, joined with "::".
std::string module_normal_form(std::string_view text);

bool has_imports_cell(const graph::FileParse& record);

struct ImportFilterCounts {
  uint64_t kept = 0, dropped = 0;
};
// Rewrites the record's IMPORTS cells without the names the repository declares: every node
// ends with exactly one IMPORTS cell. `probes` are the record's own.
ImportFilterCounts filter_local_imports(graph::FileParse& record, const std::vector<ImportProbe>& probes,
                                        const ImportQueries& q, const LocalNames& index);

}  // namespace vesk::engine::build
