// The parse memory a build's workers share. Before a file is parsed its worker takes the file's
// memory bound (parse_memory_bound) from the budget and gives it back once the file's records
// are made; a worker whose file's bound does not fit waits until others give back. The parses
// of one build so hold at most the budget's bytes at once, whatever the thread count; one
// file's bound always fits, so a worker never waits on itself. Safe on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vesk::parsers::code {

// Room for two files at the largest bound, and for many small files at once.
inline constexpr uint64_t kBuildParseMemory = uint64_t{1408} << 20;

// A hold at least this large gives the allocator's free memory back to the system when it ends.
inline constexpr uint64_t kTrimFrom = uint64_t{256} << 20;

struct ParseMemoryBudget {
  std::mutex lock;
  std::condition_variable freed;
  uint64_t total = kBuildParseMemory;
  uint64_t taken = 0;  // guarded by lock
};

// Holds `bytes` of the budget (at most its total) from construction, waiting for them, until
// destruction. A null budget holds nothing.
class ParseMemoryHold {
 public:
  ParseMemoryHold(ParseMemoryBudget* budget, uint64_t bytes);
  ~ParseMemoryHold();
  ParseMemoryHold(const ParseMemoryHold&) = delete;
  ParseMemoryHold& operator=(const ParseMemoryHold&) = delete;

 private:
  ParseMemoryBudget* budget_;
  uint64_t bytes_;
};

}  // namespace vesk::parsers::code
