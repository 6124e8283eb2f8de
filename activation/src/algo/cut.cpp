// Minimum cuts of a weighted undirected view: source-to-sink by maximum flow (Dinic, with an
// iterative depth-first search), and the global cut with every phase of Stoer-Wagner.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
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

// The maximum-adjacency order of a phase differs from the previous phase's only around the
// node the previous phase merged (its last two). A phase walks the previous order and keeps
// exact keys only for the nodes whose weight into A can differ from what the previous phase
// saw: the merged node, the nodes taken ahead of their old turn, and their neighbours (the
// "perturbed" nodes). Every other node has the key the previous phase recorded at the same
// turn, and the previous pick beat all of them, so a turn compares that pick with the best
// perturbed node only. The first phase searches afresh.
std::optional<GlobalCutResult> stoer_wagner(const CommunityView& view) {
  const uint32_t n = uint32_t(view.node_count());
  if (n < 2) return std::nullopt;
  using Adj = std::vector<std::pair<uint32_t, uint64_t>>;
  std::vector<Adj> adj(n);
  std::vector<std::vector<uint32_t>> members(n);  // ascending
  for (uint32_t i = 0; i < n; ++i) {
    for (const auto& e : view.neighbours(i)) adj[i].emplace_back(e.neighbour, e.weight);
    members[i] = {i};
  }
  std::vector<uint32_t> active(n);  // ascending
  for (uint32_t i = 0; i < n; ++i) active[i] = i;
  GlobalCutResult r;
  size_t best = 0;
  // The last phase's order, and each pick's rank when taken: its key above the complement of
  // the node when it was tied to A (so a greater rank is the pick that wins: the greater key,
  // then the smaller node), 0 when it was not. A phase writes where its order differs into
  // `next_*` and copies that part back.
  using u128 = unsigned __int128;
  std::vector<uint32_t> order(n), next_order(n);
  std::vector<u128> rank(n, 0), next_rank(n, 0);
  auto rank_of = [](uint64_t key, uint32_t node) { return u128(key) << 32 | uint32_t(~node); };
  std::vector<uint64_t> key(n, 0);
  // Per-phase stamps: in A, perturbed.
  std::vector<uint32_t> in_a(n, 0), perturbed(n, 0);
  uint32_t phase_no = 0;
  // Weight a perturbed node gains when a node is taken at its old turn: per node a list
  // through `next`.
  struct Event {
    uint32_t node, next;
    uint64_t weight;
  };
  std::vector<uint32_t> ev_head(n, 0), ev_head_stamp(n, 0);
  std::vector<Event> events;
  events.reserve(2 * size_t(n));
  // An indexed 4-ary heap of the nodes tied to A outside it, each with its key: the greatest
  // key first and the smaller node among equal keys; keys only grow within a phase.
  constexpr uint32_t kOut = UINT32_MAX;
  struct Item {
    uint64_t key;
    uint32_t node;
  };
  std::vector<Item> heap;
  std::vector<uint32_t> at(n, kOut);
  heap.reserve(n);
  auto above = [](const Item& a, const Item& b) { return a.key != b.key ? a.key > b.key : a.node < b.node; };
  auto sift_up = [&](uint32_t i) {
    const Item v = heap[i];
    while (i > 0) {
      const uint32_t p = (i - 1) / 4;
      if (!above(v, heap[p])) break;
      heap[i] = heap[p], at[heap[i].node] = i, i = p;
    }
    heap[i] = v, at[v.node] = i;
  };
  auto raise = [&](uint32_t u, uint64_t w) {
    key[u] = sat_add(key[u], w);
    if (at[u] == kOut) {
      at[u] = uint32_t(heap.size()), heap.push_back({key[u], u});
    } else {
      heap[at[u]].key = key[u];
    }
    sift_up(at[u]);
  };
  auto pop_top = [&] {
    const uint32_t top = heap[0].node;
    const Item last = heap.back();
    heap.pop_back();
    at[top] = kOut;
    if (heap.empty()) return top;
    uint32_t i = 0;
    const uint32_t size = uint32_t(heap.size());
    for (;;) {
      const uint32_t c = 4 * i + 1;
      if (c >= size) break;
      uint32_t best = c;
      const uint32_t end = std::min(c + 4, size);
      for (uint32_t j = c + 1; j < end; ++j)
        if (above(heap[j], heap[best])) best = j;
      if (!above(heap[best], last)) break;
      heap[i] = heap[best], at[heap[i].node] = i, i = best;
    }
    heap[i] = last, at[last.node] = i;
    return top;
  };
  auto add_event = [&](uint32_t at, uint32_t node, uint64_t w) {
    if (ev_head_stamp[at] != phase_no) ev_head_stamp[at] = phase_no, ev_head[at] = kOut;
    events.push_back({node, ev_head[at], w});
    ev_head[at] = uint32_t(events.size() - 1);
  };
  uint32_t merged = kOut;  // the node the last merge kept; none before the first phase
  while (active.size() > 1) {
    ++phase_no;
    const size_t k = active.size();
    heap.clear();
    size_t added = 0;
    auto take = [&](uint32_t v, u128 rv) {
      in_a[v] = phase_no;
      next_order[added] = v, next_rank[added] = rv;
      ++added;
    };
    if (merged == kOut) {
      // With nothing tied to A, the first active node not in A starts the next piece; A only
      // grows within a phase, so the scan resumes where it stopped.
      size_t cursor = 0;
      while (added < k) {
        uint32_t pick;
        bool tv = !heap.empty();
        if (tv) {
          pick = pop_top();
        } else {
          while (in_a[active[cursor]] == phase_no) ++cursor;
          pick = active[cursor];
        }
        take(pick, tv ? rank_of(key[pick], pick) : 0);
        if (added == k) break;
        for (const auto& [u, w] : adj[pick])
          if (in_a[u] != phase_no) raise(u, w);
      }
      for (uint32_t v : active) key[v] = 0;
      std::copy_n(next_order.begin(), k, order.begin());
      std::copy_n(next_rank.begin(), k, rank.begin());
    } else {
      // The previous order's turns 0..k-2 are the active nodes but the merged one.
      events.clear();
      perturbed[merged] = phase_no, key[merged] = 0;
      for (const auto& [x, w] : adj[merged]) add_event(x, merged, w);
      // Once the perturbed nodes have many neighbours to hear from, a node taken at its turn
      // tells its perturbed neighbours itself instead (events pending by then are dropped).
      bool scan = false;
      // A node taken ahead of its turn perturbs its neighbours outside A; a newly perturbed
      // node gets its key into A afresh and hears from its other neighbours at their turns.
      auto taken_early = [&](uint32_t h) {
        for (const auto& [u, w] : adj[h]) {
          if (in_a[u] == phase_no) continue;
          if (perturbed[u] == phase_no) {
            raise(u, w);
            continue;
          }
          perturbed[u] = phase_no;
          uint64_t ku = 0;
          for (const auto& [x, wx] : adj[u]) {
            if (in_a[x] == phase_no) ku = sat_add(ku, wx);
            else if (!scan && x != merged) add_event(x, u, wx);
          }
          if (!scan && events.size() > k) scan = true;
          key[u] = 0;
          raise(u, ku);
        }
      };
      // Until the first neighbour of the merged node comes (the first node with an event), the
      // previous order stands as it was: nothing is tied to A and nothing has moved.
      size_t i = 0;  // the previous order's turn
      while (i + 1 < k && ev_head_stamp[order[i]] != phase_no) in_a[order[i]] = phase_no, ++i;
      const size_t same = i;
      added = i;
      while (added < k) {
        if (!scan) {
          // A stretch the previous order gives unchanged: unperturbed picks that still beat the
          // heap's top and have no perturbed neighbour to tell (so the top stays put).
          const u128 top = heap.empty() ? 0 : rank_of(heap[0].key, heap[0].node);
          while (i + 1 < k) {
            const uint32_t c = order[i];
            if (in_a[c] == phase_no) {
              ++i;
              continue;
            }
            if (perturbed[c] == phase_no || ev_head_stamp[c] == phase_no) break;
            // An untied pick (rank 0) goes only while nothing is tied.
            if (!heap.empty() && !(rank[i] > top)) break;
            take(c, rank[i]);
            ++i;
          }
          if (added == k) break;
        }
        while (i + 1 < k && in_a[order[i]] == phase_no) ++i;
        if (i + 1 == k) {
          // Every other node is in A: the merged node comes last.
          take(merged, at[merged] != kOut ? rank_of(key[merged], merged) : 0);
          if (at[merged] != kOut) pop_top();
          break;
        }
        const uint32_t c = order[i];
        bool natural;
        if (perturbed[c] == phase_no) {
          // The old pick's key can only have grown, so no unperturbed node beats it.
          natural = heap[0].node == c;
        } else {
          natural = heap.empty() || rank[i] > rank_of(heap[0].key, heap[0].node);
        }
        if (natural) {
          if (perturbed[c] == phase_no) {
            pop_top();
            take(c, rank_of(key[c], c));
          } else {
            take(c, rank[i]);
          }
          if (scan) {
            for (const auto& [u, w] : adj[c])
              if (perturbed[u] == phase_no && in_a[u] != phase_no) raise(u, w);
          } else if (ev_head_stamp[c] == phase_no) {
            for (uint32_t e = ev_head[c]; e != kOut; e = events[e].next)
              if (in_a[events[e].node] != phase_no) raise(events[e].node, events[e].weight);
          }
          ++i;
        } else {
          const uint32_t h = pop_top();
          take(h, rank_of(key[h], h));
          if (added < k) taken_early(h);
        }
      }
      std::copy(next_order.begin() + ptrdiff_t(same), next_order.begin() + ptrdiff_t(k), order.begin() + ptrdiff_t(same));
      std::copy(next_rank.begin() + ptrdiff_t(same), next_rank.begin() + ptrdiff_t(k), rank.begin() + ptrdiff_t(same));
    }
    const uint32_t t = order[k - 1], s = order[k - 2];
    CutPhase phase{members[t], uint64_t(rank[k - 1] >> 32)};
    if (!r.phases.empty() && phase.cut < r.phases[best].cut) best = r.phases.size();
    r.phases.push_back(std::move(phase));
    const uint32_t keep = std::min(s, t), gone = std::max(s, t);
    Adj merged_adj;
    {
      const Adj &a = adj[keep], &b = adj[gone];
      size_t i = 0, j = 0;
      while (i < a.size() || j < b.size()) {
        std::pair<uint32_t, uint64_t> x;
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) x = a[i++];
        else if (i == a.size() || b[j].first < a[i].first) x = b[j++];
        else x = {a[i].first, sat_add(a[i].second, b[j].second)}, ++i, ++j;
        if (x.first != keep && x.first != gone) merged_adj.push_back(x);
      }
    }
    const Adj gone_old = std::move(adj[gone]);
    adj[gone].clear();
    adj[keep] = std::move(merged_adj);
    for (const auto& [x, w] : gone_old) {
      if (x == keep) continue;
      Adj& l = adj[x];
      auto g = std::lower_bound(l.begin(), l.end(), gone, [](const auto& e, uint32_t v) { return e.first < v; });
      if (g != l.end() && g->first == gone) l.erase(g);
      auto kp = std::lower_bound(l.begin(), l.end(), keep, [](const auto& e, uint32_t v) { return e.first < v; });
      if (kp != l.end() && kp->first == keep)
        kp->second = sat_add(kp->second, w);
      else
        l.insert(kp, {keep, w});
    }
    std::vector<uint32_t> both;
    both.reserve(members[keep].size() + members[gone].size());
    std::merge(members[keep].begin(), members[keep].end(), members[gone].begin(), members[gone].end(),
               std::back_inserter(both));
    members[keep] = std::move(both);
    members[gone] = {};
    active.erase(std::lower_bound(active.begin(), active.end(), gone));
    merged = keep;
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
