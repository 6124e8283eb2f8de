// The community view and the operations both kernels share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>

#include "algo/community/partition.hpp"
#include "algo/community/sat.hpp"
#include "algo/community/view_fill.hpp"
#include "vesk/activation/community.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::activation::algo::community {

// Turns weighted pairs, or the weighted edges of a graph's projection, into a view of neighbour
// runs, coarsens such views and scores labellings of them. A pair of two different nodes is stored
// in both runs, and a self loop is kept as twice its weight, so strengths, total and modularity
// all count pair weight twice. For a graph, detect maps positions to view nodes, lets fill_runs
// build the view and hands it to the chosen kernel; finish_partition then renumbers labels before
// scoring them. Passing the index limit gives a message and an empty view, not an error.
CommunityView limit_view(uint64_t limit, const char* what) {
  std::fprintf(stderr, "[algo] community view: more than %llu %s - u32 index limit, returning an empty view\n",
               (unsigned long long)limit, what);
  return CommunityView{};
}

// Strengths and the total from the self loops and the runs.
void set_strengths(CommunityView& v) {
  // Nodes 0 and 1 joined by weight 3, with a loop of weight 2 on node 0 (stored as 4), get
  // strengths 7 and 3 and a total of 10, twice the summed weight of 5. Reads node_ids, self_loops,
  // offsets and entries, so all four must be filled first.
  const size_t n = v.node_ids.size();
  v.strength.assign(n, 0);
  v.total = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t s = v.self_loops[i];
    for (uint32_t e = v.offsets[i]; e < v.offsets[i + 1]; ++e) s = sat_add(s, v.entries[e].weight);
    v.strength[i] = s;
    v.total = sat_add(v.total, s);
  }
}

// Sorts a run by neighbour and sums repeated neighbours into one entry; the new run length.
// Weights only add (saturating, never negative), so the order of a repeat's terms is moot.
uint32_t merge_run(NeighbourEntry* run, uint32_t len) {
  std::sort(run, run + len,
            [](const NeighbourEntry& a, const NeighbourEntry& b) { return a.neighbour < b.neighbour; });
  // The write index never passes the read index, so compacting in place overwrites only entries
  // already read. The run {5,2} {3,1} {5,4} ends as {3,1} {5,6} with length 2.
  uint32_t out = 0;
  for (uint32_t i = 0; i < len; ++i) {
    if (out > 0 && run[out - 1].neighbour == run[i].neighbour)
      run[out - 1].weight = sat_add(run[out - 1].weight, run[i].weight);
    else
      run[out++] = run[i];
  }
  return out;
}

// Binary search, so node_ids must be ascending. When the id is absent the second value is where it
// would be inserted, which can equal the node count; test the flag before indexing with it.
std::pair<bool, uint32_t> CommunityView::index_of(uint64_t id) const {
  auto it = std::lower_bound(node_ids.begin(), node_ids.end(), id);
  uint32_t at = uint32_t(it - node_ids.begin());
  return {it != node_ids.end() && *it == id, at};
}

// The ends of each pair must already be below the node count, because fill_runs indexes its
// counters with them unchecked.
CommunityView build_view(std::vector<uint64_t> node_ids, std::vector<WeightedPair> pairs, uint64_t limit) {
  if (node_ids.size() > limit) return limit_view(limit, "nodes");
  CommunityView v;
  v.node_ids = std::move(node_ids);
  const auto each = [&pairs](auto&& f) {
    for (const WeightedPair& p : pairs) f(p.lo, p.hi, p.weight);
  };
  // A refused fill can leave v partly built, so a fresh empty view is returned in its place.
  if (!fill_runs(v, each, limit)) return limit_view(limit, "neighbour entries");
  return v;
}

// Pairs with zero weight or an end outside the node range are dropped here, which gives build_view
// the range it relies on. Self loops and repeated pairs stay; fill_runs sums them.
CommunityView view_from_pairs(uint64_t node_count, std::span<const WeightedPair> pairs) {
  if (node_count > kIndexLimit) return limit_view(kIndexLimit, "nodes");
  std::vector<WeightedPair> kept;
  for (const WeightedPair& p : pairs)
    if (p.weight != 0 && p.lo < node_count && p.hi < node_count)
      kept.push_back({std::min(p.lo, p.hi), std::max(p.lo, p.hi), p.weight});
  std::vector<uint64_t> ids(node_count);
  std::iota(ids.begin(), ids.end(), uint64_t(0));
  return build_view(std::move(ids), std::move(kept), kIndexLimit);
}

