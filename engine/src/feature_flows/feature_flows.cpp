// Feature flows: entry points grouped by key, each with its callers and forward steps, the
// services met on the way and the data sources its code reaches.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vesk/activation/graph_projection.hpp"
#include "vesk/activation/reach.hpp"
#include "vesk/engine/feature_flows.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::feature_flows {
namespace {

using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

// Builds feature flows from an answer graph in one pass over its edges and one over its nodes. The
// edge pass fills the lookup tables of a shared context, and the node pass gathers entry points,
// which are then scoped, keyed and grouped. Each entry is walked forward for steps and backward
// for callers, and the nodes reached forward become the candidates for data sources. Keys have to
// be final before grouping, because the filter and the groups both read them.
constexpr NodeKind kFeatureEntryKinds[] = {
    NodeKind::ROUTE,    NodeKind::GRPC_SERVICE, NodeKind::QUEUE_CONSUMER, NodeKind::GRAPHQL_RESOLVER,
    NodeKind::WS_HANDLER, NodeKind::EVENT_HANDLER, NodeKind::CLI_COMMAND, NodeKind::CRON_JOB,
    NodeKind::GRPC_SERVER, NodeKind::RPC_PROCEDURE};
// Followed backward from an entry to find its callers; the forward walk does not use this list but
// the PathGraph.
constexpr EdgeCategory kCallerCategories[] = {
    EdgeCategory::HTTP_CALLS,  EdgeCategory::GRPC_CALLS,    EdgeCategory::RPC_CALLS,   EdgeCategory::QUEUE_FLOWS,
    EdgeCategory::EVENT_FLOWS, EdgeCategory::WS_CONNECTS,   EdgeCategory::GRAPHQL_CALLS, EdgeCategory::CLI_INVOKES,
    EdgeCategory::CALLS,       EdgeCategory::INJECTS};
// Bounds the climb through parents, so a cycle in DEFINES or CONTAINS links still ends. A module
// more than 16 links up is not found.
constexpr uint32_t kClimbLimit = 16;

// Multiplying only the first id keeps the hash from being symmetric, so an edge and its reverse do
// not collide by design.
struct EdgeKeyHash {
  size_t operator()(const std::tuple<NodeId, NodeId, uint32_t>& k) const noexcept {
    return std::hash<uint64_t>()(std::get<0>(k) * 0x9E3779B97F4A7C15ull ^ std::get<1>(k)) ^ std::get<2>(k);
  }
};

// Lookup tables for one feature_flows call. Those filled with emplace keep the first value seen,
// so the result for duplicate edges or nodes depends on graph order.
struct FeatureFlowContext {
  trace::FlowContext flow;
  const code_domain::RepoLabels* labels = nullptr;
  std::unordered_map<std::tuple<NodeId, NodeId, uint32_t>, graph::Confidence, EdgeKeyHash> confidences;
  std::unordered_map<NodeId, NodeKind> kinds;                                 // first repository wins
  std::unordered_map<NodeId, std::pair<NodeId, EdgeCategory>> parents;        // DEFINES / CONTAINS
  std::unordered_map<NodeId, std::vector<NodeId>> accesses;                   // ACCESSES_DATA targets

  const answers::LocatedNode& label(NodeId id) { return flow.label(id); }
};

// An entry's own row passes no category, which leaves `via` unset; steps and callers pass the
// category of the edge that reached them.
FeatureStep flow_step(FeatureFlowContext& cx, NodeId id, uint64_t depth, std::optional<uint32_t> category,
                      graph::Confidence confidence, bool crossing) {
  const answers::LocatedNode& n = cx.label(id);
  FeatureStep s;
  s.qname = n.qname, s.kind = n.kind, s.file = n.file, s.line = n.line;
  s.service = cx.flow.flow_service(id, *cx.labels);
  if (category) s.via = std::string(graph::category_name(static_cast<EdgeCategory>(*category)));
  s.confidence = std::string(graph::confidence_name(confidence));
  s.cross_service = crossing;
  s.depth = depth;
  return s;
}

std::vector<FeatureStep> collect_steps(FeatureFlowContext& cx, std::span<const activation::algo::ReachHit> hits,
                                       bool outgoing) {
  std::vector<std::pair<FeatureStep, NodeId>> rows;
  for (const auto& h : hits) {
    // A hit's parent is the node nearer the entry. Going backward from entry E to caller C, the
    // parent is E and the id is C, yet the stored edge runs C to E, so the ends are swapped for
    // the lookup.
    const NodeId from = outgoing ? h.parent : h.id, to = outgoing ? h.id : h.parent;
    auto c = cx.confidences.find({from, to, h.category});
    // Only categories accepted by is_carry are in the table; an edge of another category counts as
    // Weak and pulls down the row's weakest value.
    const graph::Confidence conf = c == cx.confidences.end() ? graph::Confidence::Weak : c->second;
    rows.emplace_back(flow_step(cx, h.id, h.depth, h.category, conf, cx.flow.crossing(h.parent, h.id).first), h.id);
  }
  // Orders by depth, then name, then node id, so equal names at one depth still come out in a
  // fixed order.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.first.depth != b.first.depth) return a.first.depth < b.first.depth;
    if (a.first.qname != b.first.qname) return a.first.qname < b.first.qname;
    return a.second < b.second;
  });
  std::vector<FeatureStep> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.first));
  return out;
}

