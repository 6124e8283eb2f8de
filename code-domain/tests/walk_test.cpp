/*
 * Runs the repository walk over committed fixtures and scratch trees and checks the lists it
 * returns and the lines it prints. Most tests build a tree, call `walk_capturing`, then compare
 * `dump` of the output with an exact text and look for log lines in the captured stderr with
 * `has_line`. The dump leaves out file contents, skip counters and over-cap documents, so tests
 * that care about those check them separately. Since the dump keeps the walk's own order, a change
 * of order fails a test just as a missing file does.
 */
#include "vesk/code_domain/walk.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tmp_tree.hpp"
#include "vesk/code_domain/services.hpp"

namespace vesk::code_domain {
namespace walk_test {

namespace fs = std::filesystem;

// Read in place from the source tree through a compile-time path, so the tests do not depend on
// the working directory.
const fs::path kFixtures = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/walk";

// A path counts as source here exactly when the language table knows it, so tests can use names
// such as `x.ts` with a one-byte body.
bool test_language(std::string_view rel) { return code_language_of_path(rel).has_value(); }
// `run_indexed` stays at its default here; the pool test copies these hooks and sets it.
const WalkHooks kHooks{.has_language = test_language};

// One line per output record, in output order.
std::string dump(const WalkOutput& w) {
  // Nothing is sorted or deduplicated here: the groups come in a fixed sequence and the records
  // within each in the order the walk gave them, so expected texts must follow both.
  std::string out;
  for (const auto& f : w.files) out += "file " + f.rel + (f.invalid_utf8 ? " invalid_utf8" : "") + "\n";
  for (const auto& r : w.regions)
    out += "region " + r.path + " " + std::string(skip_reason_name(r.reason)) + "\n";
  for (const auto& d : w.docs) out += "doc " + d.rel + "\n";
  for (const auto& rel : w.not_utf8) out += "not_utf8 " + rel + "\n";
  for (const auto& rel : w.minified) out += "minified " + rel + "\n";
  for (const auto& rel : w.generated) out += "generated " + rel + "\n";
  // The quotes keep an empty path visible in the line.
  for (const auto& r : w.roots)
    out += "root '" + r.path + "' " + r.ecosystem + " " + r.label + " " + r.manifest + "\n";
  return out;
}

// A file that cannot be opened yields an empty string, so a missing `expected.txt` shows up as a
// mismatch against a non-empty dump, not as a read error.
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
// Googletest allows one stderr capture at a time, so this must not be called while another capture
// is open. Fetching the text also ends the capture, which lets a test call this several times in a
// row.
Captured walk_capturing(const fs::path& root, const WalkOverlay& overlay = {}) {
  testing::internal::CaptureStderr();
  WalkOutput out = walk_repo(root, overlay, kHooks);
  return {std::move(out), testing::internal::GetCapturedStderr()};
}

// Matches a whole line, not a part of one. Both sides get a newline in front, so the first line
// can match too: for the text `a=10` and the line `a=1`, the needle is newline, `a=1`, newline,
// which is not found. A last line without a newline does not match.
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
  // Only the tail of the read line is compared, because its start holds the checkout path and a
  // thread count that differ between machines.
  EXPECT_NE(a.err.find("(md 1, json 3, source 9)"), std::string::npos) << a.err;
  EXPECT_TRUE(has_line(a.err, "[contract] json sniffed=3 admitted=2")) << a.err;
  EXPECT_TRUE(has_line(a.err, "[walk] gitignore 2 files, 4 patterns, skipped 1 files")) << a.err;
  EXPECT_TRUE(has_line(a.err, "[roots] 2 project roots (npm=2)")) << a.err;
  // The same tree walked twice gives the same lists.
  Captured b = walk_capturing(root);
  EXPECT_EQ(dump(b.out), dump(a.out));
  // Stops the test before `files[0]` would index an empty list.
  ASSERT_FALSE(a.out.files.empty());
  EXPECT_EQ(a.out.files[0].text, b.out.files[0].text);
}

TEST(Walk, SameOutputOnOneThreadAndMany) {
  fs::path root = kFixtures / "basic";
  // Joins names with contents, since equal dumps would not reveal two files whose texts were
  // swapped between threads.
  auto texts = [](const WalkOutput& w) {
    std::string all;
    for (const auto& f : w.files) all += f.rel + "=" + f.text;
    for (const auto& d : w.docs) all += d.rel + "=" + d.text;
    return all;
  };
  Captured many = walk_capturing(root);
  Captured one;
  {
    // The limit holds as long as `serial` lives, so the inner block both applies it to this one
    // walk and lifts it afterwards.
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    one = walk_capturing(root);
  }
  // Proves that the limit took hold; otherwise the comparisons below might set two parallel runs
  // against each other.
  EXPECT_NE(one.err.find(" on 1 threads "), std::string::npos) << one.err;
  EXPECT_EQ(dump(one.out), dump(many.out));
  EXPECT_EQ(texts(one.out), texts(many.out));
}

TEST(Walk, EmptyRootPrintsOnlyTheReadLine) {
  test::TmpTree t;
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out), "");
  // Position 0 means the output starts with the read line; together with the newline count of 1
  // below, this shows that the summary lines for ignore files, regions and roots are not printed
  // when there is nothing to report.
  EXPECT_EQ(c.err.find("[parallel] walk " + t.root().string() + ": read 0 files on "), 0u) << c.err;
  EXPECT_NE(c.err.find("(md 0, json 0, source 0)\n"), std::string::npos);
  EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1);
}