// Nodes whose membership is not below count are left out, along with their loops and entries.
// `out` must not be the same object as `view`: its fields are cleared while the input is still
// being read.
void aggregate_into(const CommunityView& view, std::span<const uint32_t> membership, uint64_t count,
                    CommunityView& out, AggregateScratch& s) {
  if (count > kIndexLimit) {
    out = limit_view(kIndexLimit, "nodes");
    return;
  }
  out.self_loops.assign(count, 0);
  const size_t n = std::min(view.node_count(), membership.size());
  // Members of each community in ascending node order, by counting.
  std::vector<uint32_t>& first = s.first;
  // Counts go one slot to the right so that the running sum turns them into start offsets.
  // Membership {1, 0, 1} with count 2 gives {0, 1, 2}, then {0, 1, 3}, and members becomes {1, 0,
  // 2}.
  first.assign(count + 1, 0);
  for (size_t i = 0; i < n; ++i)
    if (membership[i] < count) ++first[membership[i] + 1];
  for (uint64_t c = 0; c < count; ++c) first[c + 1] += first[c];
  std::vector<uint32_t>& members = s.members;
  members.resize(first[count]);
  {
    std::vector<uint32_t>& cursor = s.cursor;
    // A copy advances while members are placed, because the gathering loop below still needs the
    // original starts.
    cursor.assign(first.begin(), first.end() - 1);
    for (size_t i = 0; i < n; ++i)
      if (membership[i] < count) members[cursor[membership[i]]++] = uint32_t(i);
  }
  // One community at a time: its members' entries summed per neighbouring community. Each
  // pair of nodes sits once in either node's run, so both communities' entries get its weight
  // once, and an inside pair is counted once (from its lower end), twice its weight.
  out.offsets.assign(count + 1, 0);
  out.entries.clear();
  out.entries.reserve(view.entries.size());
  std::vector<uint64_t>& acc = s.acc;
  acc.assign(count, 0);
  std::vector<uint32_t>& stamp = s.stamp;  // c + 1 while community c gathers
  stamp.assign(count, 0);
  std::vector<uint32_t>& touched = s.touched;
  touched.clear();
  for (uint64_t c = 0; c < count; ++c) {
    uint64_t self = 0;
    for (uint32_t k = first[c]; k < first[c + 1]; ++k) {
      const uint32_t i = members[k];
      // Members lie scattered over the runs: ask for a later member's run now.
      if (k + 8 < members.size()) __builtin_prefetch(view.entries.data() + view.offsets[members[k + 8]]);
      // and the communities of a nearer member's neighbours (its run was asked for earlier).
      if (k + 4 < members.size())
        for (const NeighbourEntry& e : view.neighbours(members[k + 4]))
          __builtin_prefetch(membership.data() + e.neighbour);
      self = sat_add(self, view.self_loops[i]);
      for (const NeighbourEntry& e : view.neighbours(i)) {
        if (e.neighbour >= membership.size()) continue;
        const uint32_t d = membership[e.neighbour];
        if (d >= count) continue;
        // Doubling keeps strengths consistent across levels: two loopless nodes joined by weight 3
        // have strengths 3 and 3, and merged they become one node with a self loop of 6.
        if (d == c) {
          if (e.neighbour > i) self = sat_add(self, sat_double(e.weight));
          continue;
        }
        // The stamp shows whether acc[d] belongs to this community or an earlier one, so only the
        // sums actually used are reset instead of all of them for every community. It also puts d
        // in touched just once.
        if (stamp[d] != uint32_t(c) + 1) {
          stamp[d] = uint32_t(c) + 1;
          acc[d] = 0;
          touched.push_back(d);
        }
        acc[d] = sat_add(acc[d], e.weight);
      }
    }
    out.self_loops[c] = self;
    // Runs have to be ascending by neighbour, and touched is in order of discovery. With no
    // repeats in it, no merge is needed afterwards.
    std::sort(touched.begin(), touched.end());
    for (uint32_t d : touched) out.entries.push_back({d, acc[d]});
    touched.clear();
    // Checked before the size is narrowed to 32 bits for the next offset.
    if (out.entries.size() > kIndexLimit) {
      out = limit_view(kIndexLimit, "neighbour entries");
      return;
    }
    out.offsets[c + 1] = uint32_t(out.entries.size());
  }
  out.node_ids.resize(count);
  std::iota(out.node_ids.begin(), out.node_ids.end(), uint64_t(0));
  set_strengths(out);
}