// Any word other than "weak" or "medium" ranks as strong.
int confidence_rank(std::string_view c) { return c == "weak" ? 0 : c == "medium" ? 1 : 2; }

// Gathers data nodes in two tiers: FACT when a candidate itself has an ACCESSES_DATA edge,
// HEURISTIC when only its enclosing module has one. Rows are then merged by the data node's qname.
std::vector<FeatureDataSource> collect_data_sources(FeatureFlowContext& cx, std::span<const NodeId> candidates) {
  struct Made {
    NodeId data, source;
    std::string via;
    bool fact;
  };
  std::vector<Made> made;
  std::unordered_set<NodeId> handled;
  auto kind_of = [&](NodeId id) -> std::optional<NodeKind> {
    auto k = cx.kinds.find(id);
    return k == cx.kinds.end() ? std::nullopt : std::optional(k->second);
  };
  for (NodeId c : candidates) {
    // The same node may be reached from several entries of one feature; it is handled once.
    if (!handled.insert(c).second) continue;
    if (auto acc = cx.accesses.find(c); acc != cx.accesses.end())
      for (NodeId t : acc->second) made.push_back({t, c, "ACCESSES_DATA", true});
    // A module's own accesses were just recorded as facts, so there is nothing to climb for.
    if (kind_of(c) == NodeKind::MODULE) continue;
    NodeId at = c;
    for (uint32_t i = 0; i < kClimbLimit; ++i) {
      auto p = cx.parents.find(at);
      if (p == cx.parents.end()) break;
      const auto [parent, cat] = p->second;
      // The climb ends at the nearest module even if that module accesses no data. For a method in
      // a class in a module, `via` names the link from module to class, not the one from class to
      // method.
      if (kind_of(parent) == NodeKind::MODULE) {
        if (auto acc = cx.accesses.find(parent); acc != cx.accesses.end())
          for (NodeId t : acc->second) made.push_back({t, parent, std::string(graph::category_name(cat)), false});
        break;
      }
      at = parent;
    }
  }
  std::map<std::string, FeatureDataSource> by_qname;
  for (const Made& m : made) {
    const answers::LocatedNode& d = cx.label(m.data);
    FeatureDataSource row{d.qname, d.kind, m.via, m.fact ? "FACT" : "HEURISTIC", cx.label(m.source).qname};
    auto [it, fresh] = by_qname.emplace(row.qname, row);
    if (fresh) continue;
    const FeatureDataSource& have = it->second;
    const bool fact = row.tier == "FACT", have_fact = have.tier == "FACT";
    // FACT beats HEURISTIC whatever the names; within a tier the smaller `from` wins, then the
    // smaller `via`. A FACT from "b" therefore replaces a HEURISTIC from "a", and the choice does
    // not depend on candidate order.
    bool better = fact != have_fact ? fact
                  : row.from != have.from ? row.from < have.from
                                          : row.via < have.via;
    if (better) it->second = std::move(row);
  }
  std::vector<FeatureDataSource> out;
  for (auto& [q, row] : by_qname) out.push_back(std::move(row));
  return out;
}

}  // namespace

