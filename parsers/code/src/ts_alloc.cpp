// The soft-failing allocator of the tree-sitter runtime (see ts_alloc.hpp).
#include "ts_alloc.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vesk::parsers::code {
namespace {

// Address space held back for the moment an allocation fails: enough for the runtime to
// finish the step it is in and reach its next progress call, where the parse is stopped.
constexpr size_t kReserveBytes = size_t{64} << 20;

std::mutex reserve_lock;
void* reserve = nullptr;  // guarded by reserve_lock

// The runtime's hooks have no payload: the only way to tell a parse that its allocation
// failed is a flag of the thread the parse runs on.
thread_local bool failed_here = false;

// The parse running on this thread, while one is counted.
struct Accounting {
  bool on = false;
  int64_t held = 0;  // may go below zero: the parse frees blocks of an earlier one
  int64_t peak = 0;
  int64_t bound = 0;  // 0: none
  bool over = false;
};
thread_local Accounting accounting;

void count(int64_t delta) {
  Accounting& a = accounting;
  if (!a.on) return;
  a.held += delta;
  if (a.held > a.peak) {
    a.peak = a.held;
    if (a.bound > 0 && a.peak > a.bound) a.over = true;
  }
}

int64_t block_size(void* p) { return p ? static_cast<int64_t>(::malloc_usable_size(p)) : 0; }

void take_reserve() {
  if (reserve) return;
  void* p = ::mmap(nullptr, kReserveBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  reserve = p == MAP_FAILED ? nullptr : p;
}

// Gives the reserve back; true when there was one to give.
bool release_reserve() {
  std::lock_guard<std::mutex> g(reserve_lock);
  if (!reserve) return false;
  ::munmap(reserve, kReserveBytes);
  reserve = nullptr;
  return true;
}

template <class F>
void* soft(F alloc, size_t size, const char* what) {
  void* p = alloc();
  if (p || size == 0) return p;
  failed_here = true;
  if (release_reserve()) p = alloc();
  if (p) return p;
  // Nothing left to give: the runtime cannot go on without this block.
  std::fprintf(stderr, "tree-sitter failed to %s %zu bytes\n", what, size);
  std::abort();
}

void* soft_malloc(size_t n) {
  void* p = soft([&] { return std::malloc(n); }, n, "allocate");
  count(block_size(p));
  return p;
}
void* soft_calloc(size_t c, size_t n) {
  void* p = soft([&] { return std::calloc(c, n); }, c * n, "allocate");
  count(block_size(p));
  return p;
}
void* soft_realloc(void* p, size_t n) {
  int64_t before = accounting.on ? block_size(p) : 0;
  void* q = soft([&] { return std::realloc(p, n); }, n, "reallocate");
  if (accounting.on) count(block_size(q) - before);
  return q;
}
void soft_free(void* p) {
  if (accounting.on) count(-block_size(p));
  std::free(p);
}

}  // namespace

void install_soft_allocator() {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      std::lock_guard<std::mutex> g(reserve_lock);
      take_reserve();
    }
    ts_set_allocator(&soft_malloc, &soft_calloc, &soft_realloc, &soft_free);
  });
}

bool parse_allocation_failed() { return failed_here; }
void clear_parse_allocation_failed() { failed_here = false; }

void begin_parse_accounting(uint64_t bound) {
  accounting = Accounting{true, 0, 0, static_cast<int64_t>(std::min<uint64_t>(bound, INT64_MAX)), false};
}

uint64_t end_parse_accounting() {
  accounting.on = false;
  return static_cast<uint64_t>(accounting.peak);
}

bool parse_over_memory() { return accounting.over; }

void rearm_allocation_reserve() {
  std::lock_guard<std::mutex> g(reserve_lock);
  take_reserve();
}

}  // namespace vesk::parsers::code
