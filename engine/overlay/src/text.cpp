// Unicode-aware text helpers. Decoding never reads past the end: a malformed sequence
// counts as one replacement character.
#include "text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace vesk::engine::overlay {
namespace {

// Decodes UTF-8 one scalar at a time and builds the text tests and the quoted form on that single
// decoder. The public functions share one loop shape: next_scalar moves i forward by at least one
// byte, so the loops end on malformed input too. No state is kept between calls, and an empty view
// gives 0, false or a bare pair of quotes.
constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one scalar at s[i], advancing i; malformed input yields U+FFFD and one byte.
uint32_t next_scalar(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Reads s[i] unchecked, so callers must keep i below s.size().
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // Continuation bytes 80 to BF and the leads C0 and C1 get length 0. Those two leads could only
  // start overlong two-byte forms, so the overlong test below needs to cover lengths 3 and 4 only.
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (c > 0xF4) len = 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  // The mask keeps the payload bits of the lead byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
  uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

bool printable(uint32_t cp) {
  // Tested first because U_SPACE_SEPARATOR below would refuse the plain space along with the
  // no-break space.
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

uint64_t char_count(std::string_view s) {
  uint64_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_scalar(s, i);
  return n;
}

bool has_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (is_white_space(next_scalar(s, i))) return true;
  return false;
}

bool has_control_char(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = next_scalar(s, i);
    // A stray byte 85 decodes to U+FFFD and does not count, while C2 85 is U+0085 and does.
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

std::string quote_value(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    uint32_t cp = next_scalar(s, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    // A real U+FFFD takes three bytes in the input, so the length tells it from a decoding
    // failure; the real one is copied as it stands.
    if (cp == kReplacement && i - start == 1) {
      out += "\\u{fffd}";  // a stray byte of a malformed sequence
      continue;
    }
    bool extend = u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
    if (!printable(cp) || extend)
      out += fmt::format("\\u{{{:x}}}", cp);
    else
      out.append(s.substr(start, i - start));
  }
  out += '"';
  return out;
}

}  // namespace vesk::engine::overlay
