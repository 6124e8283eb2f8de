// Text decoding shared by the report readers.
#include "snap_text.hpp"

#include <cstring>

#include <fmt/format.h>

#include "vesk/graph/text.hpp"

namespace vesk::snapshots::detail {

std::optional<std::string> nul_in_path(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  std::string shown;
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return fmt::format("the path {} holds a NUL byte", shown);
}

std::string_view utf8_text(std::string_view bytes, std::string& scratch) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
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
