// Cross-checks what the span reader accepts against an independent TOML parser.
#include <algorithm>
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "vesk/engine/overlay/toml.hpp"

namespace vesk::engine::overlay {
namespace toml_oracle_test {

// Runs each document in a fixed table through two TOML parsers and requires that both accept it or
// both refuse it. A helper turns the exception toml++ throws into false, while the span reader
// hands back a result that holds either a document or an error. Just acceptance is compared, so a
// difference in parsed values or error wording doesn't show here. No row states its expected
// outcome, because the second parser supplies it at run time.
bool oracle_accepts(std::string_view text) {
  try {
    (void)::toml::parse(text);
    return true;
  } catch (const ::toml::parse_error&) {
    // Nothing but a parse error counts as a refusal. Another kind of exception leaves the function
    // and fails the test, rather than passing for a verdict on the document.
    return false;
  }
}

// Rows are C strings, so a document can't hold a NUL byte. Many rows stand on either side of one
// rule: 9223372036854775807 fits a signed 64-bit integer and the next number doesn't, and
// 2000-02-29 exists while 1900-02-29 doesn't.
constexpr const char* kDocs[] = {
    "",
    "# only a comment",
    "a = 1",
    "a = 1\r\n",
    "a=1#c",
    "'quoted key' = 1",
    "\"\" = 1",
    "a.b.c = 1",
    "a . b = 1",
    "a = 1\na = 2",
    "a = 1\na.b = 2",
    "[a]\n[a]",
    "[a.b]\n[a]",
    "[a]\nb.c = 1\n[a.b]",
    "[a]\nb.c = 1\n[a.b.d]",
    "[[a]]\n[a]",
    "[a]\n[[a]]",
    "[[a]]\n[[a]]\n[a.b]",
    "a = [1, 2,]",
    "a = [\n1,\n# c\n2\n]",
    "a = [,]",
    "a = {}",
    "a = {b = 1, c.d = 2}",
    "a = {b = 1,}",
    "a = {b = 1\n}",
    "a = {b = 1}\n[a.c]",
    "a = {b = 1}\na.c = 2",
    "a = \"\\u00e9\"",
    "a = \"\\x41\"",
    "a = \"\\uD800\"",
    "a = \"\"\"\n\\\n  x\"\"\"",
    "a = \"\"\"a\"\"\"\"\"",
    "a = \"\"\"a\"\"\"\"\"\"",
    "a = '''it's'''",
    "a = 'tab\there'",
    "a = \"nul\x01\"",
    "a = 0",
    "a = +0",
    "a = -0",
    "a = 01",
    "a = 1__0",
    "a = _1",
    "a = 1_",
    "a = 0x1F",
    "a = 0X1F",
    "a = 0b102",
    "a = 0o8",
    "a = 9223372036854775807",
    "a = 9223372036854775808",
    "a = -9223372036854775808",
    "a = 1.",
    "a = .1",
    "a = 1.0",
    "a = 1e10",
    "a = 1E+10",
    "a = 1e",
    "a = 1.e1",
    "a = 0.1e-2",
    "a = 00.1",
    "a = inf",
    "a = +nan",
    "a = -inf",
    "a = infinity",
    "a = true",
    "a = True",
    "a = truee",
    "a = 1979-05-27",
    "a = 1979-05-27T07:32:00",
    "a = 1979-05-27 07:32:00",
    "a = 1979-05-27t07:32:00z",
    "a = 1979-05-27T07:32:00.999-07:00",
    "a = 07:32:00",
    "a = 07:32",
    "a = 1979-5-27",
    "a = 1979-05-27T25:00:00",
    "a = 1979-02-30",
    "a = 2000-02-29",
    "a = 1900-02-29",
    "[a]b = 1",
    "[ a . b ]",
    "[[ a ]]",
    "[[a] ]",
    "[a]]",
    "a = 1 # c\nb = 2",
    "a = 1 b = 2",
    "a =",
    "= 1",
    "a b = 1",
    "a = [1 2]",
    "a = \"x",
    "a = 'x\ny'",
    "a = 1\r",
    "a\n= 1",
    "a = [[1], {b = 2}]",
    "[\"a.b\"]\nc = 1",
    "a = \"\"\"\r\nx\r\n\"\"\"",
    "a = 1\n\n\n[t]\n\n",
    "[t]\n[t.u]\n[t.u.v]",
    "a.b = 1\n[a]",
    "a.b = 1\n[a.c]",
    "a = [\n  {x = 1},\n  {x = 2},\n]",
    "\xC3\xA9 = 1",
    "\"\xC3\xA9\" = 1",
    "a = \"\"\"\"\"\"",
    "a = ''''''",
    "a = '''a''''",
    "a = \"\"\"\x01\"\"\"",
    "a = 1979-05-27T07:32:00Zx",
    "a = 1e1_0",
    "a = 1_0.0_1",
    "a = 1.0_",
    "a = 0_1",
    "a = 0.0",
    "a = -0.0",
    "a = +inf_",
    "a = [1, [2, [3]]]",
    "a = [ ]",
    "a = {  }",
    "a = { b = { c = 1 } }",
    "[a.\"b.c\".d]",
    "[[a.b]]\n[a]",
    "[[a.b]]\n[[a]]",
    "a = [{b = 1}]\n[[a]]",
    "[a]\n b = 1\n  [a.c]\n  d = 2",
    "a = \"\\U0001F600\"",
    "a = \"\\U00110000\"",
    "a = \"\\u12\"",
    "a.'b'.\"c\" = 1",
    "a = 1979-05-27T07:32",
    "a = 1979-05-27T07:32:00+7:00",
    "a = 1979-05-27 ",
    "a = 12:00:00 ",
    "x = 1\ny = 2\n[t]\nz = 3 # c\n",
    "t = 1\n[t]",
    "[t]\n[t.s]\n[t]",
    "a = 0x",
    "a = 0xFFFFFFFFFFFFFFFF",
    "a = 0o777",
    "a = 0b",
    "a = +0x1",
    "a = 1e400",
    "a = 1e-400",
    "a = \"\\\n\"",
};

TEST(TomlOracle, SameAcceptance) {
  for (const char* doc : kDocs) {
    SCOPED_TRACE(doc);
#if defined(__SANITIZE_ADDRESS__)
    // The oracle library's Unicode tables hit an unreachable branch on non-ASCII text under
    // the sanitizers; the reader itself is checked on those documents in the other tests.
    std::string_view text(doc);
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }))
      continue;
#endif
    auto mine = toml::read(doc);
    // The message is read just when the reader refused, as error() may not be used on a result
    // that holds a document. A mismatch printed without a message points to a text the reader
    // accepted and toml++ didn't.
    EXPECT_EQ(mine.has_value(), oracle_accepts(doc)) << (mine ? "" : mine.error().message);
  }
}

}  // namespace
}  // namespace vesk::engine::overlay
