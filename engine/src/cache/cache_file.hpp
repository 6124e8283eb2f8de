// parse_cache.bin as bytes: "VESKPCZ1", u64 stamp length (1..256), the stamp (printable ASCII,
// no space), u64 raw body length, u64 XXH64 (seed 0) of the raw body, then the body as one LZ4
// block (no frame). The digest is checked before any record is used: LZ4 has no checksum, and
// most flipped bits in a block still decompress to a body that decodes. Pure functions over a
// buffer: the file loader reads, these check and decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cache/parse_cache.hpp"

namespace vesk::engine::cache {

inline constexpr std::string_view kCacheMagic = "VESKPCZ1";

struct HeaderCheck {
  bool ok = false;
  bool mismatch = false;  // a well-formed header of another build
  std::string reason;     // "no frame header", "bad frame stamp"
  std::string found;      // the stamp read, for a mismatch
  size_t body_at = 0;     // where the raw length starts
};
HeaderCheck check_header(std::string_view b, std::string_view build);

struct CacheFileRead {
  std::optional<ParseCache> cache;
  std::string reason;  // "truncated header", "raw length out of bounds", "lz4 body", "body digest mismatch", ...
};
// Decodes what follows a checked header (from `body_at`); the body's stamp must equal `build`.
CacheFileRead read_cache_body(std::string_view file, size_t body_at, std::string_view build);

}  // namespace vesk::engine::cache
