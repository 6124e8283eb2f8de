// Client link helpers of the GraphQL extractor, shared with the tRPC extractor: the hosts of
// link or client constructors given an absolute URL, and their ordering into lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::parsers::code::extractors::graphql {

// (byte offset of the value, host text) per call of `name` whose object argument's first
// accepted key holds a quoted absolute URL.
std::vector<std::pair<size_t, std::string>> client_link_urls(std::string_view text,
                                                             std::string_view name, bool need_new,
                                                             std::span<const std::string_view> keys);
// Stable sort by offset, drop repeated offsets, offsets turned into 0-based lines.
std::vector<std::pair<uint32_t, std::string>> sort_dedup_links(
    std::string_view text, std::vector<std::pair<size_t, std::string>> links);

}  // namespace vesk::parsers::code::extractors::graphql
