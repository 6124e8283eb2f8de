// Tests-for signals: earlier test runs (FAIL cells) and the git co-change history (ATTN
// cells, CO_CHANGES edges) read once per answer, to re-rank the rows and to add test modules
// that only co-change with a seed's module. Unreadable cells contribute nothing.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "vesk/engine/external.hpp"
#include "vesk/engine/tests_for.hpp"

namespace vesk::engine::tests_for {
namespace {

using answers::AnswerGraph;
using graph::EdgeCategory;
using graph::NodeKind;

NodeKind kind_of(const AnswerGraph& a, NodeId id) {
  auto row = graph::row_of(a.view, id);
  return row && *row < a.view.graph_rows ? a.view.kind[*row] : NodeKind{};
}

// The module ids of a node's witness chains, nearest first.
std::vector<NodeId> modules_of(const AnswerGraph& a, NodeId id) {
  std::vector<NodeId> out;
  if (auto row = graph::row_of(a.view, id))
    for (const auto& [m, chain] : witness_chains(a, *row)) out.push_back(a.view.ids[m]);
  return out;
}

}  // namespace

SignalIndex build_signal_index(const AnswerGraph& a) {
  const graph::GraphView& v = a.view;
  SignalIndex s;
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    const NodeId id = v.ids[r];
    const auto cells = graph::cells_of(v, r);
    if (const graph::Cell* c = graph::find_cell(cells, graph::CellType::FAIL);
        c && c->payload.kind != graph::PayloadKind::Bytes) {
      auto doc = nlohmann::json::parse(c->payload.data.view(), nullptr, false);
      if (!doc.is_discarded() && doc.is_array()) {
        std::vector<nlohmann::json> elems(std::make_move_iterator(doc.begin()), std::make_move_iterator(doc.end()));
        for (const auto& [e, implicated] : external::fail_entries(std::move(elems))) {
          if (implicated) {
            s.implicated.insert(id);
            continue;
          }
          // An entry without both sequence numbers counts as failed in the latest run.
          if (!(e.latest_seq && e.last_failed_seq && *e.latest_seq != *e.last_failed_seq)) s.failed_last.insert(id);
          auto& fw = s.fail_counts[id];
          fw = std::max(fw, std::pair{e.fails, e.window});
        }
      }
    }
    const NodeKind k = r < a.index.first_row.size() && a.index.first_row[r] ? v.kind[r] : kind_of(a, id);
    if (k == NodeKind::MODULE && !s.module_commits.contains(id))
      if (auto m = external::module_attn(cells)) s.module_commits.emplace(id, m->commits);
  }
  for (NodeId id : s.failed_last)
    for (NodeId m : modules_of(a, id)) s.failing_modules.insert(m);
  // Co-change pairs, both directions; the largest count between two modules holds.
  for (uint32_t r = 0; r < graph::row_count(v); ++r)
    for (const auto& e : graph::out_edges(v, r, EdgeCategory::CO_CHANGES)) {
      if (e.neighbour == r) continue;
      auto p = external::pair_attn(v.edges[e.edge]->cells);
      if (!p) continue;
      const NodeId from = v.ids[r], to = v.ids[e.neighbour];
      auto& x = s.cochange_partners[from][to];
      x = std::max(x, p->cochanges);
      auto& y = s.cochange_partners[to][from];
      y = std::max(y, p->cochanges);
    }
  return s;
}

void cochange_tests(const AnswerGraph& a, const SignalIndex& s, const TestIndex& ix,
                    std::span<const TestSeed> seeds, Hits& hits) {
  if (s.cochange_partners.empty()) return;
  std::unordered_set<NodeId> covered;
  for (const auto& [test, hit] : hits)
    for (NodeId m : modules_of(a, test)) covered.insert(m);
  const graph::GraphView& v = a.view;
  for (const TestSeed& seed : seeds) {
    auto row = graph::row_of(v, seed.id);
    if (!row) continue;
    for (const auto& [module, chain] : witness_chains(a, *row)) {
      auto it = s.cochange_partners.find(v.ids[module]);
      if (it == s.cochange_partners.end()) continue;
      for (const auto& [partner, count] : it->second) {
        auto prow = graph::row_of(v, partner);
        if (!prow || kind_of(a, partner) != NodeKind::MODULE || !(ix.flags[*prow] & TestIndex::kFixture) ||
            covered.contains(partner))
          continue;
        TestCandidate c{{{v.ids[module], EdgeCategory::CO_CHANGES}}, "cochange", 1 + chain.size(), 2};
        for (auto n = chain.rbegin(); n != chain.rend(); ++n) c.path.push_back({v.ids[*n], EdgeCategory::DEFINES});
        record_hit(hits, partner, seed, std::move(c));
      }
    }
  }
}

RowSignals failure_signals(const AnswerGraph& a, const SignalIndex& s, NodeId test,
                           const std::set<NodeId>& seed_ids) {
  RowSignals out;
  if (s.failed_last.contains(test) ||
      (kind_of(a, test) == NodeKind::MODULE && s.failing_modules.contains(test)))
    out.signals.push_back("failed_last_run");
  if (std::any_of(seed_ids.begin(), seed_ids.end(), [&](NodeId id) { return s.implicated.contains(id); }))
    out.signals.push_back("seed_on_failing_trace");
  if (s.cochange_partners.empty()) return out;
  bool cochanges = false;
  const std::vector<NodeId> test_modules = modules_of(a, test);
  for (NodeId seed : seed_ids)
    for (NodeId m : modules_of(a, seed)) {
      auto it = s.cochange_partners.find(m);
      if (it == s.cochange_partners.end()) continue;
      for (NodeId u : test_modules) {
        auto p = it->second.find(u);
        if (p == it->second.end()) continue;
        cochanges = true;
        auto n = s.module_commits.find(m);
        if (n == s.module_commits.end() || n->second == 0) continue;
        const uint32_t permille = uint32_t(std::min<uint64_t>(1000, uint64_t(p->second) * 1000 / n->second));
        out.cochange_permille = std::max(out.cochange_permille.value_or(0), permille);
      }
    }
  if (cochanges) out.signals.push_back("cochange");
  return out;
}

}  // namespace vesk::engine::tests_for
