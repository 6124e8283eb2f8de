// The order state beside a sidecar file, read from the repository: any bytes either read as
// no state or as one whose text reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sidecar/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::engine::sidecar;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto o = parse_sidecar_order(text)) {
    if (o->sorted_bytes > o->size || o->tail_rows > o->rows) std::abort();
    if (parse_sidecar_order(sidecar_order_text(*o)) != o) std::abort();
  }
  return 0;
}
