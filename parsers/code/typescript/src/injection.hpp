// The TypeScript shapes of the shared dependency-injection counts.
#pragma once

#include "vesk/parsers/code/injection_counters.hpp"

namespace vesk::parsers::code::typescript {

using parsers::code::count_injection;
using parsers::code::InjectionShape;

}  // namespace vesk::parsers::code::typescript
