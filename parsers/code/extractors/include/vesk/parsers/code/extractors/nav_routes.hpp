// File-based page routes of front-end applications: which package folders use the page
// router, how a page file's path becomes a route, what component the page exports by default,
// and the ROUTE nodes ("page:" + route) the navigation pass pairs links with. Pure byte
// scanners over text; the graft phase runs them once per repository.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::parsers::code::extractors {
struct NeedlePresence;
}

namespace vesk::parsers::code::extractors::nav_routes {

// One package folder: `dir` is repository-relative without a trailing "/", empty for the root.
struct RouteRoot {
  std::string dir;
  bool uses_next = false;
  bool operator==(const RouteRoot&) const = default;
};

enum class PageRouter : uint8_t { Pages, App };

struct PageRoute {
  std::string route;  // "/" and the converted segments joined by "/"
  bool catch_all = false;
  PageRouter router = PageRouter::Pages;
  bool operator==(const PageRoute&) const = default;
};

// The component a page exports by default and the 0-based line of its `export`.
struct PageExport {
  std::string component;
  uint32_t line = 0;
  bool operator==(const PageExport&) const = default;
};

// One client route to turn into a node.
struct NavRoute {
  std::string path;
  std::optional<std::string> component;
  std::optional<std::string> redirect;
  uint32_t line = 0;
  bool catch_all = false;
};

struct NavRouteFragment {
  std::vector<graph::Node> nodes;
  std::vector<graph::UnresolvedRef> unresolved;
  graph::CodeNav nav;
  uint64_t routes = 0, bound = 0, redirects = 0, children = 0, rejected = 0, catchall = 0;
};

struct PageRouteResult {
  PageRoute route;
  NavRouteFragment fragment;
};

// ---- roots ----
// A root for a "package.json" outside node_modules folders, else none.
std::optional<RouteRoot> next_manifest_filter(std::string_view path, std::string_view text);
// "next" is a member of the manifest's dependencies, devDependencies or peerDependencies.
bool package_json_uses_next(std::string_view text);
uint64_t count_next_roots(std::span<const RouteRoot> roots);
// The path relative to the root with the longest enclosing dir, when that root uses the
// page router; else none.
std::optional<std::string> path_under_route_root(std::span<const RouteRoot> roots,
                                                 std::string_view path);

// ---- paths ----
std::optional<PageRoute> next_route_from_path(std::string_view rel);
std::optional<PageRoute> route_from_segments(std::span<const std::string_view> segments,
                                             PageRouter router);
std::optional<std::string> page_stem(std::string_view file_name);

// ---- one page ----
std::optional<PageRouteResult> file_route_for_page(std::string_view rel, std::string_view source,
                                                   graph::NodeId module_id, graph::RepoId repo_id);
std::optional<PageExport> default_export_component(std::string_view source);
// ROUTE nodes and their HANDLED_BY / NAVIGATES_TO references, one node per distinct path.
NavRouteFragment route_nodes(std::span<const NavRoute> routes, graph::NodeId module_id,
                             graph::RepoId repo_id);

// ---- words ----
bool declares_name(std::string_view text, std::string_view name);
bool is_whole_word(std::string_view text, size_t offset, size_t length);
std::optional<std::string_view> leading_identifier(std::string_view text);

// ---- route tables in code ----
// Routes of router objects ({ path, component, children, ... }) and JSX `<Route>` tags of one
// source, as ROUTE nodes with their references. Never fails.
// `needles`: the file's presence pass; a form whose needles the file lacks is not scanned
// (none: the text is searched).
NavRouteFragment extract(std::string_view source, graph::NodeId module_id, graph::RepoId repo_id,
                         const NeedlePresence* needles = nullptr);
// The route-object keys and the route tag, for the presence pass.
std::span<const std::string_view> presence_needles();

// ---- route path and value functions ----
struct JsxAttr {
  std::string name;
  std::optional<std::string> value;  // as written: with its quotes or braces
  bool operator==(const JsxAttr&) const = default;
};
struct JsxOpenTag {
  std::string name;
  std::vector<JsxAttr> attributes;
  size_t end = 0;  // just past the closing '>'
  bool self_closing = false;
};
struct ElementComponent {
  std::string name;
  bool operator==(const ElementComponent&) const = default;
};
struct ElementRedirect {
  std::string target;
  bool operator==(const ElementRedirect&) const = default;
};
using ElementTarget = std::variant<std::monostate, ElementComponent, ElementRedirect>;

std::string normalize_route_path(std::string_view path);
std::string join_route_path(std::string_view base, std::string_view path);
std::optional<std::string> resolve_link(std::string_view base, std::string_view target);
bool is_valid_route_path(std::string_view path);
bool is_catch_all(std::string_view path);
std::optional<std::string> string_literal(std::string_view text);
std::optional<std::string> dotted_identifier(std::string_view text);
std::optional<std::string> lazy_component(std::string_view value);
ElementTarget element_target(std::string_view value);
std::optional<JsxOpenTag> parse_jsx_open_tag(std::string_view source, size_t offset);
// Trimmed, one enclosing pair of braces removed, trimmed again.
std::string_view prepared_value(std::string_view value);

}  // namespace vesk::parsers::code::extractors::nav_routes
