// The span-keeping TOML reader: value forms, table rules, spans an editor splices by.
#include <gtest/gtest.h>

#include <cmath>

#include "vesk/engine/overlay/toml.hpp"

namespace vesk::engine::overlay::toml {
namespace toml_reader_test {

// Checks the TOML reader on good documents, for values and byte spans, and on bad ones, for the
// exact message and offset. Good texts go through read, and find then looks up the keys. Spans are
// half-open byte ranges into the text that was read, so the helper here cuts a piece out by begin
// and length and must be given that same text. Bad texts mostly sit in a table run by one loop.
// The last test reads nothing: it builds a huge value by hand and passes if destroying it returns.
std::string_view text_of(std::string_view src, Span s) {
  return src.substr(s.begin, s.end - s.begin);
}

TEST(TomlReader, ScalarForms) {
  // Two lines are invalid here: e puts a sign on a hex number and g has an underscore right after
  // 0x. Both are repaired further down, before the values are checked.
  const std::string src =
      "a = \"t\\u00e9\\n\\\"q\\\"\"\n"
      "b = 'C:\\path'\n"
      "c = \"\"\"\nline1\\\n   line2\"\"\"\"\"\n"
      "d = '''\n'x'\n'''\n"
      "e = -0x10\n"
      "f = 1_000\n"
      "g = 0x_ff\n"
      "h = +1.5e3\n"
      "i = -inf\n"
      "j = 1979-05-27 07:32:00Z\n"
      "k = 07:32:00.5\n"
      "l = 0o17\n"
      "m = -9223372036854775808\n"
      "n = true\n";
  auto doc = read(src);
  ASSERT_FALSE(doc.has_value());  // -0x10: a sign is not allowed on hex
  EXPECT_EQ(doc.error().message, "invalid number");

  std::string ok = src;
  ok.replace(ok.find("-0x10"), 5, "0x10");
  // This search runs on the string already shortened by the edit above, so its position is right.
  // The 5 is the length of the broken literal, not of its replacement.
  ok.replace(ok.find("0x_ff"), 5, "0xff");
  doc = read(ok);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(find(*doc, "a")->text, "t\xC3\xA9\n\"q\"");
  EXPECT_EQ(find(*doc, "b")->text, "C:\\path");
  // The newline after the opening quotes is dropped, and the backslash at the line end swallows
  // the break and the three spaces. Of the five closing quotes, two are content and three end the
  // string.
  EXPECT_EQ(find(*doc, "c")->text, "line1line2\"\"");
  // Just the first newline is trimmed; the one before the closing quotes belongs to the text.
  EXPECT_EQ(find(*doc, "d")->text, "'x'\n");
  EXPECT_EQ(find(*doc, "e")->integer, 16);
  EXPECT_EQ(find(*doc, "f")->integer, 1000);
  EXPECT_EQ(find(*doc, "g")->integer, 255);
  EXPECT_EQ(find(*doc, "h")->number, 1500.0);
  EXPECT_TRUE(std::isinf(find(*doc, "i")->number));
  EXPECT_EQ(find(*doc, "j")->type, Type::DATE_TIME);
  EXPECT_EQ(find(*doc, "j")->text, "1979-05-27 07:32:00Z");
  EXPECT_EQ(find(*doc, "k")->type, Type::DATE_TIME);
  EXPECT_EQ(find(*doc, "l")->integer, 15);
  // The digits alone are one past INT64_MAX, so the sign has to be taken into account before the
  // range check.
  EXPECT_EQ(find(*doc, "m")->integer, INT64_MIN);
  EXPECT_TRUE(find(*doc, "n")->boolean);
}

TEST(TomlReader, SpansForEditing) {
  const std::string src =
      "# head\n"
      "version = 1\n"
      "\n"
      "[[edge]] # first\n"
      "from = \"a\"\n"
      "\n"
      "[[edge]]\n"
      "from = \"b\"\n"
      "[constants]\n"
      "  A = \"x\"  # pinned\n"
      "[entrypoints]\n"
      "qnames = [\"p::*\", 'q']\n";
  auto doc = read(src);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  const Value* edges = find(*doc, "edge");
  ASSERT_EQ(edges->form, Form::OF_TABLES);
  ASSERT_EQ(edges->items.size(), 2u);
  EXPECT_EQ(text_of(src, edges->items[0].span), "[[edge]]");
  EXPECT_EQ(edges->items[0].span.begin, src.find("[[edge]] # first"));
  // The first edge's body runs up to the next header, at byte 49, so the blank line before that
  // header belongs to it. The search text includes the line break because the first header, at
  // byte 20, is followed by a comment instead.
  EXPECT_EQ(edges->items[0].body_end, src.find("[[edge]]\nfrom = \"b\""));
  EXPECT_EQ(edges->items[1].body_end, src.find("[constants]"));
  const Value* constants = find(*doc, "constants");
  ASSERT_EQ(constants->entries.size(), 1u);
  // The line span starts at the key and ends with the value, so a splice leaves the indent and the
  // trailing comment alone.
  EXPECT_EQ(text_of(src, constants->entries[0].line_span), "A = \"x\"");
  EXPECT_EQ(text_of(src, constants->entries[0].value.span), "\"x\"");
  const Value* qnames = find(*find(*doc, "entrypoints"), "qnames");
  // The span includes the quotes, so replacement text has to bring its own.
  EXPECT_EQ(text_of(src, qnames->items[1].span), "'q'");
  EXPECT_EQ(find(*doc, "entrypoints")->body_end, src.size());
  // Keys keep document order, not sorted order.
  EXPECT_EQ(doc->entries[0].key, "version");
  EXPECT_EQ(doc->entries[1].key, "edge");
}

struct ErrorCase {
  const char* name;
  const char* text;
  const char* message;
  // Zero-based byte offset. The line `a = 1` takes six bytes with its newline, so a duplicate key
  // on the second line is at 6.
  uint64_t offset;
};

// What an offset points to depends on the error. A clash in a header points at the clashing part:
// in the `[f.apple]` row, byte 20 is the bracket and 23 is `apple`. An unterminated string points
// to where reading stopped, the newline at byte 8, not to its opening quote at 4.
constexpr ErrorCase kErrors[] = {
    {"duplicate root key", "a = 1\na = 2\n", "duplicate key `a` in document root", 6},
    {"duplicate in header table", "[t.u]\nk = 1\nk = 2\n", "duplicate key `k` in table `t.u`", 12},
    {"table redefined", "[t]\n[t]\n", "duplicate key `t` in document root", 5},
    {"dotted over value", "a = 1\na.b = 2\n", "duplicate key `a` in document root", 6},
    {"header over dotted", "[f]\napple.color = 1\n[f.apple]\n",
     "duplicate key `apple` in table `f`", 23},
    {"array of tables over table", "[a]\n[[a]]\n", "duplicate key `a` in document root", 6},
    {"inline table is closed", "a = {b = 1}\n[a.c]\n", "duplicate key `a` in document root", 13},
    {"inline duplicate", "x = {b = 1, b = 2}\n", "duplicate key `b` in table `x`", 12},
    {"unterminated string", "a = \"abc\n", "unterminated string", 8},
    {"bad escape", "a = \"\\q\"\n", "invalid escape sequence", 5},
    {"surrogate escape", "a = \"\\uD800\"\n", "unicode escape is not a scalar value", 5},
    {"missing value", "a =\n", "expected a value", 3},
    {"two values", "a = 1 2\n", "expected a line end after the value", 6},
    {"leading zero", "a = 012\n", "invalid number", 4},
    {"overflow", "a = 9223372036854775808\n", "integer out of range", 4},
    {"bad date", "a = 1979-13-01\n", "invalid date-time", 4},
    {"trailing comma inline", "a = {b = 1,}\n", "trailing comma in inline table", 11},
    {"unterminated array", "a = [1,\n", "unterminated array", 8},
    {"open header", "[a\n", "expected `]` to close the table header", 2},
    {"lone cr", "a = 1\rb = 2\n", "carriage return not followed by a line feed", 5},
    {"control in comment", "# a\x01\n", "control character in comment", 3},
};

TEST(TomlReader, SyntaxErrors) {
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.name);
    auto doc = read(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, c.message);
    EXPECT_EQ(doc.error().offset, c.offset);
  }
}