TEST(Walk, ToolFoldersAndNestedRepos) {
  test::TmpTree t;
  // A `.git` entry in the root itself does not make the root a nested repository; the one inside
  // `lib` does collapse `lib`, so `lib/x.ts` is not listed. `.vesk` is left out without becoming a
  // region, which is why the collapsed count stays at 1.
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
  // The caps are inclusive: a file of exactly the cap is kept and one byte more is too much. Each
  // kind is tested on both sides of its limit.
  t.write("a.md", std::string(kDocCap, 'a'));
  t.write("b.md", std::string(kDocCap + 1, 'b'));
  // Over the document cap but still read, because a Dockerfile name makes it a build input and not
  // a document.
  t.write("Dockerfile.md", std::string(kDocCap + 1, 'c'));
  std::string schema = "{\"$schema\":\"x\"}";
  // Trailing spaces bring the file to the exact size while it stays valid JSON: the schema text is
  // 15 bytes, so with a cap of 512000 the padding is 511985 spaces.
  t.write("s1.json", schema + std::string(kJsonCap - schema.size(), ' '));
  t.write("s2.json", schema + std::string(kJsonCap + 1 - schema.size(), ' '));
  t.write("migrations/V1__big.sql", std::string(kMigrationCap + 1, ';'));
  t.write("migrations/V2__ok.sql", std::string(kMigrationCap, ';'));
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out),
            "file Dockerfile.md\nfile migrations/V2__ok.sql\nfile s1.json\ndoc a.md\n");
  EXPECT_TRUE(has_line(c.err, "[migrations] skipped file=migrations/V1__big.sql over_cap=4194304"));
  EXPECT_TRUE(has_line(c.err, "[contract] json over_cap=1 cap_bytes=512000")) << c.err;
  // The document past its cap is named with its size, never dropped in silence.
  ASSERT_EQ(c.out.docs_too_large.size(), 1u);
  EXPECT_EQ(c.out.docs_too_large[0].rel, "b.md");
  // `too_large` holds the size of the file in bytes, not a flag.
  EXPECT_EQ(c.out.docs_too_large[0].too_large, kDocCap + 1);
  EXPECT_NE(c.err.find(" docs_over_cap=1"), std::string::npos) << c.err;
}

