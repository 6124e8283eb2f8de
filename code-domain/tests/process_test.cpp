// Child processes: arguments reach the program as they are (no shell), environment edits,
// the null device as input, and the limits that stop a child which prints or runs too long.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "vesk/code_domain/git_command.hpp"
#include "vesk/code_domain/process.hpp"

namespace vesk::process {
namespace process_test {

Command cmd(std::string program, std::vector<std::string> args, std::vector<EnvChange> env = {}) {
  return Command{std::move(program), std::move(args), std::move(env)};
}

TEST(Process, ArgumentsAreNeverReparsed) {
  // Shell syntax in an argument stays text: nothing is expanded, split or redirected.
  auto r = run(cmd("printf", {"%s|", "a b", "$(echo x);`id` > /tmp/never", "-n", ""}), false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->out, "a b|$(echo x);`id` > /tmp/never|-n||");
  EXPECT_EQ(exit_code(r->status), 0);
}

TEST(Process, EnvironmentChangesAndNullInput) {
  ::setenv("VESK_PROCESS_TEST_DROP", "1", 1);
  auto r = run(cmd("sh", {"-c", "cat; echo \"${VESK_PROCESS_TEST_DROP-unset} $VESK_PROCESS_TEST_SET\"; echo e >&2"},
                   {{"VESK_PROCESS_TEST_DROP", std::nullopt},
                    {"VESK_PROCESS_TEST_SET", "a"},
                    {"VESK_PROCESS_TEST_SET", "b"}}),
               true);
  ::unsetenv("VESK_PROCESS_TEST_DROP");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->out, "unset b\n");  // cat saw the end of input at once; the last change stood
  EXPECT_EQ(r->err, "e\n");
}

TEST(Process, ExitStatusAndItsText) {
  auto r = run(cmd("sh", {"-c", "exit 3"}), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(exit_code(r->status), 3);
  EXPECT_EQ(status_text(r->status), "exit code: 3");
  auto killed = run(cmd("sh", {"-c", "kill -9 $$"}), false);
  ASSERT_TRUE(killed);
  EXPECT_EQ(exit_code(killed->status), std::nullopt);
  EXPECT_EQ(status_text(killed->status), "signal: 9");
}

TEST(Process, FailuresAndLimits) {
  auto missing = run(cmd("vesk-no-such-program", {}), false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Failure::Start);
  EXPECT_FALSE(missing.error().text.empty());

  Limits small;
  small.max_stdout = 1000;
  auto big = run(cmd("head", {"-c", "100000", "/dev/zero"}), false, small);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, Failure::TooLarge);

  Limits quick;
  quick.timeout = std::chrono::milliseconds(200);
  const auto t0 = std::chrono::steady_clock::now();
  auto slow = run(cmd("sleep", {"30"}), false, quick);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, Failure::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // killed, not awaited
}

// The quiet limit stops a child that prints nothing (as a git waiting on a FIFO does) and lets
// one that prints as it goes run on; the kill limit of a fed child ends its blocking calls.
TEST(Process, QuietAndKillLimitsStopOnlyAStalledChild) {
  struct Case {
    const char* name;
    const char* script;
    int quiet_ms;
    const char* failure;  // the run's error text, "" for a finished run
  };
  const Case kCases[] = {
      {"silent", "sleep 30", 200, "printed nothing for 0.2 s"},
      {"streams", "for i in 1 2 3 4 5 6; do echo $i; sleep 0.1; done", 5000, ""},
      {"falls silent", "echo one; sleep 30", 200, "printed nothing for 0.2 s"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    limits.quiet = std::chrono::milliseconds(c.quiet_ms);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run(cmd("sh", {"-c", c.script}), false, limits);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));  // killed, not awaited
    if (*c.failure) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, Failure::TimedOut);
      EXPECT_EQ(r.error().text, c.failure);
    } else {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->out, "1\n2\n3\n4\n5\n6\n");
    }
  }
  EXPECT_EQ(git_stopped_text("log", RunError{Failure::TimedOut, "printed nothing for 60 s"}),
            "git log was stopped: it printed nothing for 60 s (an input it waits on, such as a FIFO or a device, "
            "or a repository too large for the limit)");

  for (const bool stalls : {true, false}) {
    SCOPED_TRACE(stalls ? "stalled child" : "child that exits");
    auto child = spawn(cmd("sh", {"-c", stalls ? "sleep 30" : "cat > /dev/null"}), true, false);
    ASSERT_TRUE(child) << child.error().text;
    KillAfter limit(*child, stalls ? std::chrono::milliseconds(200) : std::chrono::milliseconds(20000));
    if (!stalls) close_fd(child->in);
    limit.settle();
    close_fd(child->in);
    auto status = wait(*child);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(limit.fired(), stalls);
    EXPECT_EQ(exit_code(*status), stalls ? std::nullopt : std::optional<int>(0));
  }
}

