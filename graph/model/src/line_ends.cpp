// Lone carriage returns made line feeds where they are the file's line ends.
#include "vesk/graph/line_ends.hpp"

#include <algorithm>

namespace vesk::text {

bool lone_cr_line_ends(std::string_view s) {
  size_t at = s.find('\r');
  if (at == std::string_view::npos) return false;
  size_t lone = 0;
  for (; at != std::string_view::npos; at = s.find('\r', at + 1))
    lone += at + 1 == s.size() || s[at + 1] != '\n';
  return lone > static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

bool lone_cr_to_lf(std::string& s) {
  if (!lone_cr_line_ends(s)) return false;
  bool turned = false;
  for (size_t at = s.find('\r'); at != std::string::npos; at = s.find('\r', at + 1)) {
    if (at + 1 < s.size() && s[at + 1] == '\n') continue;
    s[at] = '\n';
    turned = true;
  }
  return turned;
}

}  // namespace vesk::text
