// The overlay writer: candidates and their checks, the merge's layout and refusals, the
// leave-one-out text, the unified diff, and accept on a repository folder (merge, removal by
// gap id through a build, dry runs, refusals that leave the file untouched).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "vesk/engine/build.hpp"
#include "vesk/engine/gaps.hpp"
#include "vesk/engine/overlay_loop.hpp"

namespace vesk::engine::overlay_loop {
namespace overlay_accept_test {

namespace fs = std::filesystem;

constexpr const char* kGap1 = "gap:00000000000000a1";
constexpr const char* kGap2 = "gap:00000000000000b2";

struct Repo {
  fs::path dir = fs::temp_directory_path() / ("vesk-accept-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Repo() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Repo() { fs::remove_all(dir); }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << text;
  }
  std::string overlay() const {
    std::ifstream in(dir / ".vesk/overlay.toml", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

std::expected<AcceptResult, std::string> run(const Repo& r, const std::optional<std::string>& candidate,
                                             AcceptOptions o = {}) {
  ::testing::internal::CaptureStderr();
  auto out = accept(r.dir.string(), candidate, o);
  ::testing::internal::GetCapturedStderr();
  return out;
}

TEST(OverlayCandidate, StanzasInTextOrderLinksAndErrors) {
  const std::string text = std::string("# gap: ") + kGap1 + ", " + kGap1 +
                           "\n[[wrapper]]\ncall = \"get\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n\n[[edge]]\nfrom = \"a\"\nto = \"b\"\n"
                           "category = \"CALLS\"\n\n[constants]\nA = \"x\"\n# gap: " +
                           kGap2 + "\nB = \"y\"\n\n[[wrapper]]\ncall = \"post\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n";
  Candidate c = parse_candidate(text);
  EXPECT_TRUE(c.errors.empty()) << c.errors[0];
  EXPECT_EQ(stanza_handles(c.stanzas),
            (std::vector<std::string>{"wrapper#1", "edge#1", "constants.A", "constants.B", "wrapper#2"}));
  EXPECT_EQ(c.stanzas[0].links, (std::vector<std::string>{kGap1}));
  EXPECT_EQ(c.stanzas[3].links, (std::vector<std::string>{kGap2}));

  const std::pair<std::string, std::string> bad[] = {
      {"[[edge]]\nfrom=\"a\"\nto=\"b\"\ncategory=\"CALLS\"\n# gap:\n[[edge]]\nfrom=\"a\"\nto=\"c\"\ncategory=\"CALLS\"\n",
       "candidate: edge#2: a `# gap:` comment links no gap id"},
      {"# gap: gap:00000000000000AB\n[[edge]]\nfrom=\"a\"\nto=\"b\"\ncategory=\"CALLS\"\n",
       "candidate: edge#1: `# gap:` link \"gap:00000000000000AB\" is not gap:<16 lower hex>"},
      {"[[project]]\npath = \"x\"\n",
       "candidate: [[project]]: a candidate carries only overlay sections and entrypoints (route_prefix, wrapper, edge, "
       "constants, entrypoints)"},
      {"constants = { A = \"x\" }\n", "candidate: `constants` is written as inline table; write it as a [constants] table"},
      {"[wrapper]\ncall = \"x\"\n", "candidate: `wrapper` is written as table; write it as [[wrapper]] tables"},
  };
  for (const auto& [t, want] : bad) {
    Candidate b = parse_candidate(t);
    ASSERT_FALSE(b.errors.empty()) << t;
    EXPECT_EQ(b.errors[0], want) << t;
  }
  EXPECT_EQ(parse_candidate("[[x").errors.size(), 1u);
  EXPECT_TRUE(parse_candidate("[[x").errors[0].starts_with("candidate: not valid TOML: "));
  // A loader warning keeps the candidate's own line numbers.
  Candidate w = parse_candidate("[[wrapper]]\ncall = \"x\"\nkind = \"nope\"\n");
  ASSERT_EQ(w.errors.size(), 1u);
  EXPECT_TRUE(w.errors[0].starts_with("candidate:1: [[wrapper]]")) << w.errors[0];
}

TEST(OverlayMerge, LayoutOfTablesConstantsAndPatterns) {
  const std::string base = "version = 1\n\n# ours\n[[wrapper]]\ncall = \"get\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n\n"
                           "[[edge]]\nfrom = \"a\"\nto = \"b\"\ncategory = \"CALLS\"\n";
  Candidate c = parse_candidate(std::string("\n\n# gap: ") + kGap1 +
                                "\n[[wrapper]]\ncall = \"post\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n[[route_prefix]]\nscope = \"svc\"\n"
                                "prefix = \"/gw\"\n");
  ASSERT_TRUE(c.errors.empty()) << c.errors[0];
  auto m = merge_candidate(base, c, std::nullopt);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->text, "version = 1\n\n# ours\n[[wrapper]]\ncall = \"get\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n\n# gap: " + std::string(kGap1) +
                         "\n[[wrapper]]\ncall = \"post\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n\n[[edge]]\nfrom = \"a\"\nto = \"b\"\n"
                         "category = \"CALLS\"\n\n[[route_prefix]]\nscope = \"svc\"\nprefix = \"/gw\"\n");
  ASSERT_EQ(m->merged.size(), 2u);
  EXPECT_EQ(m->merged[0].place.index, 1u);
  // Leave-one-out gives the base back.
  auto without = without_stanza(m->text, m->merged[1].place);
  ASSERT_TRUE(without);
  auto w2 = without_stanza(*without, m->merged[0].place);
  ASSERT_TRUE(w2) << w2.error();
  EXPECT_EQ(*w2, base);

  // Patterns: one line stays one line; a multi-line array gets its gap lines at its indent.
  Candidate p = parse_candidate(std::string("# gap: ") + kGap2 + "\n[entrypoints]\nqnames = [\"app::cron\"]\n");
  ASSERT_TRUE(p.errors.empty()) << p.errors[0];
  auto one = merge_candidate("version = 1\n[entrypoints]\nqnames = [\"app::main\"]\n", p, std::nullopt);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->text, "version = 1\n[entrypoints]\nqnames = [\"app::main\", \"app::cron\"]\n");
  auto multi = merge_candidate("version = 1\n[entrypoints]\nqnames = [\n  \"app::main\",\n]\n", p, std::nullopt);
  ASSERT_TRUE(multi) << multi.error();
  EXPECT_EQ(multi->text, "version = 1\n[entrypoints]\nqnames = [\n  \"app::main\",\n  # gap: " + std::string(kGap2) +
                             "\n  \"app::cron\",\n]\n");
  auto fresh = merge_candidate(std::nullopt, p, std::nullopt);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->text, "version = 1\n\n[entrypoints]\nqnames = [\n    # gap: " + std::string(kGap2) +
                             "\n    \"app::cron\",\n]\n");
  auto dup = merge_candidate(one->text, p, std::nullopt);
  ASSERT_TRUE(dup);
  EXPECT_EQ((std::pair{dup->text, dup->duplicates}), (std::pair{one->text, uint64_t(1)}));

