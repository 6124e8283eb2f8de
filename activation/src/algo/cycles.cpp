// Strongly connected components (iterative Tarjan, no recursion so deep graphs cannot
// exhaust the stack) and a shortest cycle through one node by breadth-first search.
#include <algorithm>
#include <deque>

#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo::cycles {

// Visit numbers follow discovery order, and low holds the smallest number a node is known to reach
// among those still on the stack. For 0->1->2->0 plus 2->3, the edge 2->0 sets low[2] to 0, which
// passes back to 1, so 0 pops 2, 1 and 0 together. Node 3 pops alone and is dropped, having no
// self edge.
std::vector<std::vector<uint64_t>> strongly_connected(const AdjacencyIndex& ix) {
  const uint32_t n = uint32_t(ix.node_count());
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  std::vector<uint32_t> visit(n, kUnset), low(n, 0);
  std::vector<uint8_t> on_stack(n, 0);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // (node, next entry position)
  std::vector<std::vector<uint64_t>> out;
  uint32_t counter = 0;
  auto start = [&](uint32_t v) {
    visit[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.emplace_back(v, ix.out_begin(v));
  };
  for (uint32_t j = 0; j < n; ++j) {
    if (visit[j] != kUnset) continue;
    start(j);
    while (!calls.empty()) {
      // start can reallocate calls and leave these references dangling, so pos advances before
      // start(w) and neither name is read after it.
      auto& [v, pos] = calls.back();
      if (pos < ix.out_end(v)) {
        const uint32_t w = ix.out_nbr[pos++];
        if (visit[w] == kUnset)
          start(w);
        else if (on_stack[w])
          low[v] = std::min(low[v], visit[w]);
        continue;
      }
      const uint32_t done = v;
      calls.pop_back();
      // If the finished node heads its own component, its low exceeds the caller's and this
      // changes nothing.
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      if (low[done] != visit[done]) continue;
      std::vector<uint64_t> comp;
      uint32_t x;
      do {
        x = stack.back();
        stack.pop_back();
        on_stack[x] = 0;
        comp.push_back(ix.ids[x]);
      } while (x != done);
      if (comp.size() == 1) {
        bool self = false;
        for (uint32_t e = ix.out_begin(done); e < ix.out_end(done) && !self; ++e) self = ix.out_nbr[e] == done;
        if (!self) continue;
      }
      std::sort(comp.begin(), comp.end());
      out.push_back(std::move(comp));
    }
  }
  // Components close in search order; each is already sorted, so front() is its smallest id.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return out;
}

// The hops run from start back to start. The result is empty when start is unknown, is not in
// allowed_ids, or lies on no cycle within them.
std::vector<CycleHop> cycle_through(const AdjacencyIndex& ix, std::span<const uint64_t> allowed_ids, uint64_t start) {
  const uint32_t n = uint32_t(ix.node_count());
  if (n == 0) return {};
  std::vector<uint8_t> allowed(n, 0), visited(n, 0);
  for (uint64_t id : allowed_ids)
    if (auto p = ix.index_of(id)) allowed[*p] = 1;
  auto sp = ix.index_of(start);
  if (!sp || !allowed[*sp]) return {};
  const uint32_t s = *sp;
  struct Parent {
    bool set = false;
    uint32_t node = 0;
    uint32_t category = 0;
  };
  std::vector<Parent> parent(n);
  std::deque<uint32_t> queue{s};
  visited[s] = 1;
  while (!queue.empty()) {
    const uint32_t x = queue.front();
    queue.pop_front();
    for (uint32_t e = ix.out_begin(x); e < ix.out_end(x); ++e) {
      const uint32_t u = ix.out_nbr[e];
      if (!allowed[u]) continue;
      // This test must precede the visited check, because s is marked from the outset. Nodes leave
      // the queue in order of distance, so the first edge back closes a shortest cycle; a self
      // edge gives one hop.
      if (u == s) {
        std::vector<CycleHop> hops{{ix.ids[x], ix.out_cat[e], start}};
        uint32_t cur = x;
        // The start has no parent set, which ends the walk. For s->a->s it pushes a->s, then s->a,
        // hence the reversal.
        while (parent[cur].set) {
          hops.push_back({ix.ids[parent[cur].node], parent[cur].category, ix.ids[cur]});
          cur = parent[cur].node;
        }
        std::reverse(hops.begin(), hops.end());
        return hops;
      }
      if (visited[u]) continue;
      visited[u] = 1;
      parent[u] = {true, x, ix.out_cat[e]};
      queue.push_back(u);
    }
  }
  return {};
}

std::strong_ordering edge_key_cmp(const EdgeKey& a, const EdgeKey& b) { return a <=> b; }

}  // namespace vesk::activation::algo::cycles
