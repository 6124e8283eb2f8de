// The "[queue-callbacks]" line of one file.
#include "extract/queue_callbacks.hpp"

#include <fmt/format.h>

namespace vesk::engine::extract {

// Formats one file's consumer counts, or nothing when there are none. With direct=2, refs=1 and
// inline_=1 it prints bound=3 and inline=1.
std::optional<std::string> queue_callbacks_line(const QueueCallbackCounts& c, std::string_view path) {
  if (c.consumers == 0) return std::nullopt;
  return fmt::format(
      "[queue-callbacks] consumers={} bound={} (direct={} refs={} inline={}) unbound={} path={}",
      c.consumers, c.direct + c.refs, c.direct, c.refs, c.inline_, c.unbound, path);
}

}  // namespace vesk::engine::extract
