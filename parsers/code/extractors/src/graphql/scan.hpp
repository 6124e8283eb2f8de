// Byte tests the GraphQL scanners share, and the Go and .NET request reader of the
// client-operation extractor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::graphql {

inline bool word_start(std::string_view s, size_t at) { return at == 0 || !is_name(s[at - 1]); }

// The first non-blank byte of the line holding `at` lies before it and is '*' or '/'.
inline bool comment_line_before(std::string_view s, size_t at) {
  size_t ls = at == 0 ? 0 : s.rfind('\n', at - 1);
  ls = (ls == std::string_view::npos || at == 0) ? 0 : ls + 1;
  for (size_t i = ls; i < at; ++i)
    if (!is_blank(s[i])) return s[i] == '*' || s[i] == '/';
  return false;
}

// "new" at a word start, then one or more blanks, right before `at`.
inline bool new_before(std::string_view s, size_t at) {
  size_t i = at;
  while (i > 0 && is_blank(s[i - 1])) --i;
  if (i == at || i < 3 || s.substr(i - 3, 3) != "new") return false;
  return word_start(s, i - 3);
}

// One Go or .NET request: where its call or type name stands and its document, when read.
struct ClientRequest {
  uint64_t offset = 0;
  std::optional<std::string> text;
};
struct RequestCounts {
  uint64_t machinebox = 0, graphql_client = 0;
};
// The machinebox and GraphQL.Client requests of a file, by offset.
std::vector<ClientRequest> client_requests(std::string_view text, code_guard::CodeGuard& guard, RequestCounts& counts);

}  // namespace vesk::parsers::code::extractors::graphql
