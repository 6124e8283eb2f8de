// Constant table rules: admission of names and values, bindings, merge, pins and lookups.
#include "vesk/engine/steps/const_table.hpp"

#include "vesk/graph/text.hpp"
#include <algorithm>

namespace vesk::engine::build::lang_build {
namespace {

// Decides which constant names and values enter a table, keeps them and answers lookups. The first
// value bound to a name is its main value and later, different ones go to a conflict list, so the
// order of binding and merging matters. A pinned binding replaces the main value and drops the
// conflicts gathered so far. References are rewritten to the dotted form under which member paths
// are stored before they are looked up.
bool ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
using vesk::text::ascii_upper;

// Searched for anywhere in the upper-cased name, so `authTokenUrl` is held back because it
// contains TOKEN.
constexpr std::string_view SECRET_NAME_WORDS[] = {
    "SECRET",     "PASSWORD",   "PASSWD",      "TOKEN", "APIKEY", "API_KEY",
    "PRIVATE_KEY", "CREDENTIAL", "ACCESS_KEY", "SESSION_KEY", "SALT", "SIGNING",
};
static_assert(std::size(SECRET_NAME_WORDS) == 12);

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = s.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(s.substr(at, hit - at));
    out.append(to);
  }
  out.append(s.substr(at));
  return out;
}

using vesk::text::iequals;

}  // namespace

bool is_identifier(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  if (!ascii_alpha(s[0]) && s[0] != '_') return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [](char c) { return ascii_alpha(c) || ascii_digit(c) || c == '_'; });
}

