// Import path resolution: includes, file imports, TypeScript specifiers, aliases, pattern order.
#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/engine/import_paths.hpp"

namespace vesk::engine {
namespace import_paths_test {

// Table-driven checks of the resolvers that turn the import text written in a file into a module
// name joined by `::`, or into no result. Each case gives the importing module, the raw text and
// the wanted name, and expect_result does the comparison. The TypeScript cases also share one set
// of alias groups. The last two tests cover which alias group is chosen and how its patterns are
// sorted.
struct Case {
  const char* name;
  const char* importer;
  const char* text;
  const char* want;  // nullptr: none
};

// A failed ASSERT returns from this helper only, so the caller's loop goes on with its next case.
// It also keeps the dereference below from touching an empty optional.
void expect_result(const std::optional<std::string>& got, const char* want) {
  if (want) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
  } else {
    // The streamed value is evaluated only when the check fails, which is when `got` holds
    // something.
    EXPECT_FALSE(got.has_value()) << *got;
  }
}

// The importer's last segment is its file, so "../util/log.h" starts at src::net, goes up to src
// and gives src::util::log.h with the ending kept. Three parents from a file two folders deep
// leave the tree and give none. Empty and "." segments drop out.
constexpr Case kIncludes[] = {
    {"plain", "src::net::socket.cc", "../util/log.h", "src::util::log.h"},
    {"quoted", "src::net::socket.cc", " \"../util/log.h\" ", "src::util::log.h"},
    {"backslashes", "src::net::socket.cc", "..\\util\\log.h", "src::util::log.h"},
    {"same dir", "src::net::socket.cc", "./socket.h", "src::net::socket.h"},
    {"climbs out", "src::net::socket.cc", "../../../x.h", nullptr},
    {"absolute", "src::net::socket.cc", "/usr/include/x.h", nullptr},
    {"absolute backslash", "src::net::socket.cc", "\\x.h", nullptr},
    {"empty", "src::net::socket.cc", "\"\"", nullptr},
    {"root file", "main.c", "a//b/./c.h", "a::b::c.h"},
};

TEST(ImportPaths, RelativeInclude) {
  for (const auto& c : kIncludes) {
    SCOPED_TRACE(c.name);
    expect_result(parallel::resolve_relative_include(c.importer, c.text), c.want);
  }
}

// Unlike includes, these lose their file ending, and surplus parents stop at the root: four ".."
// from lib::screens::home still give "a". The "package:" text resolves through its .dart ending,
// whereas "dart:async" has no ending and gives none.
constexpr Case kFileImports[] = {
    {"single quotes", "lib::screens::home", "'../models/user.dart'", "lib::models::user"},
    {"package by ending", "lib::screens::home", "package:app/x.dart", "lib::screens::package:app::x"},
    {"sdk import", "lib::screens::home", "dart:async", nullptr},
    {"surplus parents", "lib::screens::home", "../../../../a.dart", "a"},
    {"angle brackets", "contracts::Token", "<./IERC20.sol>", "contracts::IERC20"},
    {"dot without ending", "app::main", "./Views", "app::Views"},
    {"empty", "app::main", "''", nullptr},
    {"only parents", "app::main", "..", nullptr},
};

TEST(ImportPaths, FileImport) {
  for (const auto& c : kFileImports) {
    SCOPED_TRACE(c.name);
    expect_result(parallel::resolve_file_import(c.importer, c.text), c.want);
  }
}

// For "@/ui/button" in the apps::web scope the star stands for "ui/button", which is placed under
// src and gives apps::web::src::ui::button. The static vector is built once and outlives each test
// that holds the reference.
const std::vector<build::TsAliasGroup>& alias_groups() {
  static const std::vector<build::TsAliasGroup> groups = {
      {"", "", ".", {{"~env", "src/env/prod.ts"}, {"~app/*", "src/app/*"}, {"~out/*", "../../outside/*"}}},
      {"apps/web", "apps::web", "src", {{"@/*", "*"}}},
      {"apps", "apps", ".", {{"@/*", "lib/*.tsx"}, {"bare", ".ts"}}},
  };
  return groups;
}

constexpr Case kSpecifiers[] = {
    {"sibling", "src::app::main", "./util", "src::app::util"},
    {"parent with ending", "src::app::main", "'../lib/api.js'", "src::lib::api"},
    {"other ending kept", "src::app::main", "./x.component", "src::app::x.component"},
    {"module script endings", "src::app::main", "./code/index.mjs", "src::app::code::index"},
    {"commonjs ending", "src::app::main", "../lib/conf.cjs", "src::lib::conf"},
    {"typescript module ending", "src::app::main", "./types.mts", "src::app::types"},
    {"alias to a module file", "src::app::main", "~app/y.cts", "src::app::y"},
    {"surplus parents", "src::app::main", "../../../../y", "y"},
    {"exact alias", "src::app::main", "~env", "src::env::prod"},
    {"wildcard alias", "src::app::main", "\"~app/core/x\"", "src::app::core::x"},
    {"no alias matches", "src::app::main", "~apple", nullptr},
    {"package", "src::app::main", "react", nullptr},
    {"alias climbs out", "src::app::main", "~out/z", nullptr},
    {"innermost scope", "apps::web::pages::home", "@/ui/button", "apps::web::src::ui::button"},
    {"whole-segment scope", "apps::webtools::x", "@/ui/button", "apps::lib::ui::button"},
    {"scope itself", "apps", "@/k", "apps::lib::k"},
    {"target only an ending", "apps::x", "bare", nullptr},
    {"empty", "src::app::main", " '' ", nullptr},
};

TEST(ImportPaths, TypeScriptSpecifier) {
  for (const auto& c : kSpecifiers) {
    SCOPED_TRACE(c.name);
    expect_result(parallel::resolve_relative_import(c.importer, c.text, alias_groups()), c.want);
  }
}

TEST(ImportPaths, LaterGroupOfEqualScopeWins) {
  std::vector<build::TsAliasGroup> groups = {
      {"", "", ".", {{"x", "first"}}},
      {"", "", ".", {{"x", "second"}}},
  };
  expect_result(parallel::resolve_relative_import("m", "x", groups), "second");
  // The chosen group is final: a match in another group is not looked for.
  groups[1].patterns = {{"y", "second"}};
  // "x" would match in the first group, but that group has already lost to the later one of equal
  // scope.
  expect_result(parallel::resolve_relative_import("m", "x", groups), nullptr);
  expect_result(parallel::resolve_relative_import("m", "x", {}), nullptr);
}

TEST(ImportPaths, PatternOrder) {
  std::vector<std::string> v = {"*", "~app/*", "~env", "~app/core/*", "~a", "~b/*"};
  std::stable_sort(v.begin(), v.end(), build::tsconfig_pattern_order);
  EXPECT_EQ(v, (std::vector<std::string>{"~a", "~env", "~app/core/*", "~app/*", "~b/*", "*"}));
}

}  // namespace
}  // namespace vesk::engine
