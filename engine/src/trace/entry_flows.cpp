// Entry flows: what every entry point sets in motion over the carry edges within a depth.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "vesk/engine/trace.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::trace {
namespace {

EntryFlowTable flow_table(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                          const code_domain::RepoLabels& labels, uint64_t depth, std::span<const uint8_t> live_rows,
                          const std::vector<uint32_t>* entries) {
  FlowContext cx = FlowContext::build(a, entries);
  const FlowIndex& ix = *cx.index;
  const PathGraph& carry = ix.carry;
  EntryFlowTable t;
  // First every walk, each node a flow reaches (or starts from) numbered at its first hop;
  // then each node is located, checked against the live set and given its repository and
  // service once per answer; then each flow's services, mechanisms and crossings.
  constexpr uint32_t kUnset = UINT32_MAX;
  std::vector<uint32_t> slot(carry.ids.size(), kUnset);
  std::vector<uint32_t> node_rows;  // per node: its view row
  auto node = [&](uint32_t row) {
    uint32_t& s = slot[row];
    if (s == kUnset) {
      s = uint32_t(node_rows.size());
      node_rows.push_back(row);
    }
    return s;
  };
  std::vector<EntryFlowRow> rows;
  WalkRoom room;
  std::vector<WalkStep> hits;
  const bool firsts = a.index.first_row.size() == carry.ids.size();
  for (const uint32_t entry : ix.entries) {
    // Edges end at an id's first row: the walk starts there.
    const uint32_t start = firsts && a.index.first_row[entry] ? entry : *carry.index_of(carry.ids[entry]);
    walk_steps(carry, start, depth, true, room, hits);
    if (hits.empty()) continue;
    EntryFlowRow row;
    row.entry = node(start);
    row.first = uint32_t(t.steps.size());
    row.count = uint32_t(hits.size());
    for (const WalkStep& h : hits) {
      FlowStep s;
      s.depth = h.depth;
      s.category = h.category;
      s.from = node(h.parent);
      s.to = node(h.node);
      t.steps.push_back(s);
    }
    row.key = flow_entry_key(a.view.name[entry]);
    rows.push_back(std::move(row));
  }

  std::vector<std::optional<graph::RepoId>> repo;  // per node
  std::vector<uint32_t> service;                   // per node: into t.services, or kUnset for none
  std::unordered_map<std::string, uint32_t> service_at;
  t.nodes.reserve(node_rows.size());
  t.live.reserve(node_rows.size());
  repo.reserve(node_rows.size());
  service.reserve(node_rows.size());
  for (const uint32_t row : node_rows) {
    t.nodes.push_back(answers::node_label_at(a, row));
    t.live.push_back(live_rows.size() == carry.ids.size() ? live_rows[row] : live.contains(carry.ids[row]));
    repo.push_back(cx.repo_at(row));
    uint32_t at = kUnset;
    if (std::optional<std::string> name = cx.flow_service_at(row, labels, &t.nodes.back())) {
      auto [it, fresh] = service_at.try_emplace(*name, uint32_t(t.services.size()));
      if (fresh) t.services.push_back(std::move(*name));
      at = it->second;
    }
    service.push_back(at);
  }

  // The lists of flow f hold what is marked f: each service and category once, first-seen
  // order, and never an empty service.
  std::vector<uint32_t> service_mark(t.services.size(), kUnset), category_mark;
  for (uint32_t f = 0; f < rows.size(); ++f) {
    EntryFlowRow& row = rows[f];
    auto add_service = [&](uint32_t n) {
      const uint32_t at = service[n];
      if (at != kUnset && !t.services[at].empty() && std::exchange(service_mark[at], f) != f)
        row.services.push_back(at);
    };
    add_service(row.entry);
    for (uint32_t i = row.first; i < row.first + row.count; ++i) {
      FlowStep& s = t.steps[i];
      // Within one repository the flow's service of a node is its project: the same text the
      // crossing compares.
      std::tie(s.cross_service, s.cross_repo) = step_crossing(repo[s.from], repo[s.to], ix.keying, [&] {
        return service[s.from] != kUnset && service[s.to] != kUnset && service[s.from] != service[s.to];
      });
      if (s.category >= category_mark.size()) category_mark.resize(s.category + 1, kUnset);
      if (std::exchange(category_mark[s.category], f) != f) row.mechanisms.push_back(s.category);
      add_service(s.to);
    }
    row.cross_service = row.services.size() >= 2;
  }

  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
    const EntryFlowRow &x = rows[i], &y = rows[j];
    if (x.key != y.key) return x.key < y.key;
    const answers::LocatedNode &ex = t.nodes[x.entry], &ey = t.nodes[y.entry];
    if (ex.qname != ey.qname) return ex.qname < ey.qname;
    return ex.id < ey.id;
  });
  t.rows.reserve(rows.size());
  for (uint32_t i : order) t.rows.push_back(std::move(rows[i]));
  uint64_t lit = 0, crossing = 0;
  for (const FlowStep& s : t.steps) lit += t.live[s.to];
  for (const EntryFlowRow& r : t.rows) crossing += r.cross_service;
  log_live_annotation("flows", t.steps.size(), lit);
  std::fprintf(stderr, "[flows] entries=%zu flows=%zu cross_service=%llu depth<=%llu\n", ix.entries.size(),
               t.rows.size(), static_cast<unsigned long long>(crossing), static_cast<unsigned long long>(depth));
  return t;
}

}  // namespace

EntryFlowTable entry_flow_table(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                const code_domain::RepoLabels& labels, uint64_t depth,
                                std::span<const uint8_t> live_rows) {
  return flow_table(a, live, labels, depth, live_rows, nullptr);
}

EntryFlowTable entry_flow_table(const answers::AnswerGraph& a, const answers::LiveSet& live,
                                const code_domain::RepoLabels& labels, uint64_t depth) {
  return flow_table(a, live.nodes, labels, depth, live.first_rows, &live.flow_entries);
}

std::vector<EntryFlow> entry_flow_rows(const EntryFlowTable& t) {
  std::vector<EntryFlow> out;
  out.reserve(t.rows.size());
  for (const EntryFlowRow& r : t.rows) {
    EntryFlow f;
    f.key = r.key;
    f.entry = t.nodes[r.entry];
    f.reach = r.count;
    f.cross_service = r.cross_service;
    for (uint32_t c : r.mechanisms)
      f.mechanisms.emplace_back(graph::category_name(static_cast<graph::EdgeCategory>(c)));
    for (uint32_t s : r.services) f.services.push_back(t.services[s]);
    for (uint32_t i = r.first; i < r.first + r.count; ++i) {
      const FlowStep& s = t.steps[i];
      const answers::LocatedNode& to = t.nodes[s.to];
      f.hops.push_back({s.depth, std::string(graph::category_name(static_cast<graph::EdgeCategory>(s.category))),
                        s.cross_service, s.cross_repo, t.nodes[s.from].qname, to.qname, to.kind, t.live[s.to] != 0,
                        to.file, to.line});
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<EntryFlow> entry_flows(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                   const code_domain::RepoLabels& labels, uint64_t depth) {
  return entry_flow_rows(entry_flow_table(a, live, labels, depth));
}

}  // namespace vesk::engine::trace
