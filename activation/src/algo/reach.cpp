// Breadth-first kernels and the walks built on them.
#include "vesk/activation/reach.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "lib/rank_positions.hpp"

namespace vesk::activation::algo {
namespace {


// A filter as a table over the categories an index can store (one byte each), so a walk
// checks an entry with one read instead of a search of the list.
struct CategoryTable {
  std::array<bool, 256> on{};
  explicit CategoryTable(const CategoryFilter& f) {
    for (uint32_t c = 0; c < 256; ++c) on[c] = f.allows(c);
  }
  // Stored categories are single bytes, so the mask changes none of them and only keeps the read
  // inside the table.
  bool allows(uint32_t c) const { return on[c & 255]; }
};

// Visits the entries a walk in `dir` examines at p: f(neighbour, category).
template <class Filter, class F>
void expand(const AdjacencyIndex& ix, uint32_t p, Direction dir, const Filter& filter, F&& f) {
  switch (normal_direction(dir)) {
    case Direction::Forward:
      for (uint32_t e = ix.out_begin(p); e < ix.out_end(p); ++e)
        if (filter.allows(ix.out_cat[e])) f(ix.out_nbr[e], uint32_t(ix.out_cat[e]));
      break;
    case Direction::Backward:
      for (uint32_t e = ix.in_begin(p); e < ix.in_end(p); ++e)
        if (filter.allows(ix.in_cat[e])) f(ix.in_nbr[e], uint32_t(ix.in_cat[e]));
      break;
    default:
      // The in side of a self-loop is the edge already met on the out side.
      ix.for_each_merged(p, [&](uint32_t nbr, uint32_t cat, bool is_out) {
        if ((is_out || nbr != p) && filter.allows(cat)) f(nbr, cat);
      });
      break;
  }
}

// A reached position: the position it was reached from, its depth and entering category.
struct PlacedHit {
  uint32_t at = 0;
  // A position like `at`, not an id: bfs translates both at the end, and blast_walk_unique uses it
  // to look up the parent's mark.
  uint32_t parent = 0;
  uint64_t depth = 0;
  uint32_t category = 0;
};

// Breadth-first from the seeds' positions; mark(p) is true when p was unmarked (and marks
// it), reach(p, hit) sees each hit in discovery order. The queue is the seeds, then the hits
// in the order they were found. Returns the entries examined.
template <class Mark>
uint64_t bfs_positions(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                       uint64_t max_depth, const CategoryFilter& filter, Mark&& mark,
                       std::vector<uint32_t>& starts, std::vector<PlacedHit>& hits) {
  starts.clear();
  hits.clear();
  for (uint64_t s : seeds) {
    auto p = ix.index_of(s);
    // A seed is marked with ~0 and a hit with its index in `hits`, so a mark that stores the
    // number can tell them apart. Ids the index does not know and repeated seeds add no start.
    if (p && mark(*p, ~uint32_t(0))) starts.push_back(*p);
  }
  uint64_t scanned = 0;
  const CategoryTable table(filter);
  auto visit = [&](uint32_t p, uint64_t d) {
    // A hit at max_depth is recorded but not expanded: with max_depth 2 the seeds reach depth 1,
    // those hits reach depth 2, and the walk ends there. With 0 there are no hits at all.
    if (d >= max_depth) return;
    expand(ix, p, dir, table, [&](uint32_t nbr, uint32_t cat) {
      // Counted before the mark is asked, so entries that lead to an already reached position are
      // included; entries the filter refuses are not.
      ++scanned;
      if (!mark(nbr, uint32_t(hits.size()))) return;
      hits.push_back({nbr, p, d + 1, cat});
    });
  };
  for (uint32_t p : starts) visit(p, 0);
  // `hits` grows while this loop runs, so its size is read again each time. visit takes the
  // position and depth by value, because a push_back inside it may move the vector's storage.
  for (size_t i = 0; i < hits.size(); ++i) visit(hits[i].at, hits[i].depth);
  return scanned;
}

// Printed on every call, without the debug gate that blast_line has. The name goes out with its
// length, so it need not end in a zero byte.
void traverse_line(const char* op, Direction dir, uint64_t seeds, uint64_t reached, uint64_t index_nodes) {
  auto name = direction_name(normal_direction(dir));
  std::fprintf(stderr, "[traverse] op=%s walk=%.*s seeds=%llu reached=%llu index_nodes=%llu\n", op,
               int(name.size()), name.data(), (unsigned long long)seeds, (unsigned long long)reached,
               (unsigned long long)index_nodes);
}

}  // namespace

// Seeds are marked before the walk starts, so an edge leading back to a seed never makes it a hit.
// The walk works on positions throughout, and ids are filled in only once it is over.
ReachResult bfs(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir, uint64_t max_depth,
                const CategoryFilter& filter) {
  ReachResult r;
  std::vector<uint8_t> visited(ix.node_count(), 0);
  auto mark = [&](uint32_t p, uint32_t) {
    if (visited[p]) return false;
    visited[p] = 1;
    return true;
  };
  std::vector<uint32_t> starts;
  std::vector<PlacedHit> hits;
  r.scanned = bfs_positions(ix, seeds, dir, max_depth, filter, mark, starts, hits);
  r.hits.reserve(hits.size());
  for (const PlacedHit& h : hits) r.hits.push_back({ix.ids[h.at], h.depth, ix.ids[h.parent], h.category});
  return r;
}

ReachResult bfs_turning(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                        uint64_t max_depth, const CategoryFilter& filter, const TurnStep& turn) {
  const Direction d0 = normal_direction(dir);
  // A walk both ways has no direction to turn against, and without an admits callback no turn
  // could be allowed, so both cases are a plain bfs.
  if (d0 == Direction::Both || !turn.admits) return bfs(ix, seeds, dir, max_depth, filter);
  const bool forward = d0 == Direction::Forward;
  ReachResult r;
  // Per position: 0 unreached, 1 reached, 2 reached by a step up (no step down from it).
  std::vector<uint8_t> reached(ix.node_count(), 0);
  struct Item {
    uint32_t at = 0;
    uint64_t depth = 0;  // the walk's depth: a turn adds none
  };
  std::deque<Item> queue;
  for (uint64_t s : seeds)
    if (auto p = ix.index_of(s); p && !reached[*p]) {
      // Seeds count as reached by no step up, so a seed may step down over the turn's category
      // straight away.
      reached[*p] = 1;
      queue.push_back({*p, 0});
    }
  const CategoryTable table(filter);
  auto admits = [&](uint32_t p) { return turn.admits(turn.state, ix.ids[p]); };
  std::vector<Item> turned;
  while (!queue.empty()) {
    const Item it = queue.front();
    queue.pop_front();
    // This ends both kinds of step: a position at max_depth is neither walked from nor turned at.
    if (it.depth >= max_depth) continue;
    const uint32_t p = it.at;
    const bool up_here = reached[p] == 2;
    auto take = [&](uint32_t nbr, uint32_t cat, bool up, bool against) {
      // The first arrival wins and fixes both the recorded parent and whether the position counts
      // as reached by a step up; later arrivals change neither.
      if (reached[nbr]) return false;
      reached[nbr] = up ? 2 : 1;
      // A turn keeps the depth of the position it starts from, but a hit is never reported at
      // depth 0. A turn from a seed is reported at depth 1 and queued at 0, so a step along the
      // walk from there is also at depth 1.
      const uint64_t d = against ? it.depth : it.depth + 1;
      r.hits.push_back({ix.ids[nbr], std::max<uint64_t>(d, 1), ix.ids[p], cat, against});
      return true;
    };
    // Along the walk: a Forward step over the turn's category goes up, a Backward one down.
    const uint32_t b = forward ? ix.out_begin(p) : ix.in_begin(p), e = forward ? ix.out_end(p) : ix.in_end(p);
    for (uint32_t k = b; k < e; ++k) {
      const uint32_t cat = forward ? ix.out_cat[k] : ix.in_cat[k];
      if (!table.allows(cat)) continue;
      ++r.scanned;
      const bool on_turn = cat == turn.category;
      // This stops an up step from being undone at once. If a child steps up to its parent,
      // stepping down from the parent over the same category would bring in all the parent's other
      // children. The entry has already been counted in scanned.
      if (on_turn && !forward && up_here) continue;
      const uint32_t nbr = forward ? ix.out_nbr[k] : ix.in_nbr[k];
      if (take(nbr, cat, on_turn && forward, false)) queue.push_back({nbr, it.depth + 1});
    }
    // The turn, against the walk: Forward steps down (never right after a step up),
    // Backward steps up.
    turned.clear();
    // Both ends of a turn must be admitted: p is tested once here, each neighbour in the loop.
    if (!(forward && up_here) && admits(p)) {
      const uint32_t tb = forward ? ix.in_begin(p) : ix.out_begin(p), te = forward ? ix.in_end(p) : ix.out_end(p);
      for (uint32_t k = tb; k < te; ++k) {
        const uint32_t cat = forward ? ix.in_cat[k] : ix.out_cat[k];
        // The turn's own category decides here; the filter table is not consulted for steps
        // against the walk.
        if (cat != turn.category) continue;
        const uint32_t nbr = forward ? ix.in_nbr[k] : ix.out_nbr[k];
        // The cheap checks run before the callback. What passes them is unreached, so each entry
        // counted in scanned by this loop also becomes a hit.
        if (nbr == p || reached[nbr] || !admits(nbr)) continue;
        ++r.scanned;
        if (take(nbr, cat, !forward, true)) turned.push_back({nbr, it.depth});
      }
    }
    // Walked next, in their edge order, before the rest of the layer.
    for (auto t = turned.rbegin(); t != turned.rend(); ++t) queue.push_front(*t);
  }
  return r;
}

// Walks backward from the sink once instead of forward from each source, and stops early when
// every distinct source has been met.
std::vector<uint64_t> reachable_by(const AdjacencyIndex& ix, uint64_t sink, std::span<const uint64_t> sources,
                                   uint64_t max_depth, const CategoryFilter& filter) {
  if (sources.empty()) return {};
  // Repeated sources must not be counted twice, since `count` rises once per position. A source
  // the walk cannot meet keeps count below wanted, and the walk then runs until the queue is
  // empty.
  const size_t wanted = std::unordered_set<uint64_t>(sources.begin(), sources.end()).size();
  std::vector<uint8_t> is_source(ix.node_count(), 0), visited(ix.node_count(), 0), found(ix.node_count(), 0);
  for (uint64_t s : sources)
    if (auto p = ix.index_of(s)) is_source[*p] = 1;
  std::deque<std::pair<uint32_t, uint64_t>> queue;
  if (auto p = ix.index_of(sink)) {
    // The sink is visited from the start, so it is never counted as found, even when it is among
    // the sources.
    visited[*p] = 1;
    queue.emplace_back(*p, 0);
  }
  size_t count = 0;
  while (count != wanted && !queue.empty()) {
    auto [p, d] = queue.front();
    queue.pop_front();
    if (d >= max_depth) continue;
    for (uint32_t e = ix.in_begin(p); e < ix.in_end(p); ++e) {
      if (!filter.allows(ix.in_cat[e])) continue;
      uint32_t nbr = ix.in_nbr[e];
      if (visited[nbr]) continue;
      visited[nbr] = 1;
      if (is_source[nbr]) {
        found[nbr] = 1;
        ++count;
      }
      queue.emplace_back(nbr, d + 1);
    }
  }
  std::vector<uint64_t> out;
  // Going over the sources again gives the answer in the caller's order, and a source listed twice
  // is returned twice if found.
  for (uint64_t s : sources)
    if (auto p = ix.index_of(s); p && found[*p]) out.push_back(s);
  return out;
}

uint64_t filtered_node_count(const AdjacencyIndex& ix, const CategoryFilter& filter) {
  // Dangling positions come after the listed ones, so `listed` is also the first dangling
  // position.
  const uint64_t listed = ix.node_count() - ix.dangling;
  if (filter.all) return ix.node_count();
  uint64_t n = listed;
  // Listed nodes count whatever their edges are; a dangling position counts only if an entry on
  // either side passes the filter. With 10 positions, 3 of them dangling and one of those touched
  // by an allowed entry, the result is 8.
  for (uint64_t p = listed; p < ix.node_count(); ++p) {
    bool allowed = false;
    for (uint32_t e = ix.out_begin(uint32_t(p)); e < ix.out_end(uint32_t(p)) && !allowed; ++e)
      allowed = filter.allows(ix.out_cat[e]);
    for (uint32_t e = ix.in_begin(uint32_t(p)); e < ix.in_end(uint32_t(p)) && !allowed; ++e)
      allowed = filter.allows(ix.in_cat[e]);
    n += allowed;
  }
  return n;
}

std::vector<NeighbourRow> neighbours(const AdjacencyIndex& ix, uint64_t node, Direction dir,
                                     const CategoryFilter& filter) {
  std::vector<NeighbourRow> rows;
  auto p = ix.index_of(node);
  // An unknown node gives an empty list, the same result as a node without allowed entries.
  if (!p) return rows;
  const Direction d = normal_direction(dir);
  if (d == Direction::Forward) {
    for (uint32_t e = ix.out_begin(*p); e < ix.out_end(*p); ++e)
      if (filter.allows(ix.out_cat[e])) rows.push_back({ix.ids[ix.out_nbr[e]], ix.out_cat[e], Side::Out});
  } else if (d == Direction::Backward) {
    for (uint32_t e = ix.in_begin(*p); e < ix.in_end(*p); ++e)
      if (filter.allows(ix.in_cat[e])) rows.push_back({ix.ids[ix.in_nbr[e]], ix.in_cat[e], Side::In});
  } else {
    ix.for_each_merged(*p, [&](uint32_t nbr, uint32_t cat, bool is_out) {
      // A self-loop sits on both sides; only its out entry is kept, so it gives one row, with
      // Side::Out.
      if (!filter.allows(cat) || (!is_out && nbr == *p)) return;
      rows.push_back({ix.ids[nbr], cat, is_out ? Side::Out : Side::In});
    });
  }
  return rows;
}

std::vector<ReachHit> walk_bfs(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                               const CategoryFilter& filter, uint64_t depth) {
  ReachResult r = bfs(ix, seeds, dir, depth, filter);
  traverse_line("bfs", dir, seeds.size(), r.hits.size(), filtered_node_count(ix, filter));
  // r.hits is a member and not a local variable, so without std::move the return would copy the
  // vector.
  return std::move(r.hits);
}

std::vector<uint64_t> predecessors(const AdjacencyIndex& ix, uint64_t node, const CategoryFilter& filter,
                                   uint64_t depth) {
  const uint64_t seed[] = {node};
  ReachResult r = bfs(ix, seed, Direction::Backward, depth, filter);
  traverse_line("predecessors", Direction::Backward, 1, r.hits.size(), filtered_node_count(ix, filter));
  std::vector<uint64_t> ids;
  ids.reserve(r.hits.size());
  // The ids keep discovery order, so nearer predecessors come first.
  for (const auto& h : r.hits) ids.push_back(h.id);
  return ids;
}

std::vector<uint64_t> walk_reachable_by(const AdjacencyIndex& ix, uint64_t sink, std::span<const uint64_t> sources,
                                        const CategoryFilter& filter, uint64_t depth) {
  if (sources.empty()) {
    // No walk is needed for an empty list, but the call still leaves its line, with zero counts.
    traverse_line("reachable_by", Direction::Backward, 1, 0, 0);
    return {};
  }
  std::vector<uint64_t> found = reachable_by(ix, sink, sources, depth, filter);
  // `found` repeats an id for each time the caller listed it, so the distinct ids are counted for
  // the line.
  const size_t distinct = std::unordered_set<uint64_t>(found.begin(), found.end()).size();
  traverse_line("reachable_by", Direction::Backward, 1, distinct, filtered_node_count(ix, filter));
  return found;
}

// Runs a full bfs up to `depth` and then follows the parents back from `to`. The first arrival in
// a breadth-first walk is over a fewest-edges path, so the chain of parents is a shortest one.
std::optional<std::vector<PathStep>> shortest_path(const AdjacencyIndex& ix, uint64_t from, uint64_t to,
                                                   Direction dir, const CategoryFilter& filter, uint64_t depth) {
  // Answered without looking the id up, so an id the index does not hold also gives a path of one
  // step.
  if (from == to) {
    traverse_line("shortest_path", dir, 1, 0, 0);
    return std::vector<PathStep>{{from, std::nullopt}};
  }
  const uint64_t seed[] = {from};
  ReachResult r = bfs(ix, seed, dir, depth, filter);
  traverse_line("shortest_path", dir, 1, r.hits.size(), filtered_node_count(ix, filter));
  std::unordered_map<uint64_t, std::pair<uint64_t, uint32_t>> parent;
  parent.reserve(r.hits.size());
  // emplace keeps the first record for an id, which is the one of least depth because hits come in
  // discovery order.
  for (const auto& h : r.hits) parent.emplace(h.id, std::make_pair(h.parent, h.category));
  std::vector<PathStep> rev;
  uint64_t cur = to;
  while (cur != from) {
    auto it = parent.find(cur);
    // `to` was not reached within the depth or under the filter, or is not in the index.
    if (it == parent.end()) return std::nullopt;
    // A step carries the category of the edge that entered it, so the start has none. For a path
    // 1, 2, 3 the list is built as 3, 2, 1 and turned round on return.
    rev.push_back({cur, it->second.second});
    cur = it->second.first;
  }
  rev.push_back({from, std::nullopt});
  return std::vector<PathStep>(rev.rbegin(), rev.rend());
}

namespace {

void blast_line(const AdjacencyIndex& ix, size_t seeds, Direction dir, uint64_t depth, size_t reached,
                uint64_t scanned, const CategoryFilter& carry) {
  // Tested before the arguments are worked out, since filtered_node_count may go over the entries
  // of every dangling position.
  if (!debug_enabled()) return;
  auto name = direction_name(normal_direction(dir));
  std::fprintf(stderr, "[reach] blast walk=%.*s seeds=%zu depth<=%llu reached=%zu scanned=%llu index_nodes=%llu kept=%llu\n",
               int(name.size()), name.data(), seeds, (unsigned long long)depth, reached, (unsigned long long)scanned,
               (unsigned long long)filtered_node_count(ix, carry), (unsigned long long)ix.kept);
}

// bfs_positions for the blast walk's marks (0 free, kSeed a seed, a hit's number plus one),
// with the same hits, order and count of examined entries, but no branch on an entry: the
// side, the filter and the mark are selected, each entry is written where the next hit would
// go and the count moves on only when it is taken. A breadth-first walk over a large part of
// the graph otherwise mispredicts several branches per entry.
constexpr uint32_t kSeed = ~uint32_t(0);

// The direction is a template argument, so the choice of side is settled at compile time and not
// per entry. `marks` must be all zero on entry; the caller clears what is set here.
template <Direction D>
uint64_t marked_bfs(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, uint64_t max_depth,
                    const CategoryTable& table, std::vector<uint32_t>& marks, std::vector<uint32_t>& starts,
                    std::vector<PlacedHit>& hits) {
  starts.clear();
  hits.clear();
  for (uint64_t s : seeds) {
    auto p = ix.index_of(s);
    if (p && marks[*p] == 0) {
      marks[*p] = kSeed;
      starts.push_back(*p);
    }
  }
  const uint32_t m = uint32_t(ix.out_nbr.size());
  // With no entries, m - 1 in the clamp below would wrap round. The seeds are marked by now, and
  // `starts` lists them for clearing.
  if (m == 0) return 0;
  uint64_t scanned = 0;
  size_t count = 0;
  uint32_t* mark = marks.data();
  auto visit = [&](uint32_t p, uint64_t d) {
    if (d >= max_depth) return;
    const uint32_t o0 = ix.out_offsets[p], oe = ix.out_offsets[p + 1];
    const uint32_t i0 = ix.in_offsets[p], ie = ix.in_offsets[p + 1];
    // The number of entries visit will look at, and so the most hits it can add.
    const uint32_t run = (D != Direction::Backward ? oe - o0 : 0) + (D != Direction::Forward ? ie - i0 : 0);
    // Room is made for the whole run up front because take writes at out[count] for every entry,
    // taken or not. count rises by at most one per entry, so the last write stays below count +
    // run. Size 10 with count 8 and run 3 needs 11 and grows to 20.
    if (hits.size() < count + run) hits.resize(std::max(count + run, 2 * hits.size()));
    // Fetched after the resize, which may have moved the storage.
    PlacedHit* out = hits.data();
    auto take = [&](uint32_t nbr, uint32_t cat, bool ok) {
      scanned += ok;
      const uint32_t was = mark[nbr];
      // The single & evaluates both sides and avoids the branch that && could bring.
      const bool fresh = ok & (was == 0);
      // Hit numbers are stored plus one so that 0 can mean free: the first hit leaves 1, and
      // hits[mark - 1] finds it again. A position already marked gets its old value back.
      mark[nbr] = fresh ? uint32_t(count + 1) : was;
      out[count] = {nbr, p, d + 1, cat};
      count += fresh;
    };
    if constexpr (D == Direction::Forward) {
      for (uint32_t e = o0; e < oe; ++e) take(ix.out_nbr[e], ix.out_cat[e], table.on[ix.out_cat[e]]);
    } else if constexpr (D == Direction::Backward) {
      for (uint32_t e = i0; e < ie; ++e) take(ix.in_nbr[e], ix.in_cat[e], table.on[ix.in_cat[e]]);
    } else {
      // The merged order, as for_each_merged meets it; the side not taken is read at a
      // clamped place and ignored. The in side of a self-loop is the edge already met.
      uint32_t o = o0, i = i0;
      // Each position has one merged bit per entry of either side, so p's bits start after all
      // earlier out and in entries. With o0 = 5 and i0 = 3 they start at bit 8.
      const uint64_t k0 = uint64_t(o0) + i0;
      for (uint32_t k = 0; k < run; ++k) {
        const bool is_out = ix.merged_bit(k0 + k);
        const uint32_t oo = std::min(o, m - 1), ii = std::min(i, m - 1);
        const uint32_t nbr = is_out ? ix.out_nbr[oo] : ix.in_nbr[ii];
        const uint32_t cat = is_out ? ix.out_cat[oo] : ix.in_cat[ii];
        take(nbr, cat, (is_out | (nbr != p)) & table.on[cat]);
        o += is_out;
        i += !is_out;
      }
    }
  };
  for (uint32_t p : starts) visit(p, 0);
  // count, not hits.size(), ends the loop, since the vector also holds spare slots. The arguments
  // are passed by value, so the resize in visit cannot invalidate them.
  for (size_t h = 0; h < count; ++h) visit(hits[h].at, hits[h].depth);
  // Drops the spare slots, which may hold entries that were written but not taken.
  hits.resize(count);
  return scanned;
}

// The blast walk where each position stands for its id: the walk marks positions in the
// scratch (the seeds with ~0, a hit with its number), roots follow the marks instead of an
// id map, and the ranking takes the reached positions as they are.
std::vector<BlastRow> blast_walk_unique(const AdjacencyIndex& ix, std::span<const uint64_t> distinct, Direction dir,
                                        uint64_t depth, const CategoryFilter& carry, const ActivationParams& params,
                                        std::span<const ActivationFilter> filters, ActivationScratch& sc,
                                        BlastCounts& counts) {
  std::vector<uint32_t>& marks = sc.reached;
  // Walks leave the marks at zero, so a buffer of the right size is reused without being filled
  // again.
  if (marks.size() != ix.node_count()) marks.assign(ix.node_count(), 0);
  std::vector<uint32_t> starts;
  std::vector<PlacedHit> hits;
  const CategoryTable table(carry);
  uint64_t scanned = 0;
  switch (normal_direction(dir)) {
    case Direction::Forward:
      scanned = marked_bfs<Direction::Forward>(ix, distinct, depth, table, marks, starts, hits);
      break;
    case Direction::Backward:
      scanned = marked_bfs<Direction::Backward>(ix, distinct, depth, table, marks, starts, hits);
      break;
    default: scanned = marked_bfs<Direction::Both>(ix, distinct, depth, table, marks, starts, hits); break;
  }
  blast_line(ix, distinct.size(), dir, depth, hits.size(), scanned, carry);
  counts = {hits.size(), 0};
  std::vector<BlastRow> rows;
  if (!hits.empty()) {
    // A hit's root is its parent when that is a seed, else its parent's root (found earlier).
    std::vector<uint32_t> root(hits.size()), universe(hits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
      // A parent is always a seed or an earlier hit, so its root is already known. If seed S finds
      // hit 0 and hit 0 finds hit 1, then root[0] is S, the mark of hit 1's parent is 1, and
      // root[1] copies root[0].
      const uint32_t from = marks[hits[i].parent];
      root[i] = from == kSeed ? hits[i].parent : root[from - 1];
      universe[i] = hits[i].at;
    }
    ActivationSpec spec;
    spec.params = params;
    spec.filters.assign(filters.begin(), filters.end());
    std::vector<uint32_t> at;
    // The marks must survive this call, as they are read again below. They do because ids_unique
    // has already bound the scratch to ix, so the bind inside the ranking leaves it alone.
    ActivationResult ranked = rank_positions(spec, ix, distinct, universe, sc, at);
    counts.ranked = universe.size();
    // Only filter drops are subtracted, not the top_k cut: 10 hits with 3 dropped and top_k 5 give
    // ranked 7 and 5 rows.
    for (const auto& [name, dropped] : ranked.dropped) counts.ranked -= dropped;
    rows.reserve(ranked.rows.size());
    for (size_t i = 0; i < ranked.rows.size(); ++i) {
      // at[i] is the position of ranked row i, and its mark minus one is the hit's number, which
      // leads to depth, root and category without a map of ids.
      const uint32_t h = marks[at[i]] - 1;
      rows.push_back({ranked.rows[i].id, hits[h].depth, ranked.rows[i].score, ix.ids[root[h]], hits[h].category});
    }
  }
  // The starts and hits are exactly the positions marked, so clearing them restores the zeros
  // without touching the rest. A mark left behind would make the next walk treat its position as
  // already reached.
  for (uint32_t p : starts) marks[p] = 0;
  for (const PlacedHit& h : hits) marks[h.at] = 0;
  return rows;
}

}  // namespace

// Walks from the distinct seeds, ranks what was reached with the same seeds as restart set, and
// joins depth, root and entering category back onto each ranked row.
std::vector<BlastRow> blast_walk(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                                 uint64_t depth, const CategoryFilter& carry, const ActivationParams& params,
                                 std::span<const ActivationFilter> filters, ActivationScratch* scratch,
                                 BlastCounts* counts, const TurnStep* turn) {
  BlastCounts counts_here;
  BlastCounts& count = counts ? *counts : counts_here;
  // Reset first, so that an early return does not leave a caller's old counts in place.
  count = {};
  std::vector<uint64_t> distinct;
  {
    std::unordered_set<uint64_t> seen;
    // The vector keeps the order of first appearance, which settles the discovery order and so
    // which seed becomes the root of a hit several seeds could reach.
    for (uint64_t s : seeds)
      if (seen.insert(s).second) distinct.push_back(s);
  }
  ActivationScratch own;
  ActivationScratch& sc = scratch ? *scratch : own;
  const bool turning = turn && normal_direction(dir) != Direction::Both;
  // Besides the test, ids_unique binds the scratch to ix and discards what it held for another
  // index, so it has to run before the marks are used. Turning walks always take the id-based
  // route below.
  if (!turning && ids_unique(ix, sc))
    return blast_walk_unique(ix, distinct, dir, depth, carry, params, filters, sc, count);
  ReachResult r = turning ? bfs_turning(ix, distinct, dir, depth, carry, *turn) : bfs(ix, distinct, dir, depth, carry);
  blast_line(ix, distinct.size(), dir, depth, r.hits.size(), r.scanned, carry);
  count.reached = r.hits.size();
  if (r.hits.empty()) return {};
  const std::unordered_set<uint64_t> seed_set(distinct.begin(), distinct.end());
  struct Rec {
    uint64_t depth;
    uint32_t category;
    uint64_t root;
  };
  std::unordered_map<uint64_t, Rec> rec;
  rec.reserve(r.hits.size());
  std::vector<uint64_t> universe;
  universe.reserve(r.hits.size());
  for (const auto& h : r.hits) {
    // Parents are recorded before their hits, so rec.at finds them. The seed test comes first
    // because seeds have no record of their own.
    uint64_t root = seed_set.count(h.parent) ? h.parent : rec.at(h.parent).root;
    // When an id occurs more than once, emplace keeps its first and so its nearest record.
    rec.emplace(h.id, Rec{h.depth, h.category, root});
    universe.push_back(h.id);
  }
  ActivationSpec spec;
  spec.params = params;
  spec.filters.assign(filters.begin(), filters.end());
  ActivationResult ranked = rank(spec, ix, distinct, universe, scratch);
  count.ranked = rec.size();  // the ranking keeps each id once
  for (const auto& [name, dropped] : ranked.dropped) count.ranked -= dropped;
  std::vector<BlastRow> rows;
  rows.reserve(ranked.rows.size());
  for (const auto& row : ranked.rows) {
    const Rec& x = rec.at(row.id);
    rows.push_back({row.id, x.depth, row.score, x.root, x.category});
  }
  return rows;
}

}  // namespace vesk::activation::algo
