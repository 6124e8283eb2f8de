// Building the frozen read view: rows and columns in one node pass, edge ends resolved through
// the sorted id map, then the two CSR arrays by stable counting sorts.
#include "vesk/graph/view.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace vesk::graph {
namespace {

// Distinct decoded paths, each stored once. The keys view the chunks' texts, which outlive
// the table.
struct PathTable {
  std::vector<std::string>& paths;
  std::unordered_map<std::string_view, uint32_t> rows;

  uint32_t intern(std::string_view p) {
    auto [it, fresh] = rows.try_emplace(p, static_cast<uint32_t>(paths.size()));
    if (fresh) paths.emplace_back(p);
    return it->second;
  }
};

// The distinct paths one chunk of rows meets, numbered in the order it first meets them; the
// chunks are numbered into the view's table one after another afterwards, which gives every
// path the number a single pass in row order would. Rows of one file are mostly adjacent, so
// the last path is tried before the map. Paths are views of the POSITION payloads where
// those are in the parsers' own spelling, else of the decoded texts the chunk keeps.
struct ChunkPaths {
  std::unordered_map<std::string_view, uint32_t> index;
  std::vector<std::string_view> order;
  std::deque<std::string> owned;  // a deque: a kept text never moves
  uint32_t last = kNone;

  uint32_t intern(std::string_view p) {
    if (last != kNone && order[last] == p) return last;
    auto [it, fresh] = index.try_emplace(p, static_cast<uint32_t>(order.size()));
    if (fresh) order.push_back(p);
    return last = it->second;
  }
};

// One POSITION cell's reading: the path a view (see ChunkPaths), the rows as decode_position
// gives them.
struct PositionRead {
  std::string_view file;
  std::optional<uint32_t> start_row, end_row;
};

std::optional<PositionRead> read_position(const Cell& c, ChunkPaths& cp) {
  if (auto v = position_in_place(c)) return PositionRead{v->file, v->start_row, v->end_row};
  auto p = decode_position(c);
  if (!p) return std::nullopt;
  return PositionRead{cp.owned.emplace_back(std::move(p->file)), p->start_row, p->end_row};
}

// Edge ordinals by category (ascending id; unknown ids last), each category in ascending
// ordinal: one stable counting sort, shared by the out and the in array.
std::vector<uint32_t> by_category(const GraphView& v) {
  const size_t m = v.edges.size();
  std::vector<uint32_t> by_cat(kEdgeCategoryCount + 2, 0);
  auto cat_slot = [&](size_t e) {
    uint32_t c = id(v.edges[e]->category);
    return c <= kEdgeCategoryCount ? c : kEdgeCategoryCount + 1;  // unknown ids sort last
  };
  for (size_t e = 0; e < m; ++e) ++by_cat[cat_slot(e)];
  uint32_t sum = 0;
  for (auto& c : by_cat) sum += std::exchange(c, sum);
  std::vector<uint32_t> order(m);
  for (size_t e = 0; e < m; ++e) order[by_cat[cat_slot(e)]++] = static_cast<uint32_t>(e);
  return order;
}

// Places entries (edge ordinal e has end `from[e]` and neighbour `to[e]`) into CSR order:
// by row, then category, then ordinal. A stable counting sort by row over the category order.
void fill_csr(const GraphView& v, const std::vector<uint32_t>& order,
              const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
              std::vector<uint32_t>& offsets, std::vector<ViewEdge>& entries) {
  const size_t m = from.size();
  const size_t rows = v.ids.size();
  offsets.assign(rows + 1, 0);
  for (size_t e = 0; e < m; ++e) ++offsets[from[e] + 1];
  for (size_t r = 0; r < rows; ++r) offsets[r + 1] += offsets[r];
  std::vector<uint32_t> next(offsets.begin(), offsets.end() - 1);
  entries.resize(m);
  for (uint32_t e : order) entries[next[from[e]]++] = {e, to[e], v.edges[e]->category};
}

// Sorts (id, row) pairs by id, equal ids in row order (the rows are distinct, so that is the
// order of the pairs themselves): chunks are sorted side by side, then merged pairwise.
void sort_id_map(std::vector<std::pair<NodeId, uint32_t>>& pairs, ViewRunner run) {
  constexpr size_t kSortChunk = 1 << 16;
  const size_t n = pairs.size();
  size_t chunks = (n + kSortChunk - 1) / kSortChunk;
  if (!run || chunks < 2) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  run(chunks, [&](size_t k) {
    std::sort(pairs.begin() + k * kSortChunk, pairs.begin() + std::min(n, (k + 1) * kSortChunk));
  });
  std::vector<std::pair<NodeId, uint32_t>> other(n);
  auto* src = &pairs;
  auto* dst = &other;
  for (size_t width = kSortChunk; width < n; width *= 2) {
    size_t merges = (n + 2 * width - 1) / (2 * width);
    run(merges, [&](size_t k) {
      size_t lo = k * 2 * width, mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::merge(src->begin() + lo, src->begin() + mid, src->begin() + mid, src->begin() + hi,
                 dst->begin() + lo);
    });
    std::swap(src, dst);
  }
  if (src != &pairs) pairs.swap(*src);
}

// A list ascending by id (NavLists) with its directory.
template <class T>
struct Listed {
  const std::vector<std::pair<NodeId, T>>* rows = nullptr;
  IdDirectory dir;

