// The repository walk: one root on disk becomes the inputs of a build. Depth first, names
// in byte order, under the gating rules; subtrees are walked and kept files read in
// parallel, and everything is merged back in walk order.
// Returns the texts of sources and build inputs, the collapsed directories (regions), the
// Markdown documents and the project roots, and prints the walk's summary lines.
//
// Files and directories reached through a symbolic link that resolves outside the root are
// neither read nor entered, and a link cycle is never followed. A link to a file or a folder
// inside the root is not read or entered either (the target is read where it lies) and is
// counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/gating.hpp"
#include "vesk/code_domain/identity.hpp"
#include "vesk/code_domain/project_roots.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::code_domain {

// How a kept file is read, and which summary counter counts it.
enum class WalkKind : uint8_t { Markdown = 0, MarkdownInput = 1, JsonCandidate = 2, Source = 3 };

struct WalkedFile {
  std::string rel;              // "src/app.ts"
  std::filesystem::path path;   // root joined with the entry names
  WalkKind kind = WalkKind::Source;
};

struct FileText {
  std::string rel;
  std::string text;
  uint64_t too_large = 0;  // the size of a file past kMaxWalkedFileBytes, left unread (text empty)
  // The bytes are not valid UTF-8: a code parser reads them (a node whose text is not UTF-8
  // reads as empty), a reader of text leaves the file out and names it.
  bool invalid_utf8 = false;
  bool operator==(const FileText&) const = default;
};

struct SkippedRegion {
  std::string path;  // "web/node_modules"
  std::string name;  // "node_modules"
  SkipReason reason = SkipReason::vendored;
  bool operator==(const SkippedRegion&) const = default;
};

struct WalkOutput {
  std::vector<FileText> files;          // sources and admitted JSON, walk order
  std::vector<SkippedRegion> regions;   // walk order
  std::vector<FileText> docs;           // Markdown read as documents, walk order
  std::vector<ProjectRootEntry> roots;  // sorted by path
  // Markdown documents and admitted JSON files left unread because their bytes are not
  // valid UTF-8, walk order: never dropped in silence.
  std::vector<std::string> not_utf8;
  uint64_t file_links_skipped = 0;  // links to files or folders inside the root, each left to its target
  uint64_t special_files_skipped = 0;  // FIFOs, sockets and devices met and left unopened
  // Files left out whole, walk order, each named so a build can say what it did not read: a
  // package manager's runtime scripts (`.pnp.cjs`), by name, and script files read and found
  // packed by a minifier.
  std::vector<std::string> generated;
  std::vector<std::string> minified;
  // Markdown files (not build inputs) larger than kDocCap, left unread: `too_large` is the size.
  std::vector<FileText> docs_too_large;
};

// What the walk needs of the overlay file: its [walk] skip patterns (the ones validation
// kept) and its [[project]] stanzas, in file order.
struct DeclaredProject {
  std::string path;                  // as written: "./services/api/"
  std::optional<std::string> label;
};
struct WalkOverlay {
  std::vector<std::string> skip;
  std::vector<DeclaredProject> projects;
};

// Name and text tests of other subsystems. A null entry uses this library's built-in
// test (has_language: a null entry names no language).
using PathTest = bool (*)(std::string_view rel);
using TextTest = bool (*)(std::string_view text);
// Runs job(i) for i in [0, n) and returns the number of threads it used.
using RunIndexed = size_t (*)(size_t n, const std::function<void(size_t)>& job);
struct WalkHooks {
  PathTest has_language = nullptr;            // language_for_path(rel) names a language
  PathTest is_dependency_manifest = nullptr;  // go.mod, package.json, ...
  PathTest is_migration_file = nullptr;       // SQL migration layouts
  PathTest is_prisma_schema = nullptr;        // "*.prisma"
  PathTest is_appsettings_file = nullptr;     // appsettings[.Env].json
  TextTest names_contract_kind = nullptr;     // OpenAPI, AsyncAPI or Pact document
  TextTest is_json_schema = nullptr;
  RunIndexed run_indexed = nullptr;  // the caller's pool for subtrees and reads; null: in order, here
};

inline constexpr uint64_t kDocCap = 500000;
// The largest source or document the walk reads, checked on the opened file before a byte is
// read: a larger one is reported ("file too large to parse") and never held in memory. It is
// also the parsers' size limit (kMaxParseBytes), set by the memory a parse of the densest
// sources takes (see there).
inline constexpr uint64_t kMaxWalkedFileBytes = uint64_t{3} << 20;
inline constexpr uint64_t kJsonCap = 512000;
inline constexpr uint64_t kMigrationCap = 4194304;

// Never fails: file-system failures below the root read as absent. Writes nothing to disk.
// Subtrees and reads run through hooks.run_indexed (on this thread when it is null); the
// walk's lines are printed once the tree has been walked.
WalkOutput walk_repo(const std::filesystem::path& root, const WalkOverlay& overlay,
                     const WalkHooks& hooks = {});

// Whether the walk reads a file of this repository-relative name at all, before ignore rules,
// skip patterns and size limits: Markdown, JSON, sources and build inputs.
bool walk_reads(std::string_view rel, const WalkHooks& hooks = {});

// Yaml, Dockerfiles, .env files, Angular templates, dependency manifests, migrations and
// Prisma schemas: files a build reads although they have no code language.
bool is_build_input(std::string_view rel, const WalkHooks& hooks = {});

struct PreparedInput {
  WalkOutput walk;
  RepoIdentity identity;
  std::chrono::nanoseconds walk_time{0};
};
// Checks that `root` is a directory ("not a directory: {}"), walks it and derives the
// identity of `source`.
Result<PreparedInput> prepare_input(const std::filesystem::path& root,
                                    const std::filesystem::path& source,
                                    const WalkOverlay& overlay, const WalkHooks& hooks = {});

// The built-in tests behind null hooks (stand-ins until their owners are linked in).
bool builtin_is_dependency_manifest(std::string_view rel);
bool builtin_is_migration_file(std::string_view rel);
bool builtin_is_prisma_schema(std::string_view rel);
bool builtin_is_appsettings_file(std::string_view rel);
bool builtin_names_contract_kind(std::string_view text);
bool builtin_is_json_schema(std::string_view text);

}  // namespace vesk::code_domain
