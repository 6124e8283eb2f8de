// The page route table: client-side routes by path, by segment count and as catch-alls,
// the paths server routes serve, and the four matching stages.
#include <algorithm>

#include <fmt/format.h>

#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::nav {
namespace {

// An optional catch-all also matches when nothing follows its prefix: "/docs/[[...slug]]" takes
// "/docs", "/docs/[...slug]" does not.
struct CatchAllPiece {
  bool optional = false;
};

// Reads the last piece of a route path: "*", "**", "[[...slug]]" and ":path*" are optional
// catch-alls, ":path+" and "[...slug]" need at least one segment. The size checks demand a name,
// so "[...]" and ":*" are ordinary pieces.
std::optional<CatchAllPiece> catch_all_piece(std::string_view p) {
  if (p == "*" || p == "**") return CatchAllPiece{true};
  if (p.starts_with("[[...")) {
    if (p.size() >= 8 && p.ends_with("]]")) return CatchAllPiece{true};
    return std::nullopt;
  }
  if (p.size() >= 3 && p[0] == ':') {
    if (p.back() == '*') return CatchAllPiece{true};
    if (p.back() == '+') return CatchAllPiece{false};
  }
  if (p.size() >= 6 && p.starts_with("[...") && p.back() == ']') return CatchAllPiece{false};
  return std::nullopt;
}

// Not symmetric: a route parameter takes any link segment, but a placeholder in the link fits only
// a parameter, since its value is unknown and cannot be held equal to a fixed word.
bool seg_match(const RouteSegment& route, const RouteSegment& link) {
  if (route.param) return true;
  return !link.param && route.text == link.text;
}

bool host_ok(const PageRoute& r, const std::optional<std::string>& host) {
  // Without a wanted host every route passes; with one, a route that has no host fails.
  return !host || (r.host && *r.host == *host);
}

}  // namespace

bool has_nav_route_origin(std::span<const Cell> cells) {
  for (const Cell& c : cells)
    if (c.kind == CellType::ORIGIN && c.payload.kind != PayloadKind::Bytes &&
        c.payload.data.find("\"provenance\":\"nav_route\"") != std::string::npos)
      return true;
  return false;
}

// Gives "/users" for "page:/users", "route:/users" and "GET /users". The method must be in
// capitals and its path must start with '/'. The result is a view, so the name has to outlive it.
std::optional<std::string_view> route_path_of_name(std::string_view name) {
  std::string_view base = code_domain::split_host_suffix(name).base;
  if (base.starts_with("page:")) return base.substr(5);
  if (base.starts_with("route:")) return base.substr(6);
  size_t b = base.find(' ');
  if (b == std::string_view::npos) return std::nullopt;
  for (char c : base.substr(0, b))
    if (c < 'A' || c > 'Z') return std::nullopt;
  std::string_view rest = base.substr(b + 1);
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  return rest;
}

// Empty pieces are dropped: "/a//b/" gives a and b, "/" gives none. Only "{}" is read as a
// parameter, so callers pass canonical paths.
std::vector<RouteSegment> route_segments(std::string_view path) {
  std::vector<RouteSegment> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) {
      std::string_view p = path.substr(i, j - i);
      out.push_back(p == "{}" ? RouteSegment{true, {}} : RouteSegment{false, std::string(p)});
    }
    i = j + 1;
  }
  return out;
}

PageRouteTable build_page_route_table(const RepoGraph& g) {
  PageRouteTable t;
  if (g.nav.kinds.empty() || g.nav.qnames.empty()) return t;
  for (const Node& n : g.nodes) {
    auto k = g.nav.kinds.find(n.id);
    if (k == g.nav.kinds.end() || k->second != NodeKind::ROUTE) continue;
    auto q = g.nav.qnames.find(n.id);
    if (q == g.nav.qnames.end()) continue;
    auto path = route_path_of_name(q->second);
    if (!path) continue;
    // Server routes add only their path, which lets link_navigation tell a link to an endpoint
    // from a dead one.
    if (!has_nav_route_origin(n.cells)) {
      t.server_paths.insert(canonical_route_path(*path));
      continue;
    }
    // Set before the root catch-all is skipped, so an application with only that route still has a
    // router and its unmatched links count as dead.
    t.has_router = true;
    PageRoute r;
    r.node = n.id;
    auto host = code_domain::split_host_suffix(q->second).host;
    if (host && !host->empty()) {
      r.host = std::string(*host);
      if (std::find(t.hosts.begin(), t.hosts.end(), *r.host) == t.hosts.end()) t.hosts.push_back(*r.host);
    }
    std::string_view trimmed = text::trim(*path);
    std::vector<std::string_view> pieces;
    size_t i = 0;
    while (i <= trimmed.size()) {
      size_t j = trimmed.find('/', i);
      if (j == std::string_view::npos) j = trimmed.size();
      if (j > i) pieces.push_back(trimmed.substr(i, j - i));
      i = j + 1;
    }
    std::optional<CatchAllPiece> ca = pieces.empty() ? std::nullopt : catch_all_piece(pieces.back());
    // A root catch-all would match nearly every link and hide the dead ones, so it is only flagged
    // and never becomes a route.
    if (ca && pieces.size() == 1) {
      t.root_catchall = true;
      continue;
    }
    if (ca) {
      std::string joined;
      for (size_t p = 0; p + 1 < pieces.size(); ++p) {
        if (p) joined.push_back('/');
        joined += pieces[p];
      }
      // Left out of by_path and by_len, since its match length is open; the scoped stage finds it
      // by scanning the routes.
      r.catch_all = true;
      r.optional = ca->optional;
      r.segments = route_segments(canonical_route_path(joined));
    } else {
      std::string canon = canonical_route_path(*path);
      r.segments = route_segments(canon);
      // The index this route gets from the push_back below. Nothing may leave the loop body in
      // between, or the lookup tables would point at the wrong route.
      size_t pos = t.routes.size();
      bool params = std::any_of(r.segments.begin(), r.segments.end(), [](const auto& s) { return s.param; });
      if (!params) t.by_path[canon].push_back(pos);
      t.by_len[r.segments.size()].push_back(pos);
    }
    t.routes.push_back(std::move(r));
  }
  return t;
}

