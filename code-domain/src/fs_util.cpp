// Bounded reads, link checks and path-prefix tests over the file system.
#include "fs_util.hpp"

#include <sys/stat.h>

#include <system_error>

#include "text.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::code_domain::fs_util {

std::optional<std::string> read_file(const fs::path& p, uint64_t max_size) {
  auto bytes = read_repo_file(p, max_size);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> read_text(const fs::path& p, uint64_t max_size) {
  auto bytes = read_file(p, max_size);
  if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<uint64_t> file_size(const fs::path& p) {
  // The error_code overload keeps a missing file or a directory from throwing.
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<std::string> read_file_at(int dir_fd, const char* name, uint64_t max_size) {
  auto bytes = read_repo_file_at(dir_fd, name, max_size);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}


// As std::filesystem::file_size: the size of a regular file, none for anything else.
std::optional<uint64_t> file_size_at(int dir_fd, const char* name) {
  struct stat st {};
  // Flag 0 makes fstatat follow links, so a link to a regular file gives the size of its target,
  // while a directory or a pipe gives none.
  if (::fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
bool is_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool is_symlink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(p, ec);
}

// Compares whole components, not characters: "/a/bc" does not start with "/a/b".
bool starts_with_components(const fs::path& p, const fs::path& prefix) {
  auto a = p.begin();
  for (auto b = prefix.begin(); b != prefix.end(); ++b, ++a) {
    if (b->empty()) continue;  // a trailing separator
    if (a == p.end() || *a != *b) return false;
  }
  return true;
}

// Canonicalising resolves links and ".." first, so the lexical comparison that follows cannot be
// misled by either.
bool resolves_inside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return false;
  return starts_with_components(c, root);
}

std::string_view strip_dot_slash(std::string_view s) {
  // Slashes after each "./" go too, or ".//a" would end as "/a" and look absolute. The loop
  // handles repeats: "././a" becomes "a".
  while (s.starts_with("./")) {
    s.remove_prefix(2);
    while (s.starts_with('/')) s.remove_prefix(1);
  }
  if (s == ".") return {};
  return s;
}

// For dir "./repo/", the path "repo/src/a" gives "src/a", while "repo2/a" gives none because no
// separator follows the matched text.
std::optional<std::string_view> rel_under(std::string_view dir, std::string_view path) {
  // Tested on the texts as given, since an absolute and a relative path cannot be compared by
  // prefix.
  bool dir_abs = dir.starts_with('/'), path_abs = path.starts_with('/');
  if (dir_abs != path_abs) return std::nullopt;
  dir = strip_dot_slash(dir);
  path = strip_dot_slash(path);
  while (dir.size() > 1 && dir.ends_with('/')) dir.remove_suffix(1);
  // "." and "./" strip to nothing and stand for the walk's own start, so every relative path lies
  // below them.
  if (dir.empty()) return path;
  if (!path.starts_with(dir)) return std::nullopt;
  std::string_view rest = path.substr(dir.size());
  if (rest.empty()) return rest;
  // Only "/" still ends in a slash here, and the separator was already consumed with it: "/etc"
  // leaves "etc".
  if (dir.ends_with('/')) return rest;  // the file-system root
  if (rest[0] != '/') return std::nullopt;
  return rest.substr(1);
}

}  // namespace vesk::code_domain::fs_util
