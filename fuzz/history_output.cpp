// Git's history output as the history sync reads it: log records with numstat entries,
// porcelain blame and tree listings. Parsed ids are lower-case commit ids, paths valid UTF-8,
// and blame runs cover ascending lines without overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/graph/text.hpp"
#include "vesk/snapshots/history.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::snapshots::history;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto log = parse_log(bytes)) {
    for (const auto& c : *log) {
      if (c.c.size() != 40 && c.c.size() != 64) std::abort();
      for (const auto& f : c.files)
        if (!vesk::text::valid_utf8(f.p) || f.p.empty() || (f.from && !vesk::text::valid_utf8(*f.from))) std::abort();
    }
    if (summarize("h", *log, {}).commits != log->size()) std::abort();
  }
  if (auto runs = parse_blame(bytes)) {
    for (size_t i = 0; i < runs->size(); ++i) {
      const auto& r = (*runs)[i];
      if (r[0] > r[1]) std::abort();
      if (i && (*runs)[i - 1][1] > r[0]) std::abort();
    }
  }
  for (const auto& p : tree_files(bytes))
    if (!vesk::text::valid_utf8(p)) std::abort();
  (void)first_line(bytes);
  return 0;
}
