// The shared parse memory budget (see parse_memory.hpp).
#include "vesk/parsers/code/parse_memory.hpp"

#include <malloc.h>

#include <algorithm>

namespace vesk::parsers::code {

ParseMemoryHold::ParseMemoryHold(ParseMemoryBudget* budget, uint64_t bytes)
    : budget_(budget), bytes_(budget ? std::min(bytes, budget->total) : 0) {
  if (!budget_) return;
  std::unique_lock<std::mutex> g(budget_->lock);
  budget_->freed.wait(g, [&] { return budget_->taken + bytes_ <= budget_->total; });
  budget_->taken += bytes_;
}

ParseMemoryHold::~ParseMemoryHold() {
  if (!budget_) return;
  // The allocator keeps what a large parse freed in its worker's own arena, so each worker would
  // keep the peak of its largest file: given back before the next parse takes the bound over.
  if (bytes_ >= kTrimFrom) ::malloc_trim(0);
  {
    std::lock_guard<std::mutex> g(budget_->lock);
    budget_->taken -= bytes_;
  }
  budget_->freed.notify_all();
}

}  // namespace vesk::parsers::code
