// Saturating integer arithmetic and a wide product for exact community gains.
#pragma once

#include <cstdint>
#include <limits>

namespace vesk::activation::algo::community {

inline constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

inline uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r = a + b;
  return r < a ? kMax64 : r;
}
inline uint64_t sat_double(uint64_t a) { return a > kMax64 / 2 ? kMax64 : a * 2; }
inline uint64_t floor_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

using u128 = unsigned __int128;

// A 256-bit unsigned value: enough for a 64-bit weight times the 128-bit gain scale plus a
// 32 x 64 x 64-bit product, so gains compare exactly.
struct Wide {
  uint64_t w[4] = {0, 0, 0, 0};  // little-endian limbs

  static Wide of(u128 v) {
    Wide x;
    x.w[0] = uint64_t(v);
    x.w[1] = uint64_t(v >> 64);
    return x;
  }
  Wide times(uint64_t m) const {
    Wide r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      u128 p = u128(w[i]) * m + carry;
      r.w[i] = uint64_t(p);
      carry = p >> 64;
    }
    return r;
  }
  Wide plus(const Wide& o) const {
    Wide r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      u128 s = u128(w[i]) + o.w[i] + carry;
      r.w[i] = uint64_t(s);
      carry = s >> 64;
    }
    return r;
  }
  friend bool operator<(const Wide& a, const Wide& b) {
    for (int i = 3; i >= 0; --i)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
  }
  friend bool operator==(const Wide& a, const Wide& b) {
    return a.w[0] == b.w[0] && a.w[1] == b.w[1] && a.w[2] == b.w[2] && a.w[3] == b.w[3];
  }
};

}  // namespace vesk::activation::algo::community

