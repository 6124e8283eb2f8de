// Shared by the single-threaded reader benchmarks: the cost per MB of a reader over a list of
// texts, and repeated pieces for hostile inputs.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::bench {

inline const std::string& text_of(const std::string& s) { return s; }
template <class T>
const std::string& text_of(const T& item) {
  return item.text;
}

// Seconds per MB of `run` (returning a count, kept so that the work is not dropped) over
// `items` (texts, or records with a `text`), repeated until a quarter second has passed.
template <class T, class Fn>
double seconds_per_mb(const std::vector<T>& items, Fn run) {
  size_t bytes = 0;
  for (const auto& i : items) bytes += text_of(i).size();
  if (bytes == 0) return 0;
  size_t rounds = 0, sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  double spent = 0;
  do {
    for (const auto& i : items) sink += run(i);
    ++rounds;
    spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (spent < 0.25);
  if (sink == size_t(-1)) std::printf("#");
  return spent / (double(bytes) * double(rounds) / 1e6);
}

inline std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace vesk::bench
