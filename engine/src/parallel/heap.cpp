// Huge pages for the heap that builds and loads fill. A build or a load allocates hundreds of
// thousands of small records, and on a virtual machine the first touch of every 4 KiB page is
// a fault that costs more than the work done in it; a 2 MiB transparent huge page makes one
// fault serve 512 pages. Systems that grant huge pages only on request (the usual setting)
// need the request on the memory itself, so the untouched top of the heap is marked before the
// records land there. Everything here is a hint: a refusal changes speed, never results.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "vesk/engine/parallel.hpp"

namespace vesk::engine::parallel {
namespace {

// Room the heap keeps above its top when it grows or shrinks: address space only, pages come
// when first touched. Large enough that one mark covers a whole large load.
constexpr size_t kTopPad = size_t{256} << 20;
// Blocks below this come from the heap (and so from huge pages); fixing it keeps the large
// vectors of a graph out of separate 4 KiB-faulting mappings.
constexpr size_t kMmapThreshold = size_t{32} << 20;
// Asking for this much makes the heap grow (by it and the pad) when its top is short.
constexpr size_t kProbe = kMmapThreshold - (size_t{1} << 20);
// A worker thread's heap: this size and aligned to it (the C library's arena heaps).
constexpr uintptr_t kThreadHeap = uintptr_t{64} << 20;

uintptr_t page_floor(uintptr_t a) {
  uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return a & ~(page - 1);
}

bool tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
  ::mallopt(M_TOP_PAD, static_cast<int>(kTopPad));
  return true;
}

}  // namespace

void prepare_heap() {
  static const bool tuned = tune_allocator();
  (void)tuned;
  void* probe = std::malloc(kProbe);
  if (!probe) return;
  uintptr_t lo = page_floor(reinterpret_cast<uintptr_t>(probe));
  std::free(probe);
  uintptr_t hi = reinterpret_cast<uintptr_t>(::sbrk(0));
  // Only the main heap lies below the program break; a probe from a thread's own heap (or a
  // separate mapping) is left alone.
  if (lo < hi) (void)::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

void prepare_thread_heap() {
  void* probe = std::malloc(64);
  if (!probe) return;
  uintptr_t at = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  uintptr_t brk = reinterpret_cast<uintptr_t>(::sbrk(0));
  // A thread served by the main heap is covered by prepare_heap.
  if (at < brk) return;
  (void)::madvise(reinterpret_cast<void*>(at & ~(kThreadHeap - 1)), kThreadHeap, MADV_HUGEPAGE);
}

}  // namespace vesk::engine::parallel
