/*
 * Pins the exact text of cell entry keys and of the base64 encoder, and checks that the request
 * helpers return an updated request with its other fields carried over. Literal expected strings
 * make a change of key format show up as a failure.
 */
#include "vesk/code_domain/cell_keys.hpp"

#include <gtest/gtest.h>

namespace vesk::code_domain {
namespace cell_keys_test {

// Counts separators, so it holds only while bars inside a field are escaped.
size_t fields(const std::string& key) { return std::count(key.begin(), key.end(), '|') + 1; }

TEST(CellKeys, EntryKeys) {
  EXPECT_EQ(cell_entry_key({"src/a.ts", "Service::run", 0, graph::NodeKind::FUNCTION}),
            "v1|3|src/a.ts|0000000000000000|Service::run");
  // The percent sign is escaped as well, so a literal "%7C" in a name cannot read as an escaped
  // bar. 255 becomes sixteen hex digits ending in ff.
  std::string k = cell_entry_key({"a|b%c", "x|y", 255, graph::NodeKind::METHOD});
  EXPECT_EQ(k, "v1|4|a%7Cb%25c|00000000000000ff|x%7Cy");
  EXPECT_EQ(fields(k), 5u);
  EXPECT_TRUE(cell_entry_key({"m.py", "", 1, graph::NodeKind::MODULE}).ends_with('|'));
}

TEST(CellKeys, Base64) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  // The explicit length keeps the zero byte, which would otherwise end the string.
  EXPECT_EQ(encode_base64(std::string("\xff\x00\x80", 3)), "/wCA");
}

TEST(CellKeys, RequestUpdates) {
  CellRequest r;
  r.qname = "a::b";
  r.hint = "old";
  CellRequest h = with_hint(r, "v1|3|f|0000000000000000|b");
  EXPECT_EQ(h.hint, "v1|3|f|0000000000000000|b");
  EXPECT_EQ(h.qname, "a::b");
  EXPECT_EQ(with_kind(h, "METHOD").kind, "METHOD");
  EXPECT_FALSE(with_hint(h, std::nullopt).hint);
}

}  // namespace
}  // namespace vesk::code_domain
