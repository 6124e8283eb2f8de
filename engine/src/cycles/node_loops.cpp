// Loops of nodes that run through two or more services over the edges by which code calls,
// serves or messages other code: an event loop when a queue or event hop is on the witness,
// a call loop otherwise.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <tuple>

#include "cycles/context.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/patterns.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::cycles {
namespace {

using graph::EdgeCategory;
// The edges a node loop may run along. IMPORTS is absent, since import cycles are searched apart
// on the module graph.
constexpr EdgeCategory kProjection[] = {EdgeCategory::CALLS,       EdgeCategory::USES,          EdgeCategory::INJECTS,
                                        EdgeCategory::HANDLED_BY,  EdgeCategory::HTTP_CALLS,    EdgeCategory::GRPC_CALLS,
                                        EdgeCategory::QUEUE_FLOWS, EdgeCategory::GRAPHQL_CALLS, EdgeCategory::WS_CONNECTS,
                                        EdgeCategory::EVENT_FLOWS, EdgeCategory::RPC_CALLS};
// The categories whose hops carry a channel and are preferred as a row's mechanisms. CLI_INVOKES
// is a link here but not in kProjection, so node loops do not follow it.
constexpr EdgeCategory kLinks[] = {EdgeCategory::HTTP_CALLS,  EdgeCategory::GRPC_CALLS,    EdgeCategory::QUEUE_FLOWS,
                                   EdgeCategory::GRAPHQL_CALLS, EdgeCategory::WS_CONNECTS, EdgeCategory::EVENT_FLOWS,
                                   EdgeCategory::CLI_INVOKES, EdgeCategory::RPC_CALLS};

bool is_link(uint32_t c) {
  return std::any_of(std::begin(kLinks), std::end(kLinks), [&](EdgeCategory l) { return graph::id(l) == c; });
}

// 0 queue and event hops, 1 other links, 2 code calls.
uint8_t hop_class(EdgeCategory c) {
  if (c == EdgeCategory::QUEUE_FLOWS || c == EdgeCategory::EVENT_FLOWS) return 0;
  if (c == EdgeCategory::CALLS || c == EdgeCategory::USES || c == EdgeCategory::INJECTS || c == EdgeCategory::HANDLED_BY)
    return 2;
  return 1;
}

// The hop between two services that a component's witness starts with. While set is false no such
// hop has been found and the other fields mean nothing. node_loops fills it by position, so the
// field order matters.
struct Crossing {
  bool set = false;
  uint8_t cls = 0;
  graph::NodeId from = 0, to = 0;
  uint32_t category = 0;
  std::string from_qname, to_qname;
};

// The class is compared first, so a queue or event hop beats an HTTP hop, which beats a plain
// call, whatever their names. As the chosen hop is on the witness, a component with a queue or
// event hop between services comes out as an event_loop.
bool crossing_less(const Crossing& x, const Crossing& y) {
  return std::tie(x.cls, x.from_qname, x.to_qname, x.category) < std::tie(y.cls, y.from_qname, y.to_qname, y.category);
}

}  // namespace

// The service comes from the node's file or, without one, from the host suffix of its qname; with
// neither it is nullopt. That empty answer is cached too, so a node is resolved once per context.
// The result is a reference into the cache, not a copy.
const std::optional<std::string>& node_service(ServiceContext& c, graph::NodeId id) {
  if (auto it = c.cache.find(id); it != c.cache.end()) return it->second;
  const answers::AnswerGraph& a = *c.answer;
  std::optional<std::string> path = answers::file_of(a, id);
  if (!path) {
    const std::string qname = answers::node_label(a, id).qname;
    const auto split = code_domain::split_host_suffix(qname);
    if (split.host && !split.host->empty()) path = std::string(*split.host);
  }
  std::optional<std::string> service;
  if (path) {
    graph::RepoId repo = 0;
    if (auto row = graph::row_of(a.view, id); row && a.view.repo[*row] < a.graph.repos.size())
      repo = a.graph.repos[a.view.repo[*row]].repo;
    service = code_domain::service_label(*path, repo, c.keying, *c.labels);
  }
  return c.cache.emplace(id, std::move(service)).first->second;
}

