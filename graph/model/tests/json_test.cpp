// The hand reader of one JSON string literal, and the escaping writer.
#include "vesk/graph/json.hpp"

#include <gtest/gtest.h>

namespace vesk::json {
namespace json_test {

// Checks reading and writing of JSON string text against literal bytes. The reader starts at the
// opening quote and moves the index past the closing one on success; the writer appends escaped
// text to what the output already holds.
TEST(ReadString, Cases) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::string> want;
    size_t end;  // i after a successful read
  };
  // A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
  // 0x1F600, four UTF-8 bytes. Either half alone, or in the wrong order, fails the whole string.
  const Case kCases[] = {
      {"plain", R"("abc" tail)", "abc", 5},
      {"quote and backslash", R"("a\"b\\c")", "a\"b\\c", 9},
      {"short escapes", R"("\/\b\f\n\r\t")", "/\b\f\n\r\t", 14},
      {"unicode to utf-8", R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac", 20},
      {"surrogate pair", R"("\ud83d\ude00!")", "\xf0\x9f\x98\x80!", 15},
      {"lone surrogate", R"("\ud83d")", std::nullopt, 0},
      {"high then not low", R"("\ud83d\u0041")", std::nullopt, 0},
      {"low first", R"("\ude00\ud83d")", std::nullopt, 0},
      {"bad hex", R"("\u00zz")", std::nullopt, 0},
      {"unknown escape", R"("\x")", std::nullopt, 0},
      {"short unicode", R"("\u00)", std::nullopt, 0},
      {"unterminated", R"("abc)", std::nullopt, 0},
      {"empty", R"("")", "", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t i = 0;
    auto got = read_string(c.text, i);
    EXPECT_EQ(got, c.want);
    // After a failed read the index is not checked, so callers get no promise about it here.
    if (c.want) {
      EXPECT_EQ(i, c.end);
    }
  }
}

TEST(EscapeInto, RunsAndEscapes) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain/path.kt", "plain/path.kt"},
      {"\"", "\\\""},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string_view("x\0y\x1f", 4), "x\\u0000y\\u001f"},
      {"\x7f\xc3\xa9 end", "\x7f\xc3\xa9 end"},  // DEL and UTF-8 bytes as they are
      {"tail\n", "tail\\n"},
  };
  for (const Case& c : cases) {
    // The leading mark shows that the text is appended and does not replace the output.
    std::string out = "<";
    escape_into(out, c.text);
    EXPECT_EQ(out, "<" + std::string(c.want)) << c.want;
  }
}

}  // namespace
}  // namespace vesk::json
