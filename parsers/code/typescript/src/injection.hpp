// Process-wide counters of dependency-injection references, one per shape; the build
// resets, reads and reports them. Increments are relaxed atomic adds from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::parsers::code::typescript {

// Indexes into the sixteen shared shape counters.
enum class InjectionShape : uint8_t { TS_CTOR = 0, TS_INJECT_FN = 1, TS_NEST_CTOR = 2 };

void count_injection(InjectionShape shape);

}  // namespace vesk::parsers::code::typescript
