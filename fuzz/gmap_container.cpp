// The container opener and shard decoder over arbitrary bytes: every check must turn bad
// input into an error value; whatever opens must decode without reading out of bounds.
#include <cstddef>
#include <cstdint>

#include "vesk/store/gmap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::store::gmap;
  auto f = open_container({data, size});
  if (!f) return 0;
  // Every file reads as the same two lines.
  SourceBatchReader none = [](vesk::graph::RepoId, std::span<const std::string_view> paths) {
    SourceBatch b;
    b.bytes = std::make_shared<const std::string>("fuzz\nsource\n");
    b.files.assign(paths.size(), std::pair<uint64_t, uint64_t>(0, b.bytes->size()));
    return b;
  };
  (void)decode_shard(*f, &none);
  if (auto core = decode_core(*f)) {
    auto again = write_container(*core, {});
    (void)again;
  }
  return 0;
}