TEST(Process, SpawnedChildTalksThroughPipes) {
  auto child = spawn(cmd("tr", {"a-z", "A-Z"}), true, true);
  ASSERT_TRUE(child) << child.error().text;
  ASSERT_GE(child->in, 0);
  ASSERT_GE(child->out, 0);
  ASSERT_EQ(::write(child->in, "abc\n", 4), 4);
  close_fd(child->in);
  char buf[16];
  ssize_t k = ::read(child->out, buf, sizeof buf);
  close_fd(child->out);
  auto status = wait(*child);
  ASSERT_TRUE(status);
  EXPECT_EQ(exit_code(*status), 0);
  EXPECT_EQ(std::string(buf, k > 0 ? size_t(k) : 0), "ABC\n");
  EXPECT_EQ(child->pid, -1);
}

// The driver names a config listing gives: between the first and the last dot, any bytes.
TEST(GitCommand, DriverNamesOfAConfigListing) {
  struct Case {
    const char* name;
    std::string_view listing;
    GitDrivers want;
  };
  using namespace std::string_view_literals;
  const Case kCases[] = {
      {"none", ""sv, {}},
      {"filter and diff", "filter.lfs.process\0filter.lfs.clean\0diff.pdf.textconv\0"sv, {{"lfs"}, {"pdf"}}},
      {"dots and '=' in a name", "filter.a.b=c.clean\0filter.x.smudge"sv, {{"a.b=c", "x"}, {}}},
      {"no subsection", "filter.clean\0diff.external\0"sv, {}},
      {"other sections", "merge.m.driver\0core.fsmonitor\0"sv, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_git_drivers(c.listing), c.want);
  }
}

// The command blanks each named driver through counted config entries after the caller's own.
TEST(GitCommand, BlanksTheDriversTheConfigNames) {
  char tmpl[] = "/tmp/vesk-gitcmd-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto sh = [&](const std::string& line) { return run(cmd("sh", {"-c", line}), false); };
  ASSERT_TRUE(sh("cd " + dir + " && git init -q && git config filter.evil.clean x && git config diff.d.textconv y"));
  ::setenv("GIT_CONFIG_COUNT", "1", 1);
  ::setenv("GIT_CONFIG_KEY_0", "core.quotepath", 1);
  ::setenv("GIT_CONFIG_VALUE_0", "off", 1);
  const Command c = git_command(dir);
  for (const char* name : {"GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0"}) ::unsetenv(name);
  auto has = [&](const std::string& name, const std::string& value) {
    for (const auto& e : c.env)
      if (e.name == name && e.value == value) return true;
    return false;
  };
  EXPECT_TRUE(has("GIT_CONFIG_KEY_1", "filter.evil.clean"));
  EXPECT_TRUE(has("GIT_CONFIG_KEY_4", "filter.evil.required"));
  EXPECT_TRUE(has("GIT_CONFIG_VALUE_4", "false"));
  EXPECT_TRUE(has("GIT_CONFIG_KEY_5", "diff.d.textconv"));
  EXPECT_TRUE(has("GIT_CONFIG_COUNT", "7"));
  EXPECT_TRUE(has("GIT_OPTIONAL_LOCKS", "0"));
  EXPECT_NE(std::find(c.args.begin(), c.args.end(), "core.hooksPath=/dev/null"), c.args.end());
  ASSERT_TRUE(sh("rm -rf " + dir));
}

