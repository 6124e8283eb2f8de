#include "vesk/parsers/code/debug_switch.hpp"

#include <cstdlib>
#include <string_view>

#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {

bool qname_debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("VESK_QNAME_DEBUG");
    if (!v || !*v) return false;
    std::string_view s(v);
    return s != "0" && is_valid_utf8(s);
  }();
  return on;
}

}  // namespace vesk::parsers::code
