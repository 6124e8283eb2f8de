// Revision work through git: refused revision texts, resolution, changed paths, renames, the
// first-parent window, trees written at a revision, and HEAD read from files.
#include <sys/stat.h>

#include <cstdlib>

#include "git_fixture.hpp"
#include "git_rev/git_text.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/engine/rev_build.hpp"

namespace vesk::engine::git_rev {
namespace git_rev_test {

using test_git::commit_all;
using test_git::git;
using test_git::init_repo;
using test_git::ScopedEnv;
using test_git::TempDir;
using test_git::write_file;
namespace fs = std::filesystem;

// Strips newlines and spaces from the end alone, so git's "abc\n" becomes "abc" and can be
// compared with an id. Leading blanks stay, and an empty string comes back empty.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Revision trees of this process still under the temp folder.
size_t own_tree_dirs() {
  // The process id in the prefix keeps folders made by other test processes running at the same
  // time out of the count. Tests compare the count before and after a call, so leftovers from an
  // earlier failure don't matter either.
  const std::string prefix = "vesk-delta-" + std::to_string(::getpid()) + "-";
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    n += e.path().filename().string().starts_with(prefix);
  return n;
}

TEST(GitRev, RevisionTextsThatCouldBeOptionsAreRefused) {
  TempDir t;
  init_repo(t.path);
  commit_all(t.path, "one");
  // A marker file proves no option ran: --output would write it.
  const std::string marker = (t.path / "written").string();
  // An empty text, a lone dash, a long option and a short option must each give the same message
  // as an unknown revision, with the text quoted unchanged.
  for (std::string rev : {std::string(""), std::string("-"), "--output=" + marker, std::string("-h")}) {
    SCOPED_TRACE(rev);
    auto r = resolve_rev(t.path, rev);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not a git work tree or unknown rev " + rev + ": " + t.path.string());
  }
  EXPECT_FALSE(fs::exists(marker));
  // This call has no error text to check, so refusal shows as an empty list. The marker is looked
  // for again afterwards, because an empty list alone would not prove that git never saw the
  // option.
  EXPECT_TRUE(name_status_between(t.path, "--output=" + marker, "HEAD").empty());
  EXPECT_FALSE(fs::exists(marker));
}

TEST(GitRev, ResolvesCommitsTagsAndKeepsTheCallersText) {
  TempDir t;
  init_repo(t.path);
  commit_all(t.path, "one");
  const std::string first = trimmed(git(t.path, {"rev-parse", "HEAD"}));
  commit_all(t.path, "two");
  // An annotated tag is an object with its own id, separate from the commit it names. It points at
  // the first commit while HEAD is on the second, so neither the tag's id nor HEAD's can pass for
  // the right answer.
  git(t.path, {"tag", "-a", "-m", "note", "v1", first});
  auto tag = resolve_rev(t.path, "v1");
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(tag->sha, first);  // the commit, not the tag object
  auto back = resolve_rev(t.path, "HEAD~1");
  ASSERT_TRUE(back);
  // The text is kept as the caller wrote it, while the sha is the full id it resolved to.
  EXPECT_EQ(*back, (ResolvedRev{"HEAD~1", first}));
  auto unknown = resolve_rev(t.path, "no-such-branch");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "not a git work tree or unknown rev no-such-branch: " + t.path.string());
  // A folder with no repository gives the same message as an unknown revision. Git also searches
  // parent folders, so this relies on the temp folder not lying inside a work tree.
  TempDir outside;
  auto none = resolve_rev(outside.path, "HEAD");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "not a git work tree or unknown rev HEAD: " + outside.path.string());
}