// A partial clone with a blob gone: reading it would make git fetch from the promisor remote
// through whatever transport the repository allows. The command line alone (without the two
// environment guards, which older git ignores) must keep every route's program from running,
// and the read must fail rather than wait. A remote helper of any other name is refused by
// GIT_ALLOW_PROTOCOL, checked here without GIT_NO_LAZY_FETCH.
TEST(GitCommand, NoTransportRunsForAMissingObject) {
  struct Case {
    const char* name;
    const char* config;  // extra `git config` lines; MARK is the marker program
    const char* kept = nullptr;  // the one environment guard left in place
  };
  const Case kCases[] = {
      {"ext", "git config remote.origin.url 'ext::MARK %S' && git config protocol.ext.allow always"},
      {"ssh", "git config remote.origin.url ssh://example.invalid/x && git config protocol.ssh.allow always && "
              "git config core.sshCommand MARK"},
      {"file", "git config remote.origin.url . && git config protocol.file.allow always && "
               "git config remote.origin.uploadpack MARK"},
      {"git", "git config remote.origin.url git://example.invalid/x && git config protocol.git.allow always && "
              "git config core.gitProxy MARK"},
      {"helper", "git config remote.origin.url mark::x && git config protocol.mark.allow always", "GIT_ALLOW_PROTOCOL"},
  };
  char tmpl[] = "/tmp/vesk-gitfetch-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto sh = [&](const std::string& line) {
    auto r = run(cmd("sh", {"-c", line}, {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}}), true);
    return r && exit_code(r->status) == 0 ? std::optional<std::string>(r->out) : std::nullopt;
  };
  const std::string mark = dir + "/git-remote-mark";
  ASSERT_TRUE(sh("printf '#!/bin/sh\\necho \"$0 $*\" >> " + dir + "/ran\\ncat\\n' > " + mark + " && chmod +x " + mark));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string repo = dir + "/" + c.name;
    std::string config = c.config;
    for (size_t at; (at = config.find("MARK")) != std::string::npos;) config.replace(at, 4, mark);
    auto blob = sh("git init -q " + repo + " && cd " + repo + " && echo one > a && git add a && " +
                   "git -c user.name=t -c user.email=t@t commit -qm one && b=$(git rev-parse HEAD:a) && " +
                   "rm .git/objects/$(echo $b | cut -c1-2)/$(echo $b | cut -c3-) && " +
                   "git config core.repositoryformatversion 1 && git config extensions.partialClone origin && " +
                   "git config remote.origin.promisor true && " + config + " && echo $b");
    ASSERT_TRUE(blob);
    Command git = git_command(repo);
    std::erase_if(git.env, [&](const EnvChange& e) {
      return (e.name == "GIT_ALLOW_PROTOCOL" || e.name == "GIT_NO_LAZY_FETCH") && (!c.kept || e.name != c.kept);
    });
    // The helper route needs the marker on the search path, as an installed helper would be.
    git.env.push_back({"PATH", dir + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")});
    git.args.insert(git.args.end(), {"cat-file", "-p", blob->substr(0, blob->find('\n'))});
    Limits limits;
    limits.timeout = std::chrono::seconds(20);
    auto r = run(git, true, limits);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_NE(exit_code(r->status), std::optional<int>(0));
    EXPECT_EQ(::access((dir + "/ran").c_str(), F_OK), -1) << *sh("cat " + dir + "/ran");
  }
  ASSERT_TRUE(sh("rm -rf " + dir));
}

