/*
 * Turns environment variables into on/off debug switches; each switch reads its variable once, on
 * the first query, so later changes to the environment have no effect.
 */
#include "vesk/parsers/code/debug_switch.hpp"

#include <cstdlib>
#include <string_view>

#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {

bool env_switch_on(const char* var) {
  const char* v = std::getenv(var);
  if (!v || !*v) return false;
  std::string_view s(v);
  return s != "0" && is_valid_utf8(s);
}

bool qname_debug_enabled() {
  static const bool on = env_switch_on("VESK_QNAME_DEBUG");
  return on;
}

bool dart::debug_enabled() {
  static const bool on = env_switch_on("VESK_DART_DEBUG");
  return on;
}

}  // namespace vesk::parsers::code
