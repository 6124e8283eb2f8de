// Stand-in home of the shared injection counters until the build pipeline owns them.
#include "injection.hpp"

namespace vesk::parsers::code::typescript {

namespace {
std::atomic<uint64_t> g_injection_counters[16];
}

void count_injection(InjectionShape shape) {
  g_injection_counters[static_cast<uint8_t>(shape)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vesk::parsers::code::typescript
