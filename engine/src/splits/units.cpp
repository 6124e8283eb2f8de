// Split units and the quotient graph: the node table of a split, the weighted node edges
// between its rows, module units (spread in waves to rows outside every module) or community
// units, and the unit graph the cut kernels read.
#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "splits/state.hpp"
#include "vesk/activation/community_detect.hpp"
#include "vesk/engine/check.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::engine::splits {
namespace {

namespace cm = activation::algo::community;
using graph::NodeKind;

bool is_store(std::optional<NodeKind> k) {
  if (!k) return false;
  switch (*k) {
    case NodeKind::DATA_ENTITY:
    case NodeKind::DATABASE:
    case NodeKind::CACHE:
    case NodeKind::BLOB_STORE:
    case NodeKind::SEARCH_INDEX:
      return true;
    default:
      return false;
  }
}

const std::string& label_of(const code_domain::RepoLabels& labels, graph::RepoId repo) {
  static const std::string kNone;
  auto it = labels.find(repo);
  return it == labels.end() ? kNone : it->second;
}

graph::RepoId repo_id(const answers::AnswerGraph& a, uint32_t row) {
  const uint32_t r = a.view.repo[row];
  return r < a.graph.repos.size() ? a.graph.repos[r].repo : 0;
}

// The located file of a row: the view's decoded position, else the answers' chain (routes
// and endpoints fall back to their HTTP span or handler), kept in `owned`.
std::optional<std::string_view> row_file(const answers::AnswerGraph& a, uint32_t row, std::deque<std::string>& owned) {
  const graph::GraphView& v = a.view;
  const NodeKind k = v.kind[row];
  if (k != NodeKind::ROUTE && k != NodeKind::ENDPOINT && v.site_path[row] != graph::kNone)
    return graph::path_text(v, v.site_path[row]);
  auto f = answers::file_of(a, v.ids[row]);
  if (!f) return std::nullopt;
  owned.push_back(std::move(*f));
  return std::string_view(owned.back());
}

// Whether a kind alone, as a node's only role, makes it an entry point.
std::array<uint8_t, 256> kind_role_entries() {
  std::array<uint8_t, 256> out{};
  for (uint32_t k = 0; k < out.size(); ++k)
    out[k] = code_domain::is_entry(std::nullopt, "", graph::node_roles(NodeKind(k), {}));
  return out;
}

// Per kind, whether its name can make a node of it an entry (an entry kind, or a rule holds it).
std::array<uint8_t, 256> kind_name_entries() {
  const code_domain::EntryPolicy& policy = code_domain::CODE_DOMAIN.entry_policy;
  std::array<uint8_t, 256> out{};
  for (NodeKind k : policy.kinds) out[graph::id(k)] = 1;
  for (const code_domain::EntryRule& rule : policy.rules)
    for (NodeKind k : rule.kinds) out[graph::id(k)] = 1;
  return out;
}

struct EntryTables {
  std::array<uint8_t, 256> by_role = kind_role_entries(), by_name = kind_name_entries();
};

// Roles are parsed only from a node that has a ROLE cell; without one its roles are its kind's.
bool entry_of(const graph::GraphView& v, uint32_t r, const EntryTables& t) {
  const std::optional<NodeKind> kind = v.kind[r] != NodeKind{} ? std::optional<NodeKind>(v.kind[r]) : std::nullopt;
  const std::span<const graph::Cell> cells = graph::cells_of(v, r);
  bool role_cell = false;
  for (const graph::Cell& c : cells) {
    if (c.kind == graph::CellType::ENTRYPOINT) return true;
    role_cell = role_cell || c.kind == graph::CellType::ROLE;
  }
  if (kind && t.by_name[graph::id(*kind)] && code_domain::is_entry(kind, v.name[r], {})) return true;
  if (!role_cell) return kind && t.by_role[graph::id(*kind)];
  return code_domain::is_entry(kind, v.name[r], graph::node_roles(kind, cells));
}

template <class T>
int cmp_opt(const std::optional<T>& x, const std::optional<T>& y) {
  if (x == y) return 0;
  if (!x) return -1;
  if (!y) return 1;
  return *x < *y ? -1 : 1;
}

// Waves from the rows with a unit to their unassigned neighbours: each takes the unit of its
// heaviest assigned neighbour (ties to the smaller unit); a row assigned in a wave passes its
// unit on only in the next. Only edges with an unassigned end can matter, so only those are
// gathered.
void spread_units(std::vector<SplitNode>& rows, std::span<const NodeEdge> edges) {
  const size_t n = rows.size();
  auto open = [&](const NodeEdge& e) { return rows[e.from].unit == kNoUnit || rows[e.to].unit == kNoUnit; };
  std::vector<uint32_t> offsets(n + 1, 0);
  size_t kept = 0;
  for (const NodeEdge& e : edges)
    if (open(e)) ++offsets[e.from + 1], ++offsets[e.to + 1], ++kept;
  if (kept == 0) return;
  for (size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  std::vector<std::pair<uint32_t, uint64_t>> adj(offsets[n]);
  {
    std::vector<uint32_t> at(offsets.begin(), offsets.end() - 1);
    for (const NodeEdge& e : edges) {
      if (!open(e)) continue;
      adj[at[e.from]++] = {e.to, e.weight};
      adj[at[e.to]++] = {e.from, e.weight};
    }
  }
  // Each list sorted by neighbour with repeated neighbours merged.
  std::vector<uint32_t> merged_end(n);
  for (size_t i = 0; i < n; ++i) {
    auto b = adj.begin() + offsets[i], e = adj.begin() + offsets[i + 1];
    std::sort(b, e, [](const auto& x, const auto& y) { return x.first < y.first; });
    auto out = b;
    for (auto it = b; it != e; ++it) {
      if (out != b && (out - 1)->first == it->first) (out - 1)->second = sat_add((out - 1)->second, it->second);
      else *out++ = *it;
    }
    merged_end[i] = uint32_t(out - adj.begin());
  }
  std::vector<uint32_t> frontier;
  for (uint32_t i = 0; i < n; ++i)
    if (rows[i].unit != kNoUnit && offsets[i + 1] != offsets[i]) frontier.push_back(i);
  std::vector<uint32_t> wave;
  std::vector<std::pair<uint32_t, uint32_t>> assigned;
  while (!frontier.empty()) {
    wave.clear();
    for (uint32_t f : frontier)
      for (uint32_t k = offsets[f]; k < merged_end[f]; ++k)
        if (rows[adj[k].first].unit == kNoUnit) wave.push_back(adj[k].first);
    std::sort(wave.begin(), wave.end());
    wave.erase(std::unique(wave.begin(), wave.end()), wave.end());
    assigned.clear();
    for (uint32_t w : wave) {
      uint32_t best = kNoUnit;
      uint64_t best_weight = 0;
      for (uint32_t k = offsets[w]; k < merged_end[w]; ++k) {
        const uint32_t u = rows[adj[k].first].unit;
        if (u == kNoUnit) continue;
        const uint64_t wt = adj[k].second;
        if (best == kNoUnit || wt > best_weight || (wt == best_weight && u < best)) best = u, best_weight = wt;
      }
      if (best != kNoUnit) assigned.emplace_back(w, best);
    }
    for (auto [w, u] : assigned) rows[w].unit = u;
    frontier.clear();
    for (auto [w, u] : assigned) frontier.push_back(w);
  }
}

}  // namespace

bool row_less(const SplitNode& x, const SplitNode& y, const code_domain::RepoLabels& labels) {
  if (x.qname != y.qname) return x.qname < y.qname;
  if (int c = cmp_opt(x.kind, y.kind)) return c < 0;
  if (int c = cmp_opt(x.file, y.file)) return c < 0;
  if (int c = label_of(labels, x.repo).compare(label_of(labels, y.repo))) return c < 0;
  return x.id < y.id;
}

bool row_before(const SplitState& s, const code_domain::RepoLabels& labels, uint32_t i, uint32_t j) {
  return s.order == RowOrder::Key ? row_less(s.nodes[i], s.nodes[j], labels) : i < j;
}

EdgeEnds edge_ends(const graph::GraphView& v) {
  std::array<uint32_t, 256> weight_of{};
  for (const auto& w : code_domain::COMMUNITY_WEIGHTS)
    if (graph::id(w.category) < weight_of.size() && weight_of[graph::id(w.category)] == 0)
      weight_of[graph::id(w.category)] = w.weight;
  EdgeEnds ends;
  ends.from.assign(graph::edge_count(v), kNoIndex);
  ends.to.assign(graph::edge_count(v), kNoIndex);
  ends.weight.assign(graph::edge_count(v), 0);
  for (uint32_t r = 0; r < graph::row_count(v); ++r)
    for (const graph::ViewEdge& e : graph::out_edges(v, r)) {
      const uint32_t c = graph::id(e.category);
      ends.from[e.edge] = r;
      ends.to[e.edge] = e.neighbour;
      ends.weight[e.edge] = c < weight_of.size() ? weight_of[c] : 0;
    }
  return ends;
}

std::optional<ModuleOf> enclosing_module(const answers::AnswerGraph& a, uint32_t row) {
  auto m = check::enclosing_module_row(a.view, row);
  if (!m) return std::nullopt;
  return ModuleOf{a.view.qname[*m], a.view.ids[*m], repo_id(a, *m), *m};
}

void keep_flagged(std::vector<SplitNode>& nodes, std::vector<NodeEdge>& edges, std::span<const uint8_t> flags) {
  if (std::find(flags.begin(), flags.end(), uint8_t(0)) == flags.end()) return;
  std::vector<uint32_t> renumber(nodes.size(), kNoIndex);
  size_t out = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!flags[i]) continue;
    renumber[i] = uint32_t(out);
    nodes[out++] = nodes[i];
  }
  nodes.resize(out);
  size_t kept = 0;
  for (const NodeEdge& e : edges) {
    const uint32_t f = renumber[e.from], t = renumber[e.to];
    if (f == kNoIndex || t == kNoIndex) continue;
    edges[kept++] = {f, t, e.weight, e.edge};
  }
  edges.resize(kept);
}

