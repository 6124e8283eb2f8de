// Quoted texts as the declaration scanner and the header tokenizer read them: to the same
// quote character, a backslash skipping the next byte, an unescaped line feed ending the
// text unconsumed. Shared so both read a header's quotes alike.
#pragma once

#include <string_view>

namespace vesk::parsers::code::extractors::services {

// `s[i]` is the opening quote. Returns the position after the text (after the closing quote,
// or at the line feed); `closed` tells whether the closing quote came. Open at the end of
// `s`: returns s.size() with `closed` false.
inline size_t skip_header_quote(std::string_view s, size_t i, bool& closed) {
  char q = s[i];
  size_t j = i + 1;
  closed = false;
  while (j < s.size()) {
    if (s[j] == '\\') { j += 2; continue; }
    if (s[j] == q) { closed = true; return j + 1; }
    if (s[j] == '\n') return j;
    ++j;
  }
  return s.size();
}

}  // namespace vesk::parsers::code::extractors::services
