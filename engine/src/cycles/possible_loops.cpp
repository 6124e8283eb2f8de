// Services that publish to and consume from each other over queue and event links of the
// service map, where no node-level loop covers exactly those services.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "cycles/context.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::cycles {
namespace {

constexpr std::string_view kNote =
    "each service both publishes to and consumes from the others, but no consumer-handler -> producer path is "
    "in the graph (callback registration and cross-module dispatch may be unextracted)";

}  // namespace

// Works on services instead of nodes: the queue and event links of the service map become a small
// graph, and each strongly connected group in it gives a row unless a node loop has the same
// services. The caller passes the node rows before its scope filter, so a loop that is filtered
// out later still counts as covering.
std::vector<CycleRow> possible_loops(ServiceContext& c, std::span<const CycleRow> node_rows) {
  const answers::AnswerGraph& a = *c.answer;
  std::set<std::vector<std::string>> covered;
  for (const CycleRow& r : node_rows) covered.insert(r.services);
  const code_domain::ServiceMap map = code_domain::service_links(a.graph, *c.labels, c.keying);
  // Points into map.links, so map must stay alive and unchanged as long as links is used.
  struct Link {
    const code_domain::ServiceLink* link;
    uint32_t category;
  };
  const std::string_view queue = graph::category_name(graph::EdgeCategory::QUEUE_FLOWS);
  const std::string_view event = graph::category_name(graph::EdgeCategory::EVENT_FLOWS);
  std::vector<Link> links;
  for (const auto& l : map.links) {
    if (l.mechanism == queue) links.push_back({&l, graph::id(graph::EdgeCategory::QUEUE_FLOWS)});
    else if (l.mechanism == event) links.push_back({&l, graph::id(graph::EdgeCategory::EVENT_FLOWS)});
  }
  std::vector<CycleRow> rows;
  if (links.empty()) return rows;
  std::vector<std::string> services;
  for (const Link& l : links) services.push_back(l.link->from), services.push_back(l.link->to);
  services = sorted_unique(std::move(services));
  // The position of a service in the sorted list is its node id in the small graph: with billing
  // and orders, orders is 1. It holds only for names in that list, which includes both ends of
  // each link.
  auto index = [&](const std::string& s) {
    return uint64_t(std::lower_bound(services.begin(), services.end(), s) - services.begin());
  };
  std::vector<uint64_t> ids(services.size());
  for (uint64_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::vector<activation::algo::EdgeRef> edges;
  for (const Link& l : links) edges.push_back({index(l.link->from), index(l.link->to), l.category, 0});
  const auto ix = activation::algo::build_adjacency(ids, edges, activation::algo::CategoryFilter::every());

  // The first node holding each qname, built when a component first needs it.
  std::unordered_map<std::string_view, graph::NodeId> by_qname;
  bool built = false;
  auto node_of = [&](std::string_view q) -> std::optional<graph::NodeId> {
    if (!built) {
      for (uint32_t r = 0; r < a.view.graph_rows; ++r)
        if (!a.view.qname[r].empty()) by_qname.emplace(a.view.qname[r], a.view.ids[r]);
      built = true;
    }
    auto it = by_qname.find(q);
    if (it == by_qname.end()) return std::nullopt;
    return it->second;
  };

  for (const auto& comp : activation::algo::cycles::strongly_connected(ix)) {
    std::vector<std::string> names;
    for (uint64_t m : comp) names.push_back(services[m]);
    // The whole list must match: a node loop over A, B and C does not cover a group of just A and
    // B.
    if (covered.contains(names)) continue;
    CycleRow row;
    for (const auto& hop : activation::algo::cycles::cycle_through(ix, comp, comp.front())) {
      // Turns a hop back into its service link. Several links may share both services and the
      // mechanism, and the first in map order then supplies the channel and the example nodes.
      auto it = std::find_if(links.begin(), links.end(), [&](const Link& l) {
        return l.category == hop.category && index(l.link->from) == hop.from && index(l.link->to) == hop.to;
      });
      if (it == links.end()) continue;
      const code_domain::ServiceLink& l = *it->link;
      CycleHop w;
      w.from_qname = l.from;
      w.to_qname = l.to;
      w.category = l.mechanism;
      w.channel = l.channel;
      // The hop itself is between services, so its place is borrowed from the example producer
      // node. If that qname is not in the graph, the hop has no file or line.
      if (auto from = node_of(l.example_from_qname)) {
        answers::LocatedNode n = answers::node_label(a, *from);
        w.file = n.file;
        if (n.line) w.line = uint64_t(*n.line);
        row.member_ids.push_back(*from);
      }
      // The example nodes found at either end are the ids the scope filter later tests, whereas
      // the members shown are service names.
      if (auto to = node_of(l.example_to_qname)) row.member_ids.push_back(*to);
      row.mechanisms.push_back(w.category);
      row.channels.push_back(*w.channel);
      row.witness.push_back(std::move(w));
    }
    row.kind = "possible_loop";
    row.tier = "heuristic";
    row.mechanisms = sorted_unique(std::move(row.mechanisms));
    row.channels = sorted_unique(std::move(row.channels));
    // Here size counts services, not nodes. It is read before names is moved into members below.
    row.size = names.size();
    row.services = names;
    row.members = std::move(names);
    row.note = std::string(kNote);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vesk::engine::cycles
