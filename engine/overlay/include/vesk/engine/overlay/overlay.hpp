// Loading and validating `.vesk/overlay.toml`.
//
// Entry point for builds: `load(repo_root)`. It returns nothing when the repository has no
// overlay file, and otherwise an OverlayFile whose `config` holds only the declarations that
// passed validation and whose `warnings` hold one complete line per problem, e.g.
//   .vesk/overlay.toml:12: [[edge]] from and to must be non-empty qnames (stanza dropped)
// Loading never fails: an unreadable or malformed file yields the empty configuration and
// one warning. Callers own the returned record; it keeps no reference to the file or text.
// All functions here are pure and safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/engine/overlay/config.hpp"

namespace vesk::engine::overlay {

// A declared rule the file holds but the build cannot apply: a dropped [[constraint]],
// [[component]] or [[layer]], or the whole file when it is ignored (id "overlay"). A rule
// check reports it, so a gate never passes on a rule it did not check.
struct IgnoredRule {
  std::string id;       // "no-ui-to-db", "component:web", "layer:core" or "overlay"
  std::string message;  // the warning, with its location
  bool whole_file = false;  // the whole file was ignored, not just this stanza
  auto operator<=>(const IgnoredRule&) const = default;
};

struct OverlayFile {
  VeskConfig config;                     // after validation; empty when the file was ignored
  std::vector<std::string> warnings;     // in the order found, each prefixed with its location
  std::vector<IgnoredRule> ignored_rules;  // declared rules dropped, in the order found
  std::vector<uint64_t> line_starts{0};  // offset of each line's first byte; never empty

  // An empty configuration carrying one warning; the whole file is ignored, rules and all.
  static OverlayFile from_error(std::string message);
  // 1-based line holding `offset` of the BOM-stripped text; past the end: the last line.
  uint32_t line_of(uint64_t offset) const;
  // ".vesk/overlay.toml:12" for an offset on line 12.
  std::string location(uint64_t offset) const;
  // The twelve (section, count) pairs, walk first, layer last.
  std::vector<std::pair<std::string, uint64_t>> section_counts() const;
};

// Reads `<repo_root>/.vesk/overlay.toml`; nothing when the file (or `.vesk`) does not exist.
std::optional<OverlayFile> load(const std::filesystem::path& repo_root);
// Reads an overlay text handed in by a caller; warnings still name ".vesk/overlay.toml".
OverlayFile parse(std::string_view text);
// Drops bad declarations from `file.config`, appending one warning per drop. `text` is the
// BOM-stripped text the config was read from. Called by parse.
void validate(OverlayFile& file, std::string_view text);

// Validation rules that other subsystems reuse.

// Why a [walk] pattern is dropped, or nothing when it stays.
std::optional<std::string> check_walk_pattern(std::string_view pattern);
// "[A-Za-z_][A-Za-z0-9_.]*", ASCII only.
bool is_constant_name(std::string_view key);
// Removes constants whose names fail is_constant_name, one warning each.
void filter_constants(const OverlayFile& file, VeskConfig& config,
                      std::vector<std::string>& warnings);
// "sql", "nosql" (also when `flavor` is absent), "graph", or nothing for any other flavor.
std::optional<std::string_view> flavor_name(const WrapperDecl& wrapper);
// Why a component or layer name is refused, or nothing.
std::optional<std::string> check_decl_name(std::string_view name);
// Why a constraint, decision or note id is refused, or nothing.
std::optional<std::string> check_decl_id(std::string_view id);
// Declared-path normal form: trimmed, one leading "./" removed, leading and trailing "/"
// removed. A view into `path`; may be empty (the repository root).
std::string_view normalize_decl_path(std::string_view path);
// True when a declared path, in normal form, has a ".." segment ("/" or "\" separated) or
// is absolute; such a path may not be joined to a repository root.
bool decl_path_escapes(std::string_view normal_form);
// `repo_root` joined with the normal form of a declared path, or nothing when the path
// would leave the repository. Consumers join declared paths only through this.
std::optional<std::filesystem::path> resolve_decl_path(const std::filesystem::path& repo_root,
                                                       std::string_view declared);

}  // namespace vesk::engine::overlay
