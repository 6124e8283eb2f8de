/*
 * Checks three conversions between source files and graph names or cells, mostly through tables.
 * Import specifiers are reduced to the package they come from, and file paths become module names
 * joined by "::". Code spans are written as JSON and read back, with malformed cells refused as a
 * whole. The last test covers the caseless comparison of longer strings.
 */
#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code {
namespace module_path_test {

struct ImportCase {
  const char* spec;
  const char* lang;
  const char* want;  // nullptr: none
};
// How much of a specifier is kept depends on the language. A scoped npm name keeps two segments,
// so @nestjs/common/decorators gives @nestjs/common; a github.com path keeps three; a dotted Java
// name keeps two. Quotes, angle brackets and outer spaces are removed first, and nothing left
// means no result. Relative imports and standard library names such as net/http or std::io give
// none.
constexpr ImportCase kImports[] = {
    {"@nestjs/common/decorators", "typescript", "@nestjs/common"},
    {"lodash/fp", "typescript", "lodash"},
    {"./util", "typescript", nullptr},
    {"@scope", "typescript", "@scope"},
    {"  'react'  ", "vue", "react"},
    {"\"@a/b\"", "react", "@a/b"},
    {"''", "typescript", nullptr},
    {"os.path", "python", "os"},
    {"github.com/gin-gonic/gin/binding/x", "go", "github.com/gin-gonic/gin"},
    {"gopkg.in/yaml.v3", "go", "gopkg.in/yaml.v3"},
    {"net/http", "go", nullptr},
    {"rand::Rng", "rust", "rand"},
    {"self::model", "rust", nullptr},
    {"Vec", "rust", nullptr},
    {"std::io", "rust", nullptr},
    {"package:http/http.dart", "dart", "http"},
    {"dart:async", "dart", nullptr},
    {"org.springframework.web.bind", "java", "org.springframework"},
    {"kotlinx", "kotlin", "kotlinx"},
    {"<boost/asio.hpp>", "c_cpp", "boost"},
    {"<>", "c_cpp", nullptr},
    {"active_support/core_ext", "ruby", "active_support"},
    {"./local", "ruby", nullptr},
    {"Phoenix:Router", "elixir", "Phoenix"},
    {"//", "php", nullptr},
};

TEST(ImportToModulePath, Table) {
  for (const ImportCase& c : kImports) {
    SCOPED_TRACE(std::string(c.spec) + " / " + c.lang);
    auto got = import_to_module_path(c.spec, c.lang);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

struct PathCase {
  const char* path;
  const char* doc_qname;  // path_to_module_qname
  const char* plain;      // module_path_of_file
  const char* with_ext;   // c_cpp_module_path_of_file
};
// The first two functions agree on these rows and drop the last extension; the third keeps it, so
// x.h and x.c in one directory stay distinct. A name that starts with a dot is kept whole, and a
// leading slash leaves an empty first segment, giving "::x".
constexpr PathCase kPaths[] = {
    {"docs\\guide\\intro.md", "docs::guide::intro", "docs::guide::intro", "docs::guide::intro.md"},
    {"intro.md", "intro", "intro", "intro.md"},
    {"api/public/spec.yaml.tmpl", "api::public::spec.yaml", "api::public::spec.yaml",
     "api::public::spec.yaml.tmpl"},
    {"src/app/main.py", "src::app::main", "src::app::main", "src::app::main.py"},
    {"web/app.test.ts", "web::app.test", "web::app.test", "web::app.test.ts"},
    {"lib.core/x.js", "lib.core::x", "lib.core::x", "lib.core::x.js"},
    {"conf/.env", "conf::.env", "conf::.env", "conf::.env"},
    {"Makefile", "Makefile", "Makefile", "Makefile"},
    {"a/b.", "a::b", "a::b", "a::b."},
    {"/x.h", "::x", "::x", "::x.h"},
    {"a\\b.tar.gz", "a::b.tar", "a::b.tar", "a::b.tar.gz"},
};

TEST(ModulePaths, Table) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_to_module_qname(c.path), c.doc_qname);
    EXPECT_EQ(module_path_of_file(c.path), c.plain);
    EXPECT_EQ(c_cpp_module_path_of_file(c.path), c.with_ext);
  }
}

