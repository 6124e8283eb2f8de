// Archive writer and bounds-checked reader (rules in archive.hpp).
#include "archive.hpp"

#include <cstring>

#include "vesk/graph/text.hpp"

namespace vesk::store::archive {

// Builds and reads a flat byte archive in which records refer to text and lists by signed 32-bit
// distances instead of pointers. The writer appends payloads first and the record pointing at them
// afterwards, so the root record ends the buffer, which is where the reader looks for it. Neither
// side stops at an error: the writer sets failed_ and the reader clears ok, so a caller must check
// that flag before using the result.
void Writer::align(uint64_t a) {
  while (buf_.size() % a) buf_.push_back('\0');
}

// Text of up to 8 bytes appends nothing, since put_text stores it inside the field and ignores
// this Ref.
Ref Writer::text_data(std::string_view s) {
  if (s.size() >= kMaxText) failed_ = true;
  if (s.size() <= 8) return {pos(), s.size()};
  Ref r{pos(), s.size()};
  buf_.append(s);
  return r;
}

Ref Writer::bytes_data(std::string_view s) {
  Ref r{pos(), s.size()};
  buf_.append(s);
  return r;
}

// The zero fill covers padding too, which Reader::zero can then verify. The put_ methods don't
// check bounds, so their offsets must lie in space reserved here or by begin_array.
uint64_t Writer::begin_record(uint64_t size, uint64_t a) {
  align(a);
  uint64_t at = pos();
  buf_.resize(buf_.size() + size, '\0');
  if (buf_.size() > kMaxArchive) failed_ = true;
  return at;
}

Ref Writer::begin_array(uint64_t count, uint64_t size, uint64_t a) {
  // An empty list points at the aligned write position and takes no bytes.
  uint64_t at = (pos() + a - 1) / a * a;
  // With pos 13 and alignment 8 this gives 16, possibly past the buffer's end; the reader ignores
  // the offset of an empty list.
  if (count == 0) return {at, 0};
  align(a);
  buf_.resize(buf_.size() + count * size, '\0');
  if (buf_.size() > kMaxArchive) failed_ = true;
  return {at, count};
}

void Writer::put_u8(uint64_t at, uint8_t v) { buf_[at] = static_cast<char>(v); }
void Writer::put_u32(uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_[at + i] = static_cast<char>(v >> (8 * i));
}
void Writer::put_u64(uint64_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) buf_[at + i] = static_cast<char>(v >> (8 * i));
}

// Stores at `at` the i32 distance from `base` to `target`.
void Writer::put_rel(uint64_t at, uint64_t base, uint64_t target) {
  int64_t rel = static_cast<int64_t>(target) - static_cast<int64_t>(base);
  if (rel < INT32_MIN || rel > INT32_MAX) {
    failed_ = true;
    return;
  }
  put_u32(at, static_cast<uint32_t>(static_cast<int32_t>(rel)));
}

void Writer::put_text(uint64_t at, std::string_view s, const Ref& data) {
  if (s.size() <= 8) {
    std::memset(buf_.data() + at, 0xFF, 8);
    if (!s.empty()) std::memcpy(buf_.data() + at, s.data(), s.size());
    return;
  }
  uint64_t n = s.size();
  // The length is split around the two tag bits of the first byte: 100 becomes 0x1A4, low byte
  // 0xA4 (36 plus the 0x80 tag) and 1 above it, read back as 36 + (1 << 6).
  put_u32(at, static_cast<uint32_t>((n & 0x3F) | 0x80 | ((n & ~uint64_t{0x3F}) << 2)));
  put_rel(at + 4, at, data.pos);  // relative to the text itself
}

void Writer::put_list(uint64_t at, const Ref& list) {
  put_rel(at, at, list.pos);
  if (list.count > UINT32_MAX) failed_ = true;
  put_u32(at + 4, static_cast<uint32_t>(list.count));
}

