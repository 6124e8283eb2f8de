// Document-store collection accessor calls (".collection(", ".GetCollection<T>(" ...) found
// in a code file's text. The wrapper inference of the graft phase reads the calls whose
// argument is a plain identifier: such a call inside a function usually means the function
// wraps the accessor. Pure byte scans over ASCII; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::parsers::code::extractors::data_entities {

struct CollectionCallSite {
  size_t position = 0;  // offset of the '.' that begins the accessor call
  size_t argument = 0;  // offset just after the call's '('
  bool operator==(const CollectionCallSite&) const = default;
};

// Grouped by accessor form (collection, Collection, getCollection, GetCollection,
// GetCollection<...>), text order within a form.
std::vector<CollectionCallSite> collection_call_sites(std::string_view text);
// (position, identifier) when the call's first argument is a bare identifier followed by ')'
// or ','.
std::optional<std::pair<size_t, std::string_view>> ident_arg_at(std::string_view text,
                                                                const CollectionCallSite& site);
// Every identifier argument of the text's accessor calls, sorted by position.
std::vector<std::pair<size_t, std::string_view>> collection_calls_with_ident_arg(std::string_view text);

}  // namespace vesk::parsers::code::extractors::data_entities
