#include "vesk/parsers/code/extractors/constants.hpp"

#include <gtest/gtest.h>

namespace vesk::parsers::code::extractors::services {
namespace const_scan_test {

// "A=x;B=y" over `values`, then "|A~z" per conflicting value.
std::string dump(const ConstTable& t) {
  std::string out;
  for (const auto& [k, v] : t.values) out += (out.empty() ? "" : ";") + k + "=" + v;
  for (const auto& [k, list] : t.conflicts)
    for (const auto& v : list) out += "|" + k + "~" + v;
  return out;
}

struct Case {
  const char* name;
  const char* language;
  const char* text;
  const char* want;
};

constexpr Case kCases[] = {
    // Go
    {"go block", "go", "const (\n  A = \"a\"\n  B string = \"b\"\n  C = iota\n)\n", "A=a;B=b"},
    {"go var block with comment", "go", "var ( // urls\n U = \"/u\"\n)", "U=/u"},
    {"go block ends at a closing line", "go", "const (\n A = \"a\"\n) X = \"x\"\nY = \"y\"", "A=a"},
    {"go opener with declaration", "go", "const (A = \"a\")\nconst B = \"b\"", "B=b"},
    {"go short declaration", "go", "base := \"/api\"\na, b := \"x\", \"y\"", "base=/api"},
    {"go typed var", "go", "var Host string = \"h\"\nconst Port = \"80\"", "Host=h;Port=80"},
    // TypeScript family
    {"ts export const", "typescript", "export const API = '/v1';", "API=/v1"},
    {"ts no keyword", "typescript", "API = '/v1'", ""},
    {"ts as const", "react", "export const A = \"a\" as const;", "A=a"},
    {"ts concatenation refused", "vue", "const A = \"a\" + b\nconst C = \"c\".trim()", ""},
    {"ts object literal", "typescript",
     "export const R = {\n  k: \"v\", // c\n  n: { m: 'w' },\n  arr: [{ z: \"no\" }],\n  'q': \"qv\",\n"
     "  \"a-b\": \"x\",\n} ; const AFTER = \"no\"\nconst NEXT = \"yes\"",
     "NEXT=yes;R.k=v;R.n.m=w;R.q=qv;k=v;m=w;q=qv"},
    {"ts one-line object", "angular", "const C = { a: \"1\", b: f(\"2\") }", "C.a=1;a=1"},
    // PHP
    {"php define", "php", "define('BASE', \"/b\");\ndefine('no-id', 'x');\nconst K = 'k';",
     "BASE=/b;K=k"},
    // C
    {"c define", "c_cpp", "#  define URL \"/u\"\n#define F(x) \"f\"\nconst char* P = \"p\";",
     "P=p;URL=/u"},
    // Python
    {"python", "python", "API: str = \"/a\"\n  INNER = \"x\"\nlower = \"y\"\nB = 'b'", "API=/a;B=b"},
    // Elixir
    {"elixir", "elixir", "@base \"/e\"\n@doc \"text\"\n@tight\"x\"", "base=/e"},
    // Ruby
    {"ruby", "ruby", "BASE = \"/r\".freeze\nMixed = \"m\"", "BASE=/r"},
    // Shared rules
    {"backslash, interpolation, secret", "java",
     "static String A = \"a\\\\b\";\nfinal String B = \"${x}\";\nfinal String API_TOKEN = \"t\";", ""},
    {"statement keyword modifier", "java", "return x = \"r\"\nString S = \"s\"", "S=s"},
    {"conflict within a file", "kotlin", "val A = \"1\"\nval A = \"2\"", "A=1|A~2"},
    {"crlf lines", "go", "const A = \"a\"\r\nconst B = \"b\"\r\n", "A=a;B=b"},
    {"no rules", "terraform", "const A = \"a\"", ""},
    {"no rules clojure", "clojure", "const A = \"a\"", ""},
};

TEST(ConstScan, Cases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto t = scan_file_constants(c.text, c.language);
    EXPECT_EQ(dump(t), c.want);
    EXPECT_EQ(t.files, t.values.empty() ? 0u : 1u);
    EXPECT_TRUE(t.pinned.empty());
  }
}

TEST(ConstScan, DeepLiteralIsAbandoned) {
  std::string text = "const D = {\n";
  for (int i = 0; i < 31; ++i) text += "[\n";
  text += "[ k: \"x\"\n";  // the 33rd level: the literal is dropped here
  text += "const AFTER = \"a\"\n";
  EXPECT_EQ(dump(scan_file_constants(text, "typescript")), "AFTER=a");
}

TEST(ConstScan, UnterminatedInputsDoNotCrash) {
  constexpr const char* kTexts[] = {"const A = {", "const A = { 'k", "const A = { k: \"v",
                                    "#define", "define(", "@", "x := ", "const (", "\"", "="};
  for (const char* lang : {"typescript", "go", "php", "c_cpp", "elixir", "python", "ruby"})
    for (const char* t : kTexts) {
      SCOPED_TRACE(std::string(lang) + ": " + t);
      EXPECT_EQ(dump(scan_file_constants(t, lang)), "");
    }
}

// Lines built from the characters the rules react to, in every language: nothing may read
// out of bounds (run under the sanitizers) and every table keeps its invariants.
TEST(ConstScan, ArbitraryLinesKeepInvariants) {
  constexpr std::string_view kAlphabet = "ab_Z9 \t:=;,.{}[]()\"'`#@$/\\\n\r*&<>-+!?";
  constexpr const char* kLangs[] = {"go", "php", "ruby", "c_cpp", "python", "elixir", "typescript",
                                    "java"};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t len = next() % 48;
    for (size_t i = 0; i < len; ++i) text += kAlphabet[(next() >> 8) % kAlphabet.size()];
    for (const char* lang : kLangs) {
      auto t = scan_file_constants(text, lang);
      for (const auto& [k, list] : t.conflicts) EXPECT_TRUE(t.values.contains(k)) << text;
    }
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::services
