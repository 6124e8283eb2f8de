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

// One candidate node: its view row and its qname, the order's first key (sorted as 24-byte
// records; the other keys are read from the view's columns on a qname tie).
struct Candidate {
  std::string_view qname;
  uint32_t row = 0;
};

// What the order reads of a row past its qname.
struct Columns {
  const graph::GraphView* v = nullptr;
  std::vector<const std::string*> label_of_repo;  // per repository graph index
  const std::string* no_repo_label = nullptr;

  std::optional<uint32_t> kind(uint32_t r) const {
    if (v->kind[r] == graph::NodeKind{}) return std::nullopt;
    return static_cast<uint32_t>(v->kind[r]);
  }
  std::optional<std::string_view> file(uint32_t r) const {
    if (v->site_path[r] == graph::kNone) return std::nullopt;
    return graph::path_text(*v, v->site_path[r]);
  }
  const std::string& label(uint32_t r) const {
    return v->repo[r] < label_of_repo.size() ? *label_of_repo[v->repo[r]] : *no_repo_label;
  }
};

// qname, kind (none first), file (none first), repository label, id: a total order.
bool candidate_less(const Columns& col, const Candidate& x, const Candidate& y) {
  if (x.qname != y.qname) return x.qname < y.qname;
  const uint32_t a = x.row, b = y.row;
  const auto ka = col.kind(a), kb = col.kind(b);
  if (ka != kb) return !ka || (kb && *ka < *kb);
  const auto fa = col.file(a), fb = col.file(b);
  if (fa != fb) return !fa || (fb && *fa < *fb);
  if (col.label(a) != col.label(b)) return col.label(a) < col.label(b);
  return col.v->ids[a] < col.v->ids[b];
}

}  // namespace

CommunityDetection detect_graph(const graph::Graph& g, const graph::GraphView& v, const DetectHooks& hooks,
                                const std::map<uint64_t, std::string>& repo_labels,
                                const CommunityParams& params, std::optional<std::string_view> method) {
  CommunityDetection d;
  static const std::string kNoLabel;
  auto label_of = [&](graph::RepoId repo) {
    auto l = repo_labels.find(repo);
    return l == repo_labels.end() ? &kNoLabel : &l->second;
  };
  Columns col{&v, {}, label_of(0)};
  for (const graph::RepoGraph& r : g.repos) col.label_of_repo.push_back(label_of(r.repo));
  // The first row of an id is the one the first repository graph holding it gave. Per row:
  // 0 not a first row, 1 a first row, 2 (set for candidates) a first row that is an entry.
  std::vector<uint8_t> first(v.graph_rows, 0);
  for (const auto& [id, row] : v.by_id)
    if (row < v.graph_rows) first[row] = 1;
  std::vector<Candidate> cand;
  cand.reserve(v.graph_rows);
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    if (!first[r]) continue;
    if (hooks.in_scope && !hooks.in_scope(hooks.ctx, r)) continue;
    cand.push_back({v.qname[r], r});
    // The entry test reads the node's record and cells: here, in row order, they are read
    // in storage order; in the sorted order below every node would be a jump.
    const std::optional<graph::NodeKind> kind =
        v.kind[r] != graph::NodeKind{} ? std::optional<graph::NodeKind>(v.kind[r]) : std::nullopt;
    const std::span<const graph::Cell> cells = graph::cells_of(v, r);
    bool entry = code_domain::is_entry(kind, v.name[r], graph::node_roles(kind, cells));
    for (const graph::Cell& cell : cells)
      if (cell.kind == graph::CellType::ENTRYPOINT) entry = true;
    first[r] = entry ? 2 : 1;
  }
  std::sort(cand.begin(), cand.end(),
            [&col](const Candidate& x, const Candidate& y) { return candidate_less(col, x, y); });
  const uint32_t n = uint32_t(cand.size());
  std::vector<uint32_t> index_of_row(v.ids.size(), kNoIndex);
  d.nodes.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = cand[i].row;
    index_of_row[r] = i;
    CommunityNode cn;
    cn.file = col.file(r);
    cn.kind = col.kind(r);
    cn.qname = cand[i].qname;
    cn.id = v.ids[r];
    cn.repo = v.repo[r] < g.repos.size() ? g.repos[v.repo[r]].repo : 0;
    cn.entry = first[r] == 2;
    d.nodes.push_back(std::move(cn));
  }
  cand = {};
  first = {};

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
