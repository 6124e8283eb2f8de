// Page files and package manifests as the page-route graft reads them: arbitrary text as a
// manifest, as a page's source and as a root-relative path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/nav_routes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace nr = vesk::parsers::code::extractors::nav_routes;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)nr::next_manifest_filter("web/package.json", text);
  (void)nr::next_route_from_path(text);
  (void)nr::file_route_for_page("pages/blog/[id].tsx", text, 1, 2);
  return 0;
}