TEST(GitRev, InheritedRepositoryVariablesAndMissingGit) {
  TempDir t;
  init_repo(t.path);
  commit_all(t.path, "one");
  {
    // An inherited GIT_DIR would send the query to another repository (one of this test's
    // own folders, never made, so nothing outside it decides the answer).
    TempDir elsewhere;
    // Both variables last until the end of this block, so the lookups after it run with the
    // previous environment.
    ScopedEnv dir("GIT_DIR", (elsewhere.path / "absent" / ".git").string());
    ScopedEnv tree("GIT_WORK_TREE", (elsewhere.path / "absent").string());
    auto r = resolve_rev(t.path, "HEAD");
    EXPECT_TRUE(r) << r.error();
  }
  TempDir empty;
  // PATH now names an empty folder, so the fixture's own git calls would fail too; the repository
  // has to be ready before this point. PATH is restored before the folder is removed, since locals
  // are destroyed in reverse order.
  ScopedEnv path("PATH", empty.path.string());
  auto r = resolve_rev(t.path, "HEAD");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("git not found on PATH: ")) << r.error();
  // The id is made up because resolving a real one would already fail here. It is never looked up:
  // the error must report the missing program, not a failed query.
  auto window = first_parent_revs(t.path, {"HEAD", std::string(40, 'a')}, 3);
  ASSERT_FALSE(window);
  EXPECT_TRUE(window.error().starts_with("git not found on PATH: "));
}

TEST(GitRev, ChangedPathsAndRenamesAgainstTheWorkingTree) {
  TempDir t;
  init_repo(t.path);
  write_file(t.path / "a.txt", "alpha\nbeta\ngamma\ndelta\n");
  write_file(t.path / "keep.txt", "k\n");
  write_file(t.path / ".gitignore", "ignored.txt\n");
  commit_all(t.path, "one");
  auto head = resolve_rev(t.path, "HEAD");
  ASSERT_TRUE(head);
  // The content is unchanged, so git can pair the two names as a rename. The changed paths list
  // both the old and the new name.
  git(t.path, {"mv", "a.txt", "b.txt"});
  write_file(t.path / "new.txt", "n\n");
  write_file(t.path / "ignored.txt", "i\n");
  // Paths under .vesk/ are left out of the result, but .veskx on the next line is listed, so the
  // exclusion has to match the whole folder name and not just its first letters.
  write_file(t.path / ".vesk/cells.jsonl", "{}\n");
  write_file(t.path / ".veskx", "v\n");
  // The byte 0xff is never valid in UTF-8. The reported path carries the replacement character
  // U+FFFD in its place, written below as the bytes EF BF BD.
  write_file(t.path / "bad\xff.txt", "b\n");
  auto paths = changed_paths_since(t.path, *head);
  ASSERT_TRUE(paths) << paths.error();
  // Order matters in this comparison: names are sorted, with the dot before the letters. The
  // unchanged keep.txt and the ignored file are absent.
  std::vector<std::string> want{".veskx", "a.txt", "b.txt", "bad\xEF\xBF\xBD.txt", "new.txt"};
  EXPECT_EQ(paths->paths, want);
  EXPECT_TRUE(paths->unread.empty());
  auto renames = name_status_vs_worktree(t.path, *head);
  EXPECT_EQ(renames, (std::vector<NameStatusEntry>{{"a.txt", "b.txt"}}));
  // Unknown commit ids and failures give no renames.
  EXPECT_TRUE(name_status_between(t.path, std::string(40, '0'), head->sha).empty());
}

