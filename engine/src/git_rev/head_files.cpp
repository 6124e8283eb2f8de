// HEAD read from the repository's files: the .git folder or file, commondir, symbolic refs,
// loose refs and packed-refs. No process, no pack files, no configuration; every obstacle is
// "no answer".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "git_text.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::git_rev {
namespace fs = std::filesystem;
namespace {

// HEAD, refs and packed-refs are small; a bigger file is not one of them.
constexpr size_t kMaxRefFile = size_t{64} << 20;

// The whole content of a regular file (the entry itself, not what a link names), as long as
// it is valid UTF-8.
std::optional<std::string> read_small_utf8(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxRefFile) {
    std::string data;
    char buf[8192];
    ssize_t k;
    bool ok = true;
    while ((k = ::read(fd, buf, sizeof buf)) != 0) {
      if (k < 0 || data.size() + static_cast<size_t>(k) > kMaxRefFile) {
        ok = false;
        break;
      }
      data.append(buf, static_cast<size_t>(k));
    }
    if (ok && vesk::text::valid_utf8(data)) out = std::move(data);
  }
  ::close(fd);
  return out;
}

enum class Entry { Missing, Link, Dir, Other };

Entry examine(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return Entry::Missing;
  if (S_ISLNK(st.st_mode)) return Entry::Link;
  if (S_ISDIR(st.st_mode)) return Entry::Dir;
  return Entry::Other;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

fs::path joined(const fs::path& base, std::string_view rel) {
  fs::path r{std::string(rel)};
  return r.is_absolute() ? r : base / r;
}

// "refs/heads/main": at least five characters under refs/, no NUL or backslash, no empty, "."
// or ".." component.
bool valid_ref_name(std::string_view name) {
  if (name.size() < 5 || !name.starts_with("refs/")) return false;
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string> packed_ref(const fs::path& common, std::string_view name) {
  auto data = read_small_utf8(common / "packed-refs");
  if (!data) return std::nullopt;
  for (auto line : vesk::text::split_lines(*data)) {
    if (line.starts_with('#') || line.starts_with('^')) continue;
    while (!line.empty() && vesk::text::is_ascii_space(line.back())) line.remove_suffix(1);
    const size_t sp = line.find(' ');
    if (sp == std::string_view::npos || line.substr(sp + 1) != name) continue;
    const std::string_view id = line.substr(0, sp);
    if (!detail::is_commit_id(id)) continue;
    return detail::lower_hex(id);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_first_line(const fs::path& file) {
  auto data = read_small_utf8(file);
  if (!data) return std::nullopt;
  std::string_view line = *data;
  if (const size_t nl = line.find('\n'); nl != std::string_view::npos) {
    line = line.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return std::string(vesk::text::trim(line));
}

std::optional<std::string> resolve_ref_files(const fs::path& git_dir) {
  fs::path common = git_dir;
  if (auto c = read_first_line(git_dir / "commondir"); c && !c->empty()) common = joined(git_dir, *c);
  auto current = read_first_line(git_dir / "HEAD");
  if (!current) return std::nullopt;
  // Six texts at most (HEAD's own is the first): a longer chain is as good as a loop.
  for (int examined = 1;; ++examined) {
    if (current->size() >= 4 && current->starts_with("ref:")) {
      const std::string name(vesk::text::trim(std::string_view(*current).substr(4)));
      if (!valid_ref_name(name)) return std::nullopt;
      auto loose = read_first_line(git_dir / name);
      if (!loose) loose = read_first_line(common / name);
      if (!loose) return packed_ref(common, name);
      if (examined == 6) return std::nullopt;
      current = std::move(loose);
      continue;
    }
    if (!detail::is_commit_id(*current)) return std::nullopt;
    return detail::lower_hex(*current);
  }
}

std::optional<std::string> head_sha(const fs::path& repo) {
  std::error_code ec;
  fs::path dir = fs::canonical(repo, ec);
  if (ec) return std::nullopt;
  for (;;) {
    const fs::path dot_git = dir / ".git";
    switch (examine(dot_git)) {
      case Entry::Missing:
        break;
      case Entry::Link:
        if (!is_dir(dot_git)) return std::nullopt;
        [[fallthrough]];
      case Entry::Dir: {
        const Entry head = examine(dot_git / "HEAD");
        if (head != Entry::Missing && head != Entry::Dir && head != Entry::Link) return resolve_ref_files(dot_git);
        break;  // a .git folder without a usable HEAD: look further up
      }
      case Entry::Other: {
        auto line = read_first_line(dot_git);
        if (!line || line->size() <= 6 || !line->starts_with("gitdir:")) return std::nullopt;
        const std::string_view rest = vesk::text::trim(std::string_view(*line).substr(7));
        if (rest.empty()) return std::nullopt;
        const fs::path target = joined(dir, rest);
        if (!is_dir(target)) return std::nullopt;
        return resolve_ref_files(target);
      }
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

}  // namespace vesk::engine::git_rev
