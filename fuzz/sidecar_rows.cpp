// The cells and vectors sidecar row readers over any line, then the conversion of a row into
// a cell write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sidecar/rows.hpp"
#include "vesk/graph/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::engine::sidecar;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (true) {
    size_t nl = text.find('\n');
    std::string_view line = vesk::text::trim(text.substr(0, nl));
    if (auto row = parse_cell_row(line)) (void)cell_row_into_write(*row);
    if (auto row = parse_vector_row(line)) (void)vector_row_into_write(*row);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return 0;
}