TEST(GitRev, ParsesOnlyCompleteRenames) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string out;
    std::vector<NameStatusEntry> want;
  };
  // Fields end in NUL, so the literals need the s suffix; without it the text would stop at the
  // first NUL. In the first case M takes one path while R087 and C100 take two each, and just the
  // R pair is returned. A rename with its second path missing is dropped.
  const Case cases[] = {
      {"modify, rename, copy", "M\0m.txt\0R087\0old\0new\0C100\0x\0y\0"s, {{"old", "new"}}},
      {"rename cut short", "M\0m\0R100\0only\0"s, {}},
      {"empty tokens skipped", "\0\0R050\0a\0b\0"s, {{"a", "b"}}},
      {"invalid utf-8", "R100\0a\xff\0b\0"s, {{"a\xEF\xBF\xBD", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_name_status(c.out), c.want);
  }
}

TEST(GitRev, FirstParentWindowOldestFirst) {
  TempDir t;
  init_repo(t.path);
  std::vector<std::string> shas;
  for (int i = 0; i < 5; ++i) {
    write_file(t.path / "f.txt", std::to_string(i));
    // Each commit is dated one second after the last, so the commit with index 4 has time
    // 1700000004. The blanks before the third subject must survive, which is checked further down.
    commit_all(t.path, i == 2 ? "  spaced subject" : "c" + std::to_string(i), std::to_string(1700000000 + i));
    shas.push_back(trimmed(git(t.path, {"rev-parse", "HEAD"})));
  }
  // A merged side branch counts as one step.
  git(t.path, {"checkout", "-q", "-b", "side", shas[2]});
  write_file(t.path / "side.txt", "s");
  // This commit and the merge use the default date 1700000000, earlier than the last commits on
  // main. Sorting by date would therefore misplace the merge; the window has to follow parent
  // links.
  commit_all(t.path, "side");
  git(t.path, {"checkout", "-q", "main"});
  git(t.path, {"merge", "-q", "--no-ff", "-m", "merge", "side"});
  const std::string merge = trimmed(git(t.path, {"rev-parse", "HEAD"}));
  auto head = resolve_rev(t.path, "HEAD");
  ASSERT_TRUE(head);
  // The limit keeps the newest three steps and then lists them oldest first: index 3, index 4,
  // merge.
  auto three = first_parent_revs(t.path, *head, 3);
  ASSERT_TRUE(three) << three.error();
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[0].sha, shas[3]);
  EXPECT_EQ((*three)[1].sha, shas[4]);
  EXPECT_EQ((*three)[2].sha, merge);
  EXPECT_EQ((*three)[1].time, 1700000004);
  // A limit beyond the history returns what exists: five commits on main plus the merge make 6.
  // The side commit is reachable through the merge's second parent alone, so it is not counted.
  auto all = first_parent_revs(t.path, *head, 200);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 6u);
  EXPECT_EQ((*all)[0].sha, shas[0]);
  EXPECT_EQ((*all)[2].subject, "  spaced subject");
  // The id is well formed but names no object. The error quotes the caller's text, nope, and not
  // the id.
  auto bad = first_parent_revs(t.path, {"nope", std::string(40, 'e')}, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "git rev-list nope failed in " + t.path.string());
}