// Nodes without a service add nothing, so the length of the result is the number of distinct known
// services.
std::vector<std::string> component_services(ServiceContext& c, std::span<const graph::NodeId> ids) {
  std::vector<std::string> out;
  for (graph::NodeId id : ids)
    if (const auto& s = node_service(c, id)) out.push_back(*s);
  return sorted_unique(std::move(out));
}

// Sorted by qname, then by id. Equal qnames are kept, so the list is as long as ids: two nodes
// both named f give f twice.
std::vector<std::string> member_qnames(const answers::AnswerGraph& a, std::span<const graph::NodeId> ids) {
  std::vector<std::pair<std::string, graph::NodeId>> rows;
  for (graph::NodeId id : ids) rows.emplace_back(answers::node_label(a, id).qname, id);
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& [q, id] : rows) out.push_back(std::move(q));
  return out;
}

// Breadth-first search from x to y, so the path has the fewest hops; among equals the order of the
// out entries decides. x, y and allowed are positions in ix, while the returned hops carry node
// ids. The result is empty both when x equals y and when y cannot be reached through allowed
// nodes.
std::vector<NodeHop> path_between(const activation::algo::AdjacencyIndex& ix, std::span<const uint8_t> allowed,
                                  uint32_t x, uint32_t y) {
  if (x == y) return {};
  std::vector<activation::algo::ReachHit> hits;
  std::unordered_map<uint32_t, bool> seen{{x, true}};
  std::deque<uint32_t> queue{x};
  bool reached = false;
  while (!queue.empty() && !reached) {
    const uint32_t u = queue.front();
    queue.pop_front();
    for (uint32_t k = ix.out_begin(u); k < ix.out_end(u); ++k) {
      const uint32_t w = ix.out_nbr[k];
      // The start is already in seen, and each node is entered once, so each has a single parent
      // to walk back to.
      if (!allowed[w] || !seen.emplace(w, true).second) continue;
      hits.push_back({ix.ids[w], 0, ix.ids[u], uint32_t(ix.out_cat[k])});
      queue.push_back(w);
      if (w == y) {
        reached = true;
        break;
      }
    }
  }
  if (!reached) return {};
  const patterns::ReachMap parents = patterns::reach_hits_by_node(hits);
  std::vector<NodeHop> path;
  // Walks from y back to x by parent, hence the reversal below. For x -> m -> y it collects (m,
  // y), then (x, m).
  for (uint64_t cur = ix.ids[y]; cur != ix.ids[x];) {
    auto it = parents.find(cur);
    if (it == parents.end()) return {};
    path.push_back({it->second.first, it->second.second, cur});
    cur = it->second.first;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

CycleHop hop_row(const ServiceContext& c, const NodeHop& h, const std::optional<code_domain::Evidence>& ev) {
  const answers::AnswerGraph& a = *c.answer;
  const answers::LocatedNode from = answers::node_label(a, h.from), to = answers::node_label(a, h.to);
  CycleHop row;
  row.from_qname = from.qname;
  row.to_qname = to.qname;
  row.category = graph::category_name(EdgeCategory(h.category));
  if (is_link(h.category)) {
    // The sending end is asked for the channel first, the receiving end only when that gives an
    // empty string.
    std::string ch = code_domain::link_channel(from.qname, from.name);
    if (ch.empty()) ch = code_domain::link_channel(to.qname, to.name);
    row.channel = std::move(ch);
  }
  // The place of the edge itself is preferred to that of the calling node. An evidence line is
  // raised by one, so 41 is reported as 42, while a node's line is used as it stands. Evidence
  // with a file but no line leaves the line unset rather than pairing it with the node's.
  if (ev && ev->file) {
    row.file = *ev->file;
    if (ev->line) row.line = uint64_t(*ev->line) + 1;
  } else {
    row.file = from.file;
    if (from.line) row.line = uint64_t(*from.line);
  }
  return row;
}

NodeLoops node_loops(ServiceContext& c) {
  const answers::AnswerGraph& a = *c.answer;
  const graph::GraphView& v = a.view;
  std::vector<uint32_t> cats;
  for (EdgeCategory e : kProjection) cats.push_back(graph::id(e));
  const auto filter = activation::algo::CategoryFilter::from_slice(cats);
  // Dense edges in edge order, so every node's out entries stand in that order.
  std::vector<std::pair<uint32_t, activation::algo::DenseEdge>> ordered;
  // Edges are read row by row but numbered across the whole graph, so they are collected with
  // their ordinals and sorted. The searches and the choice among equal crossings below depend on
  // that order.
  for (uint32_t r = 0; r < v.graph_rows; ++r)
    for (const graph::ViewEdge& e : graph::out_edges(v, r))
      if (filter.allows(graph::id(e.category))) ordered.push_back({e.edge, {r, e.neighbour, graph::id(e.category)}});
  std::sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<activation::algo::DenseEdge> dense;
  dense.reserve(ordered.size());
  for (const auto& [ordinal, d] : ordered) dense.push_back(d);
  ordered = {};
  const auto ix = activation::algo::build_adjacency_dense(v.ids, dense, filter);

  NodeLoops out;
  struct Kept {
    std::vector<graph::NodeId> members;
    std::vector<std::string> services;
    Crossing crossing;
  };
  std::vector<Kept> kept;
  for (auto& comp : activation::algo::cycles::strongly_connected(ix)) {
    // Counted before the service test, so the totals include components that give no row.
    ++out.sccs;
    out.nodes += comp.size();
    std::vector<graph::NodeId> members(comp.begin(), comp.end());
    std::vector<std::string> services = component_services(c, members);
    if (services.size() >= 2) kept.push_back({std::move(members), std::move(services), {}});
  }
  if (kept.empty()) return out;
  std::unordered_map<graph::NodeId, uint32_t> component_of;
  for (uint32_t k = 0; k < kept.size(); ++k)
    for (graph::NodeId id : kept[k].members) component_of.emplace(id, k);

  // The least crossing hop of each kept component, in edge order (first among equals).
  for (const auto& d : dense) {
    const graph::NodeId f = v.ids[d.from], t = v.ids[d.to];
    auto cf = component_of.find(f), ct = component_of.find(t);
    // An edge from one component to another lies on no cycle, so only edges with both ends in the
    // same kept component can be a crossing.
    if (cf == component_of.end() || ct == component_of.end() || cf->second != ct->second) continue;
    // Both nodes were resolved by component_services above, so these calls only read the cache and
    // add nothing to it while the two references are held.
    const auto &sf = node_service(c, f), &st = node_service(c, t);
    if (!sf || !st || *sf == *st) continue;
    Crossing x{true, hop_class(EdgeCategory(d.category)), f, t, d.category, answers::node_label(a, f).qname,
               answers::node_label(a, t).qname};
    Crossing& held = kept[cf->second].crossing;
    if (!held.set || crossing_less(x, held)) held = std::move(x);
  }

  // Witness paths, each inside its own component.
  std::vector<uint8_t> allowed(ix.node_count(), 0);
  std::vector<std::vector<NodeHop>> witness(kept.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    std::vector<uint32_t> positions;
    // Positions are view rows; an id's edges sit on its first row.
    auto pos = [&](graph::NodeId id) { return graph::row_of(v, id).value_or(0); };
    for (graph::NodeId id : kept[k].members) positions.push_back(pos(id)), allowed[pos(id)] = 1;
    const Crossing& x = kept[k].crossing;
    if (x.set) {
      // The crossing leads from one service to another and the shortest path back closes the loop.
      // For a crossing f -> t with a way back over m, the witness is f -> t, t -> m, m -> f.
      witness[k].push_back({x.from, x.category, x.to});
      for (const NodeHop& h : path_between(ix, allowed, pos(x.to), pos(x.from))) witness[k].push_back(h);
    } else {
      // Without a crossing, services meet only through nodes that have none, as in a -> n -> b ->
      // m -> a where n and m have no service. The first node by qname that has a service and the
      // first of another service are then joined by a path each way.
      std::vector<std::pair<std::string, graph::NodeId>> by_qname;
      for (graph::NodeId id : kept[k].members) by_qname.emplace_back(answers::node_label(a, id).qname, id);
      std::sort(by_qname.begin(), by_qname.end());
      std::optional<graph::NodeId> first, second;
      for (const auto& [q, id] : by_qname) {
        const auto& svc = node_service(c, id);
        if (!svc) continue;
        if (!first) first = id;
        else if (*svc != *node_service(c, *first)) {
          second = id;
          break;
        }
      }
      if (first && second) {
        for (const NodeHop& h : path_between(ix, allowed, pos(*first), pos(*second))) witness[k].push_back(h);
        for (const NodeHop& h : path_between(ix, allowed, pos(*second), pos(*first))) witness[k].push_back(h);
      }
    }
    // Clears just the entries this component set, so the next search cannot leave its own
    // component and the array need not be wiped whole.
    for (uint32_t p : positions) allowed[p] = 0;
  }

  // Evidence: the first edge of each witness hop's (from, to, category).
  std::map<std::tuple<graph::NodeId, graph::NodeId, uint32_t>, std::optional<code_domain::Evidence>> evidence;
  for (const auto& w : witness)
    for (const NodeHop& h : w) evidence.emplace(std::tuple{h.from, h.to, h.category}, std::nullopt);
  std::map<std::tuple<graph::NodeId, graph::NodeId, uint32_t>, bool> found;
  // Stops once each wanted key has met an edge. found is kept apart from the evidence value, so
  // the first edge wins over later ones with the same key.
  for (uint32_t e = 0; e < v.edges.size() && found.size() < evidence.size(); ++e) {
    const graph::Edge& edge = *v.edges[e];
    const auto key = std::tuple{edge.from, edge.to, uint32_t(graph::id(edge.category))};
    auto it = evidence.find(key);
    if (it == evidence.end() || !found.emplace(key, true).second) continue;
    it->second = code_domain::evidence_of(edge.cells);
  }

  for (size_t k = 0; k < kept.size(); ++k) {
    CycleRow row;
    bool event = false;
    std::vector<std::string> links, all, channels;
    for (const NodeHop& h : witness[k]) {
      CycleHop hop = hop_row(c, h, evidence[{h.from, h.to, h.category}]);
      const auto cat = EdgeCategory(h.category);
      // One queue or event hop anywhere on the witness is enough. Such edges elsewhere in the
      // component do not count.
      event = event || cat == EdgeCategory::QUEUE_FLOWS || cat == EdgeCategory::EVENT_FLOWS;
      if (is_link(h.category)) links.push_back(hop.category);
      all.push_back(hop.category);
      if (hop.channel) channels.push_back(*hop.channel);
      row.witness.push_back(std::move(hop));
    }
    row.kind = event ? "event_loop" : "call_loop";
    row.tier = "derived";
    row.services = kept[k].services;
    // Code calls are named only when the witness has no link: CALLS with HTTP_CALLS gives
    // HTTP_CALLS alone.
    row.mechanisms = sorted_unique(links.empty() ? std::move(all) : std::move(links));
    row.channels = sorted_unique(std::move(channels));
    row.members = member_qnames(a, kept[k].members);
    row.size = kept[k].members.size();
    // Moved last, because the names and the size above are read from the same vector.
    row.member_ids = std::move(kept[k].members);
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace vesk::engine::cycles
