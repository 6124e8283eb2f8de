// The constant table: what may be stored, how tables merge and pin, and the lookups and
// template folding the grafts read it through.
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

// Matched as substrings of the upper-cased name, so `authTokenUrl` is caught by `TOKEN`.
constexpr std::string_view SECRET_NAME_WORDS[] = {
    "SECRET",     "PASSWORD",   "PASSWD",      "TOKEN", "APIKEY", "API_KEY",
    "PRIVATE_KEY", "CREDENTIAL", "ACCESS_KEY", "SESSION_KEY", "SALT", "SIGNING"};
static_assert(std::size(SECRET_NAME_WORDS) == 12);


// Goes on after each match and does not look at inserted text again. `from` must not be empty, or
// the position would never advance.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, pos)) {
    out.append(s.substr(pos, at - pos)).append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string_view last_segment(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

template <class Map>
const typename Map::mapped_type* find(const Map& m, std::string_view key) {
  // The result points into the map, so callers can hand out views without a copy; these hold only
  // while the entry is unchanged. Null means the key is absent.
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// Walks the "${...}" placeholders of a template; `on_text` gets literal text, `on_body` the
// body of each closed placeholder with whether it leads the template. Returns false when an
// unclosed placeholder ended the walk (its text from "${" on goes to `on_text`).
template <class OnText, class OnBody>
bool walk_placeholders(std::string_view tmpl, OnText on_text, OnBody on_body) {
  std::string_view rest = tmpl;
  bool first = true;
  while (true) {
    size_t open = rest.find("${");
    if (open == std::string_view::npos) {
      on_text(rest);
      return true;
    }
    // `on_text` is called for an empty run too, as before a placeholder that opens the template.
    on_text(rest.substr(0, open));
    bool leading = first && open == 0 && rest.data() == tmpl.data();
    first = false;
    size_t i = placeholder_end(rest, open);
    if (i == std::string_view::npos) {
      on_text(rest.substr(open));
      return false;
    }
    // For `${A}/x`, `open` is 0 and `i` is 3, so the body is `A` and the walk goes on with `/x`.
    on_body(rest.substr(open + 2, i - open - 2), leading);
    rest = rest.substr(i + 1);
  }
}

}  // namespace

// `open` is the index of the `$`. Inner braces are counted, so for `${a{b}c}` the brace at 5 only
// lowers the depth and 7 is returned. npos means the placeholder is not closed.
size_t placeholder_end(std::string_view text, size_t open) {
  size_t depth = 0;
  for (size_t i = open + 2; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    else if (text[i] == '}') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::string_view::npos;
}

// Accepts 1 to 128 ASCII bytes. A dot is not allowed, so dotted paths have to be checked one
// segment at a time.
bool is_identifier(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  if (!is_ascii_letter(s[0]) && s[0] != '_') return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// The first byte must be a capital, so `_BASE` fails; digits and underscores may follow, and a
// single `A` passes.
bool is_screaming_case(std::string_view s) {
  return !s.empty() && s[0] >= 'A' && s[0] <= 'Z' && is_identifier(s) &&
         std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool looks_secret_name(std::string_view name) {
  std::string up(name);
  for (char& c : up) c = text::ascii_upper(c);
  return std::any_of(std::begin(SECRET_NAME_WORDS), std::end(SECRET_NAME_WORDS),
                     [&](std::string_view w) { return up.find(w) != std::string::npos; });
}

// Decides whether a literal can stand as fixed text, and returns the form to store. Interpolated,
// empty, overlong or multi-line text gives nullopt. The stored text can differ from the literal,
// because user-info in a URL is masked.
std::optional<std::string> parse_constant_value(std::string_view s) {
  if (s.find("${") != std::string_view::npos || s.find("#{") != std::string_view::npos)
    return std::nullopt;
  if (s.empty() || s.size() > 512) return std::nullopt;
  // Bytes that are not UTF-8 are no text to fold into a name.
  if (!vesk::text::valid_utf8(s)) return std::nullopt;
  if (s.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
  // Shell and PHP style variables such as `$name` and `$(cmd)` also make the text variable, while
  // `$5` stays plain text.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    char n = s[i + 1];
    if (s[i] == '$' && (is_ascii_letter(n) || n == '(' || n == '_' || n == '{')) return std::nullopt;
  }
  size_t scheme = s.find("://");
  if (scheme != std::string_view::npos) {
    size_t a = scheme + 3;
    size_t stop = s.find_first_of("#/?", a);
    std::string_view authority = s.substr(a, stop == std::string_view::npos ? s.npos : stop - a);
    size_t at = authority.rfind('@');
    // Any user-info is masked, also one without ':': a bare "https://TOKEN@host" or a DSN
    // key is a credential just like "user:password@".
    if (at != std::string_view::npos && at > 0)
      return fmt::format("{}***{}", s.substr(0, a), s.substr(a + at));
  }
  return std::string(s);
}

// The first value stays in `values`; different later ones are collected once each in `conflicts`.
// Binding x, y, x, y leaves x as the value and [y] as the conflict list, so the list does not
// repeat the first value.
void add_binding(ConstTable& t, std::string_view name, std::string_view value) {
  auto it = t.values.find(name);
  if (it == t.values.end()) {
    t.values.emplace(std::string(name), std::string(value));
    return;
  }
  if (it->second == value) return;
  auto c = t.conflicts.find(name);
  if (c == t.conflicts.end()) c = t.conflicts.emplace(std::string(name), std::vector<std::string>{}).first;
  if (std::find(c->second.begin(), c->second.end(), value) == c->second.end())
    c->second.emplace_back(value);
}

// The scanner binds through here, so names that look secret and values that cannot be folded are
// dropped without a signal before they reach the table.
void bind_scanned_constant(ConstTable& t, std::string_view name, std::string_view raw) {
  if (looks_secret_name(name) || !vesk::text::valid_utf8(name)) return;
  auto v = parse_constant_value(raw);
  if (!v) return;
  add_binding(t, name, *v);
}

// The first table merged decides the entry in `values`, so the order of merging matters. If the
// repository has x and the file has y with conflict x, the result is x with conflict [y].
void merge_constant_table(ConstTable& repo, const ConstTable& file) {
  repo.files += file.files;
  for (const auto& [k, v] : file.values) add_binding(repo, k, v);
  for (const auto& [k, list] : file.conflicts)
    for (const auto& v : list) add_binding(repo, k, v);
}

// Sets a value by decision rather than by scan: it replaces the old value, clears the conflicts
// and pins the name. On false the table is unchanged. add_binding does not look at pins, so
// merging a different value afterwards opens a conflict again; pin after merging.
bool bind_constant(ConstTable& t, std::string_view name, std::string_view raw) {
  if (looks_secret_name(name)) return false;
  auto v = parse_constant_value(raw);
  if (!v) return false;
  t.values.insert_or_assign(std::string(name), std::move(*v));
  if (auto c = t.conflicts.find(name); c != t.conflicts.end()) t.conflicts.erase(c);
  t.pinned.emplace(name);
  return true;
}

// Adds up the conflicting values, not the names: two unpinned names with lists of 2 and 1 give 3.
uint64_t count_keys_missing_from(const ConstTable& t) {
  uint64_t n = 0;
  for (const auto& [k, list] : t.conflicts)
    if (!t.pinned.contains(k)) n += list.size();
  return n;
}

// ---- lookups ----

std::optional<std::string> normalize_member_path(std::string_view ref) {
  // Brings the member syntaxes of several languages to one dotted form: `$this->config?.API_URL`
  // becomes `config.API_URL`. `->` is replaced before `?.`, so that PHP's `?->` first turns into
  // `?.` and then into a dot.
  std::string s = replace_all(text::trim(ref), "::", ".");
  s = replace_all(s, "->", ".");
  s = replace_all(s, "?.", ".");
  s = replace_all(s, "!.", ".");
  size_t lead = s.find_first_not_of("@$");
  s.erase(0, lead == std::string::npos ? s.size() : lead);
  if (s.size() >= 2 && s.ends_with("()")) s.resize(s.size() - 2);
  if (s.size() >= 5 && (s.starts_with("this.") || s.starts_with("self."))) s.erase(0, 5);
  else if (s.size() >= 7 && s.starts_with("static.")) s.erase(0, 7);
  std::vector<std::string_view> segs;
  // The segments are views into `s`, which must not change from here on.
  std::string_view v = s;
  while (true) {
    size_t dot = v.find('.');
    segs.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) break;
    v = v.substr(dot + 1);
  }
  // The last segment is left out: `process.env.PORT` is an environment read and gives nullopt,
  // while `config.env` may be a constant.
  for (size_t i = 0; i + 1 < segs.size(); ++i)
    if (text::iequals(segs[i], "env") || text::iequals(segs[i], "environ")) return std::nullopt;
  // An empty segment, as in `a..b`, also fails here.
  for (auto seg : segs)
    if (!is_identifier(seg)) return std::nullopt;
  return s;
}

// The strict lookup: the exact path only, and nothing when the name has more than one value. The
// view points into the table.
std::optional<std::string_view> constant_table_get(const ConstTable& t, std::string_view ref) {
  auto name = normalize_member_path(ref);
  if (!name || t.conflicts.contains(*name)) return std::nullopt;
  if (auto v = find(t.values, *name)) return std::string_view(*v);
  return std::nullopt;
}

std::optional<std::string_view> resolve_constant_text(const ConstTable& t, std::string_view ref) {
  auto name = normalize_member_path(ref);
  if (!name) return std::nullopt;
  bool dotted = name->find('.') != std::string::npos;
  // A bare lower-case name is more likely a local variable, so only upper-case names may be looked
  // up without a path.
  if (!dotted && !is_screaming_case(*name)) return std::nullopt;
  if (t.conflicts.contains(*name)) return std::nullopt;
  if (auto v = find(t.values, *name)) return std::string_view(*v);
  if (!dotted) return std::nullopt;
  // `Config.API_BASE` falls back to `API_BASE` when the full path is not in the table. The short
  // name needs its own conflict check, because several objects may share it.
  std::string_view last = last_segment(*name);
  if (!is_screaming_case(last) || t.conflicts.contains(last)) return std::nullopt;
  if (auto v = find(t.values, last)) return std::string_view(*v);
  return std::nullopt;
}

std::optional<std::string_view> lookup_with_last_segment(const ConstTable& t,
                                                         std::string_view ref) {
  auto name = normalize_member_path(ref);
  if (!name) return std::nullopt;
  // Conflicts are not consulted, so the first bound value is returned even when others are known.
  // The last segment may have any spelling, unlike in resolve_constant_text.
  if (auto v = find(t.values, *name)) return std::string_view(*v);
  if (auto v = find(t.values, last_segment(*name))) return std::string_view(*v);
  return std::nullopt;
}

std::vector<std::string> lookup_constant_ref(const ConstTable& t, std::string_view ref) {
  std::vector<std::string> out;
  auto name = normalize_member_path(ref);
  if (!name) return out;
  // Gives all known values, the first bound one in front, for callers that must see the
  // alternatives.
  if (auto v = find(t.values, *name)) out.emplace_back(*v);
  if (auto c = find(t.conflicts, *name))
    for (const auto& v : *c) out.emplace_back(v);
  return out;
}

bool is_foldable_ref(std::string_view ref) {
  auto name = normalize_member_path(ref);
  if (!name) return false;
  return name->find('.') != std::string::npos || is_screaming_case(*name);
}

// With BASE bound to `/api`, `${BASE}/users/${id}` becomes `/api/users/` followed by the
// unresolved marker. If no placeholder could be replaced the result is nullopt, so the caller can
// tell an unchanged template from a folded one.
std::optional<std::string> fold_template_prefix(std::string_view tmpl, const ConstTable& t) {
  std::string out;
  bool replaced = false, after_value = false;
  walk_placeholders(
      tmpl,
      [&](std::string_view s) {
        // A base ending in '/' before a path starting with one joins at a single slash:
        // "http://h/" and "/api" are "http://h/api".
        if (after_value && out.ends_with('/') && s.starts_with('/')) s.remove_prefix(1);
        after_value = false;
        out += s;
      },
      [&](std::string_view body, bool leading) {
        std::optional<std::string_view> hit;
        // The leading placeholder gets the looser lookup with its last-segment fallback; later
        // ones must look like constants and be free of conflicts.
        if (leading) hit = lookup_with_last_segment(t, body);
        else if (is_foldable_ref(body)) hit = constant_table_get(t, body);
        if (hit) {
          out += *hit;
          replaced = true;
          after_value = true;
        } else {
          out += kUnresolvedPlaceholder;
          after_value = false;
        }
      });
  if (!replaced) return std::nullopt;
  return out;
}

std::vector<std::string> pinned_names_in_template(const ConstTable& t, std::string_view tmpl) {
  std::vector<std::string> out;
  if (t.pinned.empty()) return out;
  walk_placeholders(
      tmpl, [](std::string_view) {},
      [&](std::string_view body, bool leading) {
        // Picks the name under which fold_template_prefix would find its value, so both must keep
        // the same lookup rules. Each pinned name is listed once, in order of first use.
        std::optional<std::string> candidate;
        if (leading) {
          auto name = normalize_member_path(body);
          if (!name) return;
          if (t.values.contains(*name)) candidate = *name;
          else if (t.values.contains(last_segment(*name))) candidate = std::string(last_segment(*name));
        } else {
          if (!is_foldable_ref(body)) return;
          auto name = normalize_member_path(body);
          if (!name || t.conflicts.contains(*name) || !t.values.contains(*name)) return;
          candidate = *name;
        }
        if (candidate && t.pinned.contains(*candidate) &&
            std::find(out.begin(), out.end(), *candidate) == out.end())
          out.push_back(std::move(*candidate));
      });
  return out;
}

}  // namespace vesk::parsers::code::extractors::services
