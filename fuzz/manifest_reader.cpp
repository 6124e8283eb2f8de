// manifest.json readers: the strict reader, the schema probe and the lenient reader. What
// the strict reader accepts must print and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/store/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::store::layout;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)probe_manifest_schema(text);
  (void)parse_lenient_manifest(text);
  auto m = parse_manifest(text);
  if (!m) return 0;
  auto back = parse_manifest(manifest_to_json(*m));
  if (!back || !(*back == *m)) std::abort();
  return 0;
}
