// The JavaScript and TypeScript route extractor: runs the detectors in their fixed order
// into one route table, then writes one ROUTE node per (path, method) and one HANDLED_BY
// reference per named handler.
#include <algorithm>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "http/ts_route_model.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::parsers::code::extractors::ts_routes {
namespace {

// The cell's handler and file texts: the contract records' escaping (control bytes as \u00XX).
std::string escape_cell_text(std::string_view s) { return contracts::escape_json_text(s); }

}  // namespace

// Folds one sighting of a route into the table and returns the key it was stored under, or nothing
// when the path or verb is refused; a refusal leaves the table untouched. The verb is matched
// without regard to ASCII case, so `Get` on `users` is stored as ("/users", "GET").
std::optional<std::pair<std::string, std::string>> record_route(RouteTable& table,
                                                                std::string_view path,
                                                                std::string_view verb,
                                                                std::string_view handler,
                                                                uint32_t line) {
  // A template literal with a substitution has no fixed path, so it cannot serve as a key.
  if (path.find("${") != std::string_view::npos) return std::nullopt;
  std::string v(verb);
  for (char& c : v) c = vesk::text::ascii_lower(c);
  std::string method;
  // The three catch-all spellings share one method. ANY stays a key of its own: `all` and `get` on
  // one path make two routes.
  if (v == "*" || v == "all" || v == "any") method = "ANY";
  else if (v == "get" || v == "post" || v == "put" || v == "delete" || v == "patch" ||
           v == "head" || v == "options")
    for (char c : v) method += vesk::text::ascii_upper(c);
  else
    return std::nullopt;
  // An empty path is the router's own: "/" under whatever mounts it.
  std::pair key{path.empty() ? std::string("/") : code_domain::ensure_leading_slash(path), method};
  RouteEntry& e = table[key];
  // A route first reported without a handler can still gain one from a later detector; once set,
  // the name is kept, so the order of the scans decides which one wins.
  if (e.handler.empty()) e.handler = std::string(handler);
  e.lines.push_back(line);
  return key;
}

// Returns the first quoted text after the first '(', as written: `.get('/users', list)` gives
// /users. An unclosed quote gives nothing.
std::optional<std::string> first_string_arg(std::string_view text) {
  size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  for (size_t i = open + 1; i < text.size(); ++i) {
    char c = text[i];
    // Parentheses are not balanced, so `f(g(), "x")` gives nothing.
    if (c == ')') return std::nullopt;
    if (c != '"' && c != '\'' && c != '`') continue;
    for (size_t j = i + 1; j < text.size(); ++j) {
      // The escaped byte is stepped over so that an escaped quote does not end the string; the
      // backslash stays in the result.
      if (text[j] == '\\') {
        ++j;
        continue;
      }
      if (text[j] == c) return std::string(text.substr(i + 1, j - i - 1));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Joins with exactly one slash at the seam and none at the end: `/api/` and `/users/` give
// /api/users, and two empty parts give "/".
std::string join_route_paths(std::string_view prefix, std::string_view path) {
  auto strip = [](std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
  };
  std::string out = "/" + std::string(strip(prefix));
  std::string_view p = strip(path);
  if (!p.empty()) {
    // An empty prefix leaves `out` as "/", where another slash would give "//users".
    if (out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

std::vector<std::string_view> presence_needles() {
  std::vector<std::string_view> out;
  append_presence_needles(out);
  return out;
}

TsRoutesOutput extract(std::string_view source, std::string_view path, graph::NodeId file_node,
                       graph::RepoId repo, const NeedlePresence* needles) {
  TsRoutesOutput out;
  RouteTable routes;
  HandlerTable handlers;
  scan_router_calls(source, routes, handlers, out.client_calls_skipped, needles);
  std::string slashed(path);
  // Only the file-route matchers get this copy with forward slashes; the cells below keep the path
  // as it was passed in.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (auto file_route : {nextjs_api_route(slashed), sveltekit_server_route(slashed)})
    if (file_route)
      for (const auto& [verb, line] : exported_verbs(source))
        record_route(routes, *file_route, verb, "", line);
  scan_controller_decorators(source, routes, needles);
  scan_route_objects(source, routes, needles);
  scan_bun_serve(source, routes, needles);

  // The map is ordered by path and then method, so the node order does not depend on which
  // detector found a route first.
  for (auto& [key, entry] : routes) {
    const auto& [route_path, method] = key;
    std::string label = code_domain::route_label(method, route_path);
    graph::Node n;
    n.id = graph::node_id(repo, graph::NodeKind::ROUTE, label);
    n.repo = repo;
    n.confidence = graph::Confidence::Medium;
    std::sort(entry.lines.begin(), entry.lines.end());
    entry.lines.erase(std::unique(entry.lines.begin(), entry.lines.end()), entry.lines.end());
    for (uint32_t line : entry.lines) n.cells.push_back(marker_swap::location_json(path, line));
    out.positioned += entry.lines.size();
    // Widened before the addition, so the largest 32-bit row does not wrap to 0, the value that
    // stands for no line.
    uint64_t first = entry.lines.empty() ? 0 : uint64_t(entry.lines.front()) + 1;
    n.cells.push_back(graph::json_cell(
        graph::CellType::ROUTE_METHOD,
        fmt::format("{{\"method\":\"{}\",\"handler\":\"{}\",\"file\":\"{}\",\"line\":{},\"col\":0}}",
                    method, escape_cell_text(entry.handler), escape_cell_text(path), first)));
    if (method == "ANY") out.any_routes += 1;
    graph::define(out.nav, n.id, label, label, graph::NodeKind::ROUTE, file_node);
    out.nodes.push_back(std::move(n));
  }
  // The handler is part of this key, so a route with several handlers gets a reference for each,
  // while its node's cell names just one.
  for (const auto& [key, line] : handlers) {
    const auto& [route_path, method, handler] = key;
    graph::UnresolvedRef ref;
    // Must build the label exactly as the node loop does, or the reference would start from an id
    // that no node has.
    ref.from = graph::node_id(repo, graph::NodeKind::ROUTE, code_domain::route_label(method, route_path));
    ref.from_module = file_node;
    // Split at the first dot: `users.admin.list` becomes `users` and `admin.list`.
    size_t dot = handler.find('.');
    if (dot == std::string::npos) ref.qualifier = graph::QBare{handler};
    else ref.qualifier = graph::QAttribute{handler.substr(0, dot), handler.substr(dot + 1)};
    ref.category = graph::EdgeCategory::HANDLED_BY;
    ref.line = line;
    out.refs.push_back(std::move(ref));
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::ts_routes
