// MinHash signatures of node sets: SplitMix64 seeds, element keys from kind and qname.
#include <xxhash.h>

#include <algorithm>

#include "vesk/engine/duplicate_flows.hpp"

namespace vesk::engine::duplicate_flows {

// Each step can be undone (xor with a right shift, multiplication by an odd constant), so
// different inputs never give the same output.
uint64_t splitmix_finalize(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The same seed always yields the same list, and a shorter list is a prefix of a longer one.
std::vector<uint64_t> minhash_seeds(size_t n, uint64_t seed) {
  std::vector<uint64_t> out(n);
  uint64_t state = seed;
  for (size_t i = 0; i < n; ++i) out[i] = splitmix_finalize(state += 0x9e3779b97f4a7c15ull);
  return out;
}

// Each slot keeps the smallest hash under its own seed, so order and repeats of `keys` do not
// matter. Without keys every slot stays at UINT64_MAX.
std::vector<uint64_t> minhash_signature(std::span<const uint64_t> seeds, std::span<const uint64_t> keys) {
  std::vector<uint64_t> sig(seeds.size(), UINT64_MAX);
  for (uint64_t k : keys)
    for (size_t i = 0; i < seeds.size(); ++i) sig[i] = std::min(sig[i], splitmix_finalize(k ^ seeds[i]));
  return sig;
}

// With a qname the id is ignored, so nodes of equal kind and qname share a key whatever their ids.
uint64_t element_key(std::optional<uint32_t> kind, const std::string* qname, graph::NodeId id) {
  XXH64_state_t* st = XXH64_createState();
  XXH64_reset(st, 0);
  const uint32_t k = kind.value_or(0xFFFFFFFFu);
  unsigned char kb[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
  XXH64_update(st, kb, 4);
  if (qname) {
    XXH64_update(st, qname->data(), qname->size());
  } else {
    unsigned char ib[8];
    for (int i = 0; i < 8; ++i) ib[i] = uint8_t(id >> (8 * i));
    XXH64_update(st, ib, 8);
  }
  const uint64_t out = XXH64_digest(st);
  XXH64_freeState(st);
  return out;
}

}  // namespace vesk::engine::duplicate_flows