CommunityView aggregate(const CommunityView& view, std::span<const uint32_t> membership, uint64_t count) {
  CommunityView out;
  AggregateScratch s;
  aggregate_into(view, membership, count, out, s);
  return out;
}

// The stable sort keeps rows of one category in their given order, so the first one wins. Rows
// (4,2) (1,5) (4,0) give (1,5) (4,2).
std::vector<WeightRow> weight_table(std::span<const WeightRow> rows) {
  std::vector<WeightRow> t(rows.begin(), rows.end());
  std::stable_sort(t.begin(), t.end(), [](const WeightRow& a, const WeightRow& b) { return a.category < b.category; });
  std::vector<WeightRow> out;
  for (size_t i = 0; i < t.size(); ++i) {
    // Compares with the sorted input, not with the output, so a first row of weight zero still
    // hides later rows of its category and the category disappears.
    if (i > 0 && t[i].category == t[i - 1].category) continue;
    if (t[i].weight != 0) out.push_back(t[i]);
  }
  return out;
}

// Computes intra / total - gamma * (sum of squared community strengths) / total squared. Two nodes
// joined by weight 1 have total 2: together they score 2/2 - 4/4 = 0 at gamma 1, apart 0 - 2/4 =
// -0.5. A label count that differs from the node count gives NaN, and a view without weight gives
// 0.
double modularity(const CommunityView& view, std::span<const uint32_t> labels, uint32_t resolution_milli,
                  uint32_t resolution_scale) {
  const size_t n = view.node_count();
  if (labels.size() != n) return std::numeric_limits<double>::quiet_NaN();
  if (view.total == 0) return 0.0;
  u128 intra = 0;
  for (size_t i = 0; i < n; ++i) {
    intra += view.self_loops[i];
    for (const NeighbourEntry& e : view.neighbours(uint32_t(i)))
      if (labels[e.neighbour] == labels[i]) intra += e.weight;
  }
  const u128 kMax128 = ~u128(0);
  u128 sq = 0;
  auto add_square = [&](u128 k) {
    // Dividing first detects an overflowing square without computing it, and the test for zero
    // guards that division.
    u128 s = (k != 0 && k > kMax128 / k) ? kMax128 : k * k;
    sq = (sq > kMax128 - s) ? kMax128 : sq + s;
  };
  const uint32_t top = n == 0 ? 0 : *std::max_element(labels.begin(), labels.end());
  if (top < n) {
    // Labels below the node count (every kernel's): strengths summed per label in place,
    // squares added in ascending label order as the sorted form does.
    std::vector<u128> k(size_t(top) + 1, 0);
    std::vector<uint8_t> seen(size_t(top) + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      k[labels[i]] += view.strength[i];
      seen[labels[i]] = 1;
    }
    for (size_t l = 0; l <= top; ++l)
      if (seen[l]) add_square(k[l]);
  } else {
    std::vector<std::pair<uint32_t, uint64_t>> by_label(n);
    for (size_t i = 0; i < n; ++i) by_label[i] = {labels[i], view.strength[i]};
    std::sort(by_label.begin(), by_label.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < n;) {
      u128 k = 0;
      size_t j = i;
      for (; j < n && by_label[j].first == by_label[i].first; ++j) k += by_label[j].second;
      add_square(k);
      i = j;
    }
  }
  // A scale of 0 is treated as 1 to avoid dividing by zero; 1500 over 1000 gives a gamma of 1.5.
  const double gamma = double(resolution_milli) / double(std::max<uint32_t>(resolution_scale, 1));
  const double total = double(view.total);
  return double(intra) / total - gamma * (double(sq) / (total * total));
}