// Bytes that are not UTF-8: a source keeps them for its parser; a document or an admitted
// JSON file is left unread and named; the read line counts them all.
TEST(Walk, BytesThatAreNotUtf8) {
  test::TmpTree t;
  // `\xe9` opens a three-byte UTF-8 sequence, but no continuation byte follows, so the text is
  // invalid. In `ok.ts` below, `\xc3\xa9` is a complete two-byte character.
  t.write("a.ts", "// caf\xe9\nexport class A {}\n");
  t.write("b.md", "# caf\xe9\n");
  t.write("Dockerfile.md", "FROM caf\xe9\n");  // a build input: read whole as a source
  t.write("s.json", "{\"$schema\":\"caf\xe9\"}");
  t.write("tsconfig.json", "{\"x\":\"caf\xe9\"}");  // not admitted whatever its bytes
  t.write("ok.ts", "export const caf\xc3\xa9 = 1;\n");
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out),
            "file Dockerfile.md invalid_utf8\nfile a.ts invalid_utf8\nfile ok.ts\n"
            "not_utf8 b.md\nnot_utf8 s.json\n");
  // Index 1 is `a.ts`, because uppercase `D` sorts before lowercase `a`. The bad byte must come
  // through unchanged.
  EXPECT_EQ(c.out.files[1].text, "// caf\xe9\nexport class A {}\n");
  // The four are `a.ts`, `b.md`, `Dockerfile.md` and `s.json`. `tsconfig.json` is not among them,
  // and `Dockerfile.md` counts under md although it is listed as a file.
  EXPECT_NE(c.err.find("(md 2, json 2, source 2) invalid_utf8=4\n"), std::string::npos) << c.err;
  EXPECT_TRUE(has_line(c.err, "[contract] json sniffed=2 admitted=0")) << c.err;
}

// A package manager's runtime (by name) and minified scripts (by their lines) are no code
// of the project: left out and counted on the read line.
TEST(Walk, GeneratedRuntimesAndMinifiedScriptsAreCounted) {
  std::string packed;
  // Thirty functions on a single line, 1640 characters without a line break: ten of 54 characters
  // and twenty of 55.
  for (int i = 0; i < 30; ++i) packed += "function h" + std::to_string(i) + "(n,l){for(var u in l)n[u]=l[u];return v(n)}";
  test::TmpTree t;
  t.write("index.js", "function greet(name) {\n  return name;\n}\n");
  t.write(".pnp.cjs", "#!/usr/bin/env node\nfunction $$SETUP_STATE(hydrate) {\n  return hydrate({});\n}\n");
  t.write(".pnp.loader.mjs", "export async function resolve(specifier) {\n  return specifier;\n}\n");
  t.write("static/js/preact.mjs", packed);
  t.write("static/js/vue.esm-browser.prod.js", "/**\n* vue v3.4.0\n**/\n" + packed + "\n");
  // This line is longer than the packed one above, yet the file is kept: one long string literal
  // does not make a script minified.
  t.write("static/js/icons.js", "export const logo = '<svg><path d=\"" + std::string(2000, 'M') + "\"/></svg>';\n");
  Captured c = walk_capturing(t.root());
  EXPECT_EQ(dump(c.out),
            "file index.js\nfile static/js/icons.js\n"
            "minified static/js/preact.mjs\nminified static/js/vue.esm-browser.prod.js\n"
            "generated .pnp.cjs\ngenerated .pnp.loader.mjs\n");
  // Six scripts are written but four counted as source: the runtimes known by name are not in that
  // number, while the minified ones are, as their lines must be read to judge them.
  EXPECT_NE(c.err.find("(md 0, json 0, source 4) generated_skipped=2 minified_skipped=2\n"), std::string::npos) << c.err;
}

// Hand-written scripts are read, whatever their line ends or one long line of theirs; packed
// ones are left out and named. A file saved with lone carriage returns reaches the build with
// line feeds in their place, byte for byte as long.
TEST(Walk, HandWrittenScriptsAreReadAndPackedOnesNamed) {
  const fs::path root = kFixtures / "hand_written_scripts";
  Captured c = walk_capturing(root);
  EXPECT_EQ(dump(c.out), read_all(root / "expected.txt"));
  EXPECT_NE(c.err.find(" generated_skipped=1 minified_skipped=2\n"), std::string::npos) << c.err;
  auto login = std::find_if(c.out.files.begin(), c.out.files.end(),
                            [](const FileText& f) { return f.rel == "static/js/login.js"; });
  // Must hold before `login` is dereferenced below.
  ASSERT_NE(login, c.out.files.end());
  EXPECT_EQ(login->text.find('\r'), std::string::npos);
  // Equal sizes show that each carriage return was replaced by one line feed, with none added or
  // dropped.
  EXPECT_EQ(login->text.size(), fs::file_size(root / "static/js/login.js"));
  EXPECT_EQ(std::count(login->text.begin(), login->text.end(), '\n'), 59);
}

