// What a build's parse_errors name besides failed parses.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vesk::engine {

// How many of a build's parse_errors name a file the walk left out whole as minified or
// generated: files not parsed at all, where the rest are files that failed to parse.
size_t files_left_out(std::span<const std::string> parse_errors);

}  // namespace vesk::engine
