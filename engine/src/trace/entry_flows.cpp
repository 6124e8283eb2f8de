// Entry flows: what every entry point sets in motion over the carry edges within a depth.
#include <algorithm>
#include <cstdio>

#include "vesk/engine/trace.hpp"

namespace vesk::engine::trace {

std::vector<EntryFlow> entry_flows(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                   const code_domain::RepoLabels& labels, uint64_t depth) {
  const std::vector<FlowEntry> entries = collect_entries(a);
  FlowContext cx = FlowContext::build(a);
  const PathGraph carry = PathGraph::build(a.view);
  std::vector<EntryFlow> rows;
  for (const FlowEntry& e : entries) {
    auto hits = carry.walk(e.id, depth, true);
    if (hits.empty()) continue;
    EntryFlow row;
    row.hops = hops_of(cx, live, hits);
    row.mechanisms = flow_mechanisms(row.hops);
    row.services = flow_services(cx, labels, e.id, hits);
    row.key = flow_entry_key(e.name);
    row.entry = answers::node_label(a, e.id);
    row.reach = row.hops.size();
    row.cross_service = row.services.size() >= 2;
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const EntryFlow& x, const EntryFlow& y) {
    if (x.key != y.key) return x.key < y.key;
    if (x.entry.qname != y.entry.qname) return x.entry.qname < y.entry.qname;
    return x.entry.id < y.entry.id;
  });
  uint64_t hops = 0, lit = 0, crossing = 0;
  for (const EntryFlow& r : rows) {
    hops += r.hops.size();
    for (const FlowHop& h : r.hops) lit += h.to_live;
    crossing += r.cross_service;
  }
  log_live_annotation("flows", hops, lit);
  std::fprintf(stderr, "[flows] entries=%zu flows=%zu cross_service=%llu depth<=%llu\n", entries.size(), rows.size(),
               static_cast<unsigned long long>(crossing), static_cast<unsigned long long>(depth));
  return rows;
}

}  // namespace vesk::engine::trace
