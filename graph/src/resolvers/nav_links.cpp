// Navigation links to pages (NAVIGATES_TO edges, dead links kept) and the move of
// module-level ends to the page's sole component.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/resolver_host.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::nav {
namespace {

// An id without a kind gives nullopt, which compares unequal to every NodeKind, so callers can
// test the result directly.
std::optional<NodeKind> kind(const RepoGraph& g, NodeId id) {
  auto it = g.nav.kinds.find(id);
  if (it == g.nav.kinds.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> position_file(const Node& n) {
  for (const Cell& c : n.cells)
    if (c.kind == CellType::POSITION && c.payload.kind == PayloadKind::Json)
      if (auto p = decode_position(c)) return p->file;
  return std::nullopt;
}

// A target that names no root: "details", "../x" (not "/x", "", "?q" or "${base}/x").
bool relative_target(std::string_view t) {
  return !t.empty() && t[0] != '/' && !t.starts_with("${") && t.find("://") == std::string_view::npos;
}

// The host a link belongs to. A link that starts at a route takes the host in that route's name;
// otherwise the host is found from the source file, by the longest known host that is a directory
// prefix of it. None means the match is not narrowed.
std::optional<std::string> link_host(const PageRouteTable& t, const RepoGraph& g,
                                     const std::unordered_map<NodeId, size_t>& pos,
                                     const UnresolvedRef& ref) {
  if (kind(g, ref.from) == NodeKind::ROUTE)
    if (auto q = g.nav.qnames.find(ref.from); q != g.nav.qnames.end()) {
      auto h = code_domain::split_host_suffix(q->second).host;
      if (h && !h->empty()) return std::string(*h);
    }
  std::optional<std::string> file;
  // The module is tried first; the source node's own position serves only when the module has no
  // node or no readable file.
  for (NodeId id : {ref.from_module, ref.from}) {
    auto it = pos.find(id);
    if (it == pos.end()) continue;
    file = position_file(g.nodes[it->second]);
    if (file) break;
  }
  if (!file) return std::nullopt;
  std::string enc = encode_host_path(*file);
  const std::string* best = nullptr;
  // The '/' test keeps a host from claiming a sibling: "apps/web" does not take
  // "apps/web-admin/a.ts". Where both "apps" and "apps/web" fit, the longer one wins.
  for (const std::string& h : t.hosts)
    if ((enc == h || (enc.starts_with(h) && enc.size() > h.size() && enc[h.size()] == '/')) &&
        (!best || h.size() > best->size()))
      best = &h;
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace

// Navigation records come first, the rest second, both in input order. The pointers refer into
// refs, so its storage must neither move nor go away while they are in use.
std::pair<std::vector<const UnresolvedRef*>, std::vector<const UnresolvedRef*>> split_nav_records(
    std::span<const UnresolvedRef> refs) {
  std::pair<std::vector<const UnresolvedRef*>, std::vector<const UnresolvedRef*>> out;
  for (const UnresolvedRef& r : refs)
    (r.category == EdgeCategory::NAVIGATES_TO ? out.first : out.second).push_back(&r);
  return out;
}

// The base is added to each position, for nodes that sit at an offset in a larger list. If an id
// occurs twice, its last position stays.
std::unordered_map<NodeId, size_t> node_positions(std::span<const Node> nodes, size_t base) {
  std::unordered_map<NodeId, size_t> out;
  for (size_t i = 0; i < nodes.size(); ++i) out[nodes[i].id] = base + i;
  return out;
}

std::string encode_host_path(std::string_view s) { return resolvers::host::encode_label(s); }

void link_navigation(NavLinkStats& s, RepoGraph& g, std::span<const UnresolvedRef* const> refs,
                     const std::unordered_map<NodeId, std::string>& files) {
  // Resets every counter, lifted included, so a lifted count must be written after this call.
  s = NavLinkStats{};
  if (refs.empty()) return;
  PageRouteTable table = build_page_route_table(g);
  std::unordered_map<NodeId, size_t> pos;
  // Positions serve only link_host, which is not called when no route has a host.
  if (!table.hosts.empty()) pos = node_positions(g.nodes, 0);
  std::set<std::pair<NodeId, NodeId>> linked;
  std::set<std::pair<NodeId, std::string>> stored;
  std::vector<Edge> edges;
  std::vector<UnresolvedRef> dead;
  for (const UnresolvedRef* ref : refs) {
    ++s.links;
    const auto* bare = std::get_if<QBare>(&ref->qualifier);
    if (!bare || !kind(g, ref->from)) {
      ++s.orphan;
      continue;
    }
    std::string_view target = bare->name;
    bool anchor = target.starts_with("href:");
    if (anchor) target.remove_prefix(5);
    // The query and fragment play no part in matching: "href:/docs?v=2#top" is an anchor to
    // "/docs". With neither present, find_first_of gives npos and the whole target stays.
    target = target.substr(0, target.find_first_of("#?"));
    bool relative = relative_target(target);
    std::string path = canonical_route_path(target);
    auto segs = route_segments(path);
    std::optional<std::string> host;
    if (!table.hosts.empty()) host = link_host(table, g, pos, *ref);
    auto match = match_page_route(table, path, segs, host);
    // The host only narrows the first try. A link whose own host has no fitting page may still
    // reach a page of another host, or one without a host.
    if (!match && host) match = match_page_route(table, path, segs, std::nullopt);
    if (match) {
      // Both arrays are indexed by the value of MatchKind, so their order must follow the enum's.
      constexpr std::string_view kWords[] = {"exact", "param", "scoped", "suffix"};
      uint64_t* counters[] = {&s.exact, &s.param, &s.scoped, &s.suffix};
      size_t k = static_cast<size_t>(match->kind);
      ++*counters[k];
      std::string rule = (anchor ? "href_" : "") + std::string(kWords[k]);
      Confidence conf = match->kind == MatchKind::exact ? (anchor ? Confidence::Medium : Confidence::Strong)
                        : match->kind == MatchKind::suffix ? Confidence::Weak
                                                           : Confidence::Medium;
      // Overrides even an exact match: "details" is matched as if it started at the root, while
      // the page it is relative to is not taken into account.
      if (relative) conf = Confidence::Weak;
      code_domain::Evidence ev;
      ev.emitter = "graph:nav";
      ev.rule = rule;
      Cell cell = code_domain::to_cell(evidence_with_site(std::move(ev), *ref, files));
      for (NodeId t : match->nodes) {
        // One edge per source and page. The first link to get there sets the confidence and
        // evidence, and later ones only raise the counters.
        if (!linked.insert({ref->from, t}).second) continue;
        edges.push_back(Edge{ref->from, t, EdgeCategory::NAVIGATES_TO, conf, {}}.with_cell(cell));
      }
      continue;
    }
    // The order decides the count: without a client router nothing can be called dead, a path
    // served by a server route is no page link, and an unmatched anchor is not kept as dead. Only
    // what is left becomes a dead link.
    if (!table.has_router) {
      ++s.no_router;
    } else if (table.server_paths.contains(path)) {
      ++s.server;
    } else if (anchor) {
      ++s.href_unmatched;
    } else {
      ++s.dead;
      if (table.root_catchall) ++s.catchall;
      // Keyed by the target as written, so "/x#a" and "/x#b" from one source stay two records,
      // while s.dead counts repeats as well.
      if (stored.insert({ref->from, bare->name}).second) {
        UnresolvedRef copy = *ref;
        copy.category = EdgeCategory::NAVIGATES_TO;
        dead.push_back(std::move(copy));
      }
    }
  }
  // Appended only after the loop, so refs that point into g.unresolved stay valid while they are
  // read.
  for (Edge& e : edges) g.edges.push_back(std::move(e));
  for (UnresolvedRef& r : dead) g.unresolved.push_back(std::move(r));
}

// Moves the module end of navigation edges, page HANDLED_BY edges and dead links to the module's
// only component, then drops edges this made duplicates. The result counts moved ends, including
// those of edges dropped afterwards.
uint64_t expand_page_flows(RepoGraph& g) {
  struct EdgeCand {
    size_t pos;
    bool from_side;
  };
  std::vector<EdgeCand> edge_cands;
  std::vector<size_t> dead_cands;
  for (size_t i = 0; i < g.edges.size(); ++i) {
    const Edge& e = g.edges[i];
    if (e.category == EdgeCategory::NAVIGATES_TO && kind(g, e.from) == NodeKind::MODULE)
      edge_cands.push_back({i, true});
    else if (e.category == EdgeCategory::HANDLED_BY && kind(g, e.from) == NodeKind::ROUTE &&
             kind(g, e.to) == NodeKind::MODULE)
      edge_cands.push_back({i, false});
  }
  for (size_t i = 0; i < g.unresolved.size(); ++i)
    if (g.unresolved[i].category == EdgeCategory::NAVIGATES_TO && kind(g, g.unresolved[i].from) == NodeKind::MODULE)
      dead_cands.push_back(i);
  if (edge_cands.empty() && dead_cands.empty()) return 0;
  auto pos = node_positions(g.nodes, 0);
  std::unordered_map<NodeId, std::optional<NodeId>> memo;
  // The module's one child with the COMPONENT role; none when there is no such child or there are
  // two different ones. The memo keeps the empty answers too, so a module's children are examined
  // once.
  auto component = [&](NodeId m) -> std::optional<NodeId> {
    if (auto it = memo.find(m); it != memo.end()) return it->second;
    std::optional<NodeId> answer;
    if (auto ch = g.nav.children.find(m); ch != g.nav.children.end())
      for (NodeId c : ch->second) {
        auto p = pos.find(c);
        std::span<const Cell> cells;
        if (p != pos.end()) cells = g.nodes[p->second].cells;
        auto roles = node_roles(kind(g, c), cells);
        if (std::find(roles.begin(), roles.end(), NodeKind::COMPONENT) == roles.end()) continue;
        if (!answer) {
          answer = c;
        } else if (*answer != c) {
          answer.reset();
          // Without the break, a third component would find the answer empty and be taken as the
          // sole one.
          break;
        }
      }
    memo[m] = answer;
    return answer;
  };
  std::vector<std::pair<EdgeCand, NodeId>> changes;
  for (const EdgeCand& c : edge_cands) {
    const Edge& e = g.edges[c.pos];
    // Only client page routes move their handler; a server route keeps its module.
    if (!c.from_side) {
      auto p = pos.find(e.from);
      if (p == pos.end() || !has_nav_route_origin(g.nodes[p->second].cells)) continue;
    }
    if (auto comp = component(c.from_side ? e.from : e.to)) changes.push_back({c, *comp});
  }
  uint64_t moved = changes.size();
  for (size_t d : dead_cands)
    if (auto comp = component(g.unresolved[d].from)) {
      g.unresolved[d].from = *comp;
      ++moved;
    }
  // Moved dead links touch no edge, so there is nothing to deduplicate.
  if (changes.empty()) return moved;
  std::vector<bool> changed(g.edges.size(), false);
  for (const auto& [c, comp] : changes) {
    Edge& e = g.edges[c.pos];
    (c.from_side ? e.from : e.to) = comp;
    changed[c.pos] = true;
  }
  using Key = std::tuple<NodeId, NodeId, EdgeCategory>;
  // If module M and its component C both navigate to R, moving M's end makes two C to R edges. The
  // untouched edge is kept and the moved one goes; among moved edges with equal keys the first
  // stays. Duplicates among untouched edges are left alone.
  std::set<Key> unchanged_keys, kept_changed;
  for (size_t i = 0; i < g.edges.size(); ++i)
    if (!changed[i]) unchanged_keys.insert({g.edges[i].from, g.edges[i].to, g.edges[i].category});
  std::vector<bool> keep(g.edges.size(), true);
  for (size_t i = 0; i < g.edges.size(); ++i) {
    if (!changed[i]) continue;
    Key k{g.edges[i].from, g.edges[i].to, g.edges[i].category};
    keep[i] = !unchanged_keys.contains(k) && kept_changed.insert(k).second;
  }
  retain_by_mask(g.edges, keep);
  return moved;
}

}  // namespace vesk::graph::nav
