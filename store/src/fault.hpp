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
// manifest.json is a few kilobytes per shard: anything past this is damaged or planted, and is
// refused on the opened file before it is read.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{64} << 20;
// A file of `dirfd` (AT_FDCWD: a path), refused unread past `cap` ("larger than N bytes").
StoreResult<std::string> read_capped(int dirfd, const std::string& path, uint64_t cap);
StoreStatus write_atomic_with(const std::string& path, std::string_view bytes, FaultPlan* fault);
StoreStatus write_atomic_in(int dirfd, const std::string& name, std::string_view bytes, FaultPlan* fault);
// The two halves of an atomic write in the folder `dirfd`: a flushed unique temporary beside
// `name` (its name returned), and its rename over `name`. A failed stage leaves no temporary
// behind.
StoreResult<std::string> stage_atomic(int dirfd, const std::string& name, std::string_view bytes,
                                      FaultPlan* fault);
StoreStatus commit_atomic(int dirfd, const std::string& tmp, const std::string& name);

}  // namespace vesk::store::gmap
