// The node list, community edges, projection, pairs and kernel of one detection over the
// frozen view of a graph: columns instead of per-node map lookups, rows instead of ids.
#include <algorithm>
#include <array>
#include <numeric>

#include "algo/community/view_fill.hpp"
#include "vesk/activation/community_detect.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::activation::algo::community {
namespace {

constexpr uint32_t kNoIndex = UINT32_MAX;

// One candidate node: its view row and what the order reads.
struct Candidate {
  uint32_t row = 0;
  std::string_view qname;
  std::optional<uint32_t> kind;
  std::optional<std::string_view> file;
  const std::string* label = nullptr;
  uint64_t id = 0;
};

// qname, kind (none first), file (none first), repository label, id: a total order.
bool candidate_less(const Candidate& a, const Candidate& b) {
  if (a.qname != b.qname) return a.qname < b.qname;
  if (a.kind != b.kind) return !a.kind || (b.kind && *a.kind < *b.kind);
  if (a.file != b.file) return !a.file || (b.file && *a.file < *b.file);
  if (*a.label != *b.label) return *a.label < *b.label;
  return a.id < b.id;
}

}  // namespace

CommunityDetection detect_graph(const graph::Graph& g, const graph::GraphView& v, const DetectHooks& hooks,
                                const std::map<uint64_t, std::string>& repo_labels,
                                const CommunityParams& params, std::optional<std::string_view> method) {
  CommunityDetection d;
  static const std::string kNoLabel;
  // The first row of an id is the one the first repository graph holding it gave.
  std::vector<uint8_t> first(v.graph_rows, 0);
  for (const auto& [id, row] : v.by_id)
    if (row < v.graph_rows) first[row] = 1;
  std::vector<Candidate> cand;
  cand.reserve(v.graph_rows);
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    if (!first[r]) continue;
    Candidate c;
    c.row = r;
    c.id = v.ids[r];
    if (v.site_path[r] != graph::kNone) c.file = graph::path_text(v, v.site_path[r]);
    if (hooks.in_scope && c.file && !hooks.in_scope(hooks.ctx, *c.file)) continue;
    c.qname = v.qname[r];
    if (v.kind[r] != graph::NodeKind{}) c.kind = static_cast<uint32_t>(v.kind[r]);
    const graph::RepoId repo = v.repo[r] < g.repos.size() ? g.repos[v.repo[r]].repo : 0;
    auto l = repo_labels.find(repo);
    c.label = l == repo_labels.end() ? &kNoLabel : &l->second;
    cand.push_back(c);
  }
  std::sort(cand.begin(), cand.end(), candidate_less);
  const uint32_t n = uint32_t(cand.size());
  std::vector<uint32_t> index_of_row(v.ids.size(), kNoIndex);
  d.nodes.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Candidate& c = cand[i];
    const uint32_t r = c.row;
    index_of_row[r] = i;
    CommunityNode cn;
    if (c.file) cn.file = std::string(*c.file);
    cn.kind = c.kind;
    cn.qname = std::string(c.qname);
    cn.id = c.id;
    cn.repo = v.repo[r] < g.repos.size() ? g.repos[v.repo[r]].repo : 0;
    const std::optional<graph::NodeKind> kind =
        c.kind ? std::optional<graph::NodeKind>(v.kind[r]) : std::nullopt;
    const std::span<const graph::Cell> cells = graph::cells_of(v, r);
    const auto roles = graph::node_roles(kind, cells);
    cn.entry = code_domain::is_entry(kind, v.name[r], roles);
    for (const graph::Cell& cell : cells)
      if (cell.kind == graph::CellType::ENTRYPOINT) cn.entry = true;
    d.nodes.push_back(std::move(cn));
  }
  cand = {};

  std::vector<WeightRow> raw;
  for (const auto& w : code_domain::COMMUNITY_WEIGHTS) raw.push_back({static_cast<uint32_t>(w.category), w.weight});
  // The first row of a category holds its weight, as in the domain's own lookup.
  const std::vector<WeightRow> weights = weight_table(raw);
  std::array<uint64_t, 256> weight_of{};  // 0: the category carries no community weight
  for (const WeightRow& w : weights)
    if (w.category < weight_of.size()) weight_of[w.category] = w.weight;
  // Every edge by ordinal, ends as node-list indexes, from the view's out entries: one pass
  // over the rows places the kept ones, one pass over the ordinals in order keeps them with
  // their confidence (the edge records are read in storage order).
  const uint32_t edges = graph::edge_count(v);
  d.edges.resize(edges, CommunityEdge{kNoIndex, kNoIndex, 0, graph::Confidence::Strong});
  for (uint32_t r = 0; r < graph::row_count(v); ++r) {
    const uint32_t f = index_of_row[r];
    if (f == kNoIndex) continue;
    for (const graph::ViewEdge& e : graph::out_edges(v, r)) {
      const uint32_t t = index_of_row[e.neighbour], category = static_cast<uint32_t>(e.category);
      if (t == kNoIndex || category >= weight_of.size() || weight_of[category] == 0) continue;
      d.edges[e.edge] = {f, t, category, graph::Confidence::Strong};
    }
  }
  index_of_row = {};
  size_t kept = 0;
  for (uint32_t e = 0; e < edges; ++e) {
    if (d.edges[e].from == kNoIndex) continue;
    d.edges[kept] = d.edges[e];
    d.edges[kept++].confidence = v.edges[e]->confidence;
  }
  d.edges.resize(kept);
  // The weighted pairs are the projection's: one per kept edge, ends as the list indexes (so
  // view node i is node i), placed straight from the edges.
  d.view.node_ids.resize(n);
  std::iota(d.view.node_ids.begin(), d.view.node_ids.end(), uint64_t(0));
  const auto each = [&](auto&& f) {
    for (const CommunityEdge& e : d.edges) f(e.from, e.to, weight_of[e.category]);
  };
  if (!fill_runs(d.view, each, kIndexLimit)) d.view = limit_view(kIndexLimit, "neighbour entries");
  d.partition = run_method(d.view, params, parse_method(method));
  return d;
}

}  // namespace vesk::activation::algo::community
