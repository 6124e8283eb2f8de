// The category-filtered projection: dense positions, out and in arrays by counting and
// prefix sums, and the order bits that let a walk meet a node's edges in edge order.
#include "vesk/activation/adjacency.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "algo/id_map.hpp"

namespace vesk::activation::algo {

// Sorting and removing repeats here is what lets allows() use a binary search, so a list filled in
// by other means must be kept ascending too. {5, 2, 5} becomes {2, 5}.
CategoryFilter CategoryFilter::from_slice(std::span<const uint32_t> ids) {
  CategoryFilter f;
  f.categories.assign(ids.begin(), ids.end());
  std::sort(f.categories.begin(), f.categories.end());
  f.categories.erase(std::unique(f.categories.begin(), f.categories.end()), f.categories.end());
  return f;
}

// The all flag wins over the list; without it, an empty list admits no category.
bool CategoryFilter::allows(uint32_t category) const {
  return all || std::binary_search(categories.begin(), categories.end(), category);
}

// The environment is read once, on the first call, so a later change of the variable has no
// effect. Only the exact value "1" turns it on.
bool debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("VESK_ALGO_DEBUG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

// by_id holds positions ordered by the id they carry, so the search compares through ids. When an
// id occurs at several positions, the lowest is returned, because finish() breaks ties by
// position.
std::optional<uint32_t> AdjacencyIndex::index_of(uint64_t id) const {
  auto it = std::lower_bound(by_id.begin(), by_id.end(), id,
                             [&](uint32_t p, uint64_t want) { return ids[p] < want; });
  if (it == by_id.end() || ids[*it] != id) return std::nullopt;
  return *it;
}

// Returns a fresh copy in edge order, since finish() places entries in the order the edges were
// kept. p must be below the node count, as the offset at p + 1 is read.
std::vector<AdjacencyEntry> AdjacencyIndex::out_edges(uint32_t p) const {
  std::vector<AdjacencyEntry> v;
  for (uint32_t k = out_offsets[p]; k < out_offsets[p + 1]; ++k) v.push_back({out_nbr[k], out_cat[k]});
  return v;
}

std::vector<AdjacencyEntry> AdjacencyIndex::in_edges(uint32_t p) const {
  std::vector<AdjacencyEntry> v;
  for (uint32_t k = in_offsets[p]; k < in_offsets[p + 1]; ++k) v.push_back({in_nbr[k], in_cat[k]});
  return v;
}

// Counts elements in use, not vector capacity: four bytes per offset or neighbour, one per
// category, eight per word of order bits.
size_t AdjacencyIndex::adjacency_bytes() const {
  return (out_offsets.size() + in_offsets.size() + out_nbr.size() + in_nbr.size()) * 4 +
         out_cat.size() + in_cat.size() + merged.size() * 8;
}

size_t AdjacencyIndex::node_table_bytes() const { return ids.size() * 8 + by_id.size() * 4; }

namespace {

// A kept edge between build passes.
struct Kept {
  uint32_t from;
  uint32_t to;
  uint8_t category;
};

// Categories are table ids (1..36); anything beyond a byte is stored as 255, which names
// no category.
uint8_t category_byte(uint32_t c) { return c > 255 ? uint8_t(255) : uint8_t(c); }

AdjacencyIndex over_limit(uint64_t limit, const char* what) {
  std::fprintf(stderr, "[algo] adjacency: more than %llu %s - u32 index limit, returning an empty index\n",
               (unsigned long long)limit, what);
  return AdjacencyIndex{};
}

// Offsets, entries and order bits from the kept edges; the node table is already set.
void finish(AdjacencyIndex& ix, const std::vector<Kept>& kept) {
  const size_t n = ix.ids.size();
  const size_t m = kept.size();
  ix.kept = m;
  ix.out_offsets.assign(n + 1, 0);
  ix.in_offsets.assign(n + 1, 0);
  // Counting into slot p + 1 makes the running sum below leave each node's start at p: out-degrees
  // 2, 0, 1 give offsets 0, 2, 2, 3.
  for (const Kept& e : kept) {
    ++ix.out_offsets[e.from + 1];
    ++ix.in_offsets[e.to + 1];
  }
  for (size_t i = 0; i < n; ++i) {
    ix.out_offsets[i + 1] += ix.out_offsets[i];
    ix.in_offsets[i + 1] += ix.in_offsets[i];
  }
  ix.out_nbr.resize(m);
  ix.out_cat.resize(m);
  ix.in_nbr.resize(m);
  ix.in_cat.resize(m);
  ix.merged.assign((2 * m + 63) / 64, 0);
  // Write cursors, one per node, that start at its offset. They are copies so that the offsets
  // themselves stay intact; the last offset is the total and needs no cursor.
  std::vector<uint32_t> out_fill(ix.out_offsets.begin(), ix.out_offsets.end() - 1);
  std::vector<uint32_t> in_fill(ix.in_offsets.begin(), ix.in_offsets.end() - 1);
  for (const Kept& e : kept) {
    uint32_t o = out_fill[e.from]++;
    ix.out_nbr[o] = e.to;
    ix.out_cat[o] = e.category;
    // The edge is the (o - out start) + (i - in start)-th of its source's run, and every
    // earlier edge of that run has already been placed, so its merged slot is o + i.
    uint64_t k = uint64_t(o) + in_fill[e.from];
    // A set bit marks an out edge and a clear one an in edge. With A, B, C at positions 0, 1, 2
    // and edges A-B, C-A, A-C, bits 0, 2 and 4 are set, and A's run reads out, in, out. The bit
    // must be set before the in cursor advances, so an edge from a node to itself shows its out
    // half first.
    ix.merged[k >> 6] |= uint64_t(1) << (k & 63);
    uint32_t i = in_fill[e.to]++;
    ix.in_nbr[i] = e.from;
    ix.in_cat[i] = e.category;
  }
  ix.by_id.resize(n);
  std::iota(ix.by_id.begin(), ix.by_id.end(), 0u);
  std::sort(ix.by_id.begin(), ix.by_id.end(), [&](uint32_t a, uint32_t b) {
    return ix.ids[a] != ix.ids[b] ? ix.ids[a] < ix.ids[b] : a < b;
  });
}

void debug_line(const AdjacencyIndex& ix, uint64_t listed, uint64_t scanned) {
  if (!debug_enabled()) return;
  std::fprintf(stderr, "[algo] adjacency nodes=%zu dangling=%llu kept=%llu of %llu edges\n",
               ix.ids.size(), (unsigned long long)(ix.ids.size() - listed),
               (unsigned long long)ix.kept, (unsigned long long)scanned);
}

}  // namespace

AdjacencyIndex build_adjacency(std::span<const uint64_t> node_ids, std::span<const EdgeRef> edges,
                               const CategoryFilter& filter, uint64_t limit) {
  AdjacencyIndex ix;
  IdMap map(node_ids.size());
  for (uint64_t id : node_ids) {
    // Repeats are passed over before the limit test, so they never count towards it: {7, 3, 7}
    // puts 7 at position 0 and 3 at position 1.
    if (map.find(id) != IdMap::kEmpty) continue;
    if (ix.ids.size() >= limit) return over_limit(limit, "nodes");
    map.insert(id, uint32_t(ix.ids.size()));
    ix.ids.push_back(id);
  }
  const uint64_t listed = ix.ids.size();
  std::vector<Kept> kept;
  // Gives an endpoint that was not listed the next free position, so such nodes follow all listed
  // ones in order of first appearance. Returns false only when a new node would exceed the limit.
  auto position = [&](uint64_t id, uint32_t& out) {
    uint32_t p = map.find(id);
    if (p == IdMap::kEmpty) {
      if (ix.ids.size() >= limit) return false;
      p = uint32_t(ix.ids.size());
      map.insert(id, p);
      ix.ids.push_back(id);
    }
    out = p;
    return true;
  };
  for (const EdgeRef& e : edges) {
    // Filtering comes before the endpoints are resolved, so a rejected edge adds no nodes.
    if (!filter.allows(e.category)) continue;
    if (kept.size() >= limit) return over_limit(limit, "kept edges");
    Kept k{0, 0, category_byte(e.category)};
    if (!position(e.from, k.from) || !position(e.to, k.to)) return over_limit(limit, "nodes");
    kept.push_back(k);
  }
  finish(ix, kept);
  ix.dangling = ix.ids.size() - listed;
  debug_line(ix, listed, edges.size());
  return ix;
}

// Ids are taken as given, repeats included, and edges already name positions, so no id map is
// needed.
AdjacencyIndex build_adjacency_dense(std::vector<uint64_t> ids, std::span<const DenseEdge> edges,
                                     const CategoryFilter& filter, uint64_t limit) {
  if (ids.size() > limit) return over_limit(limit, "nodes");
  AdjacencyIndex ix;
  ix.ids = std::move(ids);
  const uint32_t n = uint32_t(ix.ids.size());
  std::vector<Kept> kept;
  for (const DenseEdge& e : edges) {
    // An edge with an end outside the node list is dropped rather than given a new node, and does
    // not count towards the limit.
    if (!filter.allows(e.category) || e.from >= n || e.to >= n) continue;
    if (kept.size() >= limit) return over_limit(limit, "kept edges");
    kept.push_back({e.from, e.to, category_byte(e.category)});
  }
  finish(ix, kept);
  debug_line(ix, ix.ids.size(), edges.size());
  return ix;
}

}  // namespace vesk::activation::algo
