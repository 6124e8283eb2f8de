// Locality-sensitive banding of MinHash signatures into candidate pairs.
#include <algorithm>

#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo::minhash {
namespace {

// Each step can be undone, so two different inputs never give the same output; 0 maps to 0.
uint64_t mix(uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z;
}

void compact(std::vector<std::pair<uint32_t, uint32_t>>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A bucket of 2000 already yields 2000 * 1999 / 2 = 1999000 pairs; a larger one adds none and is
// only counted in oversized.
constexpr size_t kBucketCap = 2000;

}  // namespace

LshCandidates candidate_pairs(std::span<const std::vector<uint64_t>> signatures, uint64_t bands, uint64_t rows) {
  LshCandidates out;
  // Taken in 128 bits because 2^33 bands of 2^31 rows would wrap to 0 in 64; such a shape is
  // unusable and every considered signature is skipped.
  const unsigned __int128 len128 = (unsigned __int128)bands * rows;
  const bool usable = len128 != 0 && len128 <= ~uint64_t(0);
  const uint64_t len = usable ? uint64_t(len128) : 0;
  std::vector<uint32_t> kept;
  const size_t considered = std::min<size_t>(signatures.size(), size_t(1) << 32);
  for (size_t i = 0; i < considered; ++i) {
    if (usable && signatures[i].size() == len)
      kept.push_back(uint32_t(i));
    else
      ++out.skipped;
  }
  if (kept.size() < 2) return out;
  size_t last_compacted = 0;
  std::vector<std::pair<uint64_t, uint32_t>> keys(kept.size());
  for (uint64_t g = 0; g < bands; ++g) {
    for (size_t k = 0; k < kept.size(); ++k) {
      const auto& sig = signatures[kept[k]];
      uint64_t key = 0;
      for (uint64_t r = rows * g; r < rows * (g + 1); ++r) key = mix(key ^ sig[r]);
      // Equal keys sort by index, so a pair comes out smaller index first and its repeats from
      // other bands are identical, which lets compact merge them.
      keys[k] = {key, kept[k]};
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size();) {
      size_t j = i;
      while (j < keys.size() && keys[j].first == keys[i].first) ++j;
      if (j - i > kBucketCap) {
        ++out.oversized;
      } else {
        for (size_t a = i; a < j; ++a)
          for (size_t b = a + 1; b < j; ++b) out.pairs.emplace_back(keys[a].second, keys[b].second);
      }
      i = j;
    }
    // Bands can repeat pairs, so the list is compacted once it passes 131072 pairs or twice its
    // last compacted size, whichever is larger.
    if (out.pairs.size() > 2 * std::max<size_t>(65536, last_compacted)) {
      compact(out.pairs);
      last_compacted = out.pairs.size();
    }
  }
  compact(out.pairs);
  return out;
}

}  // namespace vesk::activation::algo::minhash
