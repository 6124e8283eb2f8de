// File-system helpers of the walk, gating and identity: bounded reads, link checks and
// path-prefix tests. Every failure reads as "absent". Private to this library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::code_domain::fs_util {

namespace fs = std::filesystem;

// The whole file as bytes; none on any failure or when it is larger than `max_size`.
std::optional<std::string> read_file(const fs::path& p, uint64_t max_size = UINT64_MAX);
// The file as UTF-8 text; none on failure or invalid UTF-8.
std::optional<std::string> read_text(const fs::path& p, uint64_t max_size = UINT64_MAX);
std::optional<uint64_t> file_size(const fs::path& p);  // links followed
// read_file and file_size for the entry `name` of the open directory `dir_fd`.
std::optional<std::string> read_file_at(int dir_fd, const char* name, uint64_t max_size = UINT64_MAX);
std::optional<uint64_t> file_size_at(int dir_fd, const char* name);

bool is_dir(const fs::path& p);           // links followed
bool is_regular_file(const fs::path& p);  // links followed
bool is_symlink(const fs::path& p);

// True when `p` resolves (links followed) to `root` or a path below it; `root` must be
// canonical. A path that cannot be resolved is outside.
bool resolves_inside(const fs::path& root, const fs::path& p);
// True when the components of `prefix` start those of `p` (lexical).
bool starts_with_components(const fs::path& p, const fs::path& prefix);

// "./a/b" -> "a/b"; the text of a path as the walk compares it.
std::string_view strip_dot_slash(std::string_view s);
// The part of `path` below `dir` ("" for dir itself), or none when `path` is not under it.
std::optional<std::string_view> rel_under(std::string_view dir, std::string_view path);

}  // namespace vesk::code_domain::fs_util
