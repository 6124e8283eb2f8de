// Package manifests: each format's reader and the one node per package of a file.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/packages.hpp"

namespace vesk::parsers::code::extractors::packages {
namespace packages_test {

// Both parameters are string views and extract takes them the other way round, text before path,
// so a swapped call would still compile and show up only in the results. Names come back in node
// order, and at() throws if a node has no qualified name.
std::vector<std::string> qnames(std::string_view path, std::string_view text) {
  auto x = extract(text, path, 1, 7);
  std::vector<std::string> out;
  for (const auto& n : x.nodes) out.push_back(x.nav.qnames.at(n.id));
  // EXPECT is needed here because gtest's ASSERT macros cannot be used in a function that returns
  // a value. A file without packages must balance too: zero edges for zero nodes.
  EXPECT_EQ(x.edges.size(), x.nodes.size());
  return out;
}

using Q = std::vector<std::string>;

TEST(Packages, Manifests) {
  struct Case {
    std::string_view path, text;
    Q want;
  };
  const Case cases[] = {
      {"go.mod",
       "module x\nrequire github.com/a/b v1.0.0\nrequire (\n\tgithub.com/c/d v1 // indirect\n\tgolang.org/x/e v2\n)\n"
       "replace (\n\tgithub.com/z/z => ./z\n)\n",
       {"package:gomod:github.com/a/b", "package:gomod:github.com/c/d", "package:gomod:golang.org/x/e"}},
      {"Gemfile", "gem \"rails\", \"~> 7\"\n# gem 'old'\ngem :sym\ngem 'pg'\n", {"package:rubygems:rails", "package:rubygems:pg"}},
      {"Cargo.toml",
       "[package]\nname = \"x\"\n[dependencies]\nserde = \"1\"\ntokio.workspace = true\n[dev-dependencies]\n\"quick-check\" = \"1\"\n",
       {"package:cargo:serde", "package:cargo:tokio.workspace", "package:cargo:quick-check"}},
      {"web/package.json",
       R"({"name":"x","dependencies":{"react":"18","odd":{"nested":"1"}},"devDependencies":{"react":"18","jest":"29"}})",
       {"package:npm:react", "package:npm:odd", "package:npm:jest"}},
      {"composer.json", R"({"require":{"php":">=8","laravel/framework":"^10"}})", {"package:composer:laravel/framework"}},
      {"pyproject.toml",
       "[project]\ndependencies = [\"requests[socks]>=2.0\", 'rich']\n[project.optional-dependencies]\n"
       "test = [\"pytest>=7\"]\n[tool.poetry.dependencies]\npython = \"^3.11\"\nfastapi = \"*\"\n",
       {"package:pypi:requests", "package:pypi:rich", "package:pypi:pytest", "package:pypi:fastapi"}},
      {"requirements.txt", "# c\n-r base.txt\nDjango==4.2  # pinned\n\n", {"package:pypi:Django"}},
      {"Requirements.txt", "Django", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Vectors compare in order, so first appearance counts: react stands in both npm dependency
    // lists and is expected once, ahead of jest.
    EXPECT_EQ(qnames(c.path, c.text), c.want);
  }
}

TEST(Packages, NameLength) {
  // The limit is inclusive: 256 characters are kept, while a name of 257 is dropped whole, not cut
  // to fit.
  const std::string ok(256, 'a'), long_name(257, 'a');
  EXPECT_EQ(qnames("requirements.txt", ok).size(), 1u);
  EXPECT_TRUE(qnames("requirements.txt", long_name).empty());
}

TEST(Packages, Readers) {
  EXPECT_EQ(requirement_name(" https://x.example/p.whl "), "https://x.example/p.whl");
  EXPECT_EQ(requirement_name("a @ file:///x"), "a");
  EXPECT_FALSE(requirement_name(">=1"));
  // An array that never closes gives no value at all, not the items read so far.
  EXPECT_FALSE(toml_string_array("deps = [\"a\"", "deps"));
  EXPECT_EQ(toml_string_array("deps = [\"a]\", ['b'], \"c\\\"d\"]\n", "deps"),
            (std::vector<std::string>{"a]", "b", "c\\\"d"}));
  // Keys before the first header belong to no table, and the [[bin]] header stays inside the body
  // of a. The unclosed [broken line ends that body but opens no table, so z = 2 is lost and only a
  // and c remain.
  auto tables = toml_tables("x = 1\n[a]\nk = 1\n[[bin]]\nname = \"b\"\n[broken\nz = 2\n[ c ]\n");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "a");
  EXPECT_EQ(tables[0].body, "k = 1\n[[bin]]\nname = \"b\"\n");
  EXPECT_EQ(tables[1].name, "c");
  // The input is the inside of an object, without its braces. The nested c is skipped, and d is no
  // key because no colon follows it.
  EXPECT_EQ(json_object_keys(R"( "a" : 1, "b": {"c": 2}, "d" )"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::packages
