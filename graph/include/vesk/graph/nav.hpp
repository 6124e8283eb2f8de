// Page navigation inside one repository graph: the page route table (client-side routes,
// told apart from server routes by their origin mark), the matching of a link to pages
// (exact, param, scoped, suffix), NAVIGATES_TO edges with dead links kept, and the move of
// module-level ends to the page's sole component. Runs on the thread building that graph.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::graph::nav {

// An ORIGIN cell (text or JSON) holding "provenance":"nav_route".
bool has_nav_route_origin(std::span<const Cell> cells);
// "page:/a", "route:/a", "GET /a" (host suffix dropped) -> the path; none otherwise.
std::optional<std::string_view> route_path_of_name(std::string_view name);

struct RouteSegment {
  bool param = false;
  std::string text;  // literal text; empty for a parameter
  bool operator==(const RouteSegment&) const = default;
};
std::vector<RouteSegment> route_segments(std::string_view canonical_path);

struct PageRoute {
  std::optional<std::string> host;
  bool catch_all = false;             // CatchAll pattern, else Segments
  std::vector<RouteSegment> segments;  // Segments: the whole path; CatchAll: the prefix
  bool optional = false;              // CatchAll: also matches with nothing after the prefix
  NodeId node = 0;
};

struct PageRouteTable {
  std::vector<PageRoute> routes;
  std::vector<std::string> hosts;
  std::unordered_map<std::string, std::vector<size_t>> by_path;
  std::unordered_map<uint64_t, std::vector<size_t>> by_len;
  std::set<std::string> server_paths;
  bool has_router = false;
  bool root_catchall = false;
};
PageRouteTable build_page_route_table(const RepoGraph& g);

enum class MatchKind : uint8_t { exact, param, scoped, suffix };
struct PageMatch {
  MatchKind kind = MatchKind::exact;
  std::vector<NodeId> nodes;
};
std::optional<PageMatch> match_page_route(const PageRouteTable& t, std::string_view path,
                                          std::span<const RouteSegment> segments,
                                          const std::optional<std::string>& host);

struct NavLinkStats {
  uint64_t links = 0, exact = 0, param = 0, scoped = 0, suffix = 0, dead = 0, catchall = 0,
           server = 0, no_router = 0, href_unmatched = 0, orphan = 0, lifted = 0;
};
// "[nav] links=..." (resolved = exact + param + scoped + suffix).
std::string nav_summary_line(const NavLinkStats& s);

// The NAVIGATES_TO references and all others, each in input order.
std::pair<std::vector<const UnresolvedRef*>, std::vector<const UnresolvedRef*>> split_nav_records(
    std::span<const UnresolvedRef> refs);
// id -> base + index; the last occurrence of an id wins.
std::unordered_map<NodeId, size_t> node_positions(std::span<const Node> nodes, size_t base);
// White space and '%' as %XX per UTF-8 byte.
std::string encode_host_path(std::string_view path);

// Links every reference to the pages it reaches (edges into g.edges), stores unmatched
// router links in g.unresolved, and counts every outcome. `files`: node id -> POSITION file.
// A relative target ("details", "../x") is matched as if rooted but its edges are capped at
// weak: the page it is written in is not known here, so an exact-looking hit is a guess.
void link_navigation(NavLinkStats& stats, RepoGraph& g, std::span<const UnresolvedRef* const> refs,
                     const std::unordered_map<NodeId, std::string>& files);
// Moves module-level ends of NAVIGATES_TO edges, client-route HANDLED_BY edges and dead links
// to the module's sole page component; returns the number of ends moved.
uint64_t expand_page_flows(RepoGraph& g);

}  // namespace vesk::graph::nav
