// The byte encoding of the parse cache body: fixed-width little-endian integers (u64 for ids,
// hashes, counts and lengths; u32 for lines, kinds, categories and variant indexes), texts and
// byte strings with a u64 length, optionals as a 0/1 tag, no padding. Hash maps and sets are
// written sorted, so equal content always gives equal bytes. The field order of each record
// is the file format: a change here changes every cache file.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "cache/parse_cache.hpp"

namespace vesk::engine::cache {

// One buffer of exactly the encoded size. `stamp` is the build stamp written first.
std::string encode_cache(const ParseCache& c, std::string_view stamp);
// Bytes after a complete record are ignored. On success `stamp` holds the body's stamp.
std::expected<ParseCache, std::string> decode_cache(std::span<const uint8_t> bytes,
                                                    std::string& stamp);

}  // namespace vesk::engine::cache
