// The HTTP route index, its tiered lookup, the endpoint table and the mount-segment fold index.
#include <algorithm>

#include "framework.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers::http {
namespace {

// A route is filed under the paths left after dropping at most this many leading literal
// segments: mounts are a few segments deep, and filing every suffix of a route of n
// segments costs n^2 bytes (a generated 100000-segment route would take gigabytes).
constexpr size_t kMaxFoldDepth = 8;

// Methods are uppercased both on filing and on lookup, so "get" and "GET" meet under one key.
std::string ascii_upper(std::string_view s) { return text::ascii_uppered(s); }

// Adds the entry under the key, or strengthens the one already there for that route.
// Returns true when it appended.
bool put(RouteMap& m, RouteKey key, const RouteEntry& e) {
  auto& list = m[std::move(key)];
  for (RouteEntry& x : list)
    if (x.route_id == e.route_id) {
      // Only the confidence is merged; host, repository and the mounted flag stay as first filed.
      x.confidence = stronger(x.confidence, e.confidence);
      return false;
    }
  list.push_back(e);
  return true;
}

// The routes of one repository an ASP.NET server handles: those whose handler is declared in
// a C# file. ASP.NET matches request paths without regard to case.
std::unordered_set<NodeId> case_folding_routes(const RepoGraph& r, const KindIndex& kinds,
                                               size_t ri) {
  // Route ids are collected first so that other handled nodes are ignored, then the edges are
  // inverted. One handler may serve several routes, and a single pass over the nodes can then
  // settle them all by the handler's file.
  std::unordered_set<NodeId> routes;
  for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::ROUTE)) routes.insert(r.nodes[at].id);
  std::unordered_map<NodeId, std::vector<NodeId>> by_handler;
  for (const Edge& e : r.edges)
    if (e.category == EdgeCategory::HANDLED_BY && routes.contains(e.from))
      by_handler[e.to].push_back(e.from);
  std::unordered_set<NodeId> out;
  if (by_handler.empty()) return out;
  for (const Node& n : r.nodes) {
    auto it = by_handler.find(n.id);
    if (it == by_handler.end()) continue;
    auto file = calls::position_file_view(n.cells);
    if (file && file->ends_with(".cs")) out.insert(it->second.begin(), it->second.end());
  }
  return out;
}

}  // namespace

// The words are indexed by the numeric value of the tier, so their order must follow the enum; the
// assertion checks only how many there are.
std::string_view tier_word(HttpMatchTier t) {
  constexpr std::string_view kWords[] = {"exact", "endpoint_prefix", "any",
                                         "route_prefix", "base_fold", "suffix"};
  static_assert(std::size(kWords) == 6);
  return kWords[static_cast<size_t>(t)];
}

// Looks for the exact text, so the key and value must be written without a space around the colon.
bool is_nav_route(const Node& n) {
  for (const Cell& c : n.cells)
    if (c.kind == CellType::ORIGIN && c.payload.kind != PayloadKind::Bytes &&
        c.payload.data.find("\"provenance\":\"nav_route\"") != std::string::npos)
      return true;
  return false;
}

