// The JavaScript and TypeScript route scans over arbitrary source text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/ts_routes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ex::ts_routes::extract(text, "app/api/x/[id]/route.ts", 1, 2);
  (void)ex::ts_routes::extract(text, "src/routes/a/+server.ts", 1, 2);
  return 0;
}
