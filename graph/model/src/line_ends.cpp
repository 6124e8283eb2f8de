// Lone carriage returns made line feeds.
#include "vesk/graph/line_ends.hpp"

namespace vesk::text {

bool lone_cr_to_lf(std::string& s) {
  bool turned = false;
  for (size_t at = s.find('\r'); at != std::string::npos; at = s.find('\r', at + 1)) {
    if (at + 1 < s.size() && s[at + 1] == '\n') continue;
    s[at] = '\n';
    turned = true;
  }
  return turned;
}

}  // namespace vesk::text
