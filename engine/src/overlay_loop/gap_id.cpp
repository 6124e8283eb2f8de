// Gap ids: a hash of the category and the key, made unique within one report.
#include <fmt/format.h>
#include <xxhash.h>

#include "vesk/engine/gaps.hpp"

namespace vesk::engine::gaps {

std::string gap_id(GapIdRegistry& ids, std::string_view category, std::string_view key) {
  std::string text(category);
  text += '\x1f';
  text += key;
  uint64_t& used = ids[text];
  if (used > 0) text += '\x1f' + std::to_string(used + 1);
  ++used;
  return fmt::format("gap:{:016x}", XXH64(text.data(), text.size(), 0));
}

}  // namespace vesk::engine::gaps