bool is_screaming_case(std::string_view s) {
  // The first character must be a capital letter, so `_HOST` is refused although it is an
  // identifier.
  if (s.empty() || s[0] < 'A' || s[0] > 'Z' || !is_identifier(s)) return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool looks_secret_name(std::string_view name) {
  std::string up(name);
  for (char& c : up) c = ascii_upper(c);
  return std::any_of(std::begin(SECRET_NAME_WORDS), std::end(SECRET_NAME_WORDS),
                     [&](std::string_view w) { return up.find(w) != std::string::npos; });
}

std::optional<std::string> parse_constant_value(std::string_view raw) {
  // Interpolated text is only known at run time, so it is no constant.
  if (raw.find("${") != std::string_view::npos || raw.find("#{") != std::string_view::npos)
    return std::nullopt;
  if (raw.empty() || raw.size() > 512) return std::nullopt;
  if (raw.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  for (size_t i = 0; i + 1 < raw.size(); ++i) {
    char n = raw[i + 1];
    // Catches shell and PHP style variables such as `$name` and `$(cmd)`. A price like `$5` stays
    // a plain value.
    if (raw[i] == '$' && (ascii_alpha(n) || n == '(' || n == '_' || n == '{')) return std::nullopt;
  }
  size_t scheme = raw.find("://");
  if (scheme != std::string_view::npos) {
    size_t auth_start = scheme + 3;
    // The authority ends at the first of these characters, so an '@' in a path or query is not
    // taken for user-info.
    size_t auth_end = raw.find_first_of("#/?", auth_start);
    if (auth_end == std::string_view::npos) auth_end = raw.size();
    std::string_view authority = raw.substr(auth_start, auth_end - auth_start);
    // The last '@' is the border, so user-info that itself holds an '@' is masked whole:
    // `a@b@host` becomes `***@host`.
    size_t at = authority.rfind('@');
    // Any non-empty user-info is masked, not only "user:password": a bare token before the
    // host ("https://<token>@host") is a credential just the same.
    if (at != std::string_view::npos && at > 0)
      return std::string(raw.substr(0, auth_start)) + "***" +
             std::string(raw.substr(auth_start + at));
  }
  return std::string(raw);
}

// Binding A, then B, then A again leaves A in `values` and only B in `conflicts`. An existing main
// value is never replaced here.
void add_binding(ConstTable& t, std::string_view name, std::string_view value) {
  auto it = t.values.find(std::string(name));
  if (it == t.values.end()) {
    t.values.emplace(std::string(name), std::string(value));
    return;
  }
  if (it->second == value) return;
  auto& list = t.conflicts[std::string(name)];
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

void bind_scanned_constant(ConstTable& t, std::string_view name, std::string_view raw) {
  if (looks_secret_name(name)) return;
  if (auto v = parse_constant_value(raw)) add_binding(t, name, *v);
}

void merge_constant_table(ConstTable& repo, const ConstTable& file) {
  repo.files += file.files;
  // Main values go in before conflicts, so a name new to `repo` keeps the file's main value as its
  // own. Between files, the one merged first wins.
  for (const auto& [name, value] : file.values) add_binding(repo, name, value);
  for (const auto& [name, list] : file.conflicts)
    for (const auto& v : list) add_binding(repo, name, v);
}

// Returns false and leaves the table untouched when the name or value is refused.
bool bind_constant(ConstTable& t, std::string_view name, std::string_view raw) {
  if (looks_secret_name(name)) return false;
  auto v = parse_constant_value(raw);
  if (!v) return false;
  t.values[std::string(name)] = std::move(*v);
  t.conflicts.erase(std::string(name));
  // The pin does not stop add_binding from recording new conflicts under this name; it makes
  // count_keys_missing_from leave them out.
  t.pinned.insert(std::string(name));
  return true;
}

uint64_t count_keys_missing_from(const ConstTable& t) {
  uint64_t n = 0;
  // Counts the extra values, not the names: two conflicting values under one unpinned name add 2.
  for (const auto& [name, list] : t.conflicts)
    if (!t.pinned.contains(name)) n += list.size();
  return n;
}

std::optional<std::string> normalize_member_path(std::string_view reference) {
  size_t b = reference.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return std::nullopt;
  size_t e = reference.find_last_not_of(" \t\r\n\f\v");
  std::string s(reference.substr(b, e - b + 1));
  // Brings the access operators of several languages to a dot. `$this->Config::HOST` turns into
  // `$this.Config.HOST`, loses its `$` and then the `this.`, and ends as `Config.HOST`.
  s = replace_all(s, "::", ".");
  s = replace_all(s, "->", ".");
  s = replace_all(s, "?.", ".");
  s = replace_all(s, "!.", ".");
  size_t sig = s.find_first_not_of("@$");
  s.erase(0, sig == std::string::npos ? s.size() : sig);
  if (s.size() >= 2 && s.ends_with("()")) s.resize(s.size() - 2);
  if (s.size() >= 5 && (s.starts_with("this.") || s.starts_with("self."))) s.erase(0, 5);
  else if (s.size() >= 7 && s.starts_with("static.")) s.erase(0, 7);
  std::vector<std::string_view> segs;
  std::string_view rest = s;
  while (true) {
    size_t dot = rest.find('.');
    segs.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Environment reads are not constants, so `process.env.HOST` gives none. The last segment is not
  // tested, so a constant itself called `env` can still be looked up.
  for (size_t i = 0; i + 1 < segs.size(); ++i)
    if (iequals(segs[i], "env") || iequals(segs[i], "environ")) return std::nullopt;
  // Also refuses empty segments, as in `a..b`, and leftover brackets or arguments.
  for (auto seg : segs)
    if (!is_identifier(seg)) return std::nullopt;
  return s;
}

// The main value comes first, then the conflicts in the order they were found. An unknown name and
// a reference that can't be normalised both give an empty list.
std::vector<std::string> lookup_constant_ref(const ConstTable& t, std::string_view reference) {
  std::vector<std::string> out;
  auto name = normalize_member_path(reference);
  if (!name) return out;
  if (auto it = t.values.find(*name); it != t.values.end()) out.push_back(it->second);
  if (auto it = t.conflicts.find(*name); it != t.conflicts.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

// Takes the name exactly as stored, without normalising it, and ignores conflicts. The pointer
// leads into the table and must not outlive the entry.
const std::string* single_constant_value(const ConstTable& t, std::string_view name) {
  auto it = t.values.find(std::string(name));
  return it == t.values.end() ? nullptr : &it->second;
}

}  // namespace vesk::engine::build::lang_build
