#include "vesk/code_domain/walk.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <fstream>
#include <sstream>

#include "tmp_tree.hpp"
#include "vesk/code_domain/services.hpp"

namespace vesk::code_domain {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/walk";

bool test_language(std::string_view rel) { return code_language_of_path(rel).has_value(); }
const WalkHooks kHooks{.has_language = test_language};

// One line per output record, in output order.
std::string dump(const WalkOutput& w) {
  std::string out;
  for (const auto& f : w.files) out += "file " + f.rel + "\n";
  for (const auto& r : w.regions)
    out += "region " + r.path + " " + std::string(skip_reason_name(r.reason)) + "\n";
  for (const auto& d : w.docs) out += "doc " + d.rel + "\n";
  for (const auto& r : w.roots)
    out += "root '" + r.path + "' " + r.ecosystem + " " + r.label + " " + r.manifest + "\n";
  return out;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Captured {
  WalkOutput out;
  std::string err;
};
Captured walk_capturing(const fs::path& root, const WalkOverlay& overlay = {}) {
  testing::internal::CaptureStderr();
  WalkOutput out = walk_repo(root, overlay, kHooks);
  return {std::move(out), testing::internal::GetCapturedStderr()};
}

bool has_line(const std::string& err, std::string_view line) {
  std::string hay = "\n", needle = "\n";
  hay += err;
  needle.append(line).append("\n");
  return hay.find(needle) != std::string::npos;
}

TEST(Walk, BasicFixtureMatchesExpected) {
  fs::path root = kFixtures / "basic";
  Captured a = walk_capturing(root);
  EXPECT_EQ(dump(a.out), read_all(root / "expected.txt"));
  EXPECT_NE(a.err.find("(md 1, json 3, source 9)"), std::string::npos) << a.err;
  EXPECT_TRUE(has_line(a.err, "[contract] json sniffed=3 admitted=2")) << a.err;
  EXPECT_TRUE(has_line(a.err, "[walk] gitignore 2 files, 4 patterns, skipped 1 files")) << a.err;
  EXPECT_TRUE(has_line(a.err, "[roots] 2 project roots (npm=2)")) << a.err;
  // The same tree walked twice gives the same lists.
  Captured b = walk_capturing(root);
  EXPECT_EQ(dump(b.out), dump(a.out));
  ASSERT_FALSE(a.out.files.empty());
  EXPECT_EQ(a.out.files[0].text, b.out.files[0].text);
}

TEST(Walk, SameOutputOnOneThreadAndMany) {
  fs::path root = kFixtures / "basic";
  auto texts = [](const WalkOutput& w) {
    std::string all;
    for (const auto& f : w.files) all += f.rel + "=" + f.text;
    for (const auto& d : w.docs) all += d.rel + "=" + d.text;
    return all;
  };
  Captured many = walk_capturing(root);
  Captured one;
  {
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    one = walk_capturing(root);
  }
  EXPECT_NE(one.err.find(" on 1 threads "), std::string::npos) << one.err;
  EXPECT_EQ(dump(one.out), dump(many.out));
  EXPECT_EQ(texts(one.out), texts(many.out));
}

TEST(Walk, EmptyRootPrintsOnlyTheReadLine) {
  test::TmpTree t;
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out), "");
  EXPECT_EQ(c.err.find("[parallel] walk " + t.root().string() + ": read 0 files on "), 0u) << c.err;
  EXPECT_NE(c.err.find("(md 0, json 0, source 0)\n"), std::string::npos);
  EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1);
}

TEST(Walk, ToolFoldersAndNestedRepos) {
  test::TmpTree t;
  t.write(".git", "gitdir: elsewhere\n");
  t.write(".vscode", "x");
  t.write("deep/a/.vesk/x.ts", "x");
  t.write("deep/a/b.ts", "x");
  t.write("lib/.git/config", "");
  t.write("lib/x.ts", "x");
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out), "file deep/a/b.ts\nregion lib nested_repo\n");
  EXPECT_TRUE(has_line(c.err,
                       "[walk] collapsed 1 regions (always=0 gitignore=0 bundle=0 dotnet=0 nested=1 config=0)"));
}