TEST(TomlReader, TableRulesThatAccept) {
  auto doc = read(
      "[a.b.c]\nz = 1\n[a]\nx = 1\n"                              // a implicit, then defined
      "[f]\napple.color = 1\n[f.apple.texture]\nsmooth = true\n"  // header below a dotted table
      "[[p]]\nn = 1\n[p.q]\nm = 2\n[[p]]\nn = 2\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(find(*doc, "p")->items.size(), 2u);
  EXPECT_EQ(find(*doc, "a")->entries.size(), 2u);  // b (from the first header), x
  // A `[p.q]` header belongs to the latest `[[p]]` before it, so q is in the first item even
  // though a second one follows.
  EXPECT_EQ(find(find(*doc, "p")->items[0], "q")->entries.size(), 1u);
}

}  // namespace
}  // namespace vesk::engine::overlay::toml

namespace vesk::engine::overlay::toml {
namespace toml_reader_test {

TEST(TomlReader, DeepValuesAreFreedWithoutRecursion) {
  // Deeper than any stack could unwind one frame per level.
  Value root;
  Value* v = &root;
  // Each pass adds two levels, one through a table entry and one through an array item, so the
  // chain ends 2,000,000 values deep and both kinds of child take part in the teardown.
  for (int i = 0; i < 1000000; ++i) {
    v->entries.emplace_back();
    v = &v->entries.back().value;
    v->items.emplace_back();
    // The pointer stays valid because each list receives a single element and isn't grown after
    // its address is taken.
    v = &v->items.back();
  }
}

}  // namespace
}  // namespace vesk::engine::overlay::toml