  explicit Listed(const std::vector<std::pair<NodeId, T>>& r)
      : rows(&r), dir(id_directory(r.size(), [&](size_t i) { return r[i].first; })) {}

  // The value of `id`, or none.
  const T* find(NodeId id) const {
    auto [lo, hi] = id_bucket(dir, id, rows->size());
    auto it = std::lower_bound(rows->begin() + lo, rows->begin() + hi, id,
                               [](const auto& row, NodeId k) { return row.first < k; });
    return it != rows->begin() + hi && it->first == id ? &it->second : nullptr;
  }
};

struct ListedNav {
  Listed<NodeKind> kinds;
  Listed<std::string_view> names, qnames;
  Listed<NodeId> parents;

  explicit ListedNav(const NavLists& l) : kinds(l.kinds), names(l.names), qnames(l.qnames), parents(l.parents) {}
};

std::span<const ViewEdge> range(const std::vector<uint32_t>& offsets,
                                const std::vector<ViewEdge>& entries, uint32_t row) {
  if (size_t{row} + 1 >= offsets.size()) return {};
  return std::span(entries).subspan(offsets[row], offsets[row + 1] - offsets[row]);
}

std::span<const ViewEdge> of_category(std::span<const ViewEdge> all, EdgeCategory c) {
  auto lo = std::lower_bound(all.begin(), all.end(), c,
                             [](const ViewEdge& x, EdgeCategory k) { return x.category < k; });
  auto hi = std::upper_bound(lo, all.end(), c,
                             [](EdgeCategory k, const ViewEdge& x) { return k < x.category; });
  return {lo, hi};
}

}  // namespace

