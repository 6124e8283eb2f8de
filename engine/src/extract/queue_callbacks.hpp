// The per-file "[queue-callbacks]" summary of the extraction step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::engine::extract {

// A file's queue-consumer callbacks as the queue extractor counts them.
struct QueueCallbackCounts {
  uint64_t consumers = 0, direct = 0, refs = 0, inline_ = 0, unbound = 0;
};

// None when the file has no consumer. Inline callbacks are listed but not counted as bound.
std::optional<std::string> queue_callbacks_line(const QueueCallbackCounts& counts,
                                                std::string_view path);

}  // namespace vesk::engine::extract