bool Reader::have(uint64_t at, uint64_t n) {
  if (!ok) return false;
  // Subtracting after the first test keeps a huge n from wrapping around, as at + n could.
  if (at > b_.size() || n > b_.size() - at) ok = false;
  return ok;
}

uint64_t Reader::root(uint64_t size, uint64_t a) {
  if (b_.size() < size || (b_.size() - size) % a != 0 || b_.size() > kMaxArchive) {
    ok = false;
    return 0;
  }
  return b_.size() - size;
}

uint8_t Reader::u8(uint64_t at) { return have(at, 1) ? b_[at] : 0; }
uint32_t Reader::u32(uint64_t at) {
  if (!have(at, 4)) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b_[at + i];
  return v;
}
uint64_t Reader::u64(uint64_t at) {
  if (!have(at, 8)) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b_[at + i];
  return v;
}

bool Reader::zero(uint64_t at, uint64_t n) {
  if (!have(at, n)) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (b_[at + i] != 0) ok = false;
  return ok;
}

std::string Reader::text(uint64_t at, uint64_t rec) { return std::string(text_view(at, rec)); }

std::string_view Reader::text_view(uint64_t at, uint64_t rec) {
  if (!have(at, 8)) return {};
  uint8_t first = b_[at];
  std::string_view out;
  auto chars = [&](uint64_t from, uint64_t n) {
    return std::string_view(reinterpret_cast<const char*>(b_.data()) + from, n);
  };
  // Bytes 0x80 to 0xBF can't start valid UTF-8, so this tag never collides with inline text.
  if (first >= 0x80 && first <= 0xBF) {
    uint32_t v = u32(at);
    uint64_t n = (v & 0x3F) | (uint64_t{v >> 8} << 6);
    int32_t rel = static_cast<int32_t>(u32(at + 4));
    int64_t start = static_cast<int64_t>(at) + rel;
    // Text short enough for the inline form is refused here, and the payload must end at or before
    // rec.
    if (n <= 8 || start < 0 || static_cast<uint64_t>(start) + n > rec || !have(start, n)) {
      ok = false;
      return {};
    }
    out = chars(static_cast<uint64_t>(start), n);
  } else {
    size_t n = 0;
    while (n < 8 && b_[at + n] != 0xFF) ++n;
    // 0xFF never occurs in UTF-8, so it marks the end of inline text; anything else after the
    // first one is an error.
    for (size_t i = n; i < 8; ++i)
      if (b_[at + i] != 0xFF) ok = false;
    out = chars(at, n);
  }
  if (!vesk::text::valid_utf8(out)) ok = false;
  return ok ? out : std::string_view();
}

Ref Reader::list(uint64_t at, uint64_t rec, uint64_t size, uint64_t a) {
  if (!have(at, 8)) return {};
  int32_t rel = static_cast<int32_t>(u32(at));
  uint64_t count = u32(at + 4);
  if (count == 0) return {0, 0};
  int64_t start = static_cast<int64_t>(at) + rel;
  // count < 2^32 and size <= 96, so the product cannot overflow.
  uint64_t bytes = count * size;
  if (start < 0 || static_cast<uint64_t>(start) % a != 0 ||
      static_cast<uint64_t>(start) + bytes > rec || !have(start, bytes)) {
    ok = false;
    return {};
  }
  return {static_cast<uint64_t>(start), count};
}

std::string Reader::bytes_list(uint64_t at, uint64_t rec) { return std::string(bytes_view(at, rec)); }

// The view points into the archive's own bytes and must not outlive them. Empty means either an
// empty list or a failure, told apart by ok.
std::string_view Reader::bytes_view(uint64_t at, uint64_t rec) {
  Ref r = list(at, rec, 1, 1);
  if (!ok || r.count == 0) return {};
  return std::string_view(reinterpret_cast<const char*>(b_.data()) + r.pos, r.count);
}

}  // namespace vesk::store::archive
