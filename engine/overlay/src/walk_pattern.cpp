// Accepts or refuses one [walk] pattern as a line of a .gitignore file rooted at "/", using
// the walk's own gitignore parser so validation and the walk never disagree.
#include <fmt/format.h>

#include "text.hpp"
#include "vesk/code_domain/ignore.hpp"
#include "vesk/engine/overlay/overlay.hpp"

namespace vesk::engine::overlay {
namespace {

constexpr size_t kMaxWalkPatternBytes = 1024;

}  // namespace

std::optional<std::string> check_walk_pattern(std::string_view pattern) {
  if (is_blank(pattern)) return std::string("empty pattern");
  // The walk matches every pattern against every path; its work grows with pattern length
  // times path length, so an oversized pattern from the file could stall the build.
  if (pattern.size() > kMaxWalkPatternBytes)
    return fmt::format("pattern is longer than {} bytes", kMaxWalkPatternBytes);
  code_domain::IgnoreMatcher scratch;
  auto added = code_domain::add_ignore_line(scratch, pattern);
  if (!added) return fmt::format("not a valid gitignore pattern: {}", added.error().message);
  return std::nullopt;
}

const char* origin_name(Origin origin) {
  return origin == Origin::HUMAN ? "human" : "llm";
}

}  // namespace vesk::engine::overlay
