/*
 * Checks how a folder's manifest becomes a project root with an ecosystem and a label, using
 * fixture folders on disk and short inline inputs. Detection picks one manifest from a file list
 * and may find a label in it; manifest_root takes an optional label and falls back on the folder
 * name or "root". The other tests cover label rules, declared roots, the count per ecosystem and
 * the name of a repository.
 */
#include "vesk/code_domain/project_roots.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/code_domain/gating.hpp"

namespace vesk::code_domain {
namespace project_roots_test {

const std::filesystem::path kFixtures =
    std::filesystem::path(VESK_SOURCE_DIR) / "tests/fixtures/code_domain";

std::optional<ManifestHit> detect_in(const std::string& rel) {
  auto dir = kFixtures / rel;
  auto files = list_dir_files(dir);
  // Sorting hands detect_manifest a fixed order, whatever order the listing came in.
  std::sort(files.begin(), files.end());
  return detect_manifest(files, dir);
}

TEST(ProjectRoots, DetectManifestFixtures) {
  struct Case {
    const char* dir;
    const char* manifest;   // nullptr: no root
    const char* ecosystem;
    const char* label;      // nullptr: no declared label
  };
  // A row expects no root, a root without a label, or a root with one; a manifest that yields no
  // label, as in npm_null_name, still makes a root.
  constexpr Case kCases[] = {
      {"maven_beside_bare_setup_cfg", "pom.xml", "maven", "orders-api"},
      {"bare_setup_cfg", nullptr, nullptr, nullptr},
      {"cmake_upper_project", "CMakeLists.txt", "cmake", nullptr},
      {"cmake_no_project", nullptr, nullptr, nullptr},
      {"npm_nested_name", "package.json", "npm", "web-app"},
      {"npm_null_name", "package.json", "npm", nullptr},
      {"dotnet_mixed_case/apps/api", "App.CsProj", "dotnet", "App"},
      {"go_mod_comment", "go.mod", "go", "corp/shop/svc"},
      {"npm_over_python", "package.json", "npm", "front"},
      {"sln_over_csproj", "App.sln", "dotnet", "App"},
      {"pubspec", "pubspec.yaml", "dart", "mobile_app"},
      {"mix_app", "mix.exs", "elixir", "shop_web"},
      {"cargo_unquoted", "Cargo.toml", "cargo", nullptr},
      {"setup_cfg_bare_name", "setup.cfg", "python", "foo"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dir);
    auto hit = detect_in(c.dir);
    if (!c.manifest) {
      EXPECT_FALSE(hit);
      // The other expected fields are null in such a row and must not reach the comparisons below.
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->manifest, c.manifest);
    EXPECT_EQ(hit->ecosystem, c.ecosystem);
    EXPECT_EQ(hit->label, c.label ? std::optional<std::string>(c.label) : std::nullopt);
  }
}

TEST(ProjectRoots, Labels) {
  EXPECT_EQ(valid_label("  web  "), "web");
  // The limit is 200 characters, so 201 is refused. The literal after \x80 is split because the
  // hex escape would otherwise take the b as another digit.
  for (std::string bad : {std::string(""), std::string("a::b"), std::string("${x}"),
                          std::string("a\tb"), std::string("a\xC2\x80" "b"), std::string(201, 'x')}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(valid_label(bad));
  }
  EXPECT_TRUE(valid_label(std::string(200, 'x')));
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += "é";
  EXPECT_TRUE(valid_label(e200));  // counted in characters, not bytes

  EXPECT_EQ(manifest_root("apps/web", "npm", "package.json", std::nullopt),
            (ProjectRootEntry{"apps/web", "web", "apps/web/package.json", "npm"}));
  EXPECT_EQ(manifest_root("", "ruby", "Gemfile", std::nullopt),
            (ProjectRootEntry{"", "root", "Gemfile", "ruby"}));
  // The last folder is a::b, which is no valid label, so the fallback goes on to root.
  EXPECT_EQ(manifest_root("x/a::b", "go", "go.mod", std::nullopt).label, "root");
  EXPECT_EQ(declared_root("svc/api", "Payments"),
            (ProjectRootEntry{"svc/api", "Payments", ".vesk/overlay.toml", "declared"}));
  EXPECT_EQ(declared_root("svc/api", "bad::label").label, "api");
  EXPECT_EQ(normalize_decl_path("  ./services/api/ "), "services/api");
  EXPECT_EQ(normalize_decl_path("/"), "");
}

TEST(ProjectRoots, ContentTestsAndSummary) {
  EXPECT_TRUE(manifest_declares_project("CMakeLists.txt", "  Project  (x)"));
  EXPECT_FALSE(manifest_declares_project("CMakeLists.txt", "# project(x)"));
  EXPECT_TRUE(manifest_declares_project("setup.cfg", " [options] "));
  // A leading byte order mark is skipped, and the escape becomes the two UTF-8 bytes C3 A9.
  EXPECT_EQ(manifest_label("package.json", "\xEF\xBB\xBF {\"name\":\"a\\u00e9\"}"), "a\xC3\xA9");
  // Half a surrogate pair encodes no character, so there is no label.
  EXPECT_FALSE(manifest_label("package.json", "{\"name\":\"\\ud800\"}"));
  EXPECT_EQ(manifest_label("pyproject.toml", "[[tool.poetry]]\nname = 'p'\n"), "p");
  std::vector<ProjectRootEntry> roots = {{"", "a", "", "npm"}, {"x", "b", "", "cargo"},
                                         {"y", "c", "", "npm"}, {"z", "d", "", "dotnet"}};
  // Ecosystems come out sorted by name: npm is first in the input but last here, its two roots
  // counted together.
  EXPECT_EQ(roots_summary(roots), "4 project roots (cargo=1 dotnet=1 npm=2)");
}

TEST(ProjectRoots, RepoProjectName) {
  // The label in this go.mod is corp/shop/svc; only its last segment becomes the name.
  EXPECT_EQ(repo_project_name(kFixtures / "go_mod_comment"), "svc");
  EXPECT_EQ(repo_project_name(kFixtures / "npm_over_python"), "front");
  // With no label to use, the folder's own name stands in.
  EXPECT_EQ(repo_project_name(kFixtures / "npm_null_name"), "npm_null_name");
}

}  // namespace
}  // namespace vesk::code_domain
