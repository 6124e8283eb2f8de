// Route nodes of a Dart file, found in its text: GoRouter screens (GoRoute(path: '…')) and
// server-style verb routes (router.get('/p', …)).
#include <fmt/format.h>

#include "dart.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::dart {

namespace {

constexpr size_t kMaxRoutePath = 256;

// The position after the white space that starts at `i`.
size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t next = i;
    int32_t c = vesk::text::next_char(s, next);
    if (c < 0 || !vesk::text::is_white_space(static_cast<uint32_t>(c))) break;
    i = next;
  }
  return i;
}

// The text between the quote at `open` and the next same quote, when it is 1 to 256 bytes
// long. The closing quote is looked for no further than a usable text could reach: a
// farther one, or none, gives nothing either way.
std::optional<std::string_view> quoted_path(std::string_view s, size_t open) {
  if (open >= s.size() || (s[open] != '\'' && s[open] != '"')) return std::nullopt;
  size_t limit = std::min(s.size(), open + 1 + kMaxRoutePath + 1);
  std::string_view window = s.substr(0, limit);
  size_t close = window.find(s[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  size_t len = close - open - 1;
  if (len == 0 || len > kMaxRoutePath) return std::nullopt;
  return s.substr(open + 1, len);
}

// The path a "path" occurrence at `at` gives: "path", white space, ":", white space, a
// quoted path; none when it does not fit.
std::optional<std::string_view> path_at(std::string_view s, size_t at) {
  size_t i = skip_space(s, at + 4);
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  i = skip_space(s, i + 1);
  return quoted_path(s, i);
}

}  // namespace

void add_route_node(std::string_view method, std::string_view path, bool navigation,
                    RouteKeys& keys, FileCtx& f) {
  std::string qname =
      navigation ? fmt::format("page:{}", path) : fmt::format("{} {}", method, path);
  if (!keys.insert(RouteKey{std::string(method), qname}).second) return;
  std::vector<graph::Cell> cells;
  cells.push_back(graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(method)));
  if (navigation)
    cells.push_back(graph::json_cell(graph::CellType::ORIGIN, R"({"provenance":"nav_route"})"));
  std::string_view name = navigation ? path : std::string_view(qname);
  add_node(f.st.out, f.repo, graph::NodeKind::ROUTE, name, qname, std::nullopt, std::move(cells));
  f.st.out.nodes.back().confidence = graph::Confidence::Medium;
}

void scan_go_routes(RouteKeys& keys, FileCtx& f) {
  std::string_view s = f.src;
  constexpr std::string_view kCall = "GoRoute(";
  // The first usable "path" at or after a position is the same for every later occurrence
  // of the call that still lies before it: each "path" is read once.
  size_t usable_at = std::string_view::npos;  // where the last usable "path" starts
  std::optional<std::string_view> usable;
  size_t searched_to = 0;  // occurrences of "path" before this are known unusable or found
  for (size_t pos = s.find(kCall); pos != std::string_view::npos; pos = s.find(kCall, pos + 1)) {
    size_t after = pos + kCall.size();
    if (!(usable && usable_at != std::string_view::npos && usable_at >= after)) {
      usable.reset();
      usable_at = std::string_view::npos;
      for (size_t p = s.find("path", std::max(after, searched_to)); p != std::string_view::npos;
           p = s.find("path", p + 1)) {
        searched_to = p + 1;
        if (auto path = path_at(s, p)) {
          usable = path;
          usable_at = p;
          break;
        }
      }
      if (!usable) searched_to = s.size();
    }
    if (usable) add_route_node("ANY", *usable, true, keys, f);
  }
}

void scan_verb_routes(RouteKeys& keys, FileCtx& f) {
  std::string_view s = f.src;
  static constexpr std::string_view kVerbs[] = {"get",    "post", "put",    "patch",
                                                "delete", "head", "options"};
  for (std::string_view verb : kVerbs) {
    std::string pattern = fmt::format(".{}(", verb);
    std::string method = vesk::text::ascii_uppered(verb);
    for (size_t d = s.find(pattern); d != std::string_view::npos; d = s.find(pattern, d + 1)) {
      size_t i = skip_space(s, d + pattern.size());
      std::optional<std::string_view> path = quoted_path(s, i);
      if (!path || !path->starts_with('/')) continue;
      std::string_view receiver = code_domain::ident_before(s, d);
      if (code_domain::is_http_client_name(receiver)) continue;
      if (f.st.client_receivers.contains(receiver)) {
        ++f.st.route_skips;
        continue;
      }
      add_route_node(method, *path, false, keys, f);
    }
  }
}

}  // namespace vesk::parsers::code::dart