// Tries exact, parameter, catch-all and suffix matches in that order. The first stage that finds
// anything returns all its nodes, so a looser match never joins a stricter one.
std::optional<PageMatch> match_page_route(const PageRouteTable& t, std::string_view path,
                                          std::span<const RouteSegment> link,
                                          const std::optional<std::string>& host) {
  PageMatch m;
  if (!t.by_path.empty())
    if (auto it = t.by_path.find(std::string(path)); it != t.by_path.end())
      for (size_t p : it->second)
        if (host_ok(t.routes[p], host)) m.nodes.push_back(t.routes[p].node);
  // The kind is not set here, so PageMatch has to default to exact.
  if (!m.nodes.empty()) return m;
  if (auto it = t.by_len.find(link.size()); it != t.by_len.end())
    for (size_t p : it->second) {
      const PageRoute& r = t.routes[p];
      if (!host_ok(r, host) || r.catch_all || r.segments.size() != link.size()) continue;
      bool all = true;
      for (size_t i = 0; i < link.size() && all; ++i) all = seg_match(r.segments[i], link[i]);
      if (all) m.nodes.push_back(r.node);
    }
  if (!m.nodes.empty()) {
    m.kind = MatchKind::param;
    return m;
  }
  for (const PageRoute& r : t.routes) {
    if (!host_ok(r, host) || !r.catch_all) continue;
    size_t n = r.segments.size();
    // With the prefix "docs" (n = 1), "/docs/a/b" fits by length, while "/docs" itself fits only
    // an optional catch-all.
    if (!(link.size() > n || (link.size() == n && r.optional))) continue;
    bool all = true;
    for (size_t i = 0; i < n && all; ++i) all = seg_match(r.segments[i], link[i]);
    if (all) m.nodes.push_back(r.node);
  }
  if (!m.nodes.empty()) {
    m.kind = MatchKind::scoped;
    return m;
  }
  for (const PageRoute& r : t.routes) {
    size_t n = r.segments.size();
    if (!host_ok(r, host) || r.catch_all || n == 0 || n >= link.size()) continue;
    // A route of parameters alone would fit the end of any longer link, as the root route (n == 0)
    // would, so neither takes part.
    if (std::all_of(r.segments.begin(), r.segments.end(), [](const auto& s) { return s.param; })) continue;
    bool all = true;
    // Aligns the route with the link's end: for "/app/users/7" and a route "/users/{}" the offset
    // is 3 - 2 = 1, so users meets users and the parameter takes 7.
    size_t off = link.size() - n;
    for (size_t i = 0; i < n && all; ++i) all = seg_match(r.segments[i], link[off + i]);
    if (all) m.nodes.push_back(r.node);
  }
  if (!m.nodes.empty()) {
    m.kind = MatchKind::suffix;
    return m;
  }
  return std::nullopt;
}

std::string nav_summary_line(const NavLinkStats& s) {
  // The catchall figure is a part of dead, not a further outcome, so it must not be added when the
  // counts are summed against links.
  return fmt::format(
      "[nav] links={} resolved={} (exact={} param={} scoped={} suffix={}) dead={} catchall={} server={} "
      "no_router={} href_unmatched={} orphan={} lifted={}",
      s.links, s.exact + s.param + s.scoped + s.suffix, s.exact, s.param, s.scoped, s.suffix, s.dead,
      s.catchall, s.server, s.no_router, s.href_unmatched, s.orphan, s.lifted);
}

}  // namespace vesk::graph::nav
