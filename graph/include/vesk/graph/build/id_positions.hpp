// A flat table from node id to a position, for the look-ups made once per record of a large
// repository: one probe into one array where a hash map chases a node per entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::graph {

class IdPositions {
 public:
  // Room for `expected` ids at most half full, so probe runs stay short.
  explicit IdPositions(size_t expected)
      : slots_(std::bit_ceil(std::max<size_t>(16, expected * 2))),
        shift_(64 - std::countr_zero(slots_.size())) {}

  // The position held for `id` and false, or `pos` stored for it and true.
  std::pair<size_t, bool> try_emplace(NodeId id, size_t pos) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& s = slots_[slot_of(id)];
    if (s.pos != kEmpty) return {s.pos, false};
    s = {id, pos};
    ++used_;
    return {pos, true};
  }
  // Stores `pos` for `id`, replacing the one held.
  void assign(NodeId id, size_t pos) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& s = slots_[slot_of(id)];
    used_ += s.pos == kEmpty;
    s = {id, pos};
  }
  std::optional<size_t> find(NodeId id) const {
    const Slot& s = slots_[slot_of(id)];
    if (s.pos == kEmpty) return std::nullopt;
    return s.pos;
  }

 private:
  static constexpr size_t kEmpty = SIZE_MAX;
  struct Slot {
    NodeId id = 0;
    size_t pos = kEmpty;
  };

  // The slot holding `id`, else the empty slot where it would go.
  size_t slot_of(NodeId id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = (id * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.pos == kEmpty || s.id == id) return i;
    }
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    shift_ -= 1;
    for (const Slot& s : old)
      if (s.pos != kEmpty) slots_[slot_of(s.id)] = s;
  }

  std::vector<Slot> slots_;
  int shift_;
  size_t used_ = 0;
};

}  // namespace vesk::graph
