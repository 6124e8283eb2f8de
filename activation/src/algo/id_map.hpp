// A small open-addressing map from 64-bit node id to 32-bit position, for the projection
// build: one probe array, no per-entry allocation.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::activation::algo {

class IdMap {
 public:
  explicit IdMap(size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    keys_.assign(cap, 0);
    vals_.assign(cap, kEmpty);
    mask_ = cap - 1;
  }
  // The position of `id`, or kEmpty.
  uint32_t find(uint64_t id) const {
    for (size_t h = mix(id) & mask_;; h = (h + 1) & mask_) {
      if (vals_[h] == kEmpty) return kEmpty;
      if (keys_[h] == id) return vals_[h];
    }
  }
  // Inserts id -> pos unless present; returns the stored position.
  uint32_t insert(uint64_t id, uint32_t pos) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    for (size_t h = mix(id) & mask_;; h = (h + 1) & mask_) {
      if (vals_[h] == kEmpty) {
        keys_[h] = id;
        vals_[h] = pos;
        ++size_;
        return pos;
      }
      if (keys_[h] == id) return vals_[h];
    }
  }
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

 private:
  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  void grow() {
    std::vector<uint64_t> k = std::move(keys_);
    std::vector<uint32_t> v = std::move(vals_);
    keys_.assign(k.size() * 2, 0);
    vals_.assign(k.size() * 2, kEmpty);
    mask_ = keys_.size() - 1;
    size_ = 0;
    for (size_t i = 0; i < k.size(); ++i)
      if (v[i] != kEmpty) insert(k[i], v[i]);
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> vals_;  // kEmpty marks a free slot (no position reaches it)
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace vesk::activation::algo
