// One presence pass over every fixed needle the extractors gate their scans on (queue rows,
// event buses, gRPC, tRPC, configuration, secrets, data entities, routes, navigation,
// components): a small Aho-Corasick automaton built once per process on first use
// (thread-safe), then only read. A file that holds no needle costs this one pass; a row whose
// needle is absent is skipped without a search of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::parsers::code::extractors {

struct NeedlePresence {
  std::vector<uint64_t> bits;  // one bit per needle of the shared list
  bool any = false;
  // True when `needle` is in the shared list and occurs in the scanned text; a needle outside
  // the list is answered by a plain search of `text`.
  bool has(std::string_view needle) const;
  std::string_view text;
};

NeedlePresence find_needles(std::string_view text);
// False only when the pass saw none of `needles`; no pass (null) may hold anything.
bool may_hold(const NeedlePresence* presence, std::span<const std::string_view> needles);
// Whether `needle` occurs in `text`: from the pass when there is one, else by a search.
bool holds(const NeedlePresence* presence, std::string_view text, std::string_view needle);
// The shared list, sorted and without repeats.
const std::vector<std::string_view>& messaging_needles();

}  // namespace vesk::parsers::code::extractors
