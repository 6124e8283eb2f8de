// Whole-line writes to standard error, so lines of parallel jobs never interleave mid-line,
// and the one duration format every timing line uses.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vesk::engine {

// Writes the text and one line feed as a single write.
void log_line(std::string_view text);

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

// "{ms}.{tenths}ms", cut, never rounded up: 1234567us -> "1234.5ms".
std::string duration_text(Duration d);

}  // namespace vesk::engine