// Numbers communities by size, largest first, with ties going to the one holding the smallest
// node. The result depends on the grouping alone, not on the label values: {7, 2, 2, 9} becomes
// {1, 0, 0, 2} with count 3.
std::pair<std::vector<uint32_t>, uint64_t> canonical_labels(std::span<const uint32_t> labels) {
  const size_t n = labels.size();
  // Members grouped by label, ascending within a group, groups in ascending label order:
  // by counting when every label is below the node count (every kernel's), else by sorting
  // (label, node) pairs. Either gives the same groups in the same order.
  std::vector<uint32_t> members(n);
  struct Group {
    size_t begin, end;
  };
  std::vector<Group> groups;
  const uint32_t top = n == 0 ? 0 : *std::max_element(labels.begin(), labels.end());
  if (top < n) {
    std::vector<uint32_t> start(size_t(top) + 2, 0);
    for (uint32_t l : labels) ++start[l + 1];
    for (size_t l = 0; l <= top; ++l) start[l + 1] += start[l];
    // Groups must be recorded before members are placed, since placing advances the start offsets.
    for (size_t l = 0; l <= top; ++l)
      if (start[l + 1] != start[l]) groups.push_back({start[l], start[l + 1]});
    for (size_t i = 0; i < n; ++i) members[start[labels[i]]++] = uint32_t(i);
  } else {
    std::vector<std::pair<uint32_t, uint32_t>> pairs(n);
    for (size_t i = 0; i < n; ++i) pairs[i] = {labels[i], uint32_t(i)};
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < n; ++i) members[i] = pairs[i].second;
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && pairs[j].first == pairs[i].first) ++j;
      groups.push_back({i, j});
      i = j;
    }
  }
  std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
    size_t sa = a.end - a.begin, sb = b.end - b.begin;
    // Members ascend within a group, so the first is the smallest. No two groups share a node, so
    // the order is total and the unstable sort cannot change the outcome.
    if (sa != sb) return sa > sb;
    return members[a.begin] < members[b.begin];
  });
  std::vector<uint32_t> out(n);
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t k = groups[g].begin; k < groups[g].end; ++k) out[members[k]] = uint32_t(g);
  return {std::move(out), groups.size()};
}

// {5, 2, 5, 9} becomes {0, 1, 0, 2} with count 3. The lookup table has one slot per value up to
// the largest, so memory follows the largest value and not the length of the input.
std::pair<std::vector<uint32_t>, uint64_t> renumber_first_seen(std::span<const uint32_t> values) {
  if (values.empty()) return {{}, 0};
  const uint32_t top = *std::max_element(values.begin(), values.end());
  std::vector<uint32_t> slot(size_t(top) + 1, std::numeric_limits<uint32_t>::max());
  std::vector<uint32_t> out(values.size());
  uint32_t next = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t& s = slot[values[i]];
    if (s == std::numeric_limits<uint32_t>::max()) s = next++;
    out[i] = s;
  }
  return {std::move(out), next};
}

