// Fault injection for the writers' tests: a plan counts the steps between a temporary write
// and its rename, and fails the one numbered `fail_at`. Passed explicitly; no global switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/store/error.hpp"
#include "vesk/store/gmap.hpp"

namespace vesk::store::gmap {

inline bool fault_hit(FaultPlan* p) { return p && p->seen++ == p->fail_at; }
StoreStatus write_atomic_with(const std::string& path, std::string_view bytes, FaultPlan* fault);

}  // namespace vesk::store::gmap
