// The overlay reader over any bytes: the TOML reader, then the whole load (records and
// validation), which never throws and always yields a line table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/engine/overlay/toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = vesk::engine::overlay::toml::read(text);
  if (doc) (void)vesk::engine::overlay::toml::find(*doc, "version");
  auto file = vesk::engine::overlay::parse(text);
  if (file.line_starts.empty()) __builtin_trap();
  return 0;
}
