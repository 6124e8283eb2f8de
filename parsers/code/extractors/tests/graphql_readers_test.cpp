/*
 * Exercises the small text readers on their own: the first root field of a query, balanced
 * brackets, and string or comment skipping for C#. They work on offsets into the text, and the
 * exact end offsets are checked because a caller resumes scanning there.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;

namespace graphql_readers_test {

TEST(GraphqlReaders, FirstRootField) {
  const std::pair<const char*, const char*> kCases[] = {
      {"{ users { id } }", "users"},
      {"  query ($id: ID) @cached(ttl: 5) { user(id: $id) { id } }", "user"},
      {"query Named { a: account { id } }", "account"},
      {"{ __typename, __schema(x: \"}\") { types { name } } # first\n real }", "real"},
      {"{ # note\n  me }", "me"},
      {"fragment F on User { id }", ""},
      {"query Q @ { a }", ""},
      {"query Q (x { a }", ""},
      {"", ""},
  };
  // value_or maps a missing field to the empty string, so rows with "" mean that no field was
  // found.
  for (const auto& [text, field] : kCases) EXPECT_EQ(gq::first_root_field(text).value_or(""), field) << text;
  // The result is the index of the closing bracket itself. The brackets at 4, in a string, and 9,
  // in a comment, are passed over, which leaves 13.
  EXPECT_EQ(gq::skip_balanced("(a \")\" # )\n b)", 0), 13u);
  // A bracket closed by the wrong kind is a failure.
  EXPECT_EQ(gq::skip_balanced("(a [b)", 0), std::nullopt);
  // Skips the variables and both directives and lands on the opening brace at 22.
  EXPECT_EQ(gq::skip_variables_and_directives("($a: Int) @x @y(b: 1) {", 0), 22u);
}

TEST(GraphqlReaders, Strings) {
  // Reading starts after the opening quote and ends one past the closing quote at 10. An unknown
  // escape such as \d keeps its backslash.
  auto dq = gq::read_double_quoted("\"a\\\"b\\n\\dc\" rest", 1);
  ASSERT_TRUE(dq);
  EXPECT_EQ(dq->first, "a\"b\n\\dc");
  EXPECT_EQ(dq->second, 11u);
  EXPECT_EQ(gq::read_double_quoted("\"ab\ncd\"", 1), std::nullopt);

  using K = gq::CsString::Kind;
  struct Case {
    const char* text;
    K kind;
    const char* value;
    size_t end;
  };
  // NoText marks an interpolated string: its content is unusable, but the end is known so a scan
  // can step over it. In the verbatim row a doubled quote means one quote and a backslash is
  // ordinary, so the string closes at 13 and ends at 14.
  const Case kCases[] = {
      {"\"a\\tb\";", K::Text, "a\tb", 6},
      {"@\"say \"\"hi\"\"\\\";", K::Text, "say \"hi\"\\", 14},
      {"\"\"\"\"\"\" has \"\" and \"\"\" \"\"\"\"\"\";", K::Text, " has \"\" and \"\"\" ", 28},
      {"$\"x {y}\";", K::NoText, "", 8},
      {"$@\"x\";", K::NoText, "", 5},
      {"\"\";", K::Text, "", 2},
      {"\"open", K::NotAString, "", 0},
      {"@x", K::NotAString, "", 0},
  };
  for (const auto& c : kCases) {
    std::string_view t = c.text;
    auto r = gq::read_csharp_string(t, 0, t.size());
    EXPECT_EQ(r.kind, c.kind) << c.text;
    if (r.kind == K::NotAString) continue;
    EXPECT_EQ(r.text, c.value) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
  }
  std::string_view src = "x '\\'' // c\n /* a \\*/ b */ \"s\" @y 'open\n";
  size_t n = src.size();
  EXPECT_EQ(gq::skip_csharp_literal_or_comment(src, n, 2), std::pair(true, size_t{6}));
  // A line comment ends at its line feed, which is not consumed.
  EXPECT_EQ(gq::skip_csharp_literal_or_comment(src, n, 7), std::pair(true, size_t{11}));
  EXPECT_EQ(gq::skip_csharp_literal_or_comment(src, n, 13), std::pair(true, size_t{26}));
  EXPECT_EQ(gq::skip_csharp_literal_or_comment(src, n, 27), std::pair(true, size_t{30}));
  // An @ with no quote after it starts no string, so the position stays where it was.
  EXPECT_EQ(gq::skip_csharp_literal_or_comment(src, n, 31), std::pair(false, size_t{31}));
  // An unclosed literal runs to the end of the text.
  EXPECT_EQ(gq::skip_csharp_literal_or_comment(src, n, 34), std::pair(true, n));
  EXPECT_EQ(gq::skip_csharp_literal_or_comment("\"open", 5, 0), std::pair(true, size_t{5}));
  std::string_view kept = "\"q\" , x";
  EXPECT_EQ(gq::keep_if_followed_by_separator(gq::read_csharp_string(kept, 0, kept.size()), kept), "q");
  std::string_view plus = "\"q\" + x";
  // A plus sign means that the literal is only part of the value, so it is dropped.
  EXPECT_EQ(gq::keep_if_followed_by_separator(gq::read_csharp_string(plus, 0, plus.size()), plus), std::nullopt);
}

}  // namespace