// A text payload is the method itself. In JSON the value is read as plain text up to the next
// quote, without decoding escapes: {"method": "get"} gives "get". The case is left as found, and
// anything but a string gives nullopt.
std::optional<std::string> cell_method(const Cell& cell) {
  if (cell.payload.kind == PayloadKind::Text) return cell.payload.data;
  if (cell.payload.kind != PayloadKind::Json) return std::nullopt;
  std::string_view t = cell.payload.data;
  size_t at = t.find("\"method\"");
  if (at == std::string_view::npos) return std::nullopt;
  // The 8 steps over the quoted key, so the search for the colon begins behind it.
  size_t colon = t.find(':', at + 8);
  if (colon == std::string_view::npos) return std::nullopt;
  size_t i = colon + 1;
  while (i < t.size() && text::is_ascii_space(t[i])) ++i;
  if (i >= t.size() || t[i] != '"') return std::nullopt;
  size_t end = t.find('"', i + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(t.substr(i + 1, end - i - 1));
}

// Keeps cell order and repeats; first_route_method relies on that order.
std::vector<std::string> route_methods(std::span<const Cell> cells) {
  std::vector<std::string> out;
  for (const Cell& c : cells)
    if (c.kind == CellType::ROUTE_METHOD)
      if (auto m = cell_method(c)) out.push_back(ascii_upper(*m));
  return out;
}

std::optional<std::string> first_route_method(std::span<const Cell> cells) {
  auto all = route_methods(cells);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Files the route under its full path in one map and under its prefix-stripped variants in
// another. Keeping them apart lets lookup_route prefer a full path over a stripped one. The path
// should already be canonical, because it is used as the key unchanged.
void insert_route(RouteIndex& index, std::string_view method, const std::string& path,
                  const RouteEntry& entry, const std::vector<std::string>& prefixes) {
  std::string m = ascii_upper(method);
  put(index.exact_routes, RouteKey{m, path}, entry);
  for (std::string& v : strip_api_prefixes(path, prefixes))
    put(index.stripped_routes, RouteKey{m, std::move(v)}, entry);
}

static void note_noncanonical(HttpResolveStats& s, std::string_view name,
                              std::optional<std::string_view> path) {
  if (path && !is_canonical_path_text(*path)) s.noncanonical.emplace_back(name);
}

// Files each usable route under its method and canonical path, then adds a lowercased key for
// routes with C# handlers and one key per mount prefix. Navigation routes and nodes without a name
// are passed over. A null mounts pointer just skips the mount step.
RouteIndex build_route_index(std::span<const RepoGraph> repos,
                             const std::vector<std::string>& prefixes,
                             const RoutePrefixContext* mounts, HttpResolveStats& stats,
                             const KindIndex* given) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = current_kind_index(repos, given, own_kinds);
  RouteIndex index;
  // A node id may occur in more than one repository. Its entries are still merged into the index
  // each time, but these sets keep most route statistics to one count per id.
  std::unordered_set<NodeId> seen, counted_mounted;
  for (size_t ri = 0; ri < repos.size(); ++ri) {
    const std::unordered_set<NodeId> folding = case_folding_routes(repos[ri], kinds, ri);
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::ROUTE)) {
      const RepoGraph& r = repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      if (is_nav_route(n)) {
        ++stats.nav_excluded;
        continue;
      }
      auto split = code_domain::split_host_suffix(*q);
      std::string_view base = split.base;
      // Names come in two shapes: "route:/users" holds only a path and takes its methods from the
      // cells, while "GET /users" carries its method before the space.
      bool path_only = base.starts_with("route:");
      std::optional<std::string_view> path_text;
      if (path_only) path_text = base.substr(6);
      else if (size_t b = base.find(' '); b != std::string_view::npos) path_text = base.substr(b + 1);
      bool first = seen.insert(n.id).second;
      if (first) {
        ++stats.routes;
        if (path_only) stats.path_only.push_back(*q);
        note_noncanonical(stats, *q, path_text);
      }
      RouteEntry entry;
      if (split.host && !split.host->empty()) entry.route_host = index.route_hosts.intern(*split.host);
      entry.route_id = n.id;
      entry.repo = r.repo;
      entry.confidence = n.confidence;
      std::optional<std::string_view> usable;  // the raw path step 5 works with
      std::vector<std::string> methods;
      if (path_only) {
        usable = path_text;
        std::string canon = nav::canonical_route_path(*path_text);
        // A path-only route without method cells ends up with no methods and is therefore filed
        // under no key, mounted or not.
        methods = route_methods(n.cells);
        for (const std::string& m : methods) insert_route(index, m, canon, entry, prefixes);
      } else if (path_text && !path_text->empty() && path_text->front() == '/') {
        // Reached only when the path starts with '/'; other names leave usable unset and are not
        // filed.
        usable = path_text;
        std::string_view method = base.substr(0, base.find(' '));
        methods.push_back(ascii_upper(method));
        insert_route(index, method, nav::canonical_route_path(*path_text), entry, prefixes);
      }
      if (first) {
        if (split.host) ++stats.routes_with_host;
        if (usable) stats.placeholders += count_placeholders(*usable);
      }
      if (usable && folding.contains(n.id)) {
        // Lowercasing comes after canonicalization and goes to a map of its own, so case-sensitive
        // lookups in the other maps are unaffected.
        std::string lowered = text::ascii_lowered(nav::canonical_route_path(*usable));
        for (const std::string& m : methods) put(index.folded_routes, RouteKey{m, lowered}, entry);
      }
      if (!mounts || !usable) continue;
      auto mit = mounts->find(n.id);
      if (mit == mounts->end()) continue;
      for (const RouteMount& mount : mit->second) {
        // Works on a copy, because the same entry is reused for the next mount. The mounted route
        // is no more certain than the weaker of the route and its mount.
        RouteEntry me = entry;
        me.mounted = true;
        me.confidence = weaker(n.confidence, mount.confidence);
        // The raw path is joined and the result made canonical, like the unmounted keys. With
        // prefix "/api" and path "/users" the text going in is "/api//users".
        std::string mounted = nav::canonical_route_path(mount.mount_prefix + "/" + std::string(*usable));
        bool added = false;
        for (const std::string& m : methods) {
          // Mounted paths go to the exact map only and get no stripped variants. If the route is
          // already under this key, its confidence may rise, but it keeps its mounted flag and
          // adds nothing to mounted_keys.
          auto& list = index.exact_routes[RouteKey{m, mounted}];
          auto it = std::find_if(list.begin(), list.end(),
                                 [&](const RouteEntry& x) { return x.route_id == n.id; });
          if (it != list.end()) {
            it->confidence = stronger(it->confidence, me.confidence);
          } else {
            list.push_back(me);
            ++stats.mounted_keys;
          }
          added = true;
        }
        // A route with several mounts or methods counts once, and also when its key was already
        // there.
        if (added && counted_mounted.insert(n.id).second) ++stats.mounted_routes;
      }
    }
  }
  return index;
}

