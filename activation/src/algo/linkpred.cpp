// Link prediction by common neighbours: Adamic-Adar and resource allocation in fixed point.
#include <algorithm>
#include <cmath>

#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo::linkpred {

// Joins the outgoing and incoming rows of each node into one ascending list without repeats or the
// node itself. The list of i spans offsets[i] to offsets[i + 1]. The result keeps a pointer to ix,
// which must outlive it.
UndirectedNeighbours undirected_neighbours(const AdjacencyIndex& ix) {
  UndirectedNeighbours t;
  t.index = &ix;
  const uint32_t n = uint32_t(ix.node_count());
  t.offsets.assign(size_t(n) + 1, 0);
  std::vector<uint32_t> run;
  for (uint32_t i = 0; i < n; ++i) {
    run.clear();
    for (uint32_t e = ix.out_begin(i); e < ix.out_end(i); ++e)
      if (ix.out_nbr[e] != i) run.push_back(ix.out_nbr[e]);
    for (uint32_t e = ix.in_begin(i); e < ix.in_end(i); ++e)
      if (ix.in_nbr[e] != i) run.push_back(ix.in_nbr[e]);
    std::sort(run.begin(), run.end());
    run.erase(std::unique(run.begin(), run.end()), run.end());
    t.neighbours.insert(t.neighbours.end(), run.begin(), run.end());
    t.offsets[i + 1] = t.neighbours.size();
  }
  return t;
}

// Unknown ids, or the same node twice, return the default scores.
LinkScores score(const UndirectedNeighbours& t, uint64_t a, uint64_t b) {
  LinkScores s;
  if (t.index == nullptr) return s;
  auto pa = t.index->index_of(a), pb = t.index->index_of(b);
  if (!pa || !pb || *pa == *pb) return s;
  const uint32_t* x = t.neighbours.data() + t.offsets[*pa];
  const uint32_t* xe = t.neighbours.data() + t.offsets[*pa + 1];
  const uint32_t* y = t.neighbours.data() + t.offsets[*pb];
  const uint32_t* ye = t.neighbours.data() + t.offsets[*pb + 1];
  while (x < xe && y < ye) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      // A common neighbour is adjacent to both a and b, so d is at least 2 and the logarithm is
      // above zero. With d = 2 it adds 1443 to adamic_adar and 500000 to resource_allocation.
      const uint64_t d = t.offsets[*x + 1] - t.offsets[*x];
      ++s.common;
      const double aa = std::round(1000.0 / std::log(double(d)));
      uint64_t add = 0;
      // Converting a double of 2^64 or more to uint64_t is undefined, so the value is capped
      // first.
      if (aa >= 18446744073709551616.0) add = ~uint64_t(0);
      else if (aa > 0.0) add = uint64_t(aa);
      // Comparing against the remaining room makes the sum saturate instead of wrapping.
      s.adamic_adar = (s.adamic_adar > ~uint64_t(0) - add) ? ~uint64_t(0) : s.adamic_adar + add;
      s.resource_allocation += 1000000 / d;
      ++x;
      ++y;
    }
  }
  return s;
}

}  // namespace vesk::activation::algo::linkpred
