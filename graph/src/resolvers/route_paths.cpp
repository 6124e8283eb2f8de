// Route-path normal form, placeholder classes, API prefixes and endpoint names.
#include "vesk/graph/route_paths.hpp"

#include <cstdlib>

#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::nav {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Recognises the angle, bracket and splat spellings only; the ":id", "{id}" and "${x}" forms give
// none here and are tested by the callers themselves.
std::optional<PlaceholderKind> placeholder_kind(std::string_view s) {
  // The size floor keeps an empty "<>" out. "<unresolved>" has the shape of an angle placeholder
  // but marks a path that is not known, so it stays literal text.
  if (s.size() >= 3 && s.front() == '<' && s.back() == '>' && s != "<unresolved>")
    return PlaceholderKind::angle;
  if (s.size() >= 3 && s.front() == '[' && s.back() == ']') return PlaceholderKind::bracket;
  // The star needs an identifier after it: "*rest" and "*_x" are splats, while a bare "*" and
  // "*.js" are not.
  if (s.size() >= 2 && s[0] == '*' && (ascii_alpha(s[1]) || s[1] == '_')) {
    bool ok = true;
    for (char c : s.substr(2)) ok = ok && (ascii_alpha(c) || ascii_digit(c) || c == '_');
    if (ok) return PlaceholderKind::splat;
  }
  return std::nullopt;
}

// Every placeholder spelling becomes "{}", so "/users/:id" and "/users/<id>" compare equal. A
// segment with "${" anywhere folds whole: "v${n}" becomes "{}", not "v{}".
std::string fold_segment(std::string_view s) {
  bool param = (!s.empty() && s[0] == ':') ||
               (!s.empty() && s.front() == '{' && s.back() == '}') ||
               s.find("${") != std::string_view::npos || placeholder_kind(s).has_value();
  return param ? std::string("{}") : std::string(s);
}

// Expects text already folded by canonical_route_path. "/{}/users" gives "/users", a lone "/{}"
// gives "/", and a path that opens with a literal segment gives none.
std::optional<std::string> below_placeholder_base(std::string_view canonical) {
  if (!canonical.starts_with("/{}")) return std::nullopt;
  return canonical.size() > 3 ? std::string(canonical.substr(3)) : std::string("/");
}

// Gives one leading slash, no trailing slash and no empty segments: " users//:id/ " becomes
// "/users/{}". Empty, blank and slash-only input all give "/".
std::string canonical_route_path(std::string_view path) {
  std::string_view t = text::trim(path);
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return "/";
  std::string out;
  for (std::string_view seg : resolvers::split_nonempty(t, '/')) {
    out.push_back('/');
    out += fold_segment(seg);
  }
  return out.empty() ? "/" : out;
}

}  // namespace vesk::graph::nav

namespace vesk::graph::resolvers::http {

PlaceholderCounts count_placeholders(std::string_view raw) {
  PlaceholderCounts c;
  for (std::string_view s : resolvers::split_keep(text::trim(raw), '/')) {
    if (s.empty() || s[0] == ':' || (s.front() == '{' && s.back() == '}') ||
        s.find("${") != std::string_view::npos)
      continue;
    if (auto k = nav::placeholder_kind(s)) {
      if (*k == nav::PlaceholderKind::angle) ++c.angle;
      if (*k == nav::PlaceholderKind::splat) ++c.splat;
      if (*k == nav::PlaceholderKind::bracket) ++c.bracket;
    }
  }
  return c;
}

std::vector<std::string> api_prefixes_from(const char* value) {
  std::string_view v = value ? std::string_view(value) : std::string_view();
  // Unset, badly encoded and blank values fall back to the defaults. A value of just "," is not
  // blank, so it yields an empty list, and strip_api_prefixes then strips nothing.
  if (value == nullptr || !text::valid_utf8(v) || text::trim(v).empty())
    return {"protected", "api", "public", "internal", "v1", "v2", "v3"};
  std::vector<std::string> out;
  for (std::string_view piece : resolvers::split_keep(v, ',')) {
    std::string_view p = text::trim(piece);
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    if (p.empty()) continue;
    std::string s(p);
    // Prefixes are stored in lower case, while strip_api_prefixes compares path segments as they
    // stand, so "/API/users" does not match "api".
    for (char& c : s) c = text::ascii_lower(c);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> api_prefixes() { return api_prefixes_from(std::getenv("VESK_API_PREFIXES")); }

std::vector<std::string> strip_api_prefixes(std::string_view path,
                                            const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  if (prefixes.empty()) return out;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string_view> segs = resolvers::split_keep(path, '/');
  size_t n = segs.size();
  // At most two leading segments go, and at least one must remain. "/api/v1/users" gives
  // "/v1/users" and then "/users"; "/api" alone gives nothing.
  size_t limit = n <= 1 ? 0 : std::min<size_t>(n - 1, 2);
  for (size_t k = 1; k <= limit; ++k) {
    bool hit = false;
    for (const std::string& p : prefixes) hit = hit || segs[k - 1] == p;
    // Stripping is cumulative: once a segment is no prefix, no longer cut can be valid either.
    if (!hit) break;
    std::string v;
    for (size_t s = k; s < n; ++s) {
      v.push_back('/');
      v += segs[s];
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Empty text and the unresolved marker count as canonical too, as does a path that opens with a
// template expression.
bool is_canonical_path_text(std::string_view t) {
  return t.empty() || t == "<unresolved>" || t.starts_with("/") || t.starts_with("${");
}

std::optional<std::pair<std::string, std::string>> parse_endpoint_name(std::string_view name) {
  std::string_view base = code_domain::split_host_suffix(name).base;
  if (base.size() < 9 || !base.starts_with("endpoint:")) return std::nullopt;
  std::string_view rest = base.substr(9);
  // The first colon ends the method, so colons in the path survive: "endpoint:get:/users/:id"
  // gives "GET" and "/users/:id".
  size_t c = rest.find(':');
  if (c == std::string_view::npos) return std::nullopt;
  return std::pair{unicode_upper(rest.substr(0, c)), std::string(rest.substr(c + 1))};
}

}  // namespace vesk::graph::resolvers::http