GraphView build_view(const Graph& g, ViewRunner run, std::span<const NavLists* const> lists) {
  GraphView v;
  const size_t records = node_count(g);
  const size_t m = edge_count(g);
  if (records >= kNone || m >= kNone) return v;
  auto run_chunks = [&](size_t n, const std::function<void(size_t)>& job) {
    if (run && n > 1) run(n, job);
    else
      for (size_t k = 0; k < n; ++k) job(k);
  };

  // The node rows, in repository then node order.
  std::vector<uint32_t> row_repo;
  row_repo.reserve(records);
  v.ids.reserve(records);
  v.nodes.reserve(records);
  for (uint32_t ri = 0; ri < g.repos.size(); ++ri)
    for (const Node& n : g.repos[ri].nodes) {
      v.ids.push_back(n.id);
      v.nodes.push_back(&n);
      row_repo.push_back(ri);
    }
  const size_t rows = v.nodes.size();
  v.graph_rows = static_cast<uint32_t>(rows);

  // The id map (first row per id) comes first: the chunks below look parents up in it.
  v.by_id.resize(rows);
  for (uint32_t i = 0; i < v.graph_rows; ++i) v.by_id[i] = {v.ids[i], i};
  sort_id_map(v.by_id, run);
  v.by_id.erase(std::unique(v.by_id.begin(), v.by_id.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                v.by_id.end());
  v.by_id_dir = id_directory(v.by_id.size(), [&](size_t i) { return v.by_id[i].first; });
  std::vector<std::unique_ptr<ListedNav>> listed(std::min(lists.size(), g.repos.size()));
  for (size_t r = 0; r < listed.size(); ++r)
    if (lists[r]) listed[r] = std::make_unique<ListedNav>(*lists[r]);

  // Each column is made by a job of its own: the first touch of their pages runs side by side.
  // Until the chunks are numbered, span_path and site_path hold chunk-local path numbers.
  const std::function<void()> columns[] = {
      [&] { v.repo = row_repo; },           [&] { v.kind.resize(rows); },
      [&] { v.name.resize(rows); },         [&] { v.qname.resize(rows); },
      [&] { v.parent.resize(rows); },       [&] { v.confidence.resize(rows); },
      [&] { v.span_start.resize(rows); },   [&] { v.span_end.resize(rows); },
      [&] { v.site_row.resize(rows); },     [&] { v.span_path.resize(rows); },
      [&] { v.site_path.resize(rows); },
  };
  run_chunks(std::size(columns), [&](size_t k) { columns[k](); });
  constexpr size_t kChunk = 4096;
  const size_t chunks = (rows + kChunk - 1) / kChunk;
  std::vector<ChunkPaths> chunk_paths(chunks);
  auto fill = [&](size_t i, ChunkPaths& cp) {
    const Node& n = *v.nodes[i];
    const RepoGraph& r = g.repos[row_repo[i]];
    const ListedNav* nl = row_repo[i] < listed.size() ? listed[row_repo[i]].get() : nullptr;
    std::optional<NodeId> parent;
    if (nl) {
      const NodeKind* k = nl->kinds.find(n.id);
      const std::string_view* nm = nl->names.find(n.id);
      const std::string_view* qn = nl->qnames.find(n.id);
      v.kind[i] = k ? *k : NodeKind{};
      v.name[i] = nm ? *nm : std::string_view();
      v.qname[i] = qn ? *qn : std::string_view();
      if (const NodeId* p = nl->parents.find(n.id)) parent = *p;
    } else {
      v.kind[i] = kind_of(r.nav, n.id).value_or(NodeKind{});
      const std::string* nm = name_of(r.nav, n.id);
      const std::string* qn = qname_of(r.nav, n.id);
      v.name[i] = nm ? std::string_view(*nm) : std::string_view();
      v.qname[i] = qn ? std::string_view(*qn) : std::string_view();
      parent = parent_of(r.nav, n.id);
    }
    // A parent is a node row or none: dangling rows are never in the id map.
    std::optional<uint32_t> parent_row;
    if (parent) parent_row = row_of(v, *parent);
    v.parent[i] = parent_row.value_or(kNone);
    v.confidence[i] = n.confidence;
    // One decode per POSITION cell serves both columns (the same rules as position_span
    // and node_position). One cell may serve both; its path is then decoded once.
    std::optional<PositionRead> span, site;
    bool site_is_span = false;
    for (const Cell& c : n.cells) {
      if (span && (site || site_is_span)) break;
      auto p = read_position(c, cp);
      if (!p) continue;
      bool want_site = !site && !site_is_span && !p->file.empty();
      bool want_span = !span && p->start_row && p->end_row;
      if (want_site && want_span) site_is_span = true;
      if (want_span) span = std::move(*p);
      else if (want_site) site = std::move(*p);
    }
    // The span's path is numbered before the site's, as a pass in row order meets them.
    uint32_t span_local = kNone;
    if (span) {
      v.span_start[i] = *span->start_row;
      v.span_end[i] = *span->end_row;
      span_local = cp.intern(span->file);
    } else {
      v.span_start[i] = kNone;
      v.span_end[i] = kNone;
    }
    v.span_path[i] = span_local;
    if (site_is_span) {
      v.site_path[i] = span_local;
      v.site_row[i] = *span->start_row;
    } else if (site) {
      v.site_path[i] = cp.intern(site->file);
      v.site_row[i] = site->start_row.value_or(kNone);
    } else if (auto at = site_position(n.cells)) {
      v.site_path[i] = cp.intern(cp.owned.emplace_back(std::move(at->file)));
      v.site_row[i] = at->row.value_or(kNone);
    } else {
      v.site_path[i] = kNone;
      v.site_row[i] = kNone;
    }
  };
  run_chunks(chunks, [&](size_t k) {
    for (size_t i = k * kChunk; i < std::min(rows, (k + 1) * kChunk); ++i) fill(i, chunk_paths[k]);
  });
  PathTable paths{v.paths, {}};
  std::vector<uint32_t> global;
  for (size_t k = 0; k < chunks; ++k) {
    const ChunkPaths& cp = chunk_paths[k];
    global.clear();
    for (std::string_view p : cp.order) global.push_back(paths.intern(p));
    for (size_t i = k * kChunk; i < std::min(rows, (k + 1) * kChunk); ++i) {
      if (v.span_path[i] != kNone) v.span_path[i] = global[v.span_path[i]];
      if (v.site_path[i] != kNone) v.site_path[i] = global[v.site_path[i]];
    }
  }
  paths.rows.clear();  // its keys view the chunks' texts
  chunk_paths.clear();

  // Edge ends: chunks of the edge walk look their ends up in the id map side by side; then,
  // in edge order, an id that is no node becomes a dangling row where it is first met.
  v.edges.resize(m);
  std::vector<uint32_t> from(m), to(m);
  constexpr size_t kEdgeChunk = 4096;
  run_chunks((m + kEdgeChunk - 1) / kEdgeChunk, [&](size_t k) {
    EdgeCursor cursor(g);
    cursor.advance(k * kEdgeChunk);
    for (size_t e = k * kEdgeChunk; e < std::min(m, (k + 1) * kEdgeChunk); ++e) {
      const Edge* edge = cursor.next();
      v.edges[e] = edge;
      from[e] = row_of(v, edge->from).value_or(kNone);
      to[e] = row_of(v, edge->to).value_or(kNone);
    }
  });
  std::unordered_map<NodeId, uint32_t> dangling;
  auto dangling_row = [&](NodeId id) -> uint32_t {
    auto [it, fresh] = dangling.try_emplace(id, static_cast<uint32_t>(v.ids.size()));
    if (fresh) {
      if (v.ids.size() + 1 >= kNone) return kNone;
      v.ids.push_back(id);
    }
    return it->second;
  };
  for (size_t e = 0; e < m; ++e) {
    if (from[e] == kNone && (from[e] = dangling_row(v.edges[e]->from)) == kNone) return GraphView{};
    if (to[e] == kNone && (to[e] = dangling_row(v.edges[e]->to)) == kNone) return GraphView{};
  }
  const size_t extra = v.ids.size() - v.graph_rows;
  v.nodes.insert(v.nodes.end(), extra, nullptr);
  v.repo.insert(v.repo.end(), extra, kNone);
  v.kind.insert(v.kind.end(), extra, NodeKind{});
  v.name.insert(v.name.end(), extra, std::string_view());
  v.qname.insert(v.qname.end(), extra, std::string_view());
  v.confidence.insert(v.confidence.end(), extra, Confidence::Strong);
  for (auto* col : {&v.parent, &v.span_path, &v.span_start, &v.span_end, &v.site_path, &v.site_row})
    col->insert(col->end(), extra, kNone);

  const std::vector<uint32_t> order = by_category(v);
  run_chunks(2, [&](size_t k) {
    if (k == 0) fill_csr(v, order, from, to, v.out_offsets, v.out);
    else fill_csr(v, order, to, from, v.in_offsets, v.in);
  });
  return v;
}

std::optional<uint32_t> row_of(const GraphView& v, NodeId id) {
  auto [lo, hi] = id_bucket(v.by_id_dir, id, v.by_id.size());
  auto end = v.by_id.begin() + hi;
  auto it = std::lower_bound(v.by_id.begin() + lo, end, id,
                             [](const auto& p, NodeId k) { return p.first < k; });
  if (it == end || it->first != id) return std::nullopt;
  return it->second;
}

std::span<const ViewEdge> out_edges(const GraphView& v, uint32_t row) {
  return range(v.out_offsets, v.out, row);
}
std::span<const ViewEdge> in_edges(const GraphView& v, uint32_t row) {
  return range(v.in_offsets, v.in, row);
}
std::span<const ViewEdge> out_edges(const GraphView& v, uint32_t row, EdgeCategory c) {
  return of_category(out_edges(v, row), c);
}
std::span<const ViewEdge> in_edges(const GraphView& v, uint32_t row, EdgeCategory c) {
  return of_category(in_edges(v, row), c);
}

std::span<const Cell> cells_of(const GraphView& v, uint32_t row) {
  if (row >= v.nodes.size() || v.nodes[row] == nullptr) return {};
  return v.nodes[row]->cells;
}

std::string_view path_text(const GraphView& v, uint32_t path) {
  return path < v.paths.size() ? std::string_view(v.paths[path]) : std::string_view();
}

}  // namespace vesk::graph
