// Edge coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc. libFuzzer no longer
// reads that hook itself, so the link wraps it (--wrap=__sanitizer_cov_trace_pc) into this
// function, which counts edges (previous block, this block) into libFuzzer's extra-counter
// section; libFuzzer takes every counter there as a feature.
#include <cstddef>
#include <cstdint>

namespace {
constexpr size_t kCounters = size_t{1} << 16;
thread_local uintptr_t previous_block = 0;
}  // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t vesk_edge_counters[kCounters];

__attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uintptr_t block = (pc * 0x9E3779B97F4A7C15ull) >> 48;
  ++vesk_edge_counters[(block ^ previous_block) & (kCounters - 1)];
  previous_block = block >> 1;
}

// g++ also traces floating-point compares, which libFuzzer has no use for.
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
}