void node_edges(const answers::AnswerGraph& a, const EdgeEnds& ends, std::vector<SplitNode>& nodes,
                std::vector<NodeEdge>& edges) {
  std::vector<uint8_t> keep(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) keep[i] = !is_store(nodes[i].kind);
  edges.clear();
  keep_flagged(nodes, edges, keep);
  std::vector<uint32_t> index_of_row(graph::row_count(a.view), kNoIndex);
  for (uint32_t i = 0; i < nodes.size(); ++i) index_of_row[nodes[i].row] = i;
  std::vector<uint8_t> touched(nodes.size(), 0);
  for (uint32_t e = 0; e < ends.from.size(); ++e) {
    const uint32_t w = ends.weight[e];
    if (w == 0 || ends.from[e] == kNoIndex) continue;
    const uint32_t f = index_of_row[ends.from[e]], t = index_of_row[ends.to[e]];
    if (f == kNoIndex || t == kNoIndex || f == t) continue;
    edges.push_back({f, t, w, e});
    touched[f] = touched[t] = 1;
  }
  keep_flagged(nodes, edges, touched);
}

SplitState module_units(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels, const EdgeEnds& ends,
                        std::string_view scope) {
  const graph::GraphView& v = a.view;
  SplitState s;
  s.order = RowOrder::Key;
  // The first row of each id (the repository graph that first holds it), in view order: rows
  // of one file lie together there, which the part summaries count by.
  std::vector<uint8_t> first(v.graph_rows, 0);
  if (a.index.first_row.size() == graph::row_count(v)) {
    for (uint32_t row = 0; row < v.graph_rows; ++row) first[row] = a.index.first_row[row];
  } else {
    for (const auto& [id, row] : v.by_id)
      if (row < v.graph_rows) first[row] = 1;
  }
  s.nodes.reserve(v.graph_rows);
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    // Stores are never members (the edge step drops them): they are not located either.
    if (!first[row] || is_store(v.kind[row])) continue;
    const graph::NodeId id = v.ids[row];
    SplitNode n;
    n.file = row_file(a, row, s.owned);
    if (!scope.empty() && n.file && !answers::path_in_scope(*n.file, scope)) continue;
    if (v.kind[row] != NodeKind{}) n.kind = v.kind[row];
    n.qname = v.qname[row];
    n.id = id;
    n.repo = repo_id(a, row);
    n.row = row;
    s.nodes.push_back(n);
  }
  // The rows stay unsorted: every step that reads their order ties by `row_less` instead.
  node_edges(a, ends, s.nodes, s.edges);

  // Module candidates in row order, then sorted into units.
  struct Candidate {
    ModuleOf module;
    std::optional<std::string_view> file;
  };
  std::vector<Candidate> cand;
  std::unordered_map<graph::NodeId, uint32_t> cand_of;  // by module id
  std::vector<uint32_t> cand_of_row(v.graph_rows, kNoIndex);  // by module row, once looked up
  std::vector<uint32_t> module_of_row(s.nodes.size(), kNoIndex);
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const auto m = check::enclosing_module_row(v, s.nodes[i].row);
    if (!m) continue;
    if (cand_of_row[*m] == kNoIndex) {
      auto [it, fresh] = cand_of.try_emplace(v.ids[*m], uint32_t(cand.size()));
      if (fresh) cand.push_back({*enclosing_module(a, *m), row_file(a, *m, s.owned)});
      cand_of_row[*m] = it->second;
    }
    module_of_row[i] = cand_of_row[*m];
  }
  std::vector<uint32_t> order(cand.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const Candidate &cx = cand[x], &cy = cand[y];
    if (cx.module.qname != cy.module.qname) return cx.module.qname < cy.module.qname;
    if (int c = cmp_opt(cx.file, cy.file)) return c < 0;
    const std::string &lx = label_of(labels, cx.module.repo), &ly = label_of(labels, cy.module.repo);
    if (lx != ly) return lx < ly;
    return cx.module.id < cy.module.id;
  });
  std::vector<uint32_t> unit_of_cand(cand.size());
  for (uint32_t u = 0; u < order.size(); ++u) {
    unit_of_cand[order[u]] = u;
    s.labels.emplace_back(cand[order[u]].module.qname);
  }
  for (size_t i = 0; i < s.nodes.size(); ++i)
    s.nodes[i].unit = module_of_row[i] == kNoIndex ? kNoUnit : unit_of_cand[module_of_row[i]];
  spread_units(s.nodes, s.edges);
  std::vector<uint8_t> has_unit(s.nodes.size());
  for (size_t i = 0; i < s.nodes.size(); ++i) has_unit[i] = s.nodes[i].unit != kNoUnit;
  keep_flagged(s.nodes, s.edges, has_unit);
  // Only the rows kept are tested for an entry point.
  {
    const EntryTables tables;
    for (SplitNode& n : s.nodes) n.entry = entry_of(v, n.row, tables);
  }
  s.module_name.reserve(s.nodes.size());
  for (const SplitNode& n : s.nodes) s.module_name.emplace_back(s.labels[n.unit]);
  unit_graph(s);
  return s;
}

