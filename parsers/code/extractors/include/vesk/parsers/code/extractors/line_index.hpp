// The line starts of one file's text, worked out once on the first row asked for and shared by
// every extractor step of the file: a site's row is a binary search, never a count of line
// feeds from the start of the file (which made a file of n sites cost n times its size).
// Borrowed text: it must outlive the index. Owned by the worker extracting the file; not
// thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk::parsers::code::extractors {

struct LineIndex {
  std::string_view text;
  std::vector<uint64_t> starts;  // offset after each line feed; filled on first use
  bool built = false;
};

inline LineIndex make_line_index(std::string_view text) { return LineIndex{text, {}, false}; }

// 0-based row of the byte at `offset`: line feeds before min(offset, size), saturating at u32.
uint32_t line_of_offset(LineIndex& lines, uint64_t offset);

}  // namespace vesk::parsers::code::extractors
