// IdDirectory: where each run of top id bits starts in a list sorted by id. Node ids are
// hashes, so a run holds one or two entries and a look-up reads that run instead of
// searching the whole list.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "vesk/graph/ids.hpp"

namespace vesk::graph {

struct IdDirectory {
  uint32_t shift = 64;          // an id's bucket is id >> shift (64: one bucket, id 0)
  std::vector<uint32_t> first;  // per bucket, the index of its first entry; one more at the end
};

// The directory of `n` entries whose ids, ascending, are key(0) .. key(n - 1).
template <class Key>
IdDirectory id_directory(size_t n, Key key) {
  IdDirectory d;
  if (n == 0) return d;
  const uint32_t bits = std::min<uint32_t>(24, std::max<uint32_t>(1, std::bit_width(n) - 1));
  d.shift = 64 - bits;
  const size_t buckets = size_t{1} << bits;
  d.first.assign(buckets + 1, 0);
  size_t b = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t to = key(i) >> d.shift; b < to;) d.first[++b] = static_cast<uint32_t>(i);
  while (b < buckets) d.first[++b] = static_cast<uint32_t>(n);
  return d;
}

// The index range [lo, hi) of the entries that may hold `id`: all of [0, n) for an empty
// directory.
inline std::pair<uint32_t, uint32_t> id_bucket(const IdDirectory& d, NodeId id, size_t n) {
  if (d.first.empty()) return {0, static_cast<uint32_t>(n)};
  size_t b = d.shift >= 64 ? 0 : id >> d.shift;
  return {d.first[b], d.first[b + 1]};
}

}  // namespace vesk::graph
