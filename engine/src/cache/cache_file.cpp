// Checking and decoding the bytes of parse_cache.bin.
#include "cache/cache_file.hpp"

#include <lz4.h>
#include <memory>
#include <sys/mman.h>

#include "cache/records.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::cache {
namespace {

constexpr std::string_view kMagic = kCacheMagic;

uint64_t get_u64(std::string_view b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

bool stamp_bytes_ok(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// A scratch buffer of tens of megabytes, mapped on its own and asked for huge pages: touching
// it page by page costs more than decompressing into it.
struct LargeBuffer {
  char* data = nullptr;
  size_t size = 0;
  explicit LargeBuffer(size_t n) : size(n) {
    if (n == 0) return;
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    (void)::madvise(p, n, MADV_HUGEPAGE);  // a hint; refused on kernels without it
    data = static_cast<char*>(p);
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer() {
    if (data) ::munmap(data, size);
  }
};

}  // namespace

HeaderCheck check_header(std::string_view b, std::string_view build) {
  if (b.size() < 8) return {false, false, "no frame header", {}, 0};
  if (b.substr(0, 8) == kMagic) {
    if (b.size() < 16) return {false, false, "bad frame stamp", {}, 0};
    uint64_t len = get_u64(b, 8);
    if (len == 0 || len > 256 || b.size() - 16 < len || !stamp_bytes_ok(b.substr(16, len)))
      return {false, false, "bad frame stamp", {}, 0};
    std::string_view stamp = b.substr(16, len);
    if (stamp == build) return {true, false, {}, {}, static_cast<size_t>(16 + len)};
    return {false, true, {}, std::string(stamp), 0};
  }
  uint64_t len = get_u64(b, 0);
  if (len == 0 || len > 256 || b.size() - 8 < len || !stamp_bytes_ok(b.substr(8, len)))
    return {false, false, "no frame header", {}, 0};
  std::string_view stamp = b.substr(8, len);
  if (stamp == build) return {false, false, "no frame header", {}, 0};
  return {false, true, {}, std::string(stamp), 0};
}


CacheFileRead read_cache_body(std::string_view file, size_t body_at, std::string_view build) {
  std::string_view rest = file.substr(body_at);
  if (rest.size() < 16) return {std::nullopt, "truncated header"};
  uint64_t raw = get_u64(rest, 0);
  uint64_t digest = get_u64(rest, 8);
  std::string_view block = rest.substr(16);
  // LZ4 takes int sizes: a length past its limit is refused like any out-of-bounds length.
  if (raw > (uint64_t{1} << 32) || raw > 64 * uint64_t{block.size()} ||
      raw > uint64_t{LZ4_MAX_INPUT_SIZE} || block.size() > uint64_t{INT32_MAX})
    return {std::nullopt, "raw length out of bounds"};
  auto body = std::make_shared<LargeBuffer>(raw);
  if (raw != 0 && body->data == nullptr) return {std::nullopt, "no memory for the body"};
  int got = LZ4_decompress_safe(block.data(), body->data, static_cast<int>(block.size()),
                                static_cast<int>(raw));
  if (got < 0 || static_cast<uint64_t>(got) != raw) return {std::nullopt, "lz4 body"};
  // A flipped bit that still decompresses would otherwise decode to another graph and be kept.
  if (graph::xxh64(std::string_view(body->data, raw)) != digest) return {std::nullopt, "body digest mismatch"};
  std::string stamp;
  auto decoded = decode_cache(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body->data), raw), stamp);
  if (!decoded) return {std::nullopt, "body record does not decode"};
  if (stamp != build) return {std::nullopt, "header and body stamps differ"};
  // The entries' records stay encoded in the body until reused; the cache keeps it alive.
  decoded->body = std::move(body);
  return {std::move(*decoded), {}};
}

}  // namespace vesk::engine::cache
