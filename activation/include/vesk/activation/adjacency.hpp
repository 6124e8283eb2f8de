// The projection every structural algorithm runs on: nodes get dense u32 positions and the
// kept edges become two compressed adjacency arrays, one by source and one by target.
// An index is built once and then only read; it owns its arrays and is safe to share
// between threads that only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::activation::algo {

inline constexpr uint64_t kIndexLimit = 4294967295u;

// Which edge categories a projection or a walk keeps. The filter built from a list keeps
// exactly those (an empty list keeps nothing); `all` keeps every category.
struct CategoryFilter {
  std::vector<uint32_t> categories;  // ascending, no repeats
  bool all = false;

  static CategoryFilter from_slice(std::span<const uint32_t> ids);
  static CategoryFilter every() { return CategoryFilter{{}, true}; }
  bool allows(uint32_t category) const;
  bool operator==(const CategoryFilter&) const = default;
};

// One edge as the projection reads it: ends by node id.
struct EdgeRef {
  uint64_t from = 0;
  uint64_t to = 0;
  uint32_t category = 0;
  uint8_t confidence = 0;  // carried for callers; no algorithm here reads it
};

// An entry of a node's out or in range: the other end's position and the edge category.
struct AdjacencyEntry {
  uint32_t neighbour = 0;
  uint32_t category = 0;
};

// Entries are kept as parallel arrays (neighbour u32, category u8) so an arc costs five
// bytes per side. The order of a node's kept edges among its out and in entries together
// (the order the edges were met) is kept as one bit per entry in `merged`: bit k of node p's
// run (starting at out_offsets[p] + in_offsets[p]) is 1 when the k-th edge touching p is an
// out entry. A self-loop gives its node an out bit followed by an in bit.
struct AdjacencyIndex {
  std::vector<uint64_t> ids;            // node id per position
  std::vector<uint32_t> by_id;          // positions ordered by id, for index_of
  std::vector<uint32_t> out_offsets{0};  // n + 1 entries
  std::vector<uint32_t> out_nbr;
  std::vector<uint8_t> out_cat;
  std::vector<uint32_t> in_offsets{0};
  std::vector<uint32_t> in_nbr;
  std::vector<uint8_t> in_cat;
  std::vector<uint64_t> merged;  // 2 bits per kept edge, see above
  uint64_t kept = 0;
  uint64_t dangling = 0;  // nodes added because an edge end was no listed node

  size_t node_count() const { return ids.size(); }
  std::optional<uint32_t> index_of(uint64_t id) const;
  uint32_t out_begin(uint32_t p) const { return out_offsets[p]; }
  uint32_t out_end(uint32_t p) const { return out_offsets[p + 1]; }
  uint32_t in_begin(uint32_t p) const { return in_offsets[p]; }
  uint32_t in_end(uint32_t p) const { return in_offsets[p + 1]; }
  uint32_t out_degree(uint32_t p) const { return out_offsets[p + 1] - out_offsets[p]; }
  uint32_t in_degree(uint32_t p) const { return in_offsets[p + 1] - in_offsets[p]; }
  // Node p's out entries, in the order their edges were met (a new vector per call).
  std::vector<AdjacencyEntry> out_edges(uint32_t p) const;
  std::vector<AdjacencyEntry> in_edges(uint32_t p) const;
  bool merged_bit(uint64_t k) const { return (merged[k >> 6] >> (k & 63)) & 1u; }

  // Visits p's out and in entries together in the order their edges were met:
  // f(neighbour, category, is_out). A self-loop is visited twice (out, then in).
  template <class F>
  void for_each_merged(uint32_t p, F&& f) const {
    uint32_t o = out_offsets[p], oe = out_offsets[p + 1];
    uint32_t i = in_offsets[p], ie = in_offsets[p + 1];
    uint64_t k = uint64_t(o) + i;
    while (o < oe || i < ie) {
      if (merged_bit(k++)) {
        f(out_nbr[o], uint32_t(out_cat[o]), true);
        ++o;
      } else {
        f(in_nbr[i], uint32_t(in_cat[i]), false);
        ++i;
      }
    }
  }

  // Bytes held by the adjacency itself (offsets, entries, order bits), and by the node
  // table (ids and the id order).
  size_t adjacency_bytes() const;
  size_t node_table_bytes() const;
};

// The projection of a node list and an edge sequence. Nodes: the listed ids in order, a
// repeated id keeping its first position. Edges: those the filter allows, in order; an end
// that is no listed node is added as a new (dangling) node. More than `limit` nodes or kept
// edges print the over-limit line and give the empty index. With VESK_ALGO_DEBUG=1 prints
// the "[algo] adjacency" summary line.
AdjacencyIndex build_adjacency(std::span<const uint64_t> node_ids, std::span<const EdgeRef> edges,
                               const CategoryFilter& filter, uint64_t limit = kIndexLimit);

// The same projection from edges already given by dense position (0..ids.size()-1), as a
// frozen graph view holds them. Ends at or beyond ids.size() are skipped.
struct DenseEdge {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t category = 0;
};
AdjacencyIndex build_adjacency_dense(std::vector<uint64_t> ids, std::span<const DenseEdge> edges,
                                     const CategoryFilter& filter, uint64_t limit = kIndexLimit);

// VESK_ALGO_DEBUG is "1" (read once per process).
bool debug_enabled();

}  // namespace vesk::activation::algo
