// TEST cells: every node some test covers gets one cell listing up to 50 of its tests by
// qname and kind, with their total; every other node loses its TEST cells.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include "log.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::passes::body {
namespace {

using graph::NodeId;
constexpr size_t kMaxListed = 50;

struct TestCellStats {
  uint64_t nodes = 0, tests = 0, edges = 0, fn = 0, module = 0, dangling = 0;
};

}  // namespace

void fill_test_cells(graph::Graph& g, const PassContext&) {
  TestCellStats st;
  std::map<NodeId, std::set<NodeId>> tested;
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (e.category == graph::EdgeCategory::TESTS && e.from != e.to) tested[e.to].insert(e.from);
  });
  std::set<NodeId> all_tests;
  for (const auto& [t, tests] : tested) {
    st.edges += tests.size();
    all_tests.insert(tests.begin(), tests.end());
  }
  // Membership only: the order of every output comes from `tested` and the sorted items.
  std::unordered_set<NodeId> tested_ids, test_ids(all_tests.begin(), all_tests.end());
  tested_ids.reserve(tested.size());
  for (const auto& [t, tests] : tested) tested_ids.insert(t);
  std::map<NodeId, std::pair<size_t, size_t>> places;
  std::map<NodeId, std::pair<std::string, graph::NodeKind>> info;
  // The rows holding a tested node or a test are found in chunks of rows on the pool, then
  // taken in row order: the first row of an id is its place, the first with a kind and a
  // qname its info.
  struct Hit {
    uint32_t repo, row;
    bool tested;
    std::optional<graph::NodeKind> kind;  // a test's, with its qname
    const std::string* qname = nullptr;
  };
  struct Rows {
    uint32_t repo, begin, end;
  };
  constexpr uint32_t kRowChunk = 8192;
  std::vector<Rows> ranges;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (size_t b = 0; b < g.repos[ri].nodes.size(); b += kRowChunk)
      ranges.push_back({uint32_t(ri), uint32_t(b),
                        uint32_t(std::min(g.repos[ri].nodes.size(), b + kRowChunk))});
  std::vector<std::vector<Hit>> hits(ranges.size());
  parallel::run_indexed(ranges.size(), [&](size_t part) {
    const Rows& rows = ranges[part];
    const graph::RepoGraph& r = g.repos[rows.repo];
    for (uint32_t ni = rows.begin; ni < rows.end; ++ni) {
      NodeId id = r.nodes[ni].id;
      const bool is_tested = tested_ids.contains(id), is_test = test_ids.contains(id);
      if (!is_tested && !is_test) continue;
      Hit h{rows.repo, ni, is_tested, std::nullopt, nullptr};
      if (is_test) {
        auto k = graph::kind_of(r.nav, id);
        const std::string* q = graph::qname_of(r.nav, id);
        if (k && q) h.kind = k, h.qname = q;
      }
      hits[part].push_back(h);
    }
  });
  for (const auto& part : hits)
    for (const Hit& h : part) {
      NodeId id = g.repos[h.repo].nodes[h.row].id;
      if (h.tested) places.try_emplace(id, h.repo, h.row);
      if (h.qname && !info.contains(id)) info.emplace(id, std::pair{*h.qname, *h.kind});
    }
  for (NodeId t : all_tests) st.dangling += !info.contains(t);
  for (const auto& [t, tests] : tested) {
    st.dangling += !places.contains(t);
    for (NodeId s : tests) {
      auto it = info.find(s);
      if (it == info.end()) continue;
      auto k = it->second.second;
      if (k == graph::NodeKind::FUNCTION || k == graph::NodeKind::METHOD) ++st.fn;
      if (k == graph::NodeKind::MODULE) ++st.module;
    }
  }
  std::map<std::pair<size_t, size_t>, std::string> payloads;
  std::set<NodeId> listed;
  // Each tested node's payload reads the maps above only: written in chunks on the pool, then
  // entered in the order of `tested`.
  struct Made {
    const std::pair<size_t, size_t>* place = nullptr;
    std::string payload;
    std::vector<NodeId> listed;
  };
  std::vector<std::pair<NodeId, const std::set<NodeId>*>> order;
  order.reserve(tested.size());
  for (const auto& [t, tests] : tested) order.emplace_back(t, &tests);
  std::vector<Made> made(order.size());
  constexpr size_t kTestedChunk = 256;
  parallel::run_indexed((order.size() + kTestedChunk - 1) / kTestedChunk, [&](size_t part) {
    for (size_t k = part * kTestedChunk; k < std::min(order.size(), (part + 1) * kTestedChunk); ++k) {
      auto place = places.find(order[k].first);
      if (place == places.end()) continue;
      std::vector<std::tuple<std::string_view, std::string_view, NodeId>> items;
      for (NodeId s : *order[k].second)
        if (auto it = info.find(s); it != info.end())
          items.emplace_back(it->second.first, graph::node_kind_name(it->second.second), s);
      if (items.empty()) continue;
      std::sort(items.begin(), items.end());
      json::Writer w;
      w.begin_object().key("tests").begin_array();
      for (size_t i = 0; i < items.size(); ++i) {
        made[k].listed.push_back(std::get<2>(items[i]));
        if (i >= kMaxListed) continue;
        w.begin_object().key("test").value(std::get<0>(items[i])).key("kind").value(std::get<1>(items[i])).end_object();
      }
      w.end_array().key("total").value(uint64_t(items.size())).end_object();
      made[k].place = &place->second;
      made[k].payload = w.take();
    }
  });
  for (Made& m : made) {
    if (!m.place) continue;
    listed.insert(m.listed.begin(), m.listed.end());
    payloads.emplace(*m.place, std::move(m.payload));
  }
  st.nodes = payloads.size();
  st.tests = listed.size();
  // Each node's cells are rewritten from its own payload only, so chunks of nodes run on the
  // pool.
  constexpr size_t kChunk = 4096;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    std::vector<const std::string*> payload_of(g.repos[ri].nodes.size(), nullptr);
    for (auto p = payloads.lower_bound({ri, 0}); p != payloads.end() && p->first.first == ri; ++p)
      payload_of[p->first.second] = &p->second;
    std::vector<graph::Node>& nodes = g.repos[ri].nodes;
    parallel::run_indexed((nodes.size() + kChunk - 1) / kChunk, [&](size_t part) {
      size_t end = std::min(nodes.size(), (part + 1) * kChunk);
      for (size_t ni = part * kChunk; ni < end; ++ni) {
        auto& cells = nodes[ni].cells;
        const std::string* p = payload_of[ni];
        bool had = std::any_of(cells.begin(), cells.end(),
                               [](const graph::Cell& c) { return c.kind == graph::CellType::TEST; });
        if (!had && !p) continue;
        // The first TEST cell keeps its place with the new payload; further ones go.
        std::vector<graph::Cell> out;
        out.reserve(cells.size() + 1);
        bool placed = false;
        for (auto& c : cells) {
          if (c.kind != graph::CellType::TEST) {
            out.push_back(std::move(c));
          } else if (p && !placed) {
            out.push_back(graph::json_cell(graph::CellType::TEST, *p));
            placed = true;
          }
        }
        if (p && !placed) out.push_back(graph::json_cell(graph::CellType::TEST, *p));
        cells = std::move(out);
      }
    });
  }
  if (st.edges > 0)
    log_line(fmt::format("[test-cells] nodes={} tests={} edges={} (fn={} module={}) dangling={}",
                         st.nodes, st.tests, st.edges, st.fn, st.module, st.dangling));
}

}  // namespace vesk::engine::passes::body
