// The container opener and shard decoder over arbitrary bytes: every check must turn bad
// input into an error value; whatever opens must decode without reading out of bounds, with
// its code record decoded at once or kept for later.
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
  // Deferred, the record is only read through; what it keeps must fill without a fault.
  if (auto again = open_container({data, size}))
    if (auto d = decode_shard(*again, &none, nullptr, /*defer_code=*/true); d && d->deferred)
      (void)fill_deferred(*d->deferred, d->graph);
  if (auto core = decode_core(*f)) {
    auto again = write_container(*core, {});
    (void)again;
  }
  return 0;
}
