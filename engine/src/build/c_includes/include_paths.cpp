// Repository-relative folder texts: the one form every include root, C/C++ folder and
// candidate is compared in, so that "a//b", "./a/b" and a path through a link agree.
#include <system_error>

#include "build/c_includes/c_includes.hpp"
#include "vesk/code_domain/identity.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::c_includes {
namespace {

// Components of a path without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c);
  return out;
}

// Compares component lists, so "/r/app" and "/r/app/" count as one folder although their texts
// differ.
bool same_components(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

}  // namespace

// Appends relative to base and folds "." and ".." in relative alone: base "a/b" with "../c/./d"
// gives "a/c/d". The result has no leading or trailing slash, and the empty text stands for the
// repository root. Nothing here touches the disk, so links are not followed.
std::optional<std::string> join_normalized(std::string_view base, std::string_view relative) {
  std::vector<std::string_view> kept;
  auto split_into = [&](std::string_view s, bool both, bool fold) {
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      // The pass at i == s.size() acts as a closing separator, so the last segment is taken
      // without a copy of the code after the loop.
      if (i < s.size() && !(s[i] == '/' || (both && s[i] == '\\'))) continue;
      std::string_view seg = s.substr(start, i - start);
      start = i + 1;
      if (seg.empty()) continue;
      if (fold && seg == ".") continue;
      if (fold && seg == "..") {
        // A ".." with nothing left to drop would climb above the root, so base "a" with "../../x"
        // has no answer.
        if (kept.empty()) return false;
        kept.pop_back();
        continue;
      }
      kept.push_back(seg);
    }
    return true;
  };
  split_into(base, false, false);  // the base's own segments stay verbatim
  if (!split_into(relative, true, true)) return std::nullopt;
  std::string out;
  for (auto seg : kept) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

fs::path normalize_lexically(const fs::path& path) { return code_domain::lexical_path(path); }

// The root can be written in two ways, with links resolved and as given but absolute. Both are
// kept, canonical first, so that paths from tools that used either spelling can be matched. A
// spelling that fails to resolve is left out, and the list may be empty.
std::vector<fs::path> root_aliases(const fs::path& root) {
  std::vector<fs::path> out;
  auto add = [&](std::optional<fs::path> p) {
    if (!p || !p->is_absolute()) return;
    fs::path n = normalize_lexically(*p);
    for (const auto& a : out)
      if (same_components(a, n)) return;
    out.push_back(std::move(n));
  };
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  add(ec ? std::nullopt : std::optional<fs::path>(canonical));
  if (!root.empty()) {
    fs::path absolute = fs::absolute(root, ec);
    add(ec ? std::nullopt : std::optional<fs::path>(absolute));
  }
  return out;
}

// Matches whole components, so the root "/r/app" is no prefix of "/r/apple". The root itself gives
// the empty text. The first alias that fits decides: a remaining component that is ".", ".." or
// not valid UTF-8 ends the search with none.
std::optional<std::string> strip_root_alias(const std::vector<fs::path>& aliases,
                                            const fs::path& path) {
  auto parts = components(path);
  for (const auto& alias : aliases) {
    auto head = components(alias);
    if (head.size() > parts.size() || !std::equal(head.begin(), head.end(), parts.begin()))
      continue;
    std::string out;
    for (size_t i = head.size(); i < parts.size(); ++i) {
      const fs::path& c = parts[i];
      const std::string& name = c.native();
      if (c.has_root_name() || c.has_root_directory() || name == "." || name == ".." ||
          !text::valid_utf8(name))
        return std::nullopt;
      if (!out.empty()) out += '/';
      out += name;
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> repo_relative_dir(const std::vector<fs::path>& aliases,
                                             const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  fs::path n = normalize_lexically(path);
  // The lexical form is tried first, so a folder reached through a link inside the repository
  // keeps the name it has there. Links are resolved only when that fails, and then the path must
  // exist.
  if (auto t = strip_root_alias(aliases, n)) return t;
  std::error_code ec;
  fs::path canonical = fs::canonical(n, ec);
  if (ec) return std::nullopt;
  return strip_root_alias(aliases, canonical);
}

}  // namespace vesk::engine::build::c_includes
