// The byte encoding of the parse cache body: fixed-width little-endian integers (u64 for ids,
// hashes, counts and lengths; u32 for lines, kinds, categories and variant indexes), texts and
// byte strings with a u64 length, optionals as a 0/1 tag, no padding. Hash maps and sets are
// written sorted, so equal content always gives equal bytes. The field order of each record
// is the file format: a change here changes every cache file.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cache/parse_cache.hpp"

namespace vesk::engine::cache {

// One buffer of exactly the encoded size. `stamp` is the build stamp written first.
std::string encode_cache(const ParseCache& c, std::string_view stamp);
// Bytes after a complete record are ignored. On success `stamp` holds the body's stamp.
// Every entry is checked whole (structure, variants, UTF-8), but its record is left encoded:
// the entries' `encoded` bytes point into `bytes`, which the caller keeps alive with the
// cache (ParseCache::body).
std::expected<ParseCache, std::string> decode_cache(std::span<const uint8_t> bytes,
                                                    std::string& stamp);
// The record of one checked entry; none only if the bytes are not a whole record.
std::optional<graph::FileParse> decode_entry(std::span<const uint8_t> encoded);

}  // namespace vesk::engine::cache
