// Line writer and duration text.
#include "log.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

namespace vesk::engine {

void log_line(std::string_view text) {
  static std::mutex mu;
  std::string line(text);
  line.push_back('\n');
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string duration_text(Duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us < 0) us = 0;
  return fmt::format("{}.{}ms", us / 1000, (us / 100) % 10);
}

}  // namespace vesk::engine
