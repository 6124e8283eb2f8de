/*
 * Looks up the language of each path in a table and compares it with the expected name, or with no
 * result.
 */
#include <gtest/gtest.h>

#include "vesk/parsers/code/language.hpp"

namespace vesk::parsers::code {
namespace language_test {

struct Case {
  const char* path;
  const char* want;  // nullptr: no language
};
// Extensions are matched in exact case, so main.TS has none, and the last one decides: a.tar.go is
// go. A leading dot does not start an extension, after either kind of slash, so a/.vue gives
// nothing while .hidden.py is python. The angular check looks for ".component.ts" within the path,
// which x.component.mts does not contain; that file is therefore plain typescript.
constexpr Case kCases[] = {
    {"src/app/app.component.ts", "angular"},
    {"src/app/app.component.tsx", "angular"},  // the path holds ".component.ts"
    {"src/app/app.ts", "typescript"},
    {"web/x.tsx", "typescript"},
    {"index.js", "typescript"},
    {"App.jsx", "typescript"},
    {"main.TS", nullptr},
    {"Main.Java", nullptr},
    {"resources/js/code/index.mjs", "typescript"},  // module and CommonJS forms are script
    {"x.cjs", "typescript"},
    {"src/types.mts", "typescript"},
    {"src/conf.cts", "typescript"},
    {"src/x.component.mts", "typescript"},
    {"x.MJS", nullptr},
    {"include/x.h", "c_cpp"},
    {"a/b.tpp", "c_cpp"},
    {"a/.vue", nullptr},
    {"a\\.vue", nullptr},
    {"pages/Home.vue", "vue"},
    {"Makefile", nullptr},
    {"..", nullptr},
    {"a/b.", nullptr},
    {"dir.d/noext", nullptr},
    {"win\\pkg\\mod.py", "python"},
    {".hidden.py", "python"},
    {"a.tar.go", "go"},
    {"lib.rs", "rust"},
    {"A.kt", "kotlin"},
    {"P.cs", "csharp"},
    {"r.rb", "ruby"},
    {"m.exs", "elixir"},
    {"main.tf", "terraform"},
    {"x.hcl", "terraform"},
    {"core.cljc", "clojure"},
    {"Token.sol", "solidity"},
    {"i.php", "php"},
    {"m.dart", "dart"},
    {"v.swift", "swift"},
    {"s.scala", "scala"},
    {"s.sc", nullptr},
    {"api.proto", "proto"},
    {"user.avsc", "avro"},
    {"schema.graphqls", "graphql"},
    {"q.gql", "graphql"},
    {"bad.\xff", nullptr},
};

TEST(LanguageForPath, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    auto got = language_for_path(c.path);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace vesk::parsers::code