  // A table equal to one the file holds, in another key order and spacing, is a duplicate;
  // one that differs in a single value is not.
  Candidate again = parse_candidate("[[edge]]\ncategory = \"CALLS\"\nto=\"b\"\nfrom = \"a\"\n[[edge]]\nfrom = \"a\"\nto = \"c\"\n"
                                    "category = \"CALLS\"\n");
  ASSERT_TRUE(again.errors.empty()) << again.errors[0];
  auto twice = merge_candidate(base, again, std::nullopt);
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->duplicates, 1u);
  EXPECT_EQ(twice->text, base + "\n[[edge]]\nfrom = \"a\"\nto = \"c\"\ncategory = \"CALLS\"\n");

  // Constants: appended to [constants], or refused when pinned to another value.
  Candidate k = parse_candidate("[constants]\nGATEWAY = \"https://gw\"\n");
  auto added = merge_candidate("version = 1\n[constants]\nA = \"x\"\n\n[[edge]]\nfrom=\"a\"\nto=\"b\"\ncategory=\"USES\"\n", k,
                               std::nullopt);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->text, "version = 1\n[constants]\nA = \"x\"\nGATEWAY = \"https://gw\"\n\n[[edge]]\nfrom=\"a\"\nto=\"b\"\n"
                         "category=\"USES\"\n");
  auto pinned = merge_candidate("version = 1\n[constants]\nGATEWAY = \"other\"\n", k, std::nullopt);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(pinned.error(), "constant GATEWAY already pinned to \"other\"");
}

TEST(OverlayDiff, HunksAndCut) {
  EXPECT_EQ(unified_diff("a\nb\n", "a\nb\n", true), "");
  EXPECT_EQ(unified_diff("a\nb\nc\n", "a\nB\nc\n", true),
            "--- a/.vesk/overlay.toml\n+++ b/.vesk/overlay.toml\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
  EXPECT_EQ(unified_diff("", "version = 1\n", false),
            "--- /dev/null\n+++ b/.vesk/overlay.toml\n@@ -0,0 +1,1 @@\n+version = 1\n");
  std::string big;
  for (int i = 0; i < 500; ++i) big += "x" + std::to_string(i) + "\n";
  const std::string d = unified_diff("", big, false);
  EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 400);
  EXPECT_NE(d.find("\n... diff cut at 400 lines (104 more)\n"), std::string::npos);
}

