/*
 * Checks the text helpers of vesk::text on short byte strings: UTF-8 validation and decoding,
 * trimming, ASCII comparison and the turning of lone carriage returns into line feeds. Larger sets
 * of inputs sit in tables that a test walks row by row, with SCOPED_TRACE adding the row's name to
 * a failure. Single expectations cover the rest, and no test depends on another.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/graph/line_ends.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::text {
namespace text_test {

struct Utf8Case {
  const char* name;
  // Built from a C literal, so the bytes stop at the first NUL; a row with a NUL inside would need
  // an explicit length.
  std::string bytes;
  bool valid;
};

// The refused rows are well-shaped but forbidden encodings (C0 80 would be U+0000, ED A0 80 is
// U+D800, F4 90 80 80 is U+110000) or broken sequences.
const Utf8Case kCases[] = {
    {"empty", "", true},
    {"ascii longer than a word", "abcdefghijklmnopqrstuvwxyz", true},
    {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
    {"overlong two bytes", "\xC0\x80", false},
    {"overlong three bytes", "\xE0\x80\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lone continuation after ascii run", "abcdefgh\x80", false},
    {"cut off at the end", "abc\xE2\x82", false},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
};

TEST(Utf8, Validity) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8, NextCharSkipsOneByteOnError) {
  std::string s = "\xE2\x82x";
  size_t i = 0;
  // E2 announces three bytes and 82 fits, but x does not; the index still moves by one only, so
  // the next call starts at 82 and x is not swallowed.
  EXPECT_EQ(next_char(s, i), -1);
  EXPECT_EQ(i, 1u);
}

struct TrimCase {
  const char* name;
  std::string in, want;
};

const TrimCase kTrims[] = {
    {"ascii", " \t a b \r\n", "a b"},
    {"no-break and ideographic spaces", "\xC2\xA0x\xE3\x80\x80", "x"},
    {"line separator and narrow no-break", "\xE2\x80\xA8x y\xE2\x80\xAF", "x y"},
    {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
    {"invalid bytes are kept", "\xFF x \xFF", "\xFF x \xFF"},
    {"a cut sequence before a space", " x\xE2\x82 ", "x\xE2\x82"},
    {"all white space", " \xC2\x85 ", ""},
    {"ascii end after a sequence", "\xC3\xA9x \t", "\xC3\xA9x"},
    {"cut sequence before an ascii end", "\xE2\x82x ", "\xE2\x82x"},
    {"unicode space before ascii spaces", "x\xE2\x80\x83  ", "x"},
    {"only ascii white space", " \t\r\n", ""},
};

TEST(Utf8, LossyReplacesEachInvalidByte) {
  // The literal is split because b is a hex digit and would be read as part of the \xA9 escape.
  EXPECT_EQ(lossy_utf8("a\xC3\xA9" "b"), "a\xC3\xA9" "b");
  EXPECT_EQ(lossy_utf8("a\xFF\xC3"), "a\xEF\xBF\xBD\xEF\xBF\xBD");  // one U+FFFD per byte, the cut one too
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(lossy_utf8(""), "");
}

TEST(Trim, UnicodeWhiteSpace) {
  for (const auto& c : kTrims) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.in), c.want);
  }
  // One-sided trims must leave the white space at the other end.
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a \xC2\xA0"), "  a");
}

TEST(Ascii, TrimAndCase) {
  EXPECT_EQ(trim_ascii("\v\f a \r"), "a");
  EXPECT_EQ(trim_ascii("\xC2\xA0" "a"), "\xC2\xA0" "a");  // only ASCII white space
  EXPECT_TRUE(iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(iequals("abc", "abd"));
  EXPECT_FALSE(iequals("\xC3\x89", "\xC3\xA9"));  // no folding beyond ASCII
  EXPECT_FALSE(iequals("a", "ab"));
}

}  // namespace
}  // namespace vesk::text

// A lone carriage return ends a line only in a file whose line ends are lone carriage returns;
// in a file of line feeds a stray one (in a comment, a string) is left where it is, so every
// line keeps the number git gives it.
TEST(LineEnds, LoneCarriageReturnsTurnOnlyWhereTheyEndTheLines) {
  struct Case {
    const char* name;
    std::string text;
    bool turned;
    std::string want;
  };
  const Case cases[] = {
      {"classic Mac line ends", "a;\rb;\rc;\r", true, "a;\nb;\nc;\n"},
      {"Mac line ends with one line feed among them", "a;\rb;\nc;\rd;\r", true, "a;\nb;\nc;\nd;\n"},
      {"a stray one in a comment of a file of line feeds", "// a\rb\nc;\nd;\n", false, "// a\rb\nc;\nd;\n"},
      {"a stray one in a string of a file of CRLF", "x = \"a\rb\";\r\ny;\r\n", false, "x = \"a\rb\";\r\ny;\r\n"},
      {"no carriage return", "a;\nb;\n", false, "a;\nb;\n"},
      {"one lone line end, no line feed", "a;\rb;", true, "a;\nb;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // lone_cr_to_lf rewrites its argument, so it gets a copy and c.text stays as it was for the
    // last check.
    std::string s = c.text;
    EXPECT_EQ(vesk::text::lone_cr_to_lf(s), c.turned);
    EXPECT_EQ(s, c.want);
    EXPECT_EQ(vesk::text::lone_cr_line_ends(c.text), c.turned);
  }
}
