// Full Unicode lower-case mapping, one character at a time, as find compares names: no
// context rules (a final sigma lowers like any sigma), ASCII by table.
#include <memory>

#include <unicode/ustring.h>

#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::find {
namespace {

// The full lower-case mapping of one character, lowered on its own so that no neighbour
// changes it; `bytes` is the character as it stands, kept when ICU cannot map it.
void lower_one(std::string& out, int32_t c, std::string_view bytes) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar low[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t m = u_strToLower(low, 8, src, n, "", &err);
  char utf8[32];
  int32_t len = 0;
  if (U_SUCCESS(err) && m <= 8) u_strToUTF8(utf8, sizeof utf8, &len, low, m, &err);
  if (U_FAILURE(err)) {
    out.append(bytes);
    return;
  }
  out.append(utf8, size_t(len));
}

}  // namespace

std::string lowercase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  lowercase_into(out, s);
  return out;
}

void lowercase_into(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // A run of ASCII is appended whole and lowered where it lands.
    size_t end = i;
    while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
    if (end > i) {
      const size_t at = out.size();
      out.append(s.substr(i, end - i));
      char* p = out.data() + at;
      for (size_t k = 0, n = end - i; k < n; ++k) p[k] = text::ascii_lower(p[k]);
      i = end;
      continue;
    }
    size_t at = i;
    int32_t c = text::next_char(s, i);
    if (c < 0) {
      out.append(s.substr(at, i - at));  // invalid bytes stay as they are
      continue;
    }
    lower_one(out, c, s.substr(at, i - at));
  }
}

}  // namespace vesk::engine::find

namespace vesk::engine::find {

std::string lowercase_text(std::string_view s) { return code_domain::unicode_lower(s); }

}  // namespace vesk::engine::find
