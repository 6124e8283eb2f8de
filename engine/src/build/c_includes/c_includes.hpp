// The include search roots of a repository's C and C++ code: repository-relative folder texts,
// the compilation-database reader, the CMake include commands and the resolution that puts
// the three sources in priority order. Everything here runs on the calling thread and keeps
// no state between calls; nothing fails except the database reader, whose error is a text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "build/walk_records.hpp"

namespace vesk::engine::build::c_includes {

namespace fs = std::filesystem;

// ---- repository-relative folder texts ("libs/core/include"; "" is the root) ----

// `relative` (split at '/' and '\') appended to `base` and normalised; none when it climbs
// above the root. The C/C++ include binding joins through this too, so both agree.
std::optional<std::string> join_normalized(std::string_view base, std::string_view relative);
// "." dropped, ".." removes the last kept component (never the root); no file-system access.
fs::path normalize_lexically(const fs::path& path);
// The canonical root first, then the root made absolute lexically; at most two, no repeats.
std::vector<fs::path> root_aliases(const fs::path& root);
std::optional<std::string> strip_root_alias(const std::vector<fs::path>& aliases,
                                            const fs::path& path);
// None for a relative path or one outside the repository; retries through realpath so a
// path that reaches the repository through a link still maps.
std::optional<std::string> repo_relative_dir(const std::vector<fs::path>& aliases,
                                             const fs::path& path);

// ---- compilation databases ----

struct CompileEntry {
  std::optional<std::string> directory;               // "/work/build"
  std::optional<std::string> command;                 // "cc -Iinc -c a.c"
  std::optional<std::vector<std::string>> arguments;  // {"cc", "-Iinc", "-c", "a.c"}
  bool operator==(const CompileEntry&) const = default;
};

// Pulls up to `n` bytes into `buf`; 0 at the end. Returns -1 with `error` set on a read fault.
using ByteSource = std::function<long(char* buf, size_t n, std::string& error)>;

// Streams one database from `source`, handing each element to `on_entry` as soon as it is
// read. The error text names the fault and the line and column where reading stopped;
// "duplicate field `x`", "a JSON array of compile commands" and "struct CompileEntry" are
// the texts callers may rely on. Elements are objects or positional arrays of up to three.
std::optional<std::string> stream_compile_entries(const ByteSource& source,
                                                  const std::function<void(CompileEntry&&)>& on_entry);

std::vector<std::string> split_command_line(std::string_view text);
std::vector<std::string> include_flag_values(const std::vector<std::string>& words);

// The include folders of the database at `path`, absolute against the folders its commands
// run in, first appearance kept; or one error text. A fault anywhere discards every folder.
// When `root` is given the file must resolve inside it.
std::expected<std::vector<fs::path>, std::string> read_compile_commands(const fs::path& path,
                                                                         const fs::path& root = {});

// ---- CMake list files ----

enum class CmakeTokenKind : uint8_t { UNQUOTED, QUOTED, OPEN_PAREN, CLOSE_PAREN };
struct CmakeToken {
  CmakeTokenKind kind = CmakeTokenKind::UNQUOTED;
  std::string text;  // for UNQUOTED and QUOTED
  bool operator==(const CmakeToken&) const = default;
};

std::vector<CmakeToken> tokenize_cmake(std::string_view text);
// At text[i] == '['; none (i unchanged) when no bracket opens there.
std::optional<std::string> read_bracket_argument(std::string_view text, size_t& i);
std::string read_unquoted_argument(std::string_view text, size_t& i);
std::vector<std::string> cmake_include_args(const std::vector<CmakeToken>& tokens);
bool is_cmake_keyword(std::string_view text);
std::optional<std::string> cmake_arg_to_dir(std::string_view arg, std::string_view list_dir,
                                            const std::vector<fs::path>& aliases);
// tokenize, take the two commands' arguments, map each to a folder text.
std::vector<std::string> cmake_include_dirs(std::string_view text, std::string_view list_dir,
                                            const std::vector<fs::path>& aliases);

// ---- search roots ----

struct IncludeRoots {
  std::vector<std::string> roots;     // priority order: databases, CMake, conventional
  std::vector<std::string> warnings;  // "[c-includes] warning: skipped malformed ..."
  uint64_t compile_commands = 0;
  uint64_t cmake = 0;
  uint64_t conventional = 0;
  // Each folder holding a build file, to the folders it names (`build_folders`).
  std::unordered_map<std::string, std::vector<std::string>> build_folders;
  bool operator==(const IncludeRoots&) const = default;
};

struct CppDirs {
  std::vector<std::string> list;  // the root first, then first-seen order
  std::unordered_set<std::string> set;
};

CppDirs c_cpp_dirs(const std::vector<WalkedFile>& files);
// Each folder of `dirs` holding a build file (CMakeLists.txt, Makefile), to the folders of
// `dirs` the file names, each once: the programs the files of a tree belong to.
std::unordered_map<std::string, std::vector<std::string>> build_folders(const fs::path& root, const CppDirs& dirs);
bool is_build_dir_name(std::string_view name);
std::vector<std::string> cmake_project_roots(const std::vector<ProjectRootEntry>& projects);
std::vector<fs::path> compile_database_candidates(const fs::path& root,
                                                  const std::vector<ProjectRootEntry>& projects);
std::vector<std::string> conventional_include_dirs(const std::vector<ProjectRootEntry>& projects);
uint64_t admit_roots(const std::vector<std::string>& candidates, const CppDirs& dirs,
                     std::unordered_set<std::string>& seen, std::vector<std::string>& roots);

// Once per repository, before its files are parsed. Writes the warning lines to stderr at
// the end of the call and keeps them in the result; never fails.
IncludeRoots resolve_include_roots(const fs::path& root, const std::vector<WalkedFile>& files,
                                   const std::vector<ProjectRootEntry>& projects,
                                   std::string_view source);

}  // namespace vesk::engine::build::c_includes
