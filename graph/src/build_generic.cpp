// The call-binding summary line of the per-language sequences (lang_graphs.cpp).
#include <fmt/format.h>

#include <cstdio>

#include "vesk/graph/build/assemble.hpp"

namespace vesk::graph {

// Returns no line when counters 0 to 9 and 20 are all zero; 16 and 17 are printed but cannot bring
// the line out alone.
std::optional<std::string> call_evidence_line(const CallBindStats& stats) {
  const auto& c = stats.counts;
  uint64_t calls = c[20];
  // Slots 6 to 9 count here without being printed: c[7] = 2 alone still yields a line, all zeros.
  for (size_t i = 0; i < 10; ++i) calls += c[i];
  if (calls == 0) return std::nullopt;
  return fmt::format(
      "[evidence-graph] calls import_binding={} module_symbol={} package_symbol={} "
      "attribute={} self_method={} receiver_type={} extra_hook={} refs global_unique={} "
      "enum_member={}",
      c[0], c[1], c[2], c[3], c[4], c[5], c[20], c[16], c[17]);
}

}  // namespace vesk::graph
