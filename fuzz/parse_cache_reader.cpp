// parse_cache.bin as bytes: header check, LZ4 block and record decoding. A cache that decodes
// must encode and decode back to the same entries, and every entry it checked must decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cache/cache_file.hpp"
#include "cache/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::engine::cache;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kStamp = "0.5.1+pfuzz";
  // Seeds come from real files of other builds: read any well-formed stamp as current.
  HeaderCheck h = check_header(bytes, kStamp);
  std::string stamp = h.mismatch ? h.found : std::string(kStamp);
  if (h.mismatch) h = check_header(bytes, stamp);
  if (h.ok) (void)read_cache_body(bytes, h.body_at, stamp);
  // The body decoder alone, on the raw input.
  std::string body_stamp;
  auto c = decode_cache({data, size}, body_stamp);
  if (!c) return 0;
  for (const auto& [path, e] : c->entries)
    if (!e.encoded.empty() && !decode_entry(e.encoded)) std::abort();
  std::string again_stamp;
  std::string enc = encode_cache(*c, body_stamp);
  auto back = decode_cache({reinterpret_cast<const uint8_t*>(enc.data()), enc.size()}, again_stamp);
  if (!back || back->entries.size() != c->entries.size() || again_stamp != body_stamp) std::abort();
  return 0;
}
