// The node list, community edges, projection, pairs and kernel of one detection over a graph.
#include <algorithm>
#include <numeric>
#include <type_traits>
#include <unordered_map>

#include "vesk/activation/community_detect.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::activation::algo::community {
namespace {

template <class M, class K>
const typename M::mapped_type* find_in(const M& m, const K& k) {
  auto it = m.find(k);
  return it == m.end() ? nullptr : &it->second;
}

// qname, kind (none first), file (none first), repository label, id: a total order.
bool node_less(const CommunityNode& a, const std::string& la, const CommunityNode& b, const std::string& lb) {
  if (a.qname != b.qname) return a.qname < b.qname;
  if (a.kind != b.kind) return !a.kind || (b.kind && *a.kind < *b.kind);
  if (a.file != b.file) return !a.file || (b.file && *a.file < *b.file);
  if (la != lb) return la < lb;
  return a.id < b.id;
}

}  // namespace

CommunityDetection detect_graph(const graph::Graph& g, const DetectHooks& hooks,
                                const std::map<uint64_t, std::string>& repo_labels,
                                const CommunityParams& params, std::optional<std::string_view> method) {
  CommunityDetection d;
  std::unordered_map<uint64_t, uint32_t> taken;
  for (const graph::RepoGraph& r : g.repos) {
    for (const graph::Node& node : r.nodes) {
      if (!taken.emplace(node.id, 0).second) continue;
      CommunityNode cn;
      cn.id = node.id;
      cn.repo = r.repo;
      if (hooks.locate) cn.file = hooks.locate(hooks.ctx, node.id);
      if (hooks.in_scope && cn.file && !hooks.in_scope(hooks.ctx, *cn.file)) continue;
      // The kind as the repository graph keeps it, for the role and entry tests.
      std::optional<std::decay_t<decltype(r.nav.kinds)>::mapped_type> kind;
      if (auto k = find_in(r.nav.kinds, node.id)) kind = *k;
      if (kind) cn.kind = static_cast<uint32_t>(*kind);
      if (auto q = find_in(r.nav.qnames, node.id)) cn.qname = *q;
      const std::string* name = find_in(r.nav.names, node.id);
      const auto roles = graph::node_roles(kind, node.cells);
      cn.entry = code_domain::is_entry(kind, name ? std::string_view(*name) : std::string_view(), roles);
      for (const graph::Cell& c : node.cells)
        if (static_cast<uint32_t>(c.kind) == graph::id(graph::CellType::ENTRYPOINT)) cn.entry = true;
      d.nodes.push_back(std::move(cn));
    }
  }
  static const std::string kNoLabel;
  std::vector<const std::string*> label(d.nodes.size());
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    const std::string* l = find_in(repo_labels, d.nodes[i].repo);
    label[i] = l ? l : &kNoLabel;
  }
  std::vector<uint32_t> order(d.nodes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return node_less(d.nodes[a], *label[a], d.nodes[b], *label[b]);
  });
  {
    std::vector<CommunityNode> sorted;
    sorted.reserve(order.size());
    for (uint32_t i : order) sorted.push_back(std::move(d.nodes[i]));
    d.nodes = std::move(sorted);
  }
  std::unordered_map<uint64_t, uint32_t> index;
  index.reserve(d.nodes.size());
  for (uint32_t i = 0; i < d.nodes.size(); ++i) index.emplace(d.nodes[i].id, i);
  std::vector<WeightRow> raw;
  for (const auto& w : code_domain::COMMUNITY_WEIGHTS) raw.push_back({static_cast<uint32_t>(w.category), w.weight});
  // The first row of a category holds its weight, as in the domain's own lookup.
  const std::vector<WeightRow> weights = weight_table(raw);
  auto weighted = [&](uint32_t c) {
    auto it = std::lower_bound(weights.begin(), weights.end(), c,
                               [](const WeightRow& r, uint32_t want) { return r.category < want; });
    return it != weights.end() && it->category == c;
  };
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    const uint32_t category = static_cast<uint32_t>(e.category);
    if (!weighted(category)) return;
    auto f = index.find(e.from), t = index.find(e.to);
    if (f == index.end() || t == index.end()) return;
    d.edges.push_back({f->second, t->second, category, e.confidence});
  });
  std::vector<uint64_t> ids(d.nodes.size());
  std::iota(ids.begin(), ids.end(), uint64_t(0));
  std::vector<EdgeRef> refs;
  refs.reserve(d.edges.size());
  for (const CommunityEdge& e : d.edges) refs.push_back({e.from, e.to, e.category, uint8_t(e.confidence)});
  std::vector<uint32_t> cats;
  for (const WeightRow& w : weights) cats.push_back(w.category);
  AdjacencyIndex ix = build_adjacency(ids, refs, CategoryFilter::from_slice(cats));
  refs = {};
  // Projection positions are the list indexes (no node is dangling), which are the ids, so
  // the view's id order is the list order.
  std::vector<uint64_t> view_ids = ix.ids;
  d.view = build_view(std::move(view_ids), projection_pairs(ix, weights), kIndexLimit);
  d.partition = run_method(d.view, params, parse_method(method));
  return d;
}

}  // namespace vesk::activation::algo::community