SplitState community_units(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                           const EdgeEnds& ends, std::string_view scope, uint64_t seed) {
  const graph::GraphView& v = a.view;
  cm::CommunityParams params;
  params.seed = seed;
  cm::DetectHooks hooks;
  std::optional<answers::ScopeMembers> members;
  if (!scope.empty()) {
    members = answers::scope_members(a, std::string(scope));
    hooks = {[](void* ctx, uint32_t row) {
               return answers::scope_test_row(*static_cast<answers::ScopeMembers*>(ctx), row).in;
             },
             &*members};
  }
  cm::CommunityDetection d = cm::detect_graph(a.graph, v, hooks, labels, params, std::nullopt);
  SplitState s;
  s.nodes.reserve(d.nodes.size());
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    const cm::CommunityNode& c = d.nodes[i];
    auto row = graph::row_of(v, c.id);
    if (!row) continue;
    SplitNode n;
    n.file = c.file;
    if (c.kind) n.kind = NodeKind(*c.kind);
    n.qname = c.qname;
    n.id = c.id;
    n.repo = c.repo;
    n.row = *row;
    n.entry = c.entry;
    // An isolated node of the view belongs to no community.
    n.unit = i < d.view.node_count() && d.view.strength[i] != 0 ? d.partition.labels[i] : kNoUnit;
    s.nodes.push_back(n);
  }
  node_edges(a, ends, s.nodes, s.edges);
  std::vector<uint8_t> has_unit(s.nodes.size());
  for (size_t i = 0; i < s.nodes.size(); ++i) has_unit[i] = s.nodes[i].unit != kNoUnit;
  keep_flagged(s.nodes, s.edges, has_unit);
  // Units in order of first appearance, each labelled by its first row.
  std::unordered_map<uint32_t, uint32_t> unit_of;
  for (SplitNode& n : s.nodes) {
    auto [it, fresh] = unit_of.try_emplace(n.unit, uint32_t(s.labels.size()));
    if (fresh) s.labels.emplace_back(n.qname);
    n.unit = it->second;
  }
  s.module_name.reserve(s.nodes.size());
  for (const SplitNode& n : s.nodes) {
    auto m = enclosing_module(a, n.row);
    s.module_name.push_back(m ? std::optional<std::string_view>(m->qname) : std::nullopt);
  }
  unit_graph(s);
  return s;
}

void unit_graph(SplitState& s) {
  s.sizes.assign(s.labels.size(), 0);
  for (const SplitNode& n : s.nodes) ++s.sizes[n.unit];
  std::vector<cm::WeightedPair> pairs;
  for (const NodeEdge& e : s.edges) {
    const uint32_t x = s.nodes[e.from].unit, y = s.nodes[e.to].unit;
    if (x != y) pairs.push_back({x, y, e.weight});
  }
  s.unit_graph = cm::view_from_pairs(s.labels.size(), pairs);
}

}  // namespace vesk::engine::splits
