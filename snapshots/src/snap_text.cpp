// Text decoding shared by the report readers.
#include "snap_text.hpp"

#include <cstring>

#include <fmt/format.h>

#include "vesk/graph/text.hpp"

namespace vesk::snapshots::detail {

// The result points into bytes or into scratch, so both must outlive it. Scratch is written only
// on an invalid sequence.
std::string_view utf8_text(std::string_view bytes, std::string& scratch) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      // A high bit in any of the eight bytes marks non-ASCII; the bytes are then stepped through
      // singly.
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    if (vesk::text::next_char(bytes, i) < 0) {
      scratch = vesk::text::lossy_utf8(bytes);
      return scratch;
    }
  }
  return bytes;
}

}  // namespace vesk::snapshots::detail