TEST(GitRev, LogRecords) {
  // Upper case on purpose: the record must come back with the id in lower case.
  const std::string id(40, 'A');
  struct Case {
    const char* name;
    std::string id, time;
    std::optional<int64_t> want;
  };
  // An id needs 40 or 64 hex digits. The time may have blanks around it and one sign, but the
  // whole text must be a number that fits in 64 signed bits; 9223372036854775808 is one more than
  // the largest such value.
  const Case cases[] = {
      {"plain", id, "1700000000", 1700000000},
      {"before 1970", id, "-86400", -86400},
      {"plus sign, blanks", id, " +5 ", 5},
      {"sha-256", std::string(64, 'f'), "1", 1},
      {"bad id", std::string(39, 'a'), "1", std::nullopt},
      {"not hex", std::string(40, 'g'), "1", std::nullopt},
      {"two signs", id, "+-5", std::nullopt},
      {"lone sign", id, "-", std::nullopt},
      {"overflow", id, "9223372036854775808", std::nullopt},
      {"letters", id, "12a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_log_record(c.id, c.time, " s\xff");
    // Stopping on a mismatch here is what makes reading the expected value below valid, since it
    // is then known to be set.
    ASSERT_EQ(r.has_value(), c.want.has_value());
    if (r) {
      EXPECT_EQ(r->time, *c.want);
      EXPECT_EQ(r->sha, detail::lower_hex(c.id));
      EXPECT_EQ(r->subject, " s\xEF\xBF\xBD");  // not trimmed, invalid bytes replaced
    }
  }
}

TEST(GitRev, TreePathsThatCouldLeaveTheFolder) {
  using namespace std::string_literals;
  struct Case {
    std::string path;
    bool safe;
  };
  // A path is refused when it is empty or absolute, has an empty, "." or ".." component, holds a
  // NUL, or has a component equal to .git at any depth. The .git comparison is case-sensitive, so
  // .GIT/x passes, and .gitignore passes because the whole component must match.
  const Case cases[] = {
      {"a/b.txt", true},  {".gitignore", true}, {".GIT/x", true},  {"../x", false},
      {"/etc/x", false},  {"a//b", false},      {"a/", false},     {"./a", false},
      {"a/.git/config", false}, {".git", false}, {"", false}, {"a\0b"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(detail::safe_tree_path(c.path), c.safe);
  }
}

TEST(GitRev, MaterialisesFilesAndLinksSkipsSubmodulesCopiesLocalInputs) {
  TempDir t;
  init_repo(t.path);
  write_file(t.path / "src/a.ts", "export const a = 1;\n");
  write_file(t.path / "run.sh", "#!/bin/sh\n");
  fs::permissions(t.path / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(t.path / "links");
  fs::create_symlink("../src/a.ts", t.path / "links/in");
  // Git stores a link as its target text, so this one can be committed although it points outside
  // the repository.
  fs::create_symlink("../../etc/passwd", t.path / "links/out");
  commit_all(t.path, "one");
  // A submodule entry, without a submodule checkout.
  git(t.path, {"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '1') + ",sub"});
  // Committed directly, without the helper: its "add -A" would find no sub folder in the working
  // tree and stage the entry's removal.
  git(t.path, {"commit", "-q", "-m", "sub"});
  write_file(t.path / ".vesk/cells.jsonl", "{}\n");  // untracked local input
  // Changed after the commit, so reading the old text from the written tree later proves that the
  // content came from the revision.
  write_file(t.path / "src/a.ts", "changed in the working tree\n");
  auto head = resolve_rev(t.path, "HEAD");
  ASSERT_TRUE(head);
  auto tree = materialize_tree(t.path, ResolvedRev{"HEAD", head->sha});
  ASSERT_TRUE(tree) << tree.error();
  // Takes over removal of the folder, so it goes away even when a later assertion leaves the test
  // early.
  TreeDir owner(tree->dir);
  EXPECT_TRUE(tree->dir.filename().string().starts_with("vesk-delta-"));
  struct stat st {};
  ASSERT_EQ(::stat(tree->dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The counts don't overlap: src/a.ts and run.sh are files, the two links are counted apart, sub
  // is the skipped gitlink, and the copied .vesk/cells.jsonl is the one snapshot.
  EXPECT_EQ(tree->files, 2u);
  EXPECT_EQ(tree->gitlinks_skipped, 1u);
  // Links are written as the working tree has them; the walk leaves out the one that leaves.
  EXPECT_EQ(tree->symlinks, 2u);
  EXPECT_EQ(tree->skipped_symlinks, 0u);
  EXPECT_TRUE(tree->unread.empty());
  EXPECT_EQ(tree->snapshots, 1u);
  std::ifstream a(tree->dir / "src/a.ts");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "export const a = 1;\n");
  EXPECT_TRUE(fs::is_regular_file(tree->dir / "run.sh"));
  EXPECT_TRUE(fs::is_directory(tree->dir / "links"));
  EXPECT_TRUE(fs::is_symlink(tree->dir / "links/in"));
  EXPECT_EQ(fs::read_symlink(tree->dir / "links/in"), "../src/a.ts");
  EXPECT_FALSE(fs::exists(tree->dir / ".git"));  // the private index is gone
  EXPECT_FALSE(fs::exists(tree->dir / "sub"));
  EXPECT_TRUE(fs::is_regular_file(tree->dir / ".vesk/cells.jsonl"));
  // Two calls never share a folder; the owner removes its folder.
  auto again = materialize_tree(t.path, *head);
  ASSERT_TRUE(again);
  EXPECT_NE(again->dir, tree->dir);
  { TreeDir second(again->dir); }
  EXPECT_FALSE(fs::exists(again->dir));
  // A tracked input comes from the revision only.
  git(t.path, {"add", ".vesk/cells.jsonl"});
  // The file is staged but not in the commit. Being in the index is enough to stop the local copy,
  // so the tree has no snapshot although the revision lacks the file.
  auto tracked = materialize_tree(t.path, *head);
  ASSERT_TRUE(tracked);
  TreeDir third(tracked->dir);
  EXPECT_EQ(tracked->snapshots, 0u);
}

TEST(GitRev, UnsafeTreesAndEmptyTrees) {
  TempDir t;
  init_repo(t.path);
  // A tree git itself writes but that names a parent folder.
  write_file(t.path / "x", "x");
  const std::string x = trimmed(git(t.path, {"hash-object", "-w", "x"}));
  // This is the line format mktree reads: mode, type, id, a tab, then the name. The name is the
  // parent folder.
  const std::string listing = "100644 blob " + x + "\t..\n";
  write_file(t.path / "listing", listing);
  process::Command mk;
  mk.program = "sh";
  // The shell supplies the input redirection. The argument "sh" fills $0, so the repository path
  // arrives as $1 and needs no quoting inside the script text.
  mk.args = {"-c", "git -C \"$1\" mktree --missing < \"$1/listing\"", "sh", t.path.string()};
  auto tree_id = process::run(mk, false);
  ASSERT_TRUE(tree_id);
  const std::string bad_tree = trimmed(tree_id->out);
  // A failed mktree would print no id, so the length check stops the test before a bad value is
  // used as a tree.
  ASSERT_EQ(bad_tree.size(), 40u);
  const size_t before = own_tree_dirs();
  auto r = materialize_tree(t.path, ResolvedRev{"bad", bad_tree});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refusing unsafe path in the rev tree: ..");
  EXPECT_EQ(own_tree_dirs(), before);  // refused before any folder exists
  commit_all(t.path, "empty");
  // Both files were staged by the commit just above, and rm would fail without that. With them
  // gone the index is empty, and write-tree gives the id of a tree without entries.
  git(t.path, {"rm", "-q", "--cached", "x", "listing"});
  const std::string empty_tree = trimmed(git(t.path, {"write-tree"}));
  auto empty = materialize_tree(t.path, ResolvedRev{"empty", empty_tree});
  ASSERT_TRUE(empty) << empty.error();
  TreeDir owner(empty->dir);
  EXPECT_EQ(empty->files, 0u);
  EXPECT_TRUE(fs::is_directory(empty->dir));
  // A hand-made ResolvedRev skips resolve_rev, so the id itself must also be refused when it looks
  // like an option.
  auto refused = materialize_tree(t.path, ResolvedRev{"x", "--output=/tmp/x"});
  EXPECT_FALSE(refused);
}

TEST(GitRev, CheckoutEndingEarly) {
  TempDir t;
  init_repo(t.path);
  write_file(t.path / "a.txt", "a");
  commit_all(t.path, "one");
  auto head = resolve_rev(t.path, "HEAD");
  ASSERT_TRUE(head);
  struct Case {
    const char* name;
    const char* ending;  // what the checkout does instead of writing
    const char* error;   // "": the tree comes back with the file unread
  };
  const Case kCases[] = {
      {"killed", "kill -9 $$", "git checkout-index exited with signal: 9"},
      {"exits with an error", "exit 1", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A git whose checkout-index writes nothing; everything else is the real git.
    TempDir bin;
    // The real path is read while PATH still finds the real git. The script needs it in full,
    // since running plain "git" would start the script again.
    const std::string real = trimmed(git(t.path, {"--exec-path"})) + "/git";
    // The script scans its arguments: with checkout-index among them it runs the ending, otherwise
    // the loop falls through and exec hands everything to the real git.
    write_file(bin.path / "git", std::string("#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = checkout-index ] && ") + c.ending +
                                     "; done\nexec " + real + " \"$@\"\n");
    fs::permissions(bin.path / "git", fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // The script's folder goes first so it is found before the real git, and the old PATH stays
    // behind it for other programs. It is restored at the end of each turn, which the next lookup
    // of the real path depends on.
    ScopedEnv path("PATH", bin.path.string() + ":" + (old_path ? old_path : ""));
    const size_t before = own_tree_dirs();
    auto r = materialize_tree(t.path, *head);
    if (*c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      // Death by signal fails the whole call, and the partly made folder must be gone. A plain
      // error exit instead returns the tree with the missing file listed as unread.
      EXPECT_EQ(own_tree_dirs(), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    TreeDir owner(r->dir);
    EXPECT_EQ(r->files, 0u);
    EXPECT_EQ(r->unread, (std::vector<UnreadFile>{{"a.txt", "not written by git checkout-index"}}));
  }
}

// HEAD read from files: written by hand, no git involved.
TEST(GitRev, HeadFromFiles) {
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path under the repo -> content
    std::optional<std::string> want;
    std::string start = "";                                   // where the search begins
  };
  // At most six texts are followed, HEAD being the first. In the r1 to r6 cases, refs/r5 holds the
  // sixth text and names r6: a loose r6 is no longer read, but a packed r6 still gives its id. In
  // the worktree cases, "../.." from main.git/worktrees/w leads to main.git, where shared refs are
  // found.
  const Case cases[] = {
      {"detached upper case", {{".git/HEAD", std::string(40, 'A') + "\n"}}, a},
      {"loose ref", {{".git/HEAD", "ref: refs/heads/main\n"}, {".git/refs/heads/main", b + "\r\n"}}, b},
      {"packed ref, peeled line ignored",
       {{".git/HEAD", "ref: refs/heads/main"}, {".git/packed-refs", "# pack-refs\n" + c + " refs/heads/main\n^" + a + "\n"}},
       c},
      {"bad packed id skipped",
       {{".git/HEAD", "ref: refs/heads/main"}, {".git/packed-refs", "zz refs/heads/main\n" + b + " refs/heads/main\n"}},
       b},
      {"dot-dot ref", {{".git/HEAD", "ref: refs/../x"}, {".git/x", a}}, std::nullopt},
      {"empty component", {{".git/HEAD", "ref: refs//x"}}, std::nullopt},
      {"backslash", {{".git/HEAD", "ref: refs/a\\b"}}, std::nullopt},
      {"outside refs", {{".git/HEAD", "ref: HEAD"}}, std::nullopt},
      {"chain of three", {{".git/HEAD", "ref: refs/a"}, {".git/refs/a", "ref: refs/b"}, {".git/refs/b", a}}, a},
      {"sixth text still symbolic and loose",
       {{".git/HEAD", "ref: refs/r1"}, {".git/refs/r1", "ref: refs/r2"}, {".git/refs/r2", "ref: refs/r3"},
        {".git/refs/r3", "ref: refs/r4"}, {".git/refs/r4", "ref: refs/r5"}, {".git/refs/r5", "ref: refs/r6"},
        {".git/refs/r6", a}},
       std::nullopt},
      {"sixth text names a packed ref",
       {{".git/HEAD", "ref: refs/r1"}, {".git/refs/r1", "ref: refs/r2"}, {".git/refs/r2", "ref: refs/r3"},
        {".git/refs/r3", "ref: refs/r4"}, {".git/refs/r4", "ref: refs/r5"}, {".git/refs/r5", "ref: refs/r6"},
        {".git/packed-refs", b + " refs/r6\n"}},
       b},
      {"linked worktree",
       {{".git", "gitdir: main.git/worktrees/w\n"}, {"main.git/worktrees/w/HEAD", "ref: refs/heads/topic"},
        {"main.git/worktrees/w/commondir", "../.."}, {"main.git/packed-refs", c + " refs/heads/topic\n"}},
       c},
      {"worktree loose ref wins",
       {{".git", "gitdir: main.git/worktrees/w"}, {"main.git/worktrees/w/HEAD", "ref: refs/heads/topic"},
        {"main.git/worktrees/w/commondir", "../.."}, {"main.git/worktrees/w/refs/heads/topic", a},
        {"main.git/refs/heads/topic", b}},
       a},
      {"subdirectory", {{".git/HEAD", b}, {"deep/er/file", ""}}, b, "deep/er"},
      {"gitdir names a missing folder", {{".git", "gitdir: nowhere"}}, std::nullopt},
      {"empty gitdir", {{".git", "gitdir:   "}}, std::nullopt},
      {"folder without HEAD goes up", {{".git/HEAD", a}, {"sub/.git/config", ""}}, a, "sub"},
      {"empty HEAD", {{".git/HEAD", ""}}, std::nullopt},
      {"non-utf8 HEAD", {{".git/HEAD", a + "\xff"}}, std::nullopt},
      {"sha-256", {{".git/HEAD", std::string(64, 'd')}}, std::string(64, 'd')},
      {"wrong length", {{".git/HEAD", std::string(41, 'a')}}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir t;
    for (const auto& [path, text] : k.files) write_file(t.path / path, text);
    // Needed when a case's search folder holds none of its files; otherwise the search would begin
    // in a folder that does not exist.
    if (!k.start.empty()) fs::create_directories(t.path / k.start);
    EXPECT_EQ(head_sha(t.path / k.start), k.want);
  }
  TempDir link;
  write_file(link.path / "real", a);
  fs::create_directories(link.path / ".git");
  // The target holds a valid id, so getting nothing back shows that HEAD was refused for being a
  // link and not for its content.
  fs::create_symlink(link.path / "real", link.path / ".git/HEAD");
  EXPECT_EQ(resolve_ref_files(link.path / ".git"), std::nullopt);
  EXPECT_EQ(read_first_line(link.path / ".git"), std::nullopt);  // a folder
  EXPECT_EQ(read_first_line(link.path / "real"), a);
}

TEST(GitRev, HeadOfRealRepositories) {
  for (std::string format : {"sha1", "sha256"}) {
    SCOPED_TRACE(format);
    TempDir t;
    init_repo(t.path, format);
    commit_all(t.path, "one");
    auto got = head_sha(t.path);
    ASSERT_TRUE(got);
    // The file reader is checked against git itself for both id lengths.
    EXPECT_EQ(*got, trimmed(git(t.path, {"rev-parse", "HEAD"})));
    EXPECT_EQ(got->size(), format == "sha1" ? 40u : 64u);
  }
}

}  // namespace
}  // namespace vesk::engine::git_rev

namespace vesk::engine {
namespace git_rev_test {

using git_rev::git_rev_test::own_tree_dirs;

TEST(RevBuild, BuildsUnderTheRepositorysIdentityAndRemovesTheTree) {
  test_git::TempDir t;
  test_git::init_repo(t.path);
  test_git::write_file(t.path / "a.ts", "export function a() { return 1; }\n");
  test_git::commit_all(t.path, "one");
  // The working tree gains b() after the commit, so the two builds below must differ in size.
  test_git::write_file(t.path / "a.ts", "export function a() { return 2; }\nexport function b() {}\n");
  auto head = git_rev::resolve_rev(t.path, "HEAD");
  ASSERT_TRUE(head);
  const size_t before = own_tree_dirs();
  // Builds from the commit's tree, whose folder must already be gone when the call returns.
  auto past = build_at_rev(t.path.string(), *head, nullptr, {});
  ASSERT_TRUE(past) << past.error();
  EXPECT_EQ(own_tree_dirs(), before);
  auto now = generate_with(t.path.string(), false, {});
  ASSERT_TRUE(now);
  ASSERT_EQ(past->graph.repos.size(), 1u);
  // The past graph was built from a temp folder, yet must carry the repository's own identity;
  // otherwise the ids of the two graphs could not be matched.
  EXPECT_EQ(past->graph.repos[0].repo, now->graph.repos[0].repo);  // same identity, same ids
  EXPECT_LT(past->node_count, now->node_count);                     // b() is not in the commit
  // A well-formed id with no object behind it fails when the tree is listed. The message uses the
  // text "gone", and no folder may be left behind.
  auto bad = build_at_rev(t.path.string(), {"gone", std::string(40, 'f')}, nullptr, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "git ls-tree gone failed in " + t.path.string());
  EXPECT_EQ(own_tree_dirs(), before);
}

}  // namespace
}  // namespace vesk::engine