std::vector<FeatureFlow> feature_flows(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                       const FeatureFlowOptions& o) {
  FeatureFlowContext cx{trace::FlowContext::build(a), &labels, {}, {}, {}, {}};
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const auto& [id, kind] : r.nav.kinds) cx.kinds.emplace(id, kind);
  graph::for_each_edge(a.graph, [&](const graph::Edge& e) {
    // Parallel edges with the same ends and category keep the confidence of the first one.
    if (code_domain::is_carry(e.category)) cx.confidences.emplace(std::tuple{e.from, e.to, graph::id(e.category)}, e.confidence);
    // A node gets one parent, from the first DEFINES or CONTAINS edge that reaches it, so the
    // climb follows a single path.
    if (e.category == EdgeCategory::DEFINES || e.category == EdgeCategory::CONTAINS)
      cx.parents.emplace(e.to, std::pair{e.from, e.category});
    if (e.category == EdgeCategory::ACCESSES_DATA) cx.accesses[e.from].push_back(e.to);
  });

  std::vector<FeatureEntryPoint> entries;
  std::unordered_set<NodeId> taken;
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      // The insert into `taken` comes last, so only nodes of an entry kind are recorded, and an id
      // present in several repositories yields one entry.
      if (k == r.nav.kinds.end() ||
          std::find(std::begin(kFeatureEntryKinds), std::end(kFeatureEntryKinds), k->second) ==
              std::end(kFeatureEntryKinds) ||
          !taken.insert(n.id).second)
        continue;
      FeatureEntryPoint e;
      if (auto nm = r.nav.names.find(n.id); nm != r.nav.names.end()) e.name = nm->second;
      if (auto q = r.nav.qnames.find(n.id); q != r.nav.qnames.end()) e.qname = q->second;
      e.id = n.id, e.kind = k->second;
      entries.push_back(std::move(e));
    }
  if (o.scope) {
    // Runs before keys are assigned, so unique_entry_keys sees in-scope entries only.
    answers::ScopeMembers members = answers::scope_members(a, answers::resolve_scope(a.graph, *o.scope));
    std::erase_if(entries, [&](const FeatureEntryPoint& e) { return !answers::scope_test(members, e.id).in; });
  }
  std::optional<std::string> filter;
  if (o.feature) filter = slug(*o.feature);
  for (FeatureEntryPoint& e : entries) {
    if (o.grouping == FeatureGrouping::feature) {
      e.key = feature_key(e.kind, e.qname, e.name);
    } else {
      e.key = slug(entry_key(e.name));
      // A name that slugs to nothing still needs a key to be grouped under.
      if (e.key.empty()) e.key = "root";
    }
  }
  // Needs every key set, and has to come before the filter, which compares against the final keys.
  if (o.grouping == FeatureGrouping::entry) unique_entry_keys(entries);
  // The groups point into `entries`, so that vector must not grow or be reordered from here on.
  std::map<std::string, std::vector<const FeatureEntryPoint*>> groups;
  for (const FeatureEntryPoint& e : entries)
    if (!filter || e.key == *filter) groups[e.key].push_back(&e);

  // Both indexes are built once and shared by all entries, since building them reads the whole
  // graph.
  const trace::PathGraph carry = trace::PathGraph::build(a.view);
  std::vector<uint32_t> caller_ids;
  for (EdgeCategory c : kCallerCategories) caller_ids.push_back(graph::id(c));
  const activation::algo::AdjacencyIndex callers =
      activation::algo::build_adjacency(a.graph, activation::algo::CategoryFilter::from_slice(caller_ids));

  std::vector<FeatureFlow> out;
  uint64_t rows = 0, steps = 0, caller_rows = 0, sinks = 0, facts = 0;
  for (auto& [key, list] : groups) {
    // Fixes the order of a feature's rows by qname, with the id breaking ties.
    std::sort(list.begin(), list.end(), [](const FeatureEntryPoint* x, const FeatureEntryPoint* y) {
      return x->qname != y->qname ? x->qname < y->qname : x->id < y->id;
    });
    FeatureFlow flow;
    flow.feature = key;
    std::set<std::string> services;
    std::vector<NodeId> candidates;
    for (const FeatureEntryPoint* e : list) {
      FeatureEntryRow row;
      row.entry = flow_step(cx, e->id, 0, std::nullopt, graph::Confidence::Strong, false);
      const uint64_t seed[] = {e->id};
      auto fwd = carry.walk(e->id, o.depth, true);
      // A callers_depth of 0 skips the backward search and leaves the row without callers.
      auto back = o.callers_depth
                      ? activation::algo::bfs(callers, seed, graph::Direction::Backward, o.callers_depth).hits
                      : std::vector<activation::algo::ReachHit>{};
      row.steps = collect_steps(cx, fwd, true);
      row.callers = collect_steps(cx, back, false);
      // Starts at strong, so an entry with neither callers nor steps reports "strong". One weak
      // edge among many strong ones gives "weak".
      int weakest = 2;
      for (const auto* l : {&row.callers, &row.steps})
        for (const FeatureStep& s : *l) weakest = std::min(weakest, confidence_rank(s.confidence));
      row.weakest = weakest == 0 ? "weak" : weakest == 1 ? "medium" : "strong";
      if (row.entry.service) services.insert(*row.entry.service);
      for (const auto* l : {&row.callers, &row.steps})
        for (const FeatureStep& s : *l)
          if (s.service) services.insert(*s.service);
      // Only the entry and its forward hits are candidates: callers add to the feature's services
      // but not to its data sources.
      candidates.push_back(e->id);
      for (const auto& h : fwd) candidates.push_back(h.id);
      steps += row.steps.size(), caller_rows += row.callers.size(), ++rows;
      flow.entries.push_back(std::move(row));
    }
    flow.services.assign(services.begin(), services.end());
    flow.data_sources = collect_data_sources(cx, candidates);
    sinks += flow.data_sources.size();
    for (const auto& d : flow.data_sources) facts += d.tier == "FACT";
    out.push_back(std::move(flow));
  }
  // The heuristic count is what remains of the sinks after the facts: 5 sinks with 3 facts print
  // heuristic=2.
  std::fprintf(stderr,
               "[feature-flows] features=%zu entries=%llu steps=%llu callers=%llu sinks=%llu (fact=%llu heuristic=%llu) "
               "grouping=%.*s\n",
               out.size(), static_cast<unsigned long long>(rows), static_cast<unsigned long long>(steps),
               static_cast<unsigned long long>(caller_rows), static_cast<unsigned long long>(sinks),
               static_cast<unsigned long long>(facts), static_cast<unsigned long long>(sinks - facts),
               int(grouping_word(o.grouping).size()), grouping_word(o.grouping).data());
  return out;
}

}  // namespace vesk::engine::feature_flows
