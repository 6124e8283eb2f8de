// Cell entry keys and the small record updates of a cell write.
#include "vesk/code_domain/cell_keys.hpp"

#include <fmt/format.h>

namespace vesk::code_domain {

namespace {

// '%' first: escaping '|' first would escape the '%' of its own escape again.
std::string escape_field(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '%') out += "%25";
    else if (c == '|') out += "%7C";
    else out += c;
  }
  return out;
}

}  // namespace

// Fields are joined by '|', so the two free-text ones are escaped first: a file named "a|b" goes
// in as "a%7Cb" and cannot shift the fields after it. The fingerprint is padded to 16 hex digits.
std::string cell_entry_key(const graph::NodeIdentityKey& id) {
  return fmt::format("v1|{}|{}|{:016x}|{}", graph::id(id.kind), escape_field(id.file), id.fingerprint,
                     escape_field(id.path));
}

CellRequest with_hint(CellRequest req, std::optional<std::string> hint) {
  req.hint = std::move(hint);
  return req;
}

CellRequest with_kind(CellRequest req, std::optional<std::string> kind) {
  req.kind = std::move(kind);
  return req;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through uint8_t first: where char is signed, a byte from 0x80 up would
    // otherwise widen with its upper bits set and spoil the neighbouring groups.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left and the missing ones count as zero: the single byte 0x4D gives
    // indexes 19 and 16, so "TQ==".
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vesk::code_domain