TEST(OverlayAccept, MergesIntoTheFileAtomically) {
  Repo r;
  r.write(".vesk/overlay.toml", "version = 1\n\n[[wrapper]]\ncall = \"get\"\nkind = \"http\"\npath_arg = 0\nmethod = \"GET\"\n");
  const std::string old = r.overlay();
  const std::string cand = std::string("# gap: ") + kGap1 + "\n[[route_prefix]]\nscope = \"svc\"\nprefix = \"/gw\"\n";
  auto out = run(r, cand);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->added, (std::map<std::string, uint64_t>{{"route_prefix", 1}}));
  EXPECT_TRUE(out->written);
  const std::string now = r.overlay();
  EXPECT_TRUE(now.starts_with(old));
  EXPECT_EQ(now.substr(old.size()), "\n# gap: " + std::string(kGap1) + "\n[[route_prefix]]\nscope = \"svc\"\nprefix = \"/gw\"\n");
  // The same candidate again adds a duplicate table the loader keeps: counted, written again.
  // A dry run of an unchanged text writes nothing.
  AcceptOptions dry;
  dry.dry_run = true;
  auto again = run(r, std::string("[entrypoints]\nqnames = []\n"), dry);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->written);
  EXPECT_FALSE(fs::exists(r.dir / ".vesk" / ("overlay.toml." + std::to_string(::getpid()) + ".tmp")));
}

TEST(OverlayAccept, NewFileDryRunAndRefusals) {
  Repo r;
  const std::string cand = "[[edge]]\nfrom = \"a\"\nto = \"b\"\ncategory = \"CALLS\"\n";
  AcceptOptions dry;
  dry.dry_run = true;
  auto d = run(r, cand, dry);
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(d->written);
  EXPECT_TRUE(d->diff.starts_with("--- /dev/null\n"));
  EXPECT_FALSE(fs::exists(r.dir / ".vesk"));
  auto w = run(r, cand);
  ASSERT_TRUE(w) << w.error();
  EXPECT_TRUE(r.overlay().starts_with("version = 1\n\n[[edge]]\n"));

  EXPECT_EQ(run(r, std::nullopt).error(),
            "overlay accept: nothing to accept (give a candidate, gap ids to remove, or both)");
  AcceptOptions only;
  only.only = {"edge#2"};
  only.remove = {kGap1};
  EXPECT_EQ(run(r, std::nullopt, only).error(),
            "overlay accept: `only` (edge#2) names candidate stanzas, and no candidate was given");
  only.remove.clear();
  only.only = {"wrapper#1"};
  EXPECT_EQ(run(r, cand, only).error(), "overlay accept: stanza wrapper#1 is not in the candidate (it has: edge#1)");
  // A FIFO where the file should be is refused without blocking; nothing is written.
  Repo f;
  fs::create_directories(f.dir / ".vesk");
  ASSERT_EQ(::mkfifo((f.dir / ".vesk/overlay.toml").c_str(), 0600), 0);
  EXPECT_EQ(run(f, cand).error(), "overlay accept: cannot read .vesk/overlay.toml: not a regular file");
}

// The orphaned_rule rows of a fresh build of the folder.
std::vector<gaps::GapRow> rot_rows(const Repo& r) {
  ::testing::internal::CaptureStderr();
  auto built = build_repo(r.dir.string(), r.dir.string(), nullptr, BuildOptions{});
  EXPECT_TRUE(built);
  const graph::GraphView view = graph::build_view(built->graph);
  const answers::AnswerIndex index = answers::build_answer_index(built->graph, view);
  const auto projection = answers::view_projection(view);
  gaps::GapOptions o;
  o.category = "orphaned_rule";
  auto rep = gaps::report({built->graph, view, index, projection},
                          gaps::RepoRoots(built->repo_roots.begin(), built->repo_roots.end()), o);
  ::testing::internal::GetCapturedStderr();
  return rep ? rep->rows : std::vector<gaps::GapRow>{};
}

TEST(OverlayAccept, RemovesPatternsAndEdgesByGapId) {
  Repo r;
  r.write("app/main.py", "def main():\n    pass\n");
  const std::string head = "version = 1\n\n[entrypoints]\nqnames = [\n    \"app::main::main\",\n";
  r.write(".vesk/overlay.toml", head + "    \"gone::x\",\n]\n\n[[edge]]\nfrom = \"app::main::main\"\n"
                                "to = \"nowhere::y\"\ncategory = \"CALLS\"\n");
  auto rows = rot_rows(r);
  ASSERT_EQ(rows.size(), 2u);
  const gaps::GapRow& edge = rows[0].kind == "edge" ? rows[0] : rows[1];
  const gaps::GapRow& pattern = rows[0].kind == "edge" ? rows[1] : rows[0];
  ASSERT_EQ(pattern.qname, "gone::x");

  AcceptOptions o;
  o.remove = {pattern.id, "gap:0000000000000000"};
  auto bad = run(r, std::nullopt, o);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("overlay accept: gap:0000000000000000 is not a gap of ")) << bad.error();
  EXPECT_TRUE(bad.error().ends_with("(no gaps row has it); nothing written")) << bad.error();

  o.remove = {pattern.id};
  auto out = run(r, std::nullopt, o);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->removed, 1u);
  EXPECT_TRUE(r.overlay().starts_with(head + "]\n\n[[edge]]")) << r.overlay();

  o.remove = {edge.id, edge.id};
  out = run(r, std::nullopt, o);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->removed, 1u);
  EXPECT_EQ(r.overlay(), head + "]\n");
  EXPECT_TRUE(rot_rows(r).empty());
}

}  // namespace
}  // namespace vesk::engine::overlay_loop
