#include "vesk/parsers/code/injection_counters.hpp"

namespace vesk::parsers::code {
namespace {
// The one piece of state the parsers share across worker threads.
std::array<std::atomic<uint64_t>, kInjectionShapeCount> g_counters{};
}  // namespace

void count_injection(InjectionShape shape) {
  g_counters[static_cast<size_t>(shape)].fetch_add(1, std::memory_order_relaxed);
}

void reset_injection_counters() {
  for (auto& c : g_counters) c.store(0, std::memory_order_relaxed);
}

std::array<uint64_t, kInjectionShapeCount> take_injection_counters() {
  std::array<uint64_t, kInjectionShapeCount> out{};
  for (size_t i = 0; i < kInjectionShapeCount; ++i)
    out[i] = g_counters[i].exchange(0, std::memory_order_relaxed);
  return out;
}

}  // namespace vesk::parsers::code