TEST(Walk, SizeCaps) {
  test::TmpTree t;
  t.write("a.md", std::string(kDocCap, 'a'));
  t.write("b.md", std::string(kDocCap + 1, 'b'));
  t.write("Dockerfile.md", std::string(kDocCap + 1, 'c'));
  std::string schema = "{\"$schema\":\"x\"}";
  t.write("s1.json", schema + std::string(kJsonCap - schema.size(), ' '));
  t.write("s2.json", schema + std::string(kJsonCap + 1 - schema.size(), ' '));
  t.write("migrations/V1__big.sql", std::string(kMigrationCap + 1, ';'));
  t.write("migrations/V2__ok.sql", std::string(kMigrationCap, ';'));
  t.write("bad.ts", "\xff\xfe");  // not UTF-8: dropped without a line
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out),
            "file Dockerfile.md\nfile migrations/V2__ok.sql\nfile s1.json\ndoc a.md\n");
  EXPECT_TRUE(has_line(c.err, "[migrations] skipped file=migrations/V1__big.sql over_cap=4194304"));
  EXPECT_TRUE(has_line(c.err, "[contract] json over_cap=1 cap_bytes=512000")) << c.err;
}

TEST(Walk, LinksOutOfTheRootAreNotFollowed) {
  test::TmpTree outside, t;
  outside.write("secret.ts", "const key = 1;");
  outside.write("dir/leak.ts", "x");
  outside.write("package.json", "{\"name\":\"outside\"}");
  t.write("src/a.ts", "x");
  t.link("secret.ts", outside.path("secret.ts"));
  t.link("linked", outside.path("dir"));
  t.link("pkg/package.json", outside.path("package.json"));
  t.link("alias.ts", t.path("src/a.ts"));
  t.link("src/loop", t.root());  // a cycle back to the root
  t.link("mirror", t.path("src"));
  outside.write("ignore-all", "*\n");
  t.link(".gitignore", outside.path("ignore-all"));  // not read: it lies outside
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out), "file alias.ts\nfile mirror/a.ts\nfile src/a.ts\n");
}

TEST(Walk, DeclaredRoots) {
  test::TmpTree t;
  t.write("vendor/x/a.go", "x");
  t.write("svc/package.json", "{\"name\":\"svc\"}");
  t.write("tools/run.py", "x");
  t.write("notes.txt", "x");
  WalkOverlay overlay;
  overlay.projects = {{"vendor/x", std::nullopt},
                      {"./svc/", std::nullopt},
                      {"notes.txt", std::nullopt},
                      {"tools", "bad::label"},
                      {"/tools/", "Tools"}};
  Captured c = walk_capturing(t.root(), overlay);
  EXPECT_TRUE(has_line(c.err, "[roots] declared root vendor/x skipped: inside region vendor (vendored)"));
  EXPECT_TRUE(has_line(c.err, "[roots] declared root svc shadowed by npm manifest svc/package.json"));
  EXPECT_TRUE(has_line(c.err,
                       "[roots] declared root notes.txt skipped: not a directory the walk reads "
                       "(absent, a file, or under a skipped directory)"));
  EXPECT_TRUE(has_line(c.err,
                       "[roots] declared root tools label \"bad::label\" rejected (a label holds no "
                       "`::`, `${` or control chars, at most 200 chars): using \"tools\""))
      << c.err;
  EXPECT_TRUE(has_line(c.err, "[roots] declared root tools shadowed by declared manifest .vesk/overlay.toml"));
  EXPECT_TRUE(has_line(c.err, "[roots] declared=1 shadowed=2 missing=2"));
  EXPECT_EQ(dump(c.out),
            "file svc/package.json\nfile tools/run.py\nregion vendor vendored\n"
            "root 'svc' npm svc svc/package.json\n"
            "root 'tools' declared tools .vesk/overlay.toml\n");
}

TEST(Walk, SkipPatternsAndBuildInputs) {
  test::TmpTree t;
  t.write("gen/a.ts", "x");
  t.write("src/a.snap.ts", "x");
  t.write("src/b.ts", "x");
  WalkOverlay overlay;
  overlay.skip = {"gen/", "*.snap.ts"};
  Captured c = walk_capturing(t.root(), overlay);
  EXPECT_EQ(dump(c.out), "file src/b.ts\nregion gen excluded\n");
  EXPECT_TRUE(has_line(c.err, "[walk] config skip 2 patterns, excluded 1 files"));

  for (const char* yes : {"a/b.yaml", "ci.yml", "api.Dockerfile", ".env", ".env.local",
                          "app/x.component.html", "go.mod", "schema.prisma", "db/migrations/1.sql"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(is_build_input(yes));
  }
  for (const char* no : {".yaml", "a.YAML", "x.env", "component.html", "a.prisma.txt"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(is_build_input(no));
  }
}

TEST(Walk, PrepareInput) {
  test::TmpTree t;
  t.write("f.txt", "x");
  auto bad = prepare_input(t.path("f.txt"), t.path("f.txt"), {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a directory: " + t.path("f.txt").string());
  testing::internal::CaptureStderr();
  auto ok = prepare_input(t.root(), t.root(), {});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->identity.source, IdentitySource::dir);
}

}  // namespace
}  // namespace vesk::code_domain
