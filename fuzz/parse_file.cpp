// The standalone parse behind parse_file_to_json for one language (VESK_FUZZ_LANGUAGE),
// then the node list written as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/exports.hpp"
#include "vesk/parsers/code/dispatch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = vesk::parsers::code::parse_standalone(text, VESK_FUZZ_PATH, VESK_FUZZ_LANGUAGE);
  if (parsed) (void)vesk::py::parse_nodes_json(*parsed);
  return 0;
}
