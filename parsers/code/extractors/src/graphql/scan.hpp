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
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::graphql {

// The first `needle` at or after `from`; a presence pass that saw none answers at once (the
// needle must be one of the pass's).
inline size_t find_present(std::string_view s, std::string_view needle, const NeedlePresence* p, size_t from = 0) {
  if (p && from == 0 && !p->has(needle)) return std::string_view::npos;
  return find_text(s, needle, from);
}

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

// The object arguments of a file's constructor calls, walked together: from the first of
// them on, brackets counted and literals and comments stepped over, until every one is
// passed and closed. For each: whether it closes, and its top-level keys followed by ':'
// with where their values start. A walk from an object the shared walk passed takes the same
// steps; one the shared walk stepped over (inside what it took for a literal or comment) is
// walked on its own.
struct ObjectWalk {
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Key {
    size_t name = 0, len = 0, value = 0;
    uint32_t next = kNone;
  };
  struct Object {
    size_t at = 0;  // its '{'
    bool visited = false, closed = false;
    uint32_t first_key = kNone, last_key = kNone;
  };
  std::vector<Object> objects;  // by offset, distinct
  std::vector<Key> keys;
  // Walks the objects (sorted, distinct '{' offsets) of `text`.
  ObjectWalk(std::string_view text, std::vector<size_t> at);
  const Object* find(size_t at) const;

 private:
  void run(std::string_view text, size_t first, size_t limit, bool alone);
};
// The '{' offsets of the object arguments of the calls of `name` (at a word start, not on a
// comment line, after `new` when `need_new`, generic arguments allowed).
std::vector<size_t> link_objects(std::string_view text, std::string_view name, bool need_new,
                                 const NeedlePresence* needles = nullptr);
// The (quote offset, host) of the URL under the object's first top-level key among `keys`.
std::optional<std::pair<size_t, std::string>> object_url(std::string_view text, const ObjectWalk& walk, size_t object,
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
std::vector<ClientRequest> client_requests(std::string_view text, code_guard::CodeGuard& guard, RequestCounts& counts,
                                           const NeedlePresence* needles);

}  // namespace vesk::parsers::code::extractors::graphql
