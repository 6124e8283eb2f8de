// Minimum cuts of a weighted undirected view: source-to-sink by maximum flow (Dinic, with an
// iterative depth-first search), and the global cut with every phase of Stoer-Wagner.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <queue>

#include "algo/community/sat.hpp"
#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo::cut {

using community::CommunityView;
using community::kMax64;
using community::sat_add;

std::optional<StCutResult> dinic(const CommunityView& view, std::span<const uint32_t> sources,
                                 std::span<const uint32_t> sinks) {
  const uint32_t n = uint32_t(view.node_count());
  if (sources.empty() || sinks.empty()) return std::nullopt;
  std::vector<uint8_t> mark(n, 0);  // 1 source, 2 sink
  for (uint32_t s : sources) {
    if (s >= n) return std::nullopt;
    mark[s] = 1;
  }
  for (uint32_t t : sinks) {
    if (t >= n || mark[t] == 1) return std::nullopt;
    mark[t] = 2;
  }
  const uint32_t S = n, T = n + 1;
  // Arc slots: per view node, its S/T arc (when marked) then one per neighbour entry.
  std::vector<uint32_t> base(n + 3, 0);
  uint32_t n_src = 0, n_sink = 0;
  for (uint32_t v = 0; v < n; ++v) {
    n_src += mark[v] == 1;
    n_sink += mark[v] == 2;
  }
  for (uint32_t v = 0; v < n; ++v) base[v + 1] = base[v] + (mark[v] ? 1 : 0) + (view.offsets[v + 1] - view.offsets[v]);
  base[S + 1] = base[S] + n_src;
  base[T + 1] = base[T] + n_sink;
  const uint32_t arcs = base[T + 1];
  std::vector<uint32_t> head(arcs), rev(arcs);
  std::vector<uint64_t> cap(arcs, 0);
  uint32_t s_fill = base[S], t_fill = base[T];
  for (uint32_t v = 0; v < n; ++v) {
    if (mark[v] == 1) {
      const uint32_t a = s_fill++, b = base[v];
      head[a] = v, cap[a] = kMax64, rev[a] = b;
      head[b] = S, cap[b] = 0, rev[b] = a;
    } else if (mark[v] == 2) {
      const uint32_t a = base[v], b = t_fill++;
      head[a] = T, cap[a] = kMax64, rev[a] = b;
      head[b] = v, cap[b] = 0, rev[b] = a;
    }
  }
  auto slot = [&](uint32_t v, uint32_t e) { return base[v] + (mark[v] ? 1 : 0) + (e - view.offsets[v]); };
  for (uint32_t m = 0; m < n; ++m) {
    for (uint32_t e = view.offsets[m]; e < view.offsets[m + 1]; ++e) {
      const uint32_t idx = view.entries[e].neighbour;
      if (idx <= m) continue;
      auto nb = view.neighbours(idx);
      auto it = std::lower_bound(nb.begin(), nb.end(), m,
                                 [](const community::NeighbourEntry& x, uint32_t want) { return x.neighbour < want; });
      const uint32_t a = slot(m, e), b = slot(idx, view.offsets[idx] + uint32_t(it - nb.begin()));
      head[a] = idx, cap[a] = view.entries[e].weight, rev[a] = b;
      head[b] = m, cap[b] = view.entries[e].weight, rev[b] = a;
    }
  }
  constexpr uint32_t kNoLevel = 0xFFFFFFFFu;
  std::vector<uint32_t> level(n + 2), cur(n + 2);
  uint64_t flow = 0, rounds = 0;
  std::vector<uint32_t> path;
  while (true) {
    std::fill(level.begin(), level.end(), kNoLevel);
    level[S] = 0;
    std::deque<uint32_t> q{S};
    while (!q.empty()) {
      uint32_t v = q.front();
      q.pop_front();
      for (uint32_t a = base[v]; a < base[v + 1]; ++a)
        if (cap[a] > 0 && level[head[a]] == kNoLevel) level[head[a]] = level[v] + 1, q.push_back(head[a]);
    }
    if (level[T] == kNoLevel) break;
    ++rounds;
    for (uint32_t v = 0; v < n + 2; ++v) cur[v] = base[v];
    path.clear();
    uint32_t v = S;
    while (true) {
      if (v == T) {
        uint64_t b = kMax64;
        for (uint32_t a : path) b = std::min(b, cap[a]);
        for (uint32_t a : path) cap[a] -= b, cap[rev[a]] = sat_add(cap[rev[a]], b);
        flow = sat_add(flow, b);
        size_t k = 0;
        while (cap[path[k]] != 0) ++k;
        path.resize(k);
        v = k == 0 ? S : head[path[k - 1]];
        continue;
      }
      while (cur[v] < base[v + 1] && !(cap[cur[v]] > 0 && level[head[cur[v]]] == level[v] + 1)) ++cur[v];
      if (cur[v] < base[v + 1]) {
        path.push_back(cur[v]);
        v = head[cur[v]];
        continue;
      }
      if (path.empty()) break;
      path.pop_back();
      v = path.empty() ? S : head[path.back()];
      ++cur[v];
    }
  }
  StCutResult r;
  r.flow = flow;
  r.source_side.assign(n, false);
  uint64_t on_source = 0;
  for (uint32_t i = 0; i < n; ++i) {
    r.source_side[i] = level[i] != kNoLevel;
    on_source += r.source_side[i];
  }
  for (uint32_t t = 0; t < n; ++t)
    for (const auto& e : view.neighbours(t))
      if (t < e.neighbour && r.source_side[t] != r.source_side[e.neighbour]) r.cut_pairs.emplace_back(t, e.neighbour);
  if (debug_enabled())
    std::fprintf(stderr,
                 "[algo] cut dinic nodes=%u pairs=%zu sources=%u sinks=%u flow=%llu rounds=%llu cut_pairs=%zu "
                 "source_side=%llu\n",
                 n, view.entries.size() / 2, n_src, n_sink, (unsigned long long)flow, (unsigned long long)rounds,
                 r.cut_pairs.size(), (unsigned long long)on_source);
  return r;
}

