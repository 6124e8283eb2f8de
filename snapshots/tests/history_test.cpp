/*
 * Checks the git history snapshot at two levels: hand-written git output goes straight to the
 * parsers and the summary, and whole syncs run over small repositories built in temporary folders.
 * Parser cases compare exact rows, or the start of the error message. Sync cases make their
 * commits first, run the sync with stderr captured where its log line matters, and then read the
 * files it left under .vesk/history-snapshot. They need a working git on PATH, and one test
 * changes PATH for the whole process while it runs, so tests must not share a process in parallel.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "../../engine/tests/git_fixture.hpp"
#include "vesk/snapshots/history.hpp"

namespace history_test {

using namespace vesk::snapshots::history;
using vesk::code_domain::snapshots::BlameRun;
using vesk::code_domain::snapshots::HistoryFile;
namespace tg = vesk::engine::test_git;

// Parentheses matter: with braces the list constructor would be chosen and give two characters
// instead of 40.
const std::string kA(40, 'a');
const std::string kB(40, 'b');

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HistoryLog, ParsesRecordsRenamesAndBinaryEntries) {
  using namespace std::string_literals;
  // The s suffix keeps the NULs that a plain literal would be cut at. A rename has an empty path
  // after its counts, then the old and the new name as separate fields; the tab in "new\tname.js"
  // is part of the name and must not split it.
  const std::string out = "\n\x1e" + kA + "\x1f" + "1700000000\0\n3\t1\tsrc/a.js\0-\t-\timg.png\0"s +
                          "0\t0\t\0old name.js\0new\tname.js\0\x1e"s + kB + "\x1f+5\0\n99999999999\t-\tbig\0"s;
  auto got = parse_log(std::string_view(out.data(), out.size()));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].c, kA);
  EXPECT_EQ((*got)[0].t, 1700000000);
  EXPECT_EQ((*got)[0].files,
            (std::vector<HistoryFile>{{"src/a.js", 3, 1, std::nullopt},
                                      {"img.png", std::nullopt, std::nullopt, std::nullopt},
                                      {"new\tname.js", 0, 0, std::string("old name.js")}}));
  EXPECT_EQ((*got)[1].t, 5);
  // An added count of 99999999999 is clamped to the 32-bit maximum, and the "-" beside it gives no
  // deleted count: the two columns are read independently.
  EXPECT_EQ((*got)[1].files, (std::vector<HistoryFile>{{"big", 4294967295u, std::nullopt, std::nullopt}}));
  // Blank output is a history without commits, not an error.
  auto none = parse_log(" \n\t");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(HistoryLog, RefusesMalformedOutputWithItsMessage) {
  using namespace std::string_literals;
  struct Case {
    std::string out, error;
  };
  // Literals are split after "\x1f" because a hex escape takes in every hex digit that follows, so
  // "\x1f1" would be a single escape. The ids with 39 digits and with upper-case letters show that
  // only 40 or 64 lower-case digits pass.
  const Case cases[] = {
      {"junk\x1e" + kA + "\x1f" "1", "git log: unexpected output before the first commit record: \"junk\\u{1e}"},
      {"\x1e\0"s, "git log: malformed commit header \"\""},
      {"\x1e" + kA, "git log: commit " + kA + " has committer time \"\""},
      {"\x1e" + kA + "\x1f" "1\x1f" "2", "git log: malformed commit header "},
      {"\x1e" + std::string(39, 'a') + "\x1f" "1", "git log: malformed commit header "},
      {"\x1e" + std::string(40, 'A') + "\x1f" "1", "git log: malformed commit header "},
      {"\x1e" + kA + "\x1f" " x", "git log: commit " + kA + " has committer time \" x\""},
      {"\x1e" + kA + "\x1f" "1\0\nx\t1\tp\0"s, "git log: commit " + kA + ": bad added count \"x\""},
      {"\x1e" + kA + "\x1f" "1\0\n1\t\tp\0"s, "git log: commit " + kA + ": bad deleted count \"\""},
      {"\x1e" + kA + "\x1f" "1\0\n1\t2\0"s, "git log: commit " + kA + ": unparseable numstat entry \"1\\t2\""},
      {"\x1e" + kA + "\x1f" "1\0\n1\t2\t\0old"s, "git log: commit " + kA + ": rename entry without both paths"},
      {"\x1e" + kA + "\x1f" "1\0\n1\t2\t\0old\0"s, "git log: commit " + kA + ": rename entry with an empty path"},
  };
  for (const auto& c : cases) {
    auto got = parse_log(c.out);
    ASSERT_FALSE(got) << c.error;
    // rfind at position 0 tests for a prefix, so a case may give just the fixed start of its
    // message.
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
  // A 64-digit id is accepted as well, and a commit may end right after its time, with no NUL and
  // no file entries.
  auto sha256 = parse_log("\x1e" + std::string(64, 'c') + "\x1f" + "7");
  ASSERT_TRUE(sha256);
  EXPECT_EQ(sha256->front().t, 7);
}

TEST(HistorySummary, CountsRenamedFilesOnceUnderTheNewestName) {
  // Newest commit first. The renames chain a.js to b.js to c.js, so those three names are one file
  // and x.png is the second: 2 files, 2 renames. x.png lacks a deleted count and is the one binary
  // entry.
  std::vector<HistoryCommit> commits = {
      {kB, 2, {{"c.js", 1, 1, std::string("b.js")}, {"x.png", 1, std::nullopt, std::nullopt}}},
      {kA, 1, {{"b.js", 1, 1, std::string("a.js")}, {"a.js", 2, 0, std::nullopt}}},
  };
  std::vector<BlameFile> blame = {{"c.js", {{1, 2, 3}, {3, 3, 4}}}};
  EXPECT_EQ(summarize(kB, commits, blame), (HistorySyncSummary{kB, 2, 2, 2, 1, 1, 2}));
}

TEST(HistoryBlame, FoldsLinesByCommitterTime) {
  const std::string x(40, '1'), y(40, '2'), z(40, '3');
  const std::string out = x + " 1 1 3\nauthor A\ncommitter-time 100\nfilename f\n\tl1\n" + x + " 2 2\n\tl2\n" + x +
                          " 3 3\n\tl3\n" + y + " 1 4 2\ncommitter-time 100\nsummary s\n\tl4\n" + y + " 2 5\n\tl5\n" +
                          z + " 1 6 1\ncommitter-time 101\n\tl6\n";
  auto runs = parse_blame(out);
  ASSERT_TRUE(runs) << runs.error();
  EXPECT_EQ(*runs, (std::vector<BlameRun>{{1, 5, 100}, {6, 6, 101}}));
  struct Case {
    std::string out, error;
  };
  // In order: a time that is not a number, a header with the id alone, a line number that is not a
  // number, and a commit whose time never comes.
  const Case bad[] = {
      {x + " 1 1 1\ncommitter-time x1\n", "blame: bad committer-time \"x1\""},
      {x + "\n", "blame: malformed line header \"" + x + "\""},
      {x + " 1 y 1\ncommitter-time 1\n", "blame: malformed line header "},
      {x + " 1 1 1\n", "blame: no committer-time for commit " + x},
  };
  for (const auto& c : bad) {
    auto got = parse_blame(c.out);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
  // An empty file has no blame output, which gives no runs and no error.
  EXPECT_TRUE(parse_blame("")->empty());
}

TEST(HistoryBlame, TreeListingKeepsRegularBlobsOnly) {
  using namespace std::string_literals;
  // Only modes 100644 and 100755 are kept; the link, the submodule and mode 100664 are dropped,
  // and so is the empty entry between the last two NULs. The literals are split because "\0"
  // followed by "1" would be read as one octal escape.
  const std::string out = "100644 blob aaa\ta.js\0" "100755 blob bbb\tbin/run\0" "120000 blob ccc\tlink\0"
                          "160000 commit ddd\tsub\0" "100664 blob eee\todd\0\0"s;
  EXPECT_EQ(tree_files(out), (std::vector<std::string>{"a.js", "bin/run"}));
  // The size column is optional: padded with blanks it reads as 12, and without it the entry is
  // kept with no size.
  const std::string sized = "100644 blob aaa     12\ta.js\0" "100644 blob bbb\tb.js\0"s;
  EXPECT_EQ(tree_file_entries(sized), (std::vector<TreeFile>{{"a.js", 12}, {"b.js", std::nullopt}}));
}

TEST(HistorySync, WritesTheRepositoryHistoryAndBlameRuns) {
  tg::TempDir d;
  tg::init_repo(d.path);
  tg::write_file(d.path / "a.txt", "one\ntwo\n");
  tg::write_file(d.path / "b.txt", "b\n");
  // Commit times are fixed one second apart, because blame runs fold by time: equal times would
  // join lines of different commits and change the run count below.
  tg::commit_all(d.path, "first", "1700000000");
  // git quotes a name like this in its plain output. The snapshot must hold the real bytes, with
  // only the tab escaped for JSON.
  const std::string odd = "tab\there \xc3\xa9.txt";
  tg::write_file(d.path / odd, "x\n");
  tg::write_file(d.path / "a.txt", "one\ntwo\nthree\n");
  tg::commit_all(d.path, "second", "1700000001");
  tg::git(d.path, {"mv", "b.txt", "c.txt"});
  tg::commit_all(d.path, "third", "1700000002");

  HistorySyncOptions o;
  o.surface = "test";
  o.blame = true;
  testing::internal::CaptureStderr();
  auto s = sync(d.path, o);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->commits, 3u);
  EXPECT_EQ(s->renames, 1u);
  EXPECT_EQ(s->files, 3u);  // a.txt, c.txt (once across the rename), the odd name
  EXPECT_NE(err.find("[history] sync repo="), std::string::npos) << err;
  // The four runs are two for a.txt and one each for c.txt and the odd name. The rename changed no
  // line, so c.txt still has just the time of the first commit.
  EXPECT_NE(err.find(" commits=3 files=3 renames=1 binary=0 blame_files=3 runs=4 window=max:2000 surface=test\n"),
            std::string::npos)
      << err;
  const auto dir = d.path / ".vesk/history-snapshot";
  const std::string commits = slurp(dir / "commits.jsonl");
  EXPECT_NE(commits.find("{\"p\":\"tab\\there \xc3\xa9.txt\",\"a\":1,\"d\":0}"), std::string::npos) << commits;
  EXPECT_NE(commits.find("{\"p\":\"c.txt\",\"a\":0,\"d\":0,\"from\":\"b.txt\"}"), std::string::npos) << commits;
  // a.txt: lines 1-2 from the first commit, line 3 one second later.
  const std::string blame = slurp(dir / "blame.jsonl");
  EXPECT_NE(blame.find("{\"p\":\"a.txt\",\"runs\":[[1,2,1700000000],[3,3,1700000001]]}"), std::string::npos) << blame;
  // The size of the .gitignore that sync writes; a change to that text has to change this number
  // too.
  EXPECT_EQ(slurp(d.path / ".vesk/.gitignore").size(), 145u);
  auto back = vesk::code_domain::snapshots::read_history_snapshot(d.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->commits.size(), 3u);
  EXPECT_EQ(back->meta.relative_to, "");

  // A second sync without blame empties blame.jsonl; a user's .gitignore stays as it is.
  std::ofstream(d.path / ".vesk/.gitignore", std::ios::trunc) << "mine\n";
  o.blame = false;
  // The blanks of this text appear as underscores in the log line, so the window stays a single
  // word there.
  o.since = "2 weeks ago";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sync(d.path, o));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("window=max:2000,since:2_weeks_ago "), std::string::npos);
  EXPECT_EQ(slurp(dir / "blame.jsonl"), "");
  EXPECT_EQ(slurp(d.path / ".vesk/.gitignore"), "mine\n");
}

TEST(HistorySync, RunsInASubfolderWithPathsRelativeToIt) {
  tg::TempDir d;
  tg::init_repo(d.path);
  tg::write_file(d.path / "sub/x.js", "x\n");
  tg::write_file(d.path / "top.js", "t\n");
  tg::commit_all(d.path, "one");
  HistorySyncOptions o;
  testing::internal::CaptureStderr();
  auto r = read_history(d.path / "sub", o);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  // The prefix keeps its closing slash. Paths are given without it, and top.js, which lies outside
  // the folder, does not appear at all.
  EXPECT_EQ(r->meta.relative_to, "sub/");
  ASSERT_EQ(r->commits.size(), 1u);
  EXPECT_EQ(r->commits[0].files, (std::vector<HistoryFile>{{"x.js", 1, 0, std::nullopt}}));
}

TEST(HistorySync, TheRepositoryConfigurationStartsNoProgram) {
  tg::TempDir d;
  tg::init_repo(d.path);
  // The marker lies outside the work tree, so nothing commits it.
  const auto marker = d.path.parent_path() / (d.path.filename().string() + "-ran");
  // Sends every .txt file to the "evil" diff driver, whose textconv command would create the
  // marker if git ran it for a diff or a blame.
  tg::write_file(d.path / ".gitattributes", "*.txt diff=evil\n");
  tg::write_file(d.path / "a.txt", "a\n");
  tg::commit_all(d.path, "one");
  tg::write_file(d.path / "a.txt", "a\nb\n");
  tg::commit_all(d.path, "two");
  // Set only after the commits are made, so the fixture's own git commands cannot create the
  // marker and spoil the check.
  tg::git(d.path, {"config", "diff.evil.textconv", "sh -c 'touch " + marker.string() + "; cat \"$1\"' -"});
  tg::git(d.path, {"config", "core.fsmonitor", "sh -c 'touch " + marker.string() + "'"});
  HistorySyncOptions o;
  o.blame = true;
  testing::internal::CaptureStderr();
  auto s = sync(d.path, o);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s) << s.error();
  // Both .gitattributes and a.txt were blamed, so the missing marker does not come from blame
  // having been left out.
  EXPECT_EQ(s->blame_files, 2u);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The marker lies outside the temporary folder and would not go with it. Removing a file that
  // does not exist is no error.
  std::filesystem::remove(marker);
}

// A blob the object store lacks stops git's diff of every change that needs it: that path is
// left out of the window and named unread, and the other changes are read.
TEST(HistorySync, APathWhoseBlobIsMissingIsUnreadAndTheRestIsRead) {
  struct Case {
    const char* name;
    const char* asked;  // the folder synced, under the repository
    const char* unread;  // as the snapshot's paths name it
    uint64_t files;      // distinct paths read
  };
  // At the top, a.txt and lib/x.txt are read; from lib only x.txt is, and the unread path loses
  // its "lib/" like every other path of that snapshot.
  const Case kCases[] = {
      {"at the top", "", "lib/big.txt", 2},
      {"in a subfolder", "lib", "big.txt", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tg::TempDir d;
    tg::init_repo(d.path);
    tg::write_file(d.path / "a.txt", "one\n");
    tg::write_file(d.path / "lib/x.txt", "x\n");
    tg::commit_all(d.path, "first", "1700000000");
    tg::write_file(d.path / "lib/big.txt", "big\n");
    tg::commit_all(d.path, "second", "1700000001");
    tg::write_file(d.path / "a.txt", "one\ntwo\n");
    tg::write_file(d.path / "lib/x.txt", "x\ny\n");
    tg::commit_all(d.path, "third", "1700000002");
    // The blob is dropped last, so all three commits are made while the object store is complete.
    tg::drop_blob(d.path, "HEAD:lib/big.txt");
    HistorySyncOptions o;
    o.surface = "test";
    testing::internal::CaptureStderr();
    auto s = sync(d.path / c.asked, o);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s) << s.error();
    // The second commit changed nothing but the lost file and still counts as a commit.
    EXPECT_EQ(s->commits, 3u);
    EXPECT_EQ(s->files, c.files);
    EXPECT_EQ(s->unread, (std::vector<UnreadPath>{{c.unread, "a blob of its changes is missing from the object store"}}));
    EXPECT_NE(err.find(fmt::format(" unread=1\n[history] unread {}: a blob of its changes is missing", c.unread)),
              std::string::npos)
        << err;
    const std::string commits = slurp(d.path / c.asked / ".vesk/history-snapshot/commits.jsonl");
    EXPECT_EQ(commits.find("big.txt"), std::string::npos) << commits;
    EXPECT_NE(commits.find("x.txt"), std::string::npos) << commits;
  }
}

// A git that gave no answer of its own (stopped by the limit, ended by a signal) is named as
// such: a history of commits is never reported as having none.
TEST(HistorySync, AGitEndedWithoutAnAnswerIsNamed) {
  tg::TempDir d;
  tg::init_repo(d.path);
  tg::write_file(d.path / "a.txt", "x");
  tg::commit_all(d.path, "one");
  // The real git, then a git first on the search path that ends itself when asked for HEAD.
  std::string real;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // Walks the entries of PATH and stops at the first git that can be run. When no colon is left,
  // find gives npos, min turns it into the length, and at then moves past the end and ends the
  // loop.
  for (size_t at = 0; real.empty() && at <= path.size();) {
    const size_t colon = std::min(path.find(':', at), path.size());
    const std::string candidate = path.substr(at, colon - at) + "/git";
    if (::access(candidate.c_str(), X_OK) == 0) real = candidate;
    at = colon + 1;
  }
  ASSERT_FALSE(real.empty());
  tg::TempDir bin;
  // The script kills itself when an argument is HEAD^{commit} and otherwise hands over to the real
  // git. It calls that by its full path, since a plain "git" would find the script again.
  tg::write_file(bin.path / "git", "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = 'HEAD^{commit}' ] && kill -9 $$; done\nexec " +
                                       real + " \"$@\"\n");
  std::filesystem::permissions(bin.path / "git", std::filesystem::perms::owner_all);
  ::setenv("PATH", (bin.path.string() + ":" + path).c_str(), 1);
  HistorySyncOptions o;
  // PATH is put back right after this call and before the assertions, because a failing ASSERT
  // returns at once and would leave the script in place for later tests.
  auto got = sync(d.path, o);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("`git rev-parse` failed (", 0), 0u) << got.error();
  EXPECT_EQ(got.error().find("has no commits"), std::string::npos) << got.error();
  // The failure comes before anything is written, so not even the .vesk folder exists.
  EXPECT_FALSE(std::filesystem::exists(d.path / ".vesk"));
}

TEST(HistorySync, FailsBeforeWritingAnything) {
  tg::TempDir d;
  // This folder holds a plain file and is never made a repository. The zero limit in the first
  // case must therefore be refused before git is asked, or the work tree error would come instead.
  tg::write_file(d.path / "file", "x");
  struct Case {
    std::filesystem::path path;
    uint64_t max_commits;
    std::string error;
  };
  tg::TempDir empty_repo;
  tg::init_repo(empty_repo.path);
  // The NUL path is built with an explicit length of 2, as the string would otherwise end at the
  // NUL. What comes before it is a real repository, so a path cut short would fail with "has no
  // commits" instead of the expected message.
  const Case cases[] = {
      {d.path, 0, "max_commits must be at least 1"},
      {d.path / "file", 1, (d.path / "file").string() + " is not a directory"},
      {d.path, 1, d.path.string() + " is not inside a git work tree: `git rev-parse` failed (exit code: 128): fatal:"},
      {empty_repo.path, 1, empty_repo.path.string() + " has no commits: HEAD does not name a commit"},
      // The system would cut the path at its NUL and work on the folder before it.
      {std::filesystem::path(empty_repo.path.string() + std::string("\0x", 2)), 1,
       "the path " + empty_repo.path.string() + "\\0x holds a NUL byte"},
  };
  for (const auto& c : cases) {
    HistorySyncOptions o;
    o.max_commits = c.max_commits;
    auto got = sync(c.path, o);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
  EXPECT_FALSE(std::filesystem::exists(d.path / ".vesk"));
  EXPECT_FALSE(std::filesystem::exists(empty_repo.path / ".vesk"));
}

}  // namespace
