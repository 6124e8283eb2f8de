// The docs-snapshot manifest reader over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docs/docs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vesk::engine::docs::manifest_records(text);
  return 0;
}
