// UTF-8 repair and counting, Unicode letters and ASCII case helpers.
#include "text.hpp"

#include <unicode/uchar.h>

namespace vesk::code_domain::text {

// The loop header only counts; next_char moves i forward through its reference.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_char(s, i);
  return n;
}

// The cut falls where next_char stopped, so no sequence is split. The result points into s, and an
// n past the end gives all of s.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return s.substr(0, i);
}

// Negative values from next_char are refused before ICU sees them.
bool is_unicode_alnum(int32_t c) { return c >= 0 && (u_isalpha(c) || u_isdigit(c)); }

bool has_unicode_space(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (is_unicode_space(next_char(s, i))) return true;
  return false;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}
// The size test comes first, or the subtraction would wrap around.
bool iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace vesk::code_domain::text
