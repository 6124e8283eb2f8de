// The hub measure: counted categories, test nodes left out, the scope, the node order, the
// counted edges in key order, their projection and its degree counts.
#include <algorithm>
#include <tuple>

#include "vesk/engine/hubs.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::hubs {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

// Builds the measure that hub answers are read from: it picks the edge categories, keeps one row
// per node id, sorts those rows and counts the edges that touch the scope. The position of a node
// in the sorted list becomes its index, and scope flags, repositories, files and degrees are all
// read by that index. The degree helpers at the end take a finished measure and rely on this
// alignment. An unknown category name ends the work early with no measure.
std::optional<std::vector<uint32_t>> counted_categories(const std::optional<std::string>& named) {
  std::vector<uint32_t> out;
  if (!named) {
    // With no name given, the carry categories count except tests, documents and dependencies. A
    // caller can still ask for one of those three by naming it.
    for (EdgeCategory c : code_domain::CARRY_CATEGORIES)
      if (c != EdgeCategory::TESTS && c != EdgeCategory::DOCUMENTS && c != EdgeCategory::DEPENDS_ON)
        out.push_back(graph::id(c));
    return out;
  }
  // The name is trimmed and compared with ASCII letters folded on both sides, so case and outer
  // blanks do not matter, but a partial name does not match.
  const std::string_view want = text::trim(*named);
  for (const graph::NameRow& row : graph::EDGE_CATEGORY_TABLE) {
    if (row.name.size() != want.size()) continue;
    bool same = true;
    for (size_t i = 0; i < want.size() && same; ++i) {
      char c = want[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      char d = row.name[i];
      if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
      same = c == d;
    }
    if (same) return std::vector<uint32_t>{row.id};
  }
  return std::nullopt;
}

// Two signs make a test node: an origin cell holding this exact provenance text, or a function or
// method whose name has the prefix. `testParse` and `Test_x` count by name; `TESTparse` does not,
// and a class called `TestCase` needs the cell.
bool is_test_node(const graph::GraphView& v, uint32_t row) {
  for (const graph::Cell& c : graph::cells_of(v, row))
    if (c.kind == graph::CellType::ORIGIN && c.payload.kind != graph::PayloadKind::Bytes &&
        c.payload.data.view().find(R"("provenance":"test_fixture")") != std::string_view::npos)
      return true;
  const NodeKind k = v.kind[row];
  const std::string_view name = v.name[row];
  return (k == NodeKind::FUNCTION || k == NodeKind::METHOD) && name.size() >= 4 &&
         (name.starts_with("test") || name.starts_with("Test"));
}

}  // namespace

