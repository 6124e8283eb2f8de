// The text of a sidecar's order state, one line:
//   "vesk-sidecar-order 1 <dev> <ino> <size> <mtime ns> <ctime ns> <rows> <sorted bytes> <tail rows>\n"
// Read from the repository, so anything else (another version, a cut or forged line, numbers
// that do not fit) reads as no state.
#include <charconv>

#include <fmt/format.h>

#include "sidecar/store.hpp"

namespace vesk::engine::sidecar {

namespace {
constexpr std::string_view kOrderMagic = "vesk-sidecar-order 1";
}  // namespace

std::string sidecar_order_text(const SidecarOrder& o) {
  return fmt::format("{} {} {} {} {} {} {} {} {}\n", kOrderMagic, o.dev, o.ino, o.size, o.mtime_ns, o.ctime_ns, o.rows,
                     o.sorted_bytes, o.tail_rows);
}

std::optional<SidecarOrder> parse_sidecar_order(std::string_view text) {
  if (!text.starts_with(kOrderMagic) || !text.ends_with('\n')) return std::nullopt;
  text.remove_prefix(kOrderMagic.size());
  text.remove_suffix(1);
  const char* p = text.data();
  const char* const end = p + text.size();
  // One space, then a decimal number that fits its field.
  const auto field = [&](auto& out) {
    if (p == end || *p != ' ') return false;
    ++p;
    auto [next, ec] = std::from_chars(p, end, out);
    p = next;
    return ec == std::errc();
  };
  SidecarOrder o;
  if (!field(o.dev) || !field(o.ino) || !field(o.size) || !field(o.mtime_ns) || !field(o.ctime_ns) || !field(o.rows) ||
      !field(o.sorted_bytes) || !field(o.tail_rows) || p != end)
    return std::nullopt;
  if (o.sorted_bytes > o.size || o.tail_rows > o.rows) return std::nullopt;
  return o;
}

}  // namespace vesk::engine::sidecar
