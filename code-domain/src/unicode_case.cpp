/*
 * Changes the case of UTF-8 text through ICU, with plain ASCII input taking a direct path. If ICU
 * fails, the ASCII conversion is the fallback, so callers get a string and no error.
 */
#include "vesk/code_domain/unicode_case.hpp"

#include <algorithm>
#include <memory>

#include <unicode/ucasemap.h>

#include "vesk/graph/text.hpp"

namespace vesk::code_domain {
namespace {

std::string ascii_case(std::string_view s, bool upper) {
  return upper ? vesk::text::ascii_uppered(s) : vesk::text::ascii_lowered(s);
}

std::string icu_case(std::string_view s, bool upper) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
  if (ascii) return ascii_case(s, upper);
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale selects ICU's root rules, so results do not follow the machine's language.
  UCaseMap* map = ucasemap_open("", 0, &err);
  if (U_FAILURE(err) || map == nullptr) return ascii_case(s, upper);
  std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> guard(map, ucasemap_close);
  std::string out(s.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    err = U_ZERO_ERROR;
    auto fn = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    int32_t n = fn(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                   static_cast<int32_t>(s.size()), &err);
    // ICU returns the full length needed, so the second attempt fits. Ten U+0390 letters take 20
    // bytes, get a 28-byte buffer and need 60 in upper case.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err)) return ascii_case(s, upper);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return ascii_case(s, upper);
}

}  // namespace

std::string unicode_lower(std::string_view s) { return icu_case(s, false); }
std::string unicode_upper(std::string_view s) { return icu_case(s, true); }

}  // namespace vesk::code_domain
