// Front-end sources as the web block reads them: arbitrary text as a route table, a script
// with navigation links, a component template, and React, Vue and Angular components.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/components.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ex::nav_routes::extract(text, 1, 2);
  (void)ex::nav_links::extract(text, "typescript", 1);
  (void)ex::nav_links::extract(text, "angular", 1);
  (void)ex::nav_links::extract_template_links(text, 1);
  (void)ex::react::extract(text, "m", 1, 2);
  (void)ex::vue::extract(text, "src/App.vue", "m", 1, 2);
  (void)ex::angular::extract(text, "m", 1, 2);
  return 0;
}
