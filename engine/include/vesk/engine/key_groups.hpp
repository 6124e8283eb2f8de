// KeyGroups: values grouped by a text key, built once from (key, value) pairs and then only
// read. A lookup gives the values added under one key, in the order they were added. Keys
// are views into storage the caller keeps alive (a frozen view's names); the table holds one
// flat array of slots (a group number and its key's hash bits, so a probe reads a key's text
// only where the bits agree), one key per group and all values in one array, grouped, so a
// build makes a handful of allocations however many keys it holds. A key is hashed as it is
// added, while its bytes are still in cache from whoever just read them.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::engine {

template <class T, class Hash = std::hash<std::string_view>>
class KeyGroups {
 public:
  // Collects pairs in order; finish() groups them.
  class Builder {
   public:
    void reserve(size_t n) {
      keys_.reserve(n);
      hashes_.reserve(n);
      values_.reserve(n);
    }
    void add(std::string_view key, T value) {
      keys_.push_back(key);
      hashes_.push_back(Hash{}(key));
      values_.push_back(std::move(value));
    }
    KeyGroups finish() &&;

   private:
    std::vector<std::string_view> keys_;
    std::vector<uint64_t> hashes_;
    std::vector<T> values_;
  };

  // The values added under `key`, in order; empty when none.
  std::span<const T> find(std::string_view key) const {
    if (slots_.empty()) return {};
    const uint64_t h = Hash{}(key);
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint64_t slot = slots_[s];
      if (slot == 0) return {};
      const uint32_t g = uint32_t(slot) - 1;
      if ((slot >> 32) == tag(h) && keys_[g] == key)
        return std::span<const T>(values_).subspan(at_[g], at_[g + 1] - at_[g]);
    }
  }
  size_t key_count() const { return keys_.size(); }

 private:
  // The high half of a key's hash, kept beside its group number.
  static uint64_t tag(uint64_t h) { return h >> 32; }
  // tag << 32 | 1 + group number; 0 is an empty slot.
  std::vector<uint64_t> slots_;
  std::vector<std::string_view> keys_;
  std::vector<uint32_t> at_;     // group g's values are values_[at_[g] .. at_[g+1])
  std::vector<T> values_;
};

template <class T, class Hash>
KeyGroups<T, Hash> KeyGroups<T, Hash>::Builder::finish() && {
  KeyGroups t;
  const size_t n = keys_.size();
  if (n == 0) return t;
  // At most half full.
  t.slots_.assign(std::bit_ceil(2 * n), 0);
  const size_t mask = t.slots_.size() - 1;
  std::vector<uint32_t> group(n);
  std::vector<uint32_t> count;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t h = hashes_[i];
    size_t s = h & mask;
    for (;; s = (s + 1) & mask) {
      const uint64_t slot = t.slots_[s];
      if (slot == 0 || ((slot >> 32) == tag(h) && t.keys_[uint32_t(slot) - 1] == keys_[i])) break;
    }
    if (t.slots_[s] == 0) {
      t.keys_.push_back(keys_[i]);
      count.push_back(0);
      t.slots_[s] = tag(h) << 32 | uint64_t(t.keys_.size());
    }
    group[i] = uint32_t(t.slots_[s]) - 1;
    ++count[group[i]];
  }
  t.at_.resize(count.size() + 1);
  t.at_[0] = 0;
  for (size_t g = 0; g < count.size(); ++g) t.at_[g + 1] = t.at_[g] + count[g];
  // count becomes each group's next free place.
  for (size_t g = 0; g < count.size(); ++g) count[g] = t.at_[g];
  t.values_.resize(n);
  for (size_t i = 0; i < n; ++i) t.values_[count[group[i]]++] = std::move(values_[i]);
  return t;
}

}  // namespace vesk::engine
