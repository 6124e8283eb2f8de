// The archive rules every container core and section payload follows: records field after
// field at natural alignment, lists and texts as 8-byte relative references, out-of-line data
// written before the record that points at it (depth first), the root record last. The writer
// appends to one buffer; the reader is a bounds-checked cursor with a sticky failure flag, so
// no offset or length read from a file is trusted before it is checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::store::archive {

// Relative offsets are i32: one archive stays below 2 GiB.
inline constexpr uint64_t kMaxArchive = 0x7FFFFFFFu;
inline constexpr uint64_t kMaxText = uint64_t{1} << 30;

// A list or a text placed ahead of its record: where its data starts and how many elements.
struct Ref {
  uint64_t pos = 0;
  uint64_t count = 0;  // elements of a list, bytes of a text
};

class Writer {
 public:
  uint64_t pos() const { return buf_.size(); }
  void align(uint64_t a);
  // Out-of-line bytes of a text (nothing for texts of up to 8 bytes).
  Ref text_data(std::string_view s);
  // Raw bytes of a byte list (element size 1).
  Ref bytes_data(std::string_view s);
  // Starts a record of `size` bytes at alignment `a`; returns its position. The bytes are zero.
  uint64_t begin_record(uint64_t size, uint64_t a);
  // Starts the element array of a list; `count` elements of `size` bytes follow.
  Ref begin_array(uint64_t count, uint64_t size, uint64_t a);
  void put_u8(uint64_t at, uint8_t v);
  void put_u32(uint64_t at, uint32_t v);
  void put_u64(uint64_t at, uint64_t v);
  void put_text(uint64_t at, std::string_view s, const Ref& data);
  void put_list(uint64_t at, const Ref& list);
  bool failed() const { return failed_; }
  std::string& bytes() { return buf_; }

 private:
  void put_rel(uint64_t at, uint64_t base, uint64_t target);
  std::string buf_;
  bool failed_ = false;  // an offset or a text length that the format cannot hold
};

// Reads an archive in place. Every accessor checks bounds and alignment; on the first failure
// `ok` turns false for good and reads return zeros, so a caller checks once per record.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool ok = true;
  uint64_t size() const { return b_.size(); }
  // The root record of `size` bytes at alignment `a`, at the very end.
  uint64_t root(uint64_t size, uint64_t a);
  uint8_t u8(uint64_t at);
  uint32_t u32(uint64_t at);
  uint64_t u64(uint64_t at);
  // A text field at `at` inside a record starting at `rec`: the data must lie before `rec`.
  std::string text(uint64_t at, uint64_t rec);
  // The same text as a view into the archive's bytes (empty when not ok), for callers that
  // copy it straight into a record of their own.
  std::string_view text_view(uint64_t at, uint64_t rec);
  // A list field: elements of `size` bytes at alignment `a`, lying before `rec`.
  Ref list(uint64_t at, uint64_t rec, uint64_t size, uint64_t a);
  std::string bytes_list(uint64_t at, uint64_t rec);
  std::string_view bytes_view(uint64_t at, uint64_t rec);
  bool zero(uint64_t at, uint64_t n);  // padding must be zero

 private:
  bool have(uint64_t at, uint64_t n);
  std::span<const uint8_t> b_;
};

}  // namespace vesk::store::archive
