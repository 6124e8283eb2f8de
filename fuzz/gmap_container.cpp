// The container opener and shard decoder over arbitrary bytes: every check must turn bad
// input into an error value; whatever opens must decode without reading out of bounds.
#include <cstddef>
#include <cstdint>

#include "vesk/store/gmap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::store::gmap;
  auto f = open_container({data, size});
  if (!f) return 0;
  SourceReader none = [](vesk::graph::RepoId, std::string_view) -> std::optional<std::string> {
    return std::string("fuzz\nsource\n");
  };
  (void)decode_shard(*f, &none);
  if (auto core = decode_core(*f)) {
    auto again = write_container(*core, {});
    (void)again;
  }
  return 0;
}