// Tries keys from most to least specific and returns every entry of the first one that has any,
// all with the same tier. The order is the full path, its stripped variants, the same two under
// ANY, and last the map of stripped routes. Nullopt means that no key matched. The path must be in
// the canonical form used when filing.
std::optional<std::vector<RouteHit>> lookup_route(const RouteMap& exact, const RouteMap& stripped,
                                                  std::string_view method,
                                                  const std::string& path,
                                                  const std::vector<std::string>& prefixes) {
  std::string m = ascii_upper(method);
  auto variants = strip_api_prefixes(path, prefixes);
  std::vector<std::string> v12(variants.begin(), variants.end());
  auto probe = [&](const RouteMap& map, const std::string& mm, const std::string& p,
                   HttpMatchTier tier) -> std::optional<std::vector<RouteHit>> {
    auto it = map.find(RouteKey{mm, p});
    if (it == map.end() || it->second.empty()) return std::nullopt;
    std::vector<RouteHit> hits;
    for (const RouteEntry& e : it->second) hits.push_back({e, tier});
    return hits;
  };
  if (auto h = probe(exact, m, path, HttpMatchTier::exact)) return h;
  for (const auto& v : v12)
    if (auto h = probe(exact, m, v, HttpMatchTier::endpoint_prefix)) return h;
  if (auto h = probe(exact, "ANY", path, HttpMatchTier::any)) return h;
  for (const auto& v : v12)
    if (auto h = probe(exact, "ANY", v, HttpMatchTier::any)) return h;
  // Within the stripped map the caller's own method is tried with every path variant before ANY is
  // considered.
  for (const std::string& mm : {m, std::string("ANY")}) {
    if (auto h = probe(stripped, mm, path, HttpMatchTier::route_prefix)) return h;
    for (const auto& v : v12)
      if (auto h = probe(stripped, mm, v, HttpMatchTier::route_prefix)) return h;
  }
  return std::nullopt;
}