// Each input git reads besides its objects: one that is not a regular file (a FIFO would keep
// git waiting for a writer, a device never ends) is refused with its path, before any git
// runs on the repository; absent, dangling and regular inputs and the null device pass.
TEST(GitCommand, RefusesAGitInputThatIsNoRegularFile) {
  struct Case {
    const char* name;
    const char* set_up;     // run in the repository after two commits
    const char* refusal;    // what follows "refusing to run git on <repo>: ", "" for none; '@' is the
                            // repository, '%' the folder holding it
    const char* where = ".";  // the folder asked about, under the repository
  };
  const Case kCases[] = {
      {"regular inputs", "echo 'T <t@t>' > .mailmap && git config core.excludesFile /dev/null && "
                         "ln -s nowhere .gitattributes", ""},
      {"packed-refs", "git pack-refs --all && rm .git/packed-refs && mkfifo .git/packed-refs",
       ".git/packed-refs is a FIFO, not a regular file"},
      {"HEAD", "rm .git/HEAD && mkfifo .git/HEAD", ".git/HEAD is a FIFO, not a regular file"},
      {"info/attributes", "mkfifo .git/info/attributes", ".git/info/attributes is a FIFO, not a regular file"},
      {"loose object", "mkdir -p .git/objects/ab && mkfifo .git/objects/ab/cdef",
       ".git/objects/ab/cdef is a FIFO, not a regular file"},
      {"include target", "mkfifo .git/x.cfg && git config include.path x.cfg", ".git/x.cfg is a FIFO, not a regular file"},
      {"include of an include", "printf '[include]\\n\\tpath = ../y.cfg\\n' > .git/x.cfg && mkfifo y.cfg && "
                                "git config includeIf.onbranch:main.path x.cfg", "y.cfg is a FIFO, not a regular file"},
      {"blame.ignoreRevsFile", "mkfifo revs && git config blame.ignoreRevsFile revs", "revs is a FIFO, not a regular file"},
      {"core.attributesFile", "git config core.attributesFile /dev/zero", "/dev/zero is a character device, not a regular file"},
      {".mailmap", "mkfifo .mailmap", ".mailmap is a FIFO, not a regular file"},
      {"link to a FIFO", "mkfifo ../outside && ln -s ../outside .gitignore", ".gitignore is a FIFO, not a regular file"},
      {"tracked folder", "mkfifo a/b/.gitignore", "a/b/.gitignore is a FIFO, not a regular file"},
      {"ancestor of a tracked folder", "mkfifo a/.gitattributes", "a/.gitattributes is a FIFO, not a regular file"},
      {".git itself", "rm -rf .git && mkfifo .git", ".git is a FIFO, not a regular file"},
      {"asked from below", "rm .git/info/exclude && mkfifo .git/info/exclude", "@/.git/info/exclude is a FIFO, not a regular file", "a/b"},
      // What git makes and never reads back: its file monitor's socket, an editor's message.
      {"file monitor socket", "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\".git/fsmonitor--daemon.ipc\")' && "
                              "mkfifo .git/COMMIT_EDITMSG.tmp", ""},
      {"pseudo-ref", "mkfifo .git/ORIG_HEAD", ".git/ORIG_HEAD is a FIFO, not a regular file"},
      {"untracked folder", "mkdir new && mkfifo new/.gitignore", "new/.gitignore is a FIFO, not a regular file"},
      {"folder of another repository", "git init -q sub && mkfifo sub/.gitignore", ""},
      {"folder with an empty .git", "mkdir -p sub/.git && mkfifo sub/.gitignore", "sub/.gitignore is a FIFO, not a regular file"},
      {"alternate of an alternate", "mkdir -p ../alt/info && mkfifo ../alt/info/alternates && "
                                    "echo ../../../alt >> .git/objects/info/alternates",
       "%/alt/info/alternates is a FIFO, not a regular file"},
      {"loose object of an alternate", "mkdir -p ../alt/ab && mkfifo ../alt/ab/cdef && "
                                       "echo $PWD/../alt >> .git/objects/info/alternates",
       "%/alt/ab/cdef is a FIFO, not a regular file"},
      // Git unquotes a quoted alternate (\040 is a blank) and reads the folder it names.
      {"quoted alternate", "mkdir -p '../alt 2/ab' && mkfifo '../alt 2/ab/cdef' && "
                           "printf '\"%s/../alt\\\\0402\"\\n' \"$PWD\" >> .git/objects/info/alternates",
       "%/alt 2/ab/cdef is a FIFO, not a regular file"},
      // Git reads seven alternates files in a chain and takes the six folders the first six name.
      {"sixth alternate", "for i in 1 2 3 4 5 6 7; do mkdir -p ../c$i/info; done && "
                          "echo $PWD/../c1 >> .git/objects/info/alternates && "
                          "for i in 1 2 3 4 5 6; do echo $PWD/../c$((i+1)) > ../c$i/info/alternates; done && "
                          "mkdir -p ../c6/ab && mkfifo ../c6/ab/cdef",
       "%/c6/ab/cdef is a FIFO, not a regular file"},
      {"seventh alternates file", "for i in 1 2 3 4 5 6; do mkdir -p ../c$i/info; done && "
                                  "echo $PWD/../c1 >> .git/objects/info/alternates && "
                                  "for i in 1 2 3 4 5; do echo $PWD/../c$((i+1)) > ../c$i/info/alternates; done && "
                                  "mkfifo ../c6/info/alternates",
       "%/c6/info/alternates is a FIFO, not a regular file"},
      {"folder the seventh names", "for i in 1 2 3 4 5 6 7; do mkdir -p ../c$i/info; done && "
                                   "echo $PWD/../c1 >> .git/objects/info/alternates && "
                                   "for i in 1 2 3 4 5 6; do echo $PWD/../c$((i+1)) > ../c$i/info/alternates; done && "
                                   "mkdir -p ../c7/ab && mkfifo ../c7/ab/cdef", ""},
      // Of a pack folder git opens only the index files of a pack whose .pack is a file.
      {"index of no pack", "mkdir -p ../alt/pack && mkfifo ../alt/pack/pack-1.idx && "
                           "echo $PWD/../alt >> .git/objects/info/alternates", ""},
      {"index of a pack", "mkdir -p ../alt/pack && mkfifo ../alt/pack/pack-1.idx && touch ../alt/pack/pack-1.pack && "
                          "echo $PWD/../alt >> .git/objects/info/alternates",
       "%/alt/pack/pack-1.idx is a FIFO, not a regular file"},
      {"FIFO for a pack", "mkdir -p .git/objects/pack && mkfifo .git/objects/pack/pack-1.pack && "
                          "touch .git/objects/pack/pack-1.idx", ""},
      // Git reads a nested folder's .git/HEAD (and commondir) to tell another repository.
      {"HEAD of a nested repository", "mkdir -p sub/.git/objects sub/.git/refs && mkfifo sub/.git/HEAD",
       "sub/.git/HEAD is a FIFO, not a regular file"},
      {"commondir of a nested repository", "git init -q sub && mkfifo sub/.git/commondir",
       "sub/.git/commondir is a FIFO, not a regular file"},
      // A submodule's git folder, under a name with a slash and nested in another's.
      {"submodule config", "mkdir -p .git/modules/lib/objects && echo 'ref: refs/heads/main' > .git/modules/lib/HEAD && "
                           "mkfifo .git/modules/lib/config",
       ".git/modules/lib/config is a FIFO, not a regular file"},
      {"submodule named with a slash", "mkdir -p .git/modules/ext/lib/refs/heads && touch .git/modules/ext/lib/HEAD && "
                                       "mkfifo .git/modules/ext/lib/refs/heads/main",
       ".git/modules/ext/lib/refs/heads/main is a FIFO, not a regular file"},
      {"nested submodule", "mkdir -p .git/modules/a/modules/b && touch .git/modules/a/HEAD .git/modules/a/modules/b/HEAD && "
                           "mkfifo .git/modules/a/modules/b/packed-refs",
       ".git/modules/a/modules/b/packed-refs is a FIFO, not a regular file"},
      // Git never enters a folder its ignore rules exclude, so never reads a .gitignore there;
      // a .gitattributes there it reads for a tracked file.
      {".gitignore in an ignored folder", "echo node_modules/ > .gitignore && mkdir -p node_modules/x && "
                                          "mkfifo node_modules/x/.gitignore", ""},
      {".gitignore in a folder info/exclude ignores", "echo build >> .git/info/exclude && mkdir build && "
                                                      "mkfifo build/.gitignore", ""},
      {"repository in an ignored folder", "echo vendor/ > .gitignore && mkdir -p vendor/sub/.git && "
                                          "mkfifo vendor/sub/.git/HEAD", ""},
      {".gitignore in a folder included again", "printf 'gen/*\\n!gen/keep/\\n' > .gitignore && mkdir -p gen/keep && "
                                                "mkfifo gen/keep/.gitignore",
       "gen/keep/.gitignore is a FIFO, not a regular file"},
      {".gitattributes in an ignored folder", "echo node_modules/ > .gitignore && mkdir node_modules && "
                                              "mkfifo node_modules/.gitattributes",
       "node_modules/.gitattributes is a FIFO, not a regular file"},
  };
  char tmpl[] = "/tmp/vesk-gitinputs-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto sh = [&](const std::string& line) {
    auto r = run(cmd("sh", {"-c", line}, {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}}), true);
    return r && exit_code(r->status) == 0;
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string top = dir + "/" + std::to_string(n++);
    const std::string repo = top + "/repo";
    ASSERT_TRUE(sh("mkdir -p " + repo + " && cd " + repo + " && git init -q -b main && mkdir -p a/b && echo x > a/b/f && "
                   "git add -A && git -c user.name=t -c user.email=t@t commit -qm one && echo y > a/b/f && "
                   "git -c user.name=t -c user.email=t@t commit -qam two && " + c.set_up));
    const std::string asked = repo + "/" + c.where;
    std::string want = c.refusal;
    if (want.starts_with('@')) want = repo + want.substr(1);
    if (want.starts_with('%')) want = top + want.substr(1);
    EXPECT_EQ(unsafe_git_input(asked),
              want.empty() ? std::nullopt : std::optional<std::string>("refusing to run git on " + asked + ": " + want));
  }
  ASSERT_TRUE(sh("rm -rf " + dir));
}

// A clone cut at a depth lists its cut commits in the shallow file; a complete one has none.
TEST(GitCommand, ShallowCommitsAreTheCloneCut) {
  char tmpl[] = "/tmp/vesk-shallow-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto out = [&](const std::string& line) {
    auto r = run(cmd("sh", {"-c", line}, {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}}), true);
    return r && exit_code(r->status) == 0 ? std::optional<std::string>(r->out) : std::nullopt;
  };
  auto cut = out("cd " + dir + " && git init -q full && cd full && for i in 1 2 3 4; do echo $i > f && git add f && "
                 "git -c user.name=t -c user.email=t@t commit -qm c$i; done && cd .. && "
                 "git clone -q --depth 2 file://" + dir + "/full clone && git -C full rev-parse HEAD~1");
  ASSERT_TRUE(cut);
  EXPECT_EQ(shallow_commits(dir + "/clone"), std::set<std::string>{cut->substr(0, 40)});
  EXPECT_EQ(shallow_commits(dir + "/full"), std::set<std::string>{});
  EXPECT_EQ(shallow_commits(dir), std::set<std::string>{});
  ASSERT_TRUE(out("rm -rf " + dir));
}

}  // namespace
}  // namespace vesk::process
