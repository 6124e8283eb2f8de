// Small search and filter steps that several framework extractors gather their findings
// through (HTTP annotations, GraphQL, gRPC, contracts, frontend routes, data entities). Each
// carries one decision that shapes what its extractor reports. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {

// ASCII-lower-cased names found in `exclude` are dropped, in place; order kept.
template <class T>
void lowercase_names_fold(std::vector<std::pair<std::string, T>>& names,
                          std::span<const std::string_view> exclude) {
  std::erase_if(names, [&](const auto& entry) {
    std::string low(entry.first);
    for (char& c : low) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    for (auto e : exclude)
      if (low == e) return true;
    return false;
  });
}

}  // namespace vesk::parsers::code::extractors

namespace vesk::parsers::code::extractors::openapi_annot {
// The method of the first ROUTE_METHOD cell that reads: `leading`, then the cells of every
// node with id `target` (file order), then `trailing`.
std::optional<std::string> first_route_method(std::span<const graph::Cell> leading,
                                              std::span<const graph::Node> nodes,
                                              graph::NodeId target,
                                              std::span<const graph::Cell> trailing);
}  // namespace vesk::parsers::code::extractors::openapi_annot

namespace vesk::parsers::code::extractors::graphql {
// After a constructor name: an optional <...> generic list (failing on ( ) ; { } inside),
// blanks, then '(': the position where the arguments start.
std::optional<size_t> call_args_after_generics(std::string_view after);
// The argument start of the first "new Name<...>(" among `occurrences` (starts of the name).
std::optional<size_t> first_new_call_args(std::string_view source, std::string_view name,
                                          std::span<const size_t> occurrences);
// Starts of the (start, end) matches that stand as whole words.
std::vector<size_t> whole_word_starts(std::string_view source,
                                      std::span<const std::pair<size_t, size_t>> matches);
}  // namespace vesk::parsers::code::extractors::graphql

namespace vesk::parsers::code::extractors::grpc {
// True when a FUNCTION/METHOD of the file (under one of `classes` when given) is named like
// one of `methods` (names without '_', ASCII lower case) and has a usable POSITION span.
bool implements_known_method(std::span<const graph::Node> nodes, const graph::CodeNav& nav,
                             const std::unordered_set<graph::NodeId>& classes,
                             const std::set<std::string>& methods);
}  // namespace vesk::parsers::code::extractors::grpc

namespace vesk::parsers::code::extractors::contracts {
// Each ","-separated item trimmed, one pair of enclosing matching quotes removed.
std::vector<std::string> unquoted_items(std::string_view list);
}  // namespace vesk::parsers::code::extractors::contracts

namespace vesk::parsers::code::extractors::nav_routes {
// Each "/" segment; a ":name(pattern)" segment loses its "(pattern)".
std::vector<std::string> strip_param_patterns(std::string_view path);
}  // namespace vesk::parsers::code::extractors::nav_routes
