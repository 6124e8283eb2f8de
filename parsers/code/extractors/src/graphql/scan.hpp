// Byte tests the GraphQL scanners share, and the Go and .NET request reader of the
// client-operation extractor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// Line starts for offsets met in ascending order, each line's first non-blank byte found
// once: a scan with many hits on one long line stays linear.
struct LineCursor {
  std::string_view s;
  size_t at = 0, start = 0, lead = std::string_view::npos;
  // The first non-blank byte of the line holding `pos` lies before it and is '*' or '/'.
  inline bool commented(size_t pos) {
    if (pos < at) return comment_line_before(s, pos);
    size_t lf = s.substr(at, pos - at).rfind('\n');
    if (lf != std::string_view::npos) {
      start = at + lf + 1;
      lead = std::string_view::npos;
    }
    at = pos;
    if (lead == std::string_view::npos) {
      lead = start;
      while (lead < s.size() && is_blank(s[lead])) ++lead;
    }
    return lead < pos && (s[lead] == '*' || s[lead] == '/');
  }
};

// The walk of a script's brackets from its start, literals and comments stepped over: for
// every opener it passes, whether it closes, and for a '{' its top-level keys followed by ':'
// with where their values start. A walk from an opener the file's walk passed takes the
// same steps, so one pass serves every constructor call of a file.
struct ObjectWalk {
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Key {
    size_t name = 0, len = 0, value = 0;
    uint32_t next = kNone;
  };
  struct Open {
    size_t at = 0;
    bool closed = false;
    uint32_t first_key = kNone, last_key = kNone;
  };
  std::vector<Open> opens;  // by offset
  std::vector<Key> keys;
  // Walks [from, limit) of `text`.
  void run(std::string_view text, size_t from, size_t limit);
};
// The file's walk, made on first use, and a walk of its own for an opener the file's walk
// stepped over (inside what it took for a literal or comment).
struct ObjectWalks {
  std::string_view text;
  std::optional<ObjectWalk> file;
  ObjectWalk stray;
  const ObjectWalk& at(size_t open, const ObjectWalk::Open*& found);
};
std::vector<std::pair<size_t, std::string>> client_link_urls(ObjectWalks& walks, std::string_view name, bool need_new,
                                                             std::span<const std::string_view> keys);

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