std::optional<GlobalCutResult> stoer_wagner(const CommunityView& view) {
  const uint32_t n = uint32_t(view.node_count());
  if (n < 2) return std::nullopt;
  using Adj = std::vector<std::pair<uint32_t, uint64_t>>;
  std::vector<Adj> adj(n);
  std::vector<std::vector<uint32_t>> members(n);
  for (uint32_t i = 0; i < n; ++i) {
    for (const auto& e : view.neighbours(i)) adj[i].emplace_back(e.neighbour, e.weight);
    members[i] = {i};
  }
  std::vector<uint32_t> active(n);
  for (uint32_t i = 0; i < n; ++i) active[i] = i;
  GlobalCutResult r;
  size_t best = 0;
  std::vector<uint64_t> key(n, 0);
  std::vector<uint8_t> in_a(n, 0);
  // The maximum-adjacency order: an indexed binary heap of the nodes tied to A, the greatest
  // key first and the smaller node among equal keys; keys only grow within a phase.
  constexpr uint32_t kOut = UINT32_MAX;
  std::vector<uint32_t> heap, at(n, kOut);
  heap.reserve(n);
  auto above = [&](uint32_t a, uint32_t b) { return key[a] != key[b] ? key[a] > key[b] : a < b; };
  auto sift_up = [&](uint32_t i) {
    const uint32_t v = heap[i];
    while (i > 0) {
      const uint32_t p = (i - 1) / 2;
      if (!above(v, heap[p])) break;
      heap[i] = heap[p], at[heap[i]] = i, i = p;
    }
    heap[i] = v, at[v] = i;
  };
  auto pop_top = [&] {
    const uint32_t top = heap[0], last = heap.back();
    heap.pop_back();
    at[top] = kOut;
    if (heap.empty()) return top;
    uint32_t i = 0;
    const uint32_t size = uint32_t(heap.size());
    for (;;) {
      uint32_t c = 2 * i + 1;
      if (c >= size) break;
      if (c + 1 < size && above(heap[c + 1], heap[c])) ++c;
      if (!above(heap[c], last)) break;
      heap[i] = heap[c], at[heap[i]] = i, i = c;
    }
    heap[i] = last, at[last] = i;
    return top;
  };
  while (active.size() > 1) {
    for (uint32_t v : active) key[v] = 0, in_a[v] = 0;
    heap.clear();
    uint32_t prev = 0, last = 0;
    uint64_t last_key = 0;
    // With nothing tied to A, the first active node not in A starts the next piece; A only
    // grows within a phase, so the scan resumes where it stopped (a graph of many pieces
    // would otherwise rescan the list for each of them).
    size_t cursor = 0;
    for (size_t added = 0; added < active.size(); ++added) {
      uint32_t pick;
      if (!heap.empty()) {
        pick = pop_top();
      } else {
        while (in_a[active[cursor]]) ++cursor;
        pick = active[cursor];
      }
      in_a[pick] = 1;
      prev = last;
      last = pick;
      last_key = key[pick];
      if (added + 1 == active.size()) break;
      for (const auto& [u, w] : adj[pick]) {
        if (in_a[u]) continue;
        key[u] = sat_add(key[u], w);
        if (at[u] == kOut) at[u] = uint32_t(heap.size()), heap.push_back(u);
        sift_up(at[u]);
      }
    }
    const uint32_t t = last, s = prev;
    CutPhase phase{members[t], last_key};
    std::sort(phase.members.begin(), phase.members.end());
    if (!r.phases.empty() && phase.cut < r.phases[best].cut) best = r.phases.size();
    r.phases.push_back(std::move(phase));
    const uint32_t keep = std::min(s, t), gone = std::max(s, t);
    Adj merged;
    {
      const Adj &a = adj[keep], &b = adj[gone];
      size_t i = 0, j = 0;
      while (i < a.size() || j < b.size()) {
        std::pair<uint32_t, uint64_t> x;
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) x = a[i++];
        else if (i == a.size() || b[j].first < a[i].first) x = b[j++];
        else x = {a[i].first, sat_add(a[i].second, b[j].second)}, ++i, ++j;
        if (x.first != keep && x.first != gone) merged.push_back(x);
      }
    }
    const Adj gone_old = std::move(adj[gone]);
    adj[gone].clear();
    adj[keep] = std::move(merged);
    for (const auto& [x, w] : gone_old) {
      if (x == keep) continue;
      Adj& l = adj[x];
      auto g = std::lower_bound(l.begin(), l.end(), gone, [](const auto& e, uint32_t v) { return e.first < v; });
      if (g != l.end() && g->first == gone) l.erase(g);
      auto k = std::lower_bound(l.begin(), l.end(), keep, [](const auto& e, uint32_t v) { return e.first < v; });
      if (k != l.end() && k->first == keep)
        k->second = sat_add(k->second, w);
      else
        l.insert(k, {keep, w});
    }
    members[keep].insert(members[keep].end(), members[gone].begin(), members[gone].end());
    members[gone].clear();
    active.erase(std::find(active.begin(), active.end(), gone));
  }
  r.min = r.phases[best].cut;
  r.side.assign(n, false);
  for (uint32_t m : r.phases[best].members) r.side[m] = true;
  if (debug_enabled())
    std::fprintf(stderr, "[algo] cut stoer_wagner nodes=%u pairs=%zu phases=%zu min=%llu phase=%zu side=%zu\n", n,
                 view.entries.size() / 2, r.phases.size(), (unsigned long long)r.min, best,
                 r.phases[best].members.size());
  return r;
}

}  // namespace vesk::activation::algo::cut
