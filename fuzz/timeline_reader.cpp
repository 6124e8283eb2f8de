// The timeline file reader over arbitrary bytes: every failure must be an error value, and a
// record it accepts must pass the record checks and write back to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vesk/store/timeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::store::timeline;
  auto t = parse_timeline({data, size});
  if (!t) return 0;
  if (!validate_timeline(*t)) std::abort();
  auto again = encode_timeline_file(*t);
  if (!again) std::abort();
  auto back = parse_timeline({reinterpret_cast<const uint8_t*>(again->data()), again->size()});
  if (!back || !(*back == *t)) std::abort();
  return 0;
}