TEST(Walk, LinksOutOfTheRootAreNotFollowed) {
  test::TmpTree outside, t;
  outside.write("secret.ts", "const key = 1;");
  outside.write("dir/leak.ts", "x");
  outside.write("package.json", "{\"name\":\"outside\"}");
  t.write("src/a.ts", "x");
  t.link("secret.ts", outside.path("secret.ts"));
  t.link("linked", outside.path("dir"));
  // If this link were followed, the dump would gain a root line for `pkg`.
  t.link("pkg/package.json", outside.path("package.json"));
  t.link("alias.ts", t.path("src/a.ts"));
  t.link("src/loop", t.root());  // a cycle back to the root
  t.link("mirror", t.path("src"));
  outside.write("ignore-all", "*\n");
  t.link(".gitignore", outside.path("ignore-all"));  // not read: it lies outside
  Captured c = walk_capturing(t.root());
  // alias.ts names a file of the root, mirror a folder of it and src/loop the root itself:
  // each target is read where it lies, and each link is counted.
  EXPECT_EQ(dump(c.out), "file src/a.ts\n");
  // `alias.ts`, `mirror` and `src/loop`. The four links that lead outside the root do not add to
  // this number.
  EXPECT_EQ(c.out.file_links_skipped, 3u);
  EXPECT_NE(c.err.find("(md 0, json 0, source 1) file_links_skipped=3\n"), std::string::npos) << c.err;
}

// Subdirectories are walked on the pool when there is one; the lists and every line must come
// out as on one thread: nested .gitignore files, links, regions, warnings and a path too long
// for the file system.
size_t pool_run(size_t n, const std::function<void(size_t)>& job) {
  // Returns only after every job has finished, so the walk can use the results as soon as the hook
  // comes back.
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { job(i); });
  // A fixed number, whatever the pool really used. It ends up in the read line, where the test
  // looks for it as proof that the hook ran.
  return 4;
}

