#include "vesk/code_domain/gating.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tmp_tree.hpp"

namespace vesk::code_domain {
namespace gating_test {

using K = GateDecision::Kind;
namespace fs = std::filesystem;

GateDecision collapse(CollapseClass c, SkipReason r) { return {K::Collapse, c, r}; }

TEST(Gating, NameTests) {
  for (const char* yes : {"Dockerfile", "docker/Dockerfile", "api.Dockerfile", "dockerfile.dev"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(is_dockerfile(yes));
  }
  for (const char* no : {"Dockerfile2", "a.dockerfile.txt", "dockerfiles"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(is_dockerfile(no));
  }
  EXPECT_TRUE(is_hashed_asset_name("main.3f2a9c1b.js"));
  EXPECT_TRUE(is_hashed_asset_name("x.ABCDEF0123.css"));
  EXPECT_TRUE(is_hashed_asset_name("index.3f2a9c1b.cjs"));  // a CommonJS bundle, now read as code
  EXPECT_FALSE(is_hashed_asset_name("index.3f2a9c1b.cts"));
  EXPECT_FALSE(is_hashed_asset_name("app.min.js"));
  EXPECT_FALSE(is_hashed_asset_name("chunk-0a1b2c3d.js"));
  EXPECT_FALSE(is_hashed_asset_name("3f2a9c1b.txt"));
  EXPECT_EQ(dir_name_class("node_modules"), SkipReason::vendored);
  EXPECT_EQ(dir_name_class(".yarn"), SkipReason::vendored);  // releases/yarn-4.x.cjs, plugins
  EXPECT_EQ(dir_name_class("TestResults"), SkipReason::build_output);
  EXPECT_FALSE(dir_name_class("Build"));
  EXPECT_EQ(skip_reason_name(SkipReason::nested_repo), "nested_repo");
}

// What a minifier writes: statements and calls packed on one line.
std::string packed(size_t functions) {
  std::string out;
  for (size_t i = 0; i < functions; ++i)
    out += "function h" + std::to_string(i) + "(n,l){for(var u in l)n[u]=l[u];return v(n)}";
  return out;
}

TEST(Gating, GeneratedRuntimesAndMinifiedScripts) {
  for (const char* yes : {".pnp.cjs", ".pnp.loader.mjs", ".pnp.js"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(is_generated_runtime_name(yes));
  }
  for (const char* no : {"pnp.cjs", ".pnp.data.json", "index.cjs", ".pnp.cjs.bak"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(is_generated_runtime_name(no));
  }
  std::string code, short_code;
  for (int i = 0; i < 60; ++i) code += "export function f" + std::to_string(i) + "(a) {\n  return g(a);\n}\n";
  for (int i = 0; i < 12; ++i) short_code += "export function f" + std::to_string(i) + "(a) {\n  return g(a);\n}\n";
  struct Case {
    const char* name;
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"one packed line", packed(30), true},
      {"a license line, then packed lines", "/*! lib v3 | MIT */\n" + packed(20) + "\n" + packed(20) + "\n", true},
      {"under 1 KiB", packed(10), false},
      {"ordinary code", code, false},
      {"an SVG path", "export const Icon = () => <svg><path d=\"" + std::string(1500, 'M') + "\" /></svg>;\n", false},
      {"an inline image", "export const avatar = \"data:image/png;base64," + std::string(4000, 'Q') + "\";\n", false},
      {"an object table", "export const rows = [" + [] {
         std::string r;
         for (int i = 0; i < 80; ++i) r += "{id:" + std::to_string(i) + ",n:'a'},";
         return r;
       }() + "];\n", false},
      {"one long line among code", code + packed(8) + "\n", false},
      // Hand-written files whose longest lines hold most of their bytes.
      {"classic Mac line ends", [&] {
         std::string mac = code;
         std::replace(mac.begin(), mac.end(), '\n', '\r');
         return mac;
       }(), false},
      {"one unrolled line in a module", short_code + "function rounds(b, r) {\n  " + packed(40) + "\n}\n", false},
      {"one pasted helper in a page script", short_code + packed(40) + "\n", false},
      {"a wrapper around packed code", "\"use strict\";\n(function (root) {\n" + packed(30) + "\n})(this);\n", true},
      {"a license block without stars, then packed code",
       "/*\n Copyright The Lib Authors.\n SPDX-License-Identifier: MIT\n*/\n" + packed(30) + "\n", true},
      {"packed lines ended by lone carriage returns", packed(20) + "\r" + packed(20) + "\r", true},
      // An editor build: one packed line inside a loader of eleven short lines.
      {"a loader of short lines around one packed line",
       "\"no use strict\";\n!(function(window) {\nif (typeof window.define == \"function\")\n  return;\n"
       "var global = window;\nvar exportAce = function(ns) {\n  var root = global;\n" + packed(220) +
           "\n  root.ace = ns;\n};\nexportAce(\"ace\");\n})(this);\n",
       true},
      // A bundle: packed chunks between licence banners, imports and short export lines.
      {"packed chunks among more short lines", [] {
         std::string b;
         for (int i = 0; i < 10; ++i)
           b += "/**\n * @license lib" + std::to_string(i) + " MIT\n */\nimport{a as b" + std::to_string(i) +
                "}from\"./c.js\";\nconst t" + std::to_string(i) + "=`<div>\n  ${x}\n</div>`;\n" + packed(30) +
                "\nexport{b" + std::to_string(i) + "};\nvar k" + std::to_string(i) + "=1;\n";
         return b;
       }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_minified_script(c.text), c.want);
  }
}

TEST(Gating, GateOrder) {
  test::TmpTree t;
  t.mkdir("node_modules/.git");
  t.mkdir("dist");
  t.mkdir("logs");
  t.mkdir(".git");
  EXPECT_EQ(gate_dir(t.path(".git"), ".git", false, false).kind, K::Skip);
  // A nested repository wins over the vendored name and over the skip patterns.
  auto nested = collapse(CollapseClass::nested, SkipReason::nested_repo);
  EXPECT_EQ(gate_dir(t.path("node_modules"), "node_modules", false, false), nested);
  EXPECT_EQ(gate_dir(t.path("node_modules"), "node_modules", false, true), nested);
  EXPECT_EQ(gate_dir(t.path("logs"), "logs", true, true),
            collapse(CollapseClass::config, SkipReason::excluded));
  EXPECT_EQ(gate_dir(t.path("dist"), "dist", true, false),
            collapse(CollapseClass::always, SkipReason::build_output));
  EXPECT_EQ(gate_dir(t.path("logs"), "logs", true, false),
            collapse(CollapseClass::gitignore, SkipReason::build_output));
  EXPECT_EQ(gate_dir(t.path("logs"), "logs", false, false).kind, K::Descend);
}

TEST(Gating, NestedRepoKinds) {
  test::TmpTree t;
  t.write("wt/.git", "gitdir: /repo/.git/worktrees/feature\n");
  t.write("sub/.git", "gitdir: /repo/.git/modules/lib\n");
  t.write("empty/.git", "");
  t.mkdir("plain");
  EXPECT_EQ(nested_repo_kind(t.path("wt")), SkipReason::worktree);
  EXPECT_EQ(nested_repo_kind(t.path("sub")), SkipReason::submodule);
  EXPECT_EQ(nested_repo_kind(t.path("empty")), SkipReason::submodule);
  EXPECT_FALSE(nested_repo_kind(t.path("plain")));
}

TEST(Gating, DotnetAndBundles) {
  test::TmpTree t;
  t.write("app/App.csproj", "");
  t.mkdir("app/obj");
  t.mkdir("app/Bin");
  t.mkdir("lone/bin");
  t.write("assets/bin/project.assets.json", "{}");
  EXPECT_EQ(dotnet_restore_dir(t.path("app/obj"), "obj"), SkipReason::build_output);
  EXPECT_FALSE(dotnet_restore_dir(t.path("app/Bin"), "Bin"));
  EXPECT_FALSE(dotnet_restore_dir(t.path("lone/bin"), "bin"));
  EXPECT_EQ(dotnet_restore_dir(t.path("assets/bin"), "bin"), SkipReason::build_output);

  t.write("two/main.3f2a9c1b.js", "");
  t.write("two/vendor.0011aabb.css", "");
  EXPECT_FALSE(is_hashed_bundle_dir(t.path("two")));
  EXPECT_EQ(gate_dir(t.path("two"), "two", false, false).kind, K::Descend);
  t.write("two/main.3f2a9c1b.js.map", "");
  EXPECT_TRUE(is_hashed_bundle_dir(t.path("two")));
}

TEST(Gating, GitignoreStack) {
  test::TmpTree t;
  t.write(".gitignore", "logs\n*.tmp\n");
  t.write("inner/.gitignore", "!logs\n");
  t.mkdir("logs");
  t.mkdir("inner/logs");
  t.write("empty/.gitignore", "# nothing\n\n");
  WalkGating g = make_walk_gating(t.root(), {});
  ASSERT_TRUE(push_gitignore(g, t.root()));
  EXPECT_TRUE(gitignored(g, t.path("logs"), true));
  ASSERT_TRUE(push_gitignore(g, t.path("inner")));
  EXPECT_FALSE(gitignored(g, t.path("inner/logs"), true));  // inner negation wins
  EXPECT_TRUE(file_gitignored(g, t.path("inner/a.tmp")));
  pop_gitignore(g);
  EXPECT_FALSE(push_gitignore(g, t.path("empty")));  // counted, not pushed
  EXPECT_EQ(g.stack.size(), 1u);
  EXPECT_EQ(gitignore_summary(g), "gitignore 3 files, 3 patterns, skipped 1 files");
  EXPECT_TRUE(is_collapsed_dir(t.path("logs"), "logs", g));
  EXPECT_EQ(g.gitignored_files, 1u);  // the directory query counts nothing
}

TEST(Gating, BadGitignoreLinesKeepTheGoodOnes) {
  test::TmpTree t;
  t.write(".gitignore", "\xEF\xBB\xBF*.log\r\n[bad\r\nout.txt\r\n");
  WalkGating g = make_walk_gating(t.root(), {});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(push_gitignore(g, t.root()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[walk] warning: ")) << err;
  EXPECT_NE(err.find(":2:"), std::string::npos) << err;
  EXPECT_EQ(g.gitignore_patterns, 2u);
  EXPECT_TRUE(gitignored(g, t.path("a.log"), false));
  EXPECT_TRUE(gitignored(g, t.path("out.txt"), false));
}

TEST(Gating, SkipPatterns) {
  test::TmpTree t;
  std::vector<std::string> skip = {"generated/", "[broken", "*.snap"};
  WalkGating g = make_walk_gating(t.root(), skip);
  EXPECT_EQ(g.skip_patterns, 2u);  // the bad one is left out silently
  EXPECT_TRUE(skipped(g, t.path("a/generated"), true));
  EXPECT_FALSE(skipped(g, t.path("a/generated"), false));
  EXPECT_TRUE(file_skipped(g, t.path("x/y.snap")));
  EXPECT_FALSE(skipped(g, "/elsewhere/y.snap", false));  // outside the root
  EXPECT_EQ(skip_summary(g), "config skip 2 patterns, excluded 1 files");
  CollapseCounts c;
  c.by_class = {1, 2, 0, 0, 3, 0};
  EXPECT_EQ(collapse_summary(c),
            "collapsed 6 regions (always=1 gitignore=2 bundle=0 dotnet=0 nested=3 config=0)");
}

}  // namespace
}  // namespace vesk::code_domain
