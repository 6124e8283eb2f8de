// Project roots: the directories of a repository that hold a package manifest (one root
// per directory; the manifest table's order decides) or that the overlay declares. The
// walk collects them; PROJECT nodes, service keying and `scope=` arguments rest on them.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::code_domain {

struct ProjectRootEntry {
  std::string path;       // relative to the repository root, "" for the root: "apps/web"
  std::string label;      // never empty, always a valid label: "web"
  std::string manifest;   // "apps/web/package.json"; ".vesk/overlay.toml" when declared
  std::string ecosystem;  // "npm", "go", ..., "dotnet", or "declared"
  bool operator==(const ProjectRootEntry&) const = default;
};

struct ManifestHit {
  std::string manifest;                // file name: "package.json"
  std::string ecosystem;               // "npm"
  std::optional<std::string> label;    // a valid label the manifest declares
  bool operator==(const ManifestHit&) const = default;
};

// `files`: the non-directory names of one directory, byte-sorted; `dir`: its path on disk.
std::optional<ManifestHit> detect_manifest(std::span<const std::string> files,
                                           const std::filesystem::path& dir);
// Content test of setup.cfg ("[metadata]"/"[options]") and CMakeLists.txt ("project(").
bool manifest_declares_project(std::string_view file_name, std::string_view content);
ProjectRootEntry manifest_root(std::string_view rel_path, std::string_view ecosystem,
                               std::string_view manifest, const std::optional<std::string>& label);
ProjectRootEntry declared_root(std::string_view normalized_path,
                               const std::optional<std::string>& label);
std::optional<std::string> manifest_label(std::string_view file_name, std::string_view content);
// Trimmed, non-empty, at most 200 characters, no control characters, no "::" or "${".
std::optional<std::string> valid_label(std::string_view s);
// "5 project roots (cargo=1 dotnet=1 npm=3)"
std::string roots_summary(std::span<const ProjectRootEntry> roots);
// Display name from Cargo.toml, package.json, pyproject.toml, composer.json, go.mod (last
// segment), else the directory's name when it is valid UTF-8.
std::optional<std::string> repo_project_name(const std::filesystem::path& repo);

// A declared project path as compared with walked paths: trimmed, one leading "./"
// removed, then every leading and trailing '/' removed.
std::string normalize_decl_path(std::string_view path);

}  // namespace vesk::code_domain