// Makes one record per endpoint id across the repositories. A repeated id adds its cells and may
// raise the confidence, while name and repository stay those of the first named occurrence.
std::vector<EndpointRecord> endpoint_table(std::span<const RepoGraph> repos,
                                           const KindIndex* given) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = current_kind_index(repos, given, own_kinds);
  std::vector<EndpointRecord> out;
  // Holds positions, not pointers, because growing the vector may move the records.
  std::unordered_map<NodeId, size_t> at;
  for (size_t ri = 0; ri < repos.size(); ++ri)
    for (uint32_t pos : nodes_of_kind(kinds, ri, NodeKind::ENDPOINT)) {
      const RepoGraph& r = repos[ri];
      const Node& n = r.nodes[pos];
      if (auto it = at.find(n.id); it != at.end()) {
        EndpointRecord& rec = out[it->second];
        rec.confidence = stronger(rec.confidence, n.confidence);
        for (const Cell& c : n.cells) rec.cells.push_back(&c);
        continue;
      }
      const std::string* q = qname_of(r, n.id);
      // The id is not remembered here, so a later occurrence that has a name can still create the
      // record.
      if (!q) continue;
      EndpointRecord rec;
      // Records point at cells inside the graphs, so the repositories must outlive the table and
      // their cell lists must not be changed meanwhile.
      for (const Cell& c : n.cells) rec.cells.push_back(&c);
      rec.name = *q;
      rec.id = n.id;
      rec.repo = r.repo;
      rec.confidence = n.confidence;
      at.emplace(n.id, out.size());
      out.push_back(std::move(rec));
    }
  return out;
}

// Maps what is left of a path after dropping leading segments back to the full paths.
// "/api/v1/users" is filed under "/v1/users" and "/users". A lookup by a short path can so find
// routes below a mount segment.
MountFoldIndex build_fold_index(const RouteMap& exact) {
  MountFoldIndex fold;
  for (const auto& [key, list] : exact) {
    std::string_view p = key.path;
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    std::vector<std::string_view> segs = split_keep(p, '/');
    for (size_t k = 1; k < segs.size() && k <= kMaxFoldDepth; ++k) {
      // Only literal segments may be dropped; at the first placeholder the deeper suffixes are
      // given up too.
      if (segs[k - 1].find('{') != std::string_view::npos) break;
      bool all_params = std::all_of(segs.begin() + static_cast<std::ptrdiff_t>(k), segs.end(),
                                    [](std::string_view s) { return s == "{}"; });
      // A rest of bare placeholders would fit unrelated routes. "/users/{}" therefore gets no key,
      // and deeper cuts would leave only placeholders as well.
      if (all_params) break;
      std::string rest;
      for (size_t s = k; s < segs.size(); ++s) {
        rest.push_back('/');
        rest += segs[s];
      }
      fold[RouteKey{key.method, std::move(rest)}].push_back(key.path);
    }
  }
  for (auto& [k, paths] : fold) {
    // Sorting gives each list a fixed order, whatever order the route map is walked in, and brings
    // duplicates together for removal.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  }
  return fold;
}

// Lists the suffixes from start onward, longest first. The segments "api", "users", "{}" with
// start 0 give "/api/users/{}" and "/users/{}"; the last one alone is dropped as a bare
// placeholder. A start at or past the end gives an empty list.
std::vector<std::string> suffix_candidates(std::span<const std::string_view> segments,
                                           size_t start) {
  std::vector<std::string> out;
  for (size_t i = start; i < segments.size(); ++i) {
    bool all_params = std::all_of(segments.begin() + static_cast<std::ptrdiff_t>(i),
                                  segments.end(), [](std::string_view s) { return s == "{}"; });
    if (all_params) continue;
    std::string c;
    for (size_t s = i; s < segments.size(); ++s) {
      c.push_back('/');
      c += segments[s];
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vesk::graph::resolvers::http
