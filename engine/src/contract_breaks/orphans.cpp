// Orphaned clients: a client whose call edge the change removed and that kept no call of the
// same category, found whether or not a declared contract changed.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "vesk/engine/contract_breaks.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::contract_breaks {

// Takes the numeric id because removed edges carry their category as a number, not as the enum.
bool client_category(uint32_t c) {
  return std::any_of(kClientCategories.begin(), kClientCategories.end(),
                     [&](graph::EdgeCategory k) { return graph::id(k) == c; });
}

namespace {

// Set key: this client makes at least one call of this category. The target is left out on
// purpose, since any remaining call of the category clears the client.
struct ClientCall {
  NodeId from = 0;
  uint32_t category = 0;
  bool operator==(const ClientCall&) const = default;
};
// Multiplying the category before the xor spreads its small values over the high bits, so keys
// that differ only in category rarely collide. Equal keys hash equally, as the set requires.
struct ClientCallHash {
  size_t operator()(const ClientCall& k) const noexcept {
    return std::hash<uint64_t>()(k.from) ^ (size_t(k.category) * 0x9e3779b97f4a7c15ull);
  }
};

}  // namespace

// Walks the removed client edges, keeps those whose client still exists and has no call left in
// that category, then sorts and removes repeats. Clients are labelled from the after graph and
// targets from the before graph, where they are known to have existed.
OrphanSearch orphaned_clients(const delta::RawDelta& diff, const answers::AnswerGraph& before,
                              const answers::AnswerGraph& after) {
  OrphanSearch out;
  std::unordered_map<NodeId, NodeId> moved_to, moved_from;
  for (const auto& [b, a] : diff.moved) {
    moved_to[b] = a;
    moved_from[a] = b;
  }
  const std::unordered_set<NodeId> removed(diff.removed.begin(), diff.removed.end());
  std::unordered_set<NodeId> surviving;
  for (const graph::RepoGraph& r : after.graph.repos)
    for (const graph::Node& n : r.nodes) surviving.insert(n.id);
  std::unordered_set<ClientCall, ClientCallHash> calls;
  graph::for_each_edge(after.graph, [&](const graph::Edge& e) {
    if (client_category(graph::id(e.category))) calls.insert({e.from, graph::id(e.category)});
  });
  for (const auto& [from, to, category] : diff.edges_removed) {
    if (!client_category(category)) continue;
    // Counted before the checks below, so the judge can tell that client edges were removed even
    // when none left an orphan.
    ++out.examined;
    auto m = moved_to.find(from);
    // A removed edge names a moved end by its working id already; its before id is the map's.
    const NodeId client = m != moved_to.end() ? m->second : from;
    // A client that itself disappeared is no orphan. One that lost one of two calls in a category
    // is skipped too, because the other call is still in the set.
    if (!surviving.contains(client) || calls.contains({client, category})) continue;
    // The target is turned back into its before id, since both diff.removed and the before graph
    // are keyed by before ids.
    auto back = moved_from.find(to);
    const NodeId target = back != moved_from.end() ? back->second : to;
    const bool gone = removed.contains(target);
    answers::LocatedNode c = answers::node_label(after, client);
    OrphanedClient row;
    row.client_qname = std::move(c.qname);
    row.file = std::move(c.file);
    if (c.line) row.line = uint64_t(*c.line);
    row.category = graph::category_name(graph::EdgeCategory(category));
    row.target_qname = answers::node_label(before, target).qname;
    // If the target is gone, that is directly observed and marked fact. If it still exists, only
    // the link was lost, which is marked derived.
    row.reason = gone ? "target_removed" : "pairing_lost";
    row.tier = gone ? "fact" : "derived";
    out.rows.push_back(std::move(row));
  }
  // The sort uses exactly the fields that `same` compares, so repeats become adjacent, as
  // std::unique needs. Being stable, it keeps the earliest edge's row.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const OrphanedClient& a, const OrphanedClient& b) {
    return std::tie(a.category, a.client_qname, a.target_qname) < std::tie(b.category, b.client_qname, b.target_qname);
  });
  auto same = [](const OrphanedClient& a, const OrphanedClient& b) {
    return a.category == b.category && a.client_qname == b.client_qname && a.target_qname == b.target_qname;
  };
  out.rows.erase(std::unique(out.rows.begin(), out.rows.end(), same), out.rows.end());
  return out;
}

}  // namespace vesk::engine::contract_breaks
