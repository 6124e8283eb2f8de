// The structural core of tests-for: which nodes are test cases, and for each seed the test
// cases that reach it (itself, a TESTS edge, a backward walk, a module paired by name), each
// folded into one witness per test. The walk reads the view's CSR entries directly, so an
// answer costs the rows it reaches, not a projection of the whole graph.
#include <algorithm>
#include <array>
#include <deque>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/tests_for.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::tests_for {
namespace {

using answers::AnswerGraph;
using graph::EdgeCategory;
using graph::NodeKind;

// The categories the backward walk follows: calls, injections, implementations and the
// cross-service calls that carry a changed handler to the tests calling its route. Queue,
// event, containment, import and co-change edges are not followed.
constexpr EdgeCategory WALK_CATEGORIES[] = {
    EdgeCategory::CALLS,      EdgeCategory::USES,       EdgeCategory::INJECTS,   EdgeCategory::IMPLEMENTS,
    EdgeCategory::TESTS,      EdgeCategory::HANDLED_BY, EdgeCategory::HTTP_CALLS, EdgeCategory::GRPC_CALLS,
    EdgeCategory::RPC_CALLS,  EdgeCategory::GRAPHQL_CALLS,
};
static_assert(std::size(WALK_CATEGORIES) == 10);

constexpr auto WALKED = [] {
  std::array<bool, graph::kEdgeCategoryCount + 1> t{};
  for (EdgeCategory c : WALK_CATEGORIES) t[uint32_t(c)] = true;
  return t;
}();

bool walked(EdgeCategory c) { return uint32_t(c) < WALKED.size() && WALKED[uint32_t(c)]; }

NodeKind kind_at(const AnswerGraph& a, uint32_t row) {
  return row < a.view.graph_rows ? a.view.kind[row] : NodeKind{};
}

bool is_callable(NodeKind k) { return k == NodeKind::FUNCTION || k == NodeKind::METHOD; }

// The row an id's facts are kept under: its first row.
uint32_t first_row(const AnswerGraph& a, uint32_t row) {
  if (row < a.index.first_row.size() && a.index.first_row[row]) return row;
  return graph::row_of(a.view, a.view.ids[row]).value_or(row);
}

// {"provenance":"test_fixture"} read as one JSON document. The writer's own text is taken as
// it stands; a payload without the word (and without an escape that could spell it) is not
// parsed at all.
bool is_fixture_origin(std::string_view p) {
  if (p == R"({"provenance":"test_fixture"})") return true;
  if (p.find("test_fixture") == std::string_view::npos && p.find('\\') == std::string_view::npos)
    return false;
  auto v = nlohmann::json::parse(p, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return false;
  auto it = v.find("provenance");
  return it != v.end() && it->is_string() && it->get_ref<const std::string&>() == "test_fixture";
}

void push_once(std::vector<uint32_t>& xs, uint32_t x) {
  if (std::find(xs.begin(), xs.end(), x) == xs.end()) xs.push_back(x);
}

// A TESTS edge the walk must not follow: a module pairing (its own, heuristic way) or one
// the tests pass drew from a test function into a whole called module.
bool is_module_pairing(const AnswerGraph& a, const graph::Edge& e, uint32_t source_row) {
  if (e.category != EdgeCategory::TESTS) return false;
  if (kind_at(a, source_row) == NodeKind::MODULE) return true;
  return is_calls_into_tested_module_edge(e);
}

// Generation-stamped marks of the per-seed walks: one allocation per answer, none per hop.
struct WalkIn {
  graph::ViewEdge e;
  bool up = false;  // from an implementation up to the interface method it implements
};
// The walk's marks are per slot: row * 2 for a row reached other than by an up step, from
// where the walk may also go down into implementations, and row * 2 + 1 for a row reached
// up from an implementation, from where it may not.
struct WalkRoom {
  std::vector<uint32_t> stamp, parent, queue, level;
  std::vector<uint64_t> depth;
  std::vector<EdgeCategory> via;
  std::vector<WalkIn> ins;
  uint32_t generation = 0;
  explicit WalkRoom(uint32_t rows)
      : stamp(size_t(rows) * 2, 0), parent(size_t(rows) * 2), depth(size_t(rows) * 2), via(size_t(rows) * 2) {}
};

}  // namespace

bool is_calls_into_tested_module_edge(const graph::Edge& e) {
  if (e.category != EdgeCategory::TESTS) return false;
  // Reading the evidence parses JSON: an edge whose cells cannot spell the rule is skipped.
  bool maybe = false;
  for (const auto& c : e.cells) {
    std::string_view p = c.payload.data.view();
    if (p.find("calls_into_tested_module") != std::string_view::npos || p.find('\\') != std::string_view::npos)
      maybe = true;
  }
  if (!maybe) return false;
  auto ev = code_domain::evidence_of(e.cells);
  return ev && ev->emitter == "pass:tests" && ev->rule == "calls_into_tested_module";
}

TestIndex build_test_index(const AnswerGraph& a) {
  const graph::GraphView& v = a.view;
  const uint32_t rows = graph::row_count(v);
  TestIndex ix;
  ix.flags.assign(rows, 0);
  for (uint32_t r = 0; r < v.graph_rows; ++r)
    for (const auto& c : graph::cells_of(v, r)) {
      if (c.kind != graph::CellType::ORIGIN || c.payload.kind == graph::PayloadKind::Bytes) continue;
      if (is_fixture_origin(c.payload.data.view())) {
        ix.flags[first_row(a, r)] |= TestIndex::kFixture;
        break;
      }
    }
  for (uint32_t r = 0; r < rows; ++r) {
    if (ix.flags[r] & TestIndex::kFixture)
      for (const auto& e : graph::out_edges(v, r, EdgeCategory::CALLS))
        if (e.neighbour != r && is_callable(kind_at(a, e.neighbour))) ix.flags[e.neighbour] |= TestIndex::kFixtureCallee;
    for (const auto& e : graph::in_edges(v, r, EdgeCategory::TESTS)) {
      const uint32_t s = e.neighbour;
      if (s == r || is_calls_into_tested_module_edge(*v.edges[e.edge])) continue;
      const NodeKind ks = kind_at(a, s);
      if (is_callable(ks)) {
        ix.flags[s] |= TestIndex::kTestFunction;
        push_once(ix.tested_by[r], s);
      } else if (ks == NodeKind::MODULE && kind_at(a, r) == NodeKind::MODULE) {
        push_once(ix.module_tests[r], s);
      }
    }
  }
  return ix;
}

bool blocks_walk(const AnswerGraph& a, const TestIndex& ix, uint32_t row) {
  if (row >= ix.flags.size()) return false;
  const uint8_t f = ix.flags[row];
  const NodeKind k = kind_at(a, row);
  if (is_callable(k))
    return (f & TestIndex::kTestFunction) || ((f & TestIndex::kFixture) && !(f & TestIndex::kFixtureCallee));
  return k == NodeKind::MODULE && (f & TestIndex::kFixture);
}

Chains witness_chains(const AnswerGraph& a, uint32_t row) {
  Chains out;
  std::vector<uint32_t> chain;
  std::unordered_set<uint32_t> seen;
  for (uint32_t cur = row; cur < graph::row_count(a.view);) {
    if (!seen.insert(cur).second) break;
    if (kind_at(a, cur) == NodeKind::MODULE) out.emplace_back(cur, chain);
    chain.push_back(cur);
    cur = a.view.parent[cur];
  }
  return out;
}

void record_hit(Hits& hits, NodeId test, const TestSeed& seed, TestCandidate c) {
  TestHit& h = hits[test];
  h.covers.insert(seed.qname);
  h.seed_ids.insert(seed.id);
  const auto& b = h.best;
  bool better = c.tier != b.tier ? c.tier < b.tier : c.depth != b.depth ? c.depth < b.depth : seed.qname < h.nearest_seed;
  if (!better) return;
  h.best = std::move(c);
  h.nearest_seed = seed.qname;
}

std::vector<bool> reached_by_tests(const AnswerGraph& a, const TestIndex& ix, uint64_t depth) {
  const graph::GraphView& v = a.view;
  const uint32_t rows = graph::row_count(v);
  std::vector<bool> reached(rows, false);
  // The backward walk of collect_hits run forward from every test case at once: its step to
  // the source of an incoming walked edge is here a step along that edge (one hop), and its
  // free step up to an interface method is a free step down into an implementation, never
  // right after a hop up an IMPLEMENTS edge (the walk does not go up and then down into another
  // implementation). Slot row * 2 + 1 marks a row reached by such a hop. A test case is a
  // start, never a row passed through.
  std::vector<uint64_t> at(size_t(rows) * 2, UINT64_MAX);
  std::deque<uint32_t> queue;
  for (uint32_t r = 0; r < rows; ++r)
    if (blocks_walk(a, ix, r)) {
      reached[r] = true;
      at[size_t(r) * 2] = 0;
      queue.push_back(r * 2);
    }
  const auto step = [&](uint32_t from, uint32_t to, bool implements_hop, uint64_t cost) {
    if (to >= rows || blocks_walk(a, ix, to)) return;
    const uint64_t d = at[from] + cost;
    const uint32_t slot = to * 2 + (implements_hop ? 1 : 0);
    if (d > depth || d >= at[slot]) return;
    at[slot] = d;
    reached[to] = true;
    cost ? queue.push_back(slot) : queue.push_front(slot);
  };
  while (!queue.empty()) {
    const uint32_t slot = queue.front();
    queue.pop_front();
    const uint32_t x = slot / 2;
    const bool test = at[slot] == 0 && blocks_walk(a, ix, x);
    for (const auto& e : graph::out_edges(v, x))
      if (walked(e.category) && !is_module_pairing(a, *v.edges[e.edge], x)) {
        // A TESTS edge of a test function counts whatever the depth, as in collect_hits.
        const bool direct = test && e.category == EdgeCategory::TESTS;
        step(slot, e.neighbour, e.category == EdgeCategory::IMPLEMENTS, direct && depth == 0 ? 0 : 1);
      }
    if (slot % 2 == 0 && is_callable(kind_at(a, x)))
      for (const auto& e : graph::in_edges(v, x, EdgeCategory::IMPLEMENTS))
        if (is_callable(kind_at(a, e.neighbour))) step(slot, e.neighbour, false, 0);
  }
  return reached;
}

Collected collect_hits(const AnswerGraph& a, const TestIndex& ix, std::span<const TestSeed> seeds,
                       uint64_t depth, bool module_level) {
  const graph::GraphView& v = a.view;
  Collected out;
  std::optional<WalkRoom> room;
  std::unordered_set<uint32_t> went_up;
  for (const TestSeed& seed : seeds) {
    const auto row = graph::row_of(v, seed.id);
    bool tested = false;
    if (!row) {
      out.untested.push_back(seed.qname);
      continue;
    }
    if (blocks_walk(a, ix, *row)) {
      record_hit(out.hits, seed.id, seed, {{}, "changed_test", 0, 0});
      tested = true;
    }
    if (auto it = ix.tested_by.find(*row); it != ix.tested_by.end())
      for (uint32_t t : it->second)
        if (blocks_walk(a, ix, t)) {
          record_hit(out.hits, v.ids[t], seed, {{{seed.id, EdgeCategory::TESTS}}, "tests_edge", 1, 0});
          tested = true;
        }
    // The backward walk; a test case (the seed included) is reached but never walked past.
    if (depth > 0 && !blocks_walk(a, ix, *row)) {
      if (!room) room.emplace(graph::row_count(v));
      WalkRoom& w = *room;
      const uint32_t gen = ++w.generation;
      w.queue.clear();
      w.level.clear();
      const uint32_t start = *row * 2;
      w.stamp[start] = gen;
      w.depth[start] = 0;
      w.queue.push_back(start);
      // The step up to an interface method costs no depth (the implementation is called
      // wherever the interface method is), so its node is walked at once, in the same layer.
      size_t head = 0;
      while (!w.level.empty() || head < w.queue.size()) {
        uint32_t slot;
        if (!w.level.empty()) {
          slot = w.level.back();
          w.level.pop_back();
        } else {
          slot = w.queue[head++];
        }
        if (w.depth[slot] >= depth) continue;
        const uint32_t x = slot / 2;
        if (went_up.insert(x).second) out.walked.push_back(v.ids[x]);
        const bool up_here = slot % 2 == 1;
        // Incoming entries in the graph's edge order (the view groups them by category). Up
        // from an implementation, the walk does not go down into another one.
        w.ins.clear();
        for (const auto& e : graph::in_edges(v, x))
          if (walked(e.category) && !(up_here && e.category == EdgeCategory::IMPLEMENTS)) w.ins.push_back({e});
        // A caller of the interface method an implementation implements reaches the
        // implementation too: the walk goes up the method-level IMPLEMENTS edges.
        if (is_callable(kind_at(a, x)))
          for (const auto& e : graph::out_edges(v, x, EdgeCategory::IMPLEMENTS))
            if (is_callable(kind_at(a, e.neighbour))) w.ins.push_back({e, true});
        std::sort(w.ins.begin(), w.ins.end(), [](const WalkIn& p, const WalkIn& q) { return p.e.edge < q.e.edge; });
        for (const auto& [e, up] : w.ins) {
          const uint32_t s = e.neighbour, to = s * 2 + (up ? 1 : 0);
          // Reached with every step open, a row needs no visit up from an implementation.
          if (w.stamp[s * 2] == gen || w.stamp[to] == gen || is_module_pairing(a, *v.edges[e.edge], s)) continue;
          w.stamp[to] = gen;
          w.parent[to] = slot;
          w.via[to] = e.category;
          w.depth[to] = w.depth[slot] + (up ? 0 : 1);
          if (!blocks_walk(a, ix, s)) {
            (up ? w.level : w.queue).push_back(to);
            continue;
          }
          TestCandidate c{{}, "reaches", w.depth[to], 1};
          for (uint32_t cur = to; cur != start; cur = w.parent[cur])
            c.path.push_back({v.ids[w.parent[cur] / 2], w.via[cur]});
          record_hit(out.hits, v.ids[s], seed, std::move(c));
          tested = true;
        }
      }
    }
    if (module_level)
      for (const auto& [module, chain] : witness_chains(a, *row)) {
        auto it = ix.module_tests.find(module);
        if (it == ix.module_tests.end()) continue;
        for (uint32_t u : it->second) {
          TestCandidate c{{{v.ids[module], EdgeCategory::TESTS}}, "module_tests_edge", 1 + chain.size(), 2};
          for (auto n = chain.rbegin(); n != chain.rend(); ++n) c.path.push_back({v.ids[*n], EdgeCategory::DEFINES});
          record_hit(out.hits, v.ids[u], seed, std::move(c));
        }
      }
    if (!tested) out.untested.push_back(seed.qname);
  }
  return out;
}

}  // namespace vesk::engine::tests_for