graph::Cell json_code(std::string s) {
  return graph::json_cell(graph::CellType::CODE, std::move(s));
}

TEST(CodeSpan, RoundTripsThroughItsJson) {
  // The quote in the path tests escaping in both directions. The hash starts with zeros, which
  // must be written out to fill 16 digits, because the reader refuses shorter ones.
  CodeSpan span{"src/a\"b.ts", 10, 42, 0x00ab0000000000cdull};
  std::string text = code_span_json(span);
  EXPECT_EQ(text,
            R"({"code_span":{"file":"src/a\"b.ts","start":10,"end":42,"xxh64":"00ab0000000000cd"}})");
  EXPECT_TRUE(graph::is_code_span(json_code(text).payload));
  auto back = parse_code_span(json_code(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, span);
}

TEST(CodeSpan, RejectsMalformedCells) {
  struct Bad {
    const char* name;
    const char* json;
  };
  // Every row breaks one rule, and one is enough to refuse the cell. An end below the start is
  // refused, but an equal one is allowed, as the upper-case case below shows with 0 and 0. The
  // code_span key has to come first.
  constexpr Bad kBad[] = {
      {"15 digits", R"({"code_span":{"file":"a","start":1,"end":2,"xxh64":"000000000000000"}})"},
      {"non-hex", R"({"code_span":{"file":"a","start":1,"end":2,"xxh64":"000000000000000g"}})"},
      {"negative start", R"({"code_span":{"file":"a","start":-1,"end":2,"xxh64":"0000000000000000"}})"},
      {"end before start", R"({"code_span":{"file":"a","start":3,"end":2,"xxh64":"0000000000000000"}})"},
      {"fractional end", R"({"code_span":{"file":"a","start":1,"end":2.5,"xxh64":"0000000000000000"}})"},
      {"file not string", R"({"code_span":{"file":1,"start":1,"end":2,"xxh64":"0000000000000000"}})"},
      {"missing end", R"({"code_span":{"file":"a","start":1,"xxh64":"0000000000000000"}})"},
      {"not an object", R"({"code_span":[1,2]})"},
      {"truncated", R"({"code_span":{"file":"a","start":1)"},
      {"other key first", R"({"x":1,"code_span":{}})"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(parse_code_span(json_code(b.json)).has_value());
  }
  // Upper-case hex digits are read too.
  auto upper = parse_code_span(
      json_code(R"({"code_span":{"file":"a","start":0,"end":0,"xxh64":"00000000000000FF"}})"));
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->xxh64, 0xFFu);
  // A plain-text CODE cell is source text, never a span.
  EXPECT_FALSE(parse_code_span(graph::text_cell(graph::CellType::CODE,
                                                R"({"code_span":{"file":"a","start":0,"end":0,"xxh64":"0000000000000000"}})"))
                   .has_value());
}

TEST(EqIgnoreAsciiCaseLong, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(eq_ignore_ascii_case_long("AWS_ECS_SERVICE_X", "aws_ecs_service_x"));
  EXPECT_FALSE(eq_ignore_ascii_case_long("aws_ecs_service_x", "aws_ecs_service_y"));
  EXPECT_FALSE(eq_ignore_ascii_case_long("aws_ecs_service", "aws_ecs_service_"));
  // The two letters differ only in bit 0x20 of their second byte (0x89 against 0xa9), just like an
  // ASCII upper and lower case pair. Folding by that bit without checking for a letter would
  // wrongly match them.
  EXPECT_FALSE(eq_ignore_ascii_case_long("\xc3\x89tudes_long_name", "\xc3\xa9tudes_long_name"));
}

}  // namespace
}  // namespace vesk::parsers::code