// Only the addition changes the state; the mixing works on a copy. Equal starting states therefore
// give equal sequences.
uint64_t SplitMix64::next() {
  state += 0x9e3779b97f4a7c15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Takes the high word of a 64 x 64-bit product, which lies in 0..n-1, and redraws the few low
// words that would favour some results. For n = 3 the threshold is 1, so only a low word of 0 is
// redrawn. An n of 0 returns 0.
uint64_t SplitMix64::below(uint64_t n) {
  u128 m = u128(next()) * n;
  if (uint64_t(m) < n) {
    // The threshold is below n, so a low word of n or more can never need a redraw and the costly
    // remainder is skipped.
    const uint64_t t = (0 - n) % n;
    while (uint64_t(m) < t) m = u128(next()) * n;
  }
  return uint64_t(m >> 64);
}

void shuffle(SplitMix64& rng, std::span<uint32_t> v) {
  for (size_t i = v.size(); i >= 2; --i) {
    // The range includes i - 1 itself: an element must be able to stay in place for all orders to
    // be equally likely.
    size_t j = size_t(rng.below(i));
    std::swap(v[i - 1], v[j]);
  }
}

CommunityPartition finish_partition(const CommunityView& view, std::span<const uint32_t> labels,
                                    const CommunityParams& params, uint32_t passes, Kernel kernel) {
  auto [canon, count] = canonical_labels(labels);
  CommunityPartition p;
  // Has to run before the labels are moved into the result on the next step.
  p.modularity = modularity(view, canon, params.resolution_milli, params.resolution_scale);
  p.labels = std::move(canon);
  p.community_count = count;
  p.passes = passes;
  p.method = kernel;
  return p;
}

CommunityPartition detect_auto(const CommunityView& view, const CommunityParams& params) {
  // Entries hold each pair twice, hence the halving; self loops are not counted. With a cap of
  // 100, 101 pairs go to label propagation and exactly 100 still go to leiden.
  if (params.pair_cap < view.entries.size() / 2) return label_propagation(view, params);
  return leiden(view, params);
}

// No name means Auto, while an unrecognised name is reported as Unknown. Only ASCII letters are
// lowered, so matching does not depend on the locale.
CommunityMethod parse_method(std::optional<std::string_view> name) {
  if (!name) return CommunityMethod::Auto;
  std::string s(vesk::text::trim(*name));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (s == "auto") return CommunityMethod::Auto;
  if (s == "leiden") return CommunityMethod::Leiden;
  if (s == "lpa" || s == "label_propagation") return CommunityMethod::Lpa;
  return CommunityMethod::Unknown;
}

CommunityPartition run_method(const CommunityView& view, const CommunityParams& params, CommunityMethod method) {
  switch (method) {
    case CommunityMethod::Leiden: return leiden(view, params);
    case CommunityMethod::Lpa: return label_propagation(view, params);
    // Unknown lands here together with Auto, so a caller that wants to refuse a bad name must
    // check for it beforehand.
    default: return detect_auto(view, params);
  }
}

namespace {

// f(u, v, weight) for every out entry of the projection whose category has a weight in the
// weight table, between the entry's two positions.
template <class F>
void for_each_projection_pair(const AdjacencyIndex& ix, std::span<const WeightRow> weights, F&& f) {
  for (uint32_t u = 0; u < ix.node_count(); ++u) {
    for (uint32_t e = ix.out_begin(u); e < ix.out_end(u); ++e) {
      const uint32_t c = ix.out_cat[e];
      // The search needs rows ascending by category with no repeats, the form weight_table
      // produces.
      auto it = std::lower_bound(weights.begin(), weights.end(), c,
                                 [](const WeightRow& r, uint32_t want) { return r.category < want; });
      if (it == weights.end() || it->category != c || it->weight == 0) continue;
      f(u, ix.out_nbr[e], uint64_t(it->weight));
    }
  }
}

}  // namespace

// Uses the rows as given, so they must already be in weight_table form. Entries in both directions
// between two nodes stay as two equal-ended pairs, to be summed when a view is built.
std::vector<WeightedPair> projection_pairs(const AdjacencyIndex& ix, std::span<const WeightRow> weights) {
  std::vector<WeightedPair> pairs;
  pairs.reserve(ix.kept);
  for_each_projection_pair(ix, weights, [&](uint32_t u, uint32_t v, uint64_t w) {
    pairs.push_back({std::min(u, v), std::max(u, v), w});
  });
  return pairs;
}

Detection detect(const AdjacencyIndex& ix, std::span<const WeightRow> weights, const CommunityParams& params,
                 CommunityMethod method) {
  Detection d;
  d.positions = ix.by_id;
  std::vector<uint32_t> rank(ix.node_count());
  std::vector<uint64_t> ids(ix.node_count());
  // Builds the inverse of positions: {2, 0, 1} gives rank {1, 2, 0}, so an entry from position 0
  // to 2 joins view nodes 1 and 0. View node k, and so its label, belongs to positions[k].
  for (uint32_t k = 0; k < d.positions.size(); ++k) {
    rank[d.positions[k]] = k;
    ids[k] = ix.ids[d.positions[k]];
  }
  // The projection's pairs (as projection_pairs gives them) placed straight from its out
  // entries, ends as view nodes.
  const std::vector<WeightRow> table = weight_table(weights);
  // fill_runs walks this visitor twice, to count and then to place, so the table and rank must not
  // change between the walks.
  const auto each = [&](auto&& f) {
    for_each_projection_pair(ix, table, [&](uint32_t u, uint32_t v, uint64_t w) { f(rank[u], rank[v], w); });
  };
  // Must precede fill_runs, which takes the node count from node_ids.
  d.view.node_ids = std::move(ids);
  if (!fill_runs(d.view, each, kIndexLimit)) d.view = limit_view(kIndexLimit, "neighbour entries");
  d.partition = run_method(d.view, params, method);
  return d;
}

}  // namespace vesk::activation::algo::community