// Directories nested below `rel` with long names, made relative to each other since their
// whole path is longer than the system lets one call name.
void make_long_path(const test::TmpTree& t, std::string_view rel) {
  int fd = ::open(t.mkdir(rel).c_str(), O_RDONLY | O_DIRECTORY);
  // Each level adds 202 characters to the path: a slash, a distinct letter and 200 times `q`. A
  // single name stays within the usual 255-byte limit; only the whole path grows too long.
  for (int i = 0; i < 22 && fd >= 0; ++i) {
    std::string name = std::string(1, char('a' + i)) + std::string(200, 'q');
    ::mkdirat(fd, name.c_str(), 0755);
    // Created in the current directory before stepping down, so the first file lies directly in
    // `rel` and the innermost directory has none.
    int f = ::openat(fd, "f.ts", O_WRONLY | O_CREAT, 0644);
    if (f >= 0) ::close(f);
    // The child is opened before its parent is closed, because it can only be reached through the
    // parent's descriptor. One directory descriptor is carried from level to level; a failed open
    // makes it negative and ends the loop.
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
}

TEST(Walk, PoolWalkMatchesOneThread) {
  test::TmpTree outside, t;
  outside.write("secret.ts", "x");
  // Three of these four lines count as patterns; the last ends in a lone backslash and only brings
  // a warning. With three in `a/.gitignore` and two in `a/b/.gitignore`, that gives the 8 patterns
  // expected below.
  t.write(".gitignore", "*.log\n!keep.log\n/top.ts\nbad\\\n");
  t.write("top.ts", "x");
  t.write("keep.log", "x");
  t.write("a/top.ts", "x");
  t.write("a/x.log", "x");
  t.write("a/.gitignore", "!x.log\nsub/\n/only.ts\n");
  t.write("a/only.ts", "x");
  t.write("a/sub/f.ts", "x");
  t.write("a/b/only.ts", "x");
  t.write("a/b/sub/f.ts", "x");
  t.write("a/b/.gitignore", "*.ts\n!keep.ts\n");
  t.write("a/b/keep.ts", "x");
  t.write("a/b/c/keep.ts", "x");
  t.write("a/b/c/drop.ts", "x");
  t.write("svc/package.json", "{\"name\":\"svc\"}");
  t.write("web/node_modules/m/index.ts", "x");
  // Three files with hash-like names are what gets `web/assets` collapsed as build output.
  for (const char* n : {"main.1a2b3c4d.js", "vendor.deadbeef.js", "x.0123abcd.css"})
    t.write(std::string("web/assets/") + n, "x");
  t.write("web/app.ts", "x");
  t.write("nested/.git/config", "");
  t.write("nested/a.ts", "x");
  for (int i = 0; i < 20; ++i) t.write("many/f" + std::to_string(i) + ".ts", "const v" + std::to_string(i) + " = 1;");
  t.write("many/notes.md", "# notes");
  t.write("many/schema.json", "{\"$schema\":\"x\"}");
  t.link("many/again.ts", t.path("many/f3.ts"));
  t.link("secret.ts", outside.path("secret.ts"));
  t.link("alias", t.path("a/b"));
  t.link("a/loop", t.root());
  t.link("dangling.ts", t.path("nowhere"));
  t.link("self", t.path("self"));
  // Opening a pipe for reading blocks until a writer appears, so a walk that opened this one would
  // hang. Its `.ts` name makes sure that the file type, not the extension, keeps it out.
  ASSERT_EQ(::mkfifo(t.path("fifo.ts").c_str(), 0644), 0);
  make_long_path(t, "deep");

  Captured one = walk_capturing(t.root());
  // Captured by hand, because `walk_capturing` always passes `kHooks`.
  testing::internal::CaptureStderr();
  WalkHooks pooled = kHooks;
  pooled.run_indexed = pool_run;
  WalkOutput out = walk_repo(t.root(), {}, pooled);
  std::string err = testing::internal::GetCapturedStderr();

  // Innermost .gitignore wins, anchored patterns hold only where they were written, and a
  // link to a file or a folder of the root (the root itself included) is left to its target.
  std::string got = dump(one.out), shallow, many;
  // Byte order, not numeric order: `f1.ts` comes before `f10.ts` because a dot sorts before a
  // digit, and `f19.ts` comes before `f2.ts`.
  for (const char* n : {"0", "1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "2",
                        "3", "4", "5", "6", "7", "8", "9"})
    many += std::string("file many/f") + n + ".ts\n";
  many += "file many/schema.json\n";
  size_t deep = 0;
  // Only counts the lines below `deep/`, as their names run to thousands of characters, and
  // collects the rest for an exact comparison. Each dump line ends in a newline, so `nl` is always
  // found.
  for (size_t at = 0; at < got.size();) {
    size_t nl = got.find('\n', at);
    std::string line = got.substr(at, nl - at);
    if (line.starts_with("file deep/")) ++deep;
    else shallow += line + "\n";
    at = nl + 1;
  }
  EXPECT_EQ(shallow,
            "file a/b/c/keep.ts\nfile a/b/keep.ts\nfile a/top.ts\n" + many + "file svc/package.json\nfile web/app.ts\n"
            "region a/b/sub build_output\nregion a/sub build_output\nregion nested nested_repo\n"
            "region web/assets build_output\nregion web/node_modules vendored\n"
            "doc many/notes.md\nroot 'svc' npm svc svc/package.json\n");
  // With a root such as `/tmp/vesk-cd-XXXXXX`, the file 20 levels down has a path of 19 + 5 + 20 *
  // 202 + 5 = 4069 characters, within Linux's 4095. One level more passes it, so levels 0 to 20
  // give 21 files.
  EXPECT_EQ(deep, 21u);  // the files above the depth the system can name
  // The four are `top.ts`, `a/only.ts`, `a/b/only.ts` and `a/b/c/drop.ts`. Files inside collapsed
  // folders such as `a/sub` are not counted here.
  EXPECT_TRUE(has_line(one.err, "[walk] gitignore 3 files, 8 patterns, skipped 4 files")) << one.err;
  EXPECT_NE(one.err.find("pattern ends with an unescaped backslash"), std::string::npos);
  EXPECT_NE(one.err.find(": cannot read: File name too long\n"), std::string::npos);
  EXPECT_EQ(dump(out), got);
  auto texts = [](const WalkOutput& w) {
    std::string all;
    for (const auto& f : w.files) all += f.rel + "=" + f.text + "\n";
    for (const auto& d : w.docs) all += d.rel + "=" + d.text + "\n";
    return all;
  };
  EXPECT_EQ(texts(out), texts(one.out));
  EXPECT_EQ(texts(out).find("many/again.ts="), std::string::npos);
  EXPECT_NE(texts(out).find("many/f3.ts=const v3 = 1;\n"), std::string::npos);
  // The link out of the root, the dangling one and the one that points to itself are not part of
  // this count.
  EXPECT_EQ(out.file_links_skipped, 3u);  // many/again.ts, alias, a/loop
  EXPECT_EQ(one.out.file_links_skipped, 3u);
  // fifo.ts is never opened, and counted rather than dropped unsaid.
  EXPECT_EQ(out.special_files_skipped, 1u);
  EXPECT_EQ(one.out.special_files_skipped, 1u);
  EXPECT_NE(one.err.find(" file_links_skipped=3 special_files_skipped=1\n"), std::string::npos) << one.err;
  // The read line names the thread count; everything else is the same text.
  auto without_counts = [](std::string e) {
    // Cuts from the word `files` up to the thread count, so `read 30 files on 4 threads` becomes
    // `read 30 threads`. The number of files stays and is still compared.
    size_t at = e.find(" files on ");
    if (at != std::string::npos) e.erase(at, e.find(" threads", at) - at);
    return e;
  };
  EXPECT_EQ(without_counts(err), without_counts(one.err));
  EXPECT_NE(err.find(" on 4 threads "), std::string::npos) << err;
}

TEST(Walk, DeclaredRoots) {
  test::TmpTree t;
  t.write("vendor/x/a.go", "x");
  t.write("svc/package.json", "{\"name\":\"svc\"}");
  t.write("tools/run.py", "x");
  t.write("notes.txt", "x");
  WalkOverlay overlay;
  // Five entries, one for each outcome: one declared, two shadowed and two missing, as the summary
  // line below adds up. Leading `./` or `/` and trailing slashes are dropped, so `tools` and
  // `/tools/` name the same root; the first entry wins and the label `Tools` is not used.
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
  // A rejected label does not cost the root its place: it is still declared, under the label
  // `tools`.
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
  // The folder pattern yields a region, while the file pattern only adds to the excluded count.
  // That count is 1, so `gen/a.ts` is not included in it.
  overlay.skip = {"gen/", "*.snap.ts"};
  Captured c = walk_capturing(t.root(), overlay);
  EXPECT_EQ(dump(c.out), "file src/b.ts\nregion gen excluded\n");
  EXPECT_TRUE(has_line(c.err, "[walk] config skip 2 patterns, excluded 1 files"));

  // Only the path text is judged; none of these files exist in the tree.
  for (const char* yes : {"a/b.yaml", "ci.yml", "api.Dockerfile", ".env", ".env.local",
                          "app/x.component.html", "go.mod", "schema.prisma", "db/migrations/1.sql", "b/B.csproj",
                          "src/Directory.Build.props"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(is_build_input(yes));
  }
  // Near misses: an extension with no name before it, another letter case, or a further suffix
  // after the matching part. `.env.local` counts as a build input, but `x.env` does not.
  for (const char* no : {".yaml", "a.YAML", "x.env", "component.html", "a.prisma.txt", ".csproj", "B.csproj.user",
                         "Directory.Build.props.bak"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(is_build_input(no));
  }
}

TEST(Walk, PrepareInput) {
  test::TmpTree t;
  t.write("f.txt", "x");
  auto bad = prepare_input(t.path("f.txt"), t.path("f.txt"), {});
  // Must hold before `error()` is read on the next line.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a directory: " + t.path("f.txt").string());
  // The capture only keeps the walk's lines out of the test log; the text is thrown away.
  testing::internal::CaptureStderr();
  auto ok = prepare_input(t.root(), t.root(), {});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->identity.source, IdentitySource::dir);
}

}  // namespace
}  // namespace vesk::code_domain
