/*
 * Checks which parts of a source text are taken as strings or comments, so that other scans can
 * leave them out. Every row holds a text and the pieces expected from it, and spanned cuts the
 * reported byte ranges out and joins them for comparison. One scanner covers languages with C-like
 * comments, the other those with hash comments, and a dialect argument settles where the languages
 * disagree.
 */
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace non_code_spans_test {

// The spanned texts, joined by "|".
std::string spanned(std::string_view text, const std::vector<NonCodeSpan>& spans) {
  std::string s;
  for (const auto& sp : spans) {
    if (!s.empty()) s += '|';
    // The end offset is exclusive, so the length is the plain difference.
    s += text.substr(sp.start, sp.end - sp.start);
  }
  return s;
}

struct Case {
  const char* name;
  const char* text;
  const char* spans;
};

constexpr Case kCLike[] = {
    {"ascii char", "let c = 'a';", "'a'"},
    {"lifetime", "fn f<'a>(x: &'a str) {}", ""},
    {"two quotes", "x = '';", ""},
    {"escaped char", "'\\n' x", "'\\n'"},
    {"escaped char closes before 12 bytes", "'\\u{10FFFF}' x", "'\\u{10FFFF}'"},
    {"escaped char window excludes p+12", "'\\u{0010FFFF}'", ""},
    {"two-byte char", "'\xc3\xa9' x", "'\xc3\xa9'"},
    {"escaped quote in string", "\"a\\\"b\" c", "\"a\\\"b\""},
    {"verbatim ends at a backslash", "@\"C:\\\" x", "\"C:\\\""},
    {"verbatim doubled quote", "$@\"a\"\"b\" x", "\"a\"\"b\""},
    {"raw string with hashes", "r##\"a\"#b\"## x", "r##\"a\"#b\"##"},
    {"raw byte string starts at r", "br\"x\" y", "r\"x\""},
    {"identifier before r", "for\"x\"", "\"x\""},
    {"nested block", "/* a /* b */ c */ d", "/* a /* b */ c */"},
    {"unclosed block", "x /* y", "/* y"},
    {"line comment stops before its line feed", "a // b\nc", "// b"},
    {"slashes in a string", "\"http://x\"", "\"http://x\""},
};

TEST(NonCodeSpans, CLike) {
  for (const auto& c : kCLike) {
    SCOPED_TRACE(c.name);
    // No dialect is passed, so these rows pin the default behaviour.
    EXPECT_EQ(spanned(c.text, c_like_non_code_spans(c.text)), c.spans);
  }
}

// The Go and script dialects: backtick strings, single-quoted strings, strings that end with
// their line.
struct DialectCase {
  const char* name;
  CDialect dialect;
  const char* text;
  const char* spans;
};
// An unclosed quote ends with its line. That limits the damage of an apostrophe in JSX text:
// 't</p> is hidden, but the call on the next line is still seen as code. Backtick strings do cross
// lines, and a template is one span including its ${b} part.
constexpr DialectCase kDialects[] = {
    {"go raw string holds quotes", CDialect::Go, "x := `a \"b` + \"c\"", "`a \"b`|\"c\""},
    {"go rune", CDialect::Go, "r := 'x'", "'x'"},
    {"go string ends with its line", CDialect::Go, "s := \"open\nredis.Get()", "\"open"},
    {"script single quotes", CDialect::Script, "import x from 'redis'; y", "'redis'"},
    {"script template", CDialect::Script, "const s = `a\n${b}'`; c", "`a\n${b}'`"},
    {"jsx apostrophe hides only its line", CDialect::Script, "<p>Don't</p>\nredis.get() // c", "'t</p>|// c"},
    {"dart triple single", CDialect::Script, "x = '''a\n'b''' y", "'''a\n'b'''"},
    {"no raw strings outside rust", CDialect::Script, "r\"x\" y", "\"x\""},
};

TEST(NonCodeSpans, Dialects) {
  for (const auto& c : kDialects) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spanned(c.text, c_like_non_code_spans(c.text, c.dialect)), c.spans);
  }
}

struct HashCase {
  const char* name;
  HashDialect dialect;
  const char* text;
  const char* spans;
};
// A backslash doesn't protect the closing quotes of a triple-quoted string. In PHP "#[" opens an
// attribute, so just the string inside it is spanned, while "# " opens a comment. A heredoc span
// starts on the line after its opener and takes in the terminator, which may be indented. Ruby's
// << without a tilde opens nothing here, as it may be a shift, and =begin counts at the start of a
// line.
constexpr HashCase kHash[] = {
    {"python triple has no escapes", HashDialect::Python, "x = \"\"\"a \"b\" \\\"\"\" y",
     "\"\"\"a \"b\" \\\"\"\""},
    {"python triple single", HashDialect::Python, "'''a'''", "'''a'''"},
    {"adjacent strings", HashDialect::Python, "'a' 'b'", "'a'|'b'"},
    {"python comment", HashDialect::Python, "x # c\ny", "# c"},
    {"php attribute is code", HashDialect::Php, "#[Route('/x')]\n# note\n", "'/x'|# note"},
    {"php comments", HashDialect::Php, "a // b\n/* c */ d", "// b|/* c */"},
    {"php heredoc with indented terminator", HashDialect::Php,
     "$x = <<<EOT\n  body\n  EOT;\n$y;", "  body\n  EOT;"},
    {"ruby squiggly heredoc", HashDialect::Ruby, "x = <<~SQL\n  select 1\n  SQL\ny",
     "  select 1\n  SQL"},
    {"ruby shift and bare heredoc open nothing", HashDialect::Ruby, "a << b\nc <<X\nd", ""},
    {"ruby embedded document", HashDialect::Ruby, "a\n=begin\nx\n=end\nb", "=begin\nx\n=end"},
    {"ruby begin not at line start", HashDialect::Ruby, "a =begin\nb", ""},
    {"python has no heredoc", HashDialect::Python, "x = <<~A\nb\nA", ""},
    {"empty", HashDialect::Ruby, "", ""},
};

TEST(NonCodeSpans, HashDialects) {
  for (const auto& c : kHash) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spanned(c.text, python_non_code_spans(c.text, c.dialect)), c.spans);
  }
}

TEST(NonCodeSpans, UnclosedHeredocsStayLinear) {
  // Every opener names a terminator no line holds: each body search runs to the end.
  std::string text;
  // Seven terminator names take turns, and none stands on a line of its own because each line
  // begins with "x =". Searching the rest of the text anew for all 100000 openers would be
  // quadratic.
  for (int i = 0; i < 100000; ++i) text += "x = <<~EOT" + std::to_string(i % 7) + "\n";
  auto spans = python_non_code_spans(text, HashDialect::Ruby);
  // The unclosed bodies end up as a single span that reaches the end of the text, not as one span
  // for each opener.
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].end, text.size());
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::cli