std::optional<HubMeasure> measure(const answers::AnswerGraph& a, const HubsRequest& r) {
  const graph::GraphView& v = a.view;
  auto cats = counted_categories(r.category);
  if (!cats) return std::nullopt;
  const activation::algo::CategoryFilter filter = activation::algo::CategoryFilter::from_slice(*cats);
  // Left empty when no scope is asked for, and then every kept node is in scope.
  std::optional<answers::ScopeMembers> scope;
  if (r.scope) scope = answers::scope_members(a, answers::resolve_scope(a.graph, *r.scope));

  struct Kept {
    uint32_t row;
    std::optional<std::string> file;
    bool in_scope;
  };
  std::vector<Kept> kept;
  const uint32_t rows = graph::row_count(v);
  // Marks test rows so that the edge pass below can drop edges touching them; they get no index
  // either.
  std::vector<uint8_t> test(rows, 0);
  HubMeasure m;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    if (graph::row_of(v, v.ids[row]) != row) continue;  // a later copy of an id
    if (!r.include_tests && is_test_node(v, row)) {
      test[row] = 1, ++m.test_nodes;
      continue;
    }
    std::optional<std::string> file;
    if (auto at = answers::locate(a, v.ids[row]); at && !at->file.empty()) file = std::move(at->file);
    const bool in = !scope || answers::scope_test_row(*scope, row).in;
    kept.push_back({row, std::move(file), in});
  }
  // Ids are unique among the kept rows, so the last comparison leaves no ties and the order does
  // not depend on the order of the rows.
  std::ranges::sort(kept, [&](const Kept& x, const Kept& y) {
    if (v.qname[x.row] != v.qname[y.row]) return v.qname[x.row] < v.qname[y.row];
    if (v.kind[x.row] != v.kind[y.row]) return graph::id(v.kind[x.row]) < graph::id(v.kind[y.row]);
    if (x.file != y.file) return x.file < y.file;  // none first
    return v.ids[x.row] < v.ids[y.row];
  });
  // Rows that were not kept stay at kNone, which the edge pass treats as an unknown end.
  std::vector<uint32_t> index_of_row(rows, graph::kNone);
  std::vector<uint64_t> ids;
  ids.reserve(kept.size());
  for (uint32_t i = 0; i < kept.size(); ++i) {
    index_of_row[kept[i].row] = i;
    ids.push_back(v.ids[kept[i].row]);
    m.in_scope.push_back(kept[i].in_scope);
    // A repository number beyond the graph's list is stored as 0 instead of being used as an
    // index.
    m.repo.push_back(v.repo[kept[i].row] < a.graph.repos.size() ? a.graph.repos[v.repo[kept[i].row]].repo : 0);
    m.file.push_back(std::move(kept[i].file));
  }
  m.node_count = kept.size();

  // The rows at both ends of every edge, from the view's out ranges.
  const uint32_t edges = graph::edge_count(v);
  // Indexed by edge number, so the later passes find both rows of an edge without searching.
  std::vector<std::pair<uint32_t, uint32_t>> ends(edges);
  for (uint32_t row = 0; row < rows; ++row)
    for (const graph::ViewEdge& e : graph::out_edges(v, row)) ends[e.edge] = {row, e.neighbour};
  auto known_in_scope = [&](uint32_t row) {
    const uint32_t i = index_of_row[row];
    return i != graph::kNone && m.in_scope[i];
  };
  struct Counted {
    uint32_t edge;
    uint32_t category;
  };
  std::vector<Counted> counted;
  for (uint32_t e = 0; e < edges; ++e) {
    const uint32_t c = graph::id(v.edges[e]->category);
    if (!filter.allows(c)) continue;
    const auto [fr, tr] = ends[e];
    if (m.test_nodes && (test[fr] || test[tr])) continue;
    // One end in scope is enough: a call from inside the scope to a node outside it still counts.
    // An unknown end is never in scope, so an edge between two unknown ends is dropped.
    if (!known_in_scope(fr) && !known_in_scope(tr)) continue;
    counted.push_back({e, c});
  }
  // Known ends by index first, unknown ones by id; ties keep the walk order.
  constexpr uint64_t kUnknown = uint64_t(1) << 63;
  // The first half of the pair separates the groups: a known end at index 7 gives {0, 7}, which
  // sorts before an unknown end with id 3, {2^63, 3}.
  auto key = [&](uint32_t row) -> std::pair<uint64_t, uint64_t> {
    const uint32_t i = index_of_row[row];
    return i != graph::kNone ? std::pair<uint64_t, uint64_t>{0, i} : std::pair<uint64_t, uint64_t>{kUnknown, v.ids[row]};
  };
  std::ranges::stable_sort(counted, [&](const Counted& x, const Counted& y) {
    const auto xf = key(ends[x.edge].first), yf = key(ends[y.edge].first);
    if (xf != yf) return xf < yf;
    const auto xt = key(ends[x.edge].second), yt = key(ends[y.edge].second);
    if (xt != yt) return xt < yt;
    return x.category < y.category;
  });
  std::vector<activation::algo::EdgeRef> refs;
  refs.reserve(counted.size());
  for (const Counted& c : counted) {
    const graph::Edge& e = *v.edges[c.edge];
    refs.push_back({e.from, e.to, c.category, uint8_t(e.confidence)});
  }
  m.adjacency = activation::algo::build_adjacency(ids, refs, filter);
  m.degrees = activation::algo::hubs::degrees(m.adjacency, filter);
  // A projection refused for its size covers no node: the lists stay empty.
  if (m.adjacency.node_count() < m.node_count) {
    // Zeroed degrees keep the full length, so lookups by node index stay valid, and clearing the
    // references leaves the edge pairs empty as well.
    m.degrees = {};
    m.degrees.in_degree.assign(m.node_count, 0), m.degrees.out_degree.assign(m.node_count, 0);
    refs.clear();
  }
  // Pairs hold projection indexes, not ids; an edge with an end the projection does not know is
  // left out.
  for (const activation::algo::EdgeRef& e : refs) {
    auto f = m.adjacency.index_of(e.from), t = m.adjacency.index_of(e.to);
    if (f && t) m.edge_pairs.emplace_back(*f, *t);
  }
  for (uint32_t c : *cats) m.category_names.emplace_back(graph::category_name(graph::as_category(c)));
  return m;
}

// Nodes of degree zero and nodes out of scope are ignored, so isolated nodes do not pull the
// percentile down. With nothing left the result is 0.
uint32_t p99_degree(const HubMeasure& m, std::span<const uint32_t> degrees) {
  std::vector<uint32_t> values;
  for (uint64_t i = 0; i < m.node_count && i < degrees.size(); ++i)
    if (m.in_scope[i] && degrees[i] != 0) values.push_back(degrees[i]);
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const uint64_t n = values.size();
  // Nearest rank in whole numbers: the ceiling of 0.99 n, minus one for the zero-based position.
  // For 150 values, 148500 / 1000 is 148 with a remainder, so rank 149 and position 148; for one
  // value it is position 0.
  uint64_t at = 990 * n / 1000 + (990 * n % 1000 != 0 ? 1 : 0) - 1;
  return values[at];
}

// The window from begin up to but not including end is over node indexes, cut to the measured
// length, so the ids come out in measure order. The floor itself qualifies.
std::vector<graph::NodeId> nodes_at_or_above(const HubMeasure& m, std::span<const uint32_t> degrees, uint32_t floor,
                                             uint32_t begin, uint32_t end) {
  std::vector<graph::NodeId> out;
  for (uint64_t i = begin; i < end && i < m.node_count && i < degrees.size(); ++i)
    if (m.in_scope[i] && degrees[i] >= floor) out.push_back(m.adjacency.ids[i]);
  return out;
}

// Takes the whole index range by in-degree, then reorders by id, unlike the helper it calls.
std::vector<graph::NodeId> utility_hubs(const HubMeasure& m, uint32_t floor) {
  auto out = nodes_at_or_above(m, m.degrees.in_degree, floor, 0, static_cast<uint32_t>(m.node_count));
  std::ranges::sort(out);
  return out;
}

}  // namespace vesk::engine::hubs
