// The signal readers: kind sniffing, diff added lines, file lists, stack frames, test ids,
// path helpers and the note of a signal that resolved to nothing.
#include <gtest/gtest.h>

#include "vesk/engine/signal.hpp"

namespace vesk::graph::signal {
namespace signal_test {

struct SniffCase {
  const char* name;
  const char* text;
  SignalKind want;
};
// Rows pin precedence as well as detection: the first text also holds a Python frame, yet the
// `+++` header decides. Text that matches nothing falls back to stacktrace, and so does text with
// two test ids.
constexpr SniffCase kSniff[] = {
    {"diff header wins", "Traceback\n  File \"a.py\", line 3\n+++ b/app.py\n", SignalKind::diff},
    {"python frame", "  File \"/srv/a.py\", line 3, in f", SignalKind::stacktrace},
    {"go frame", "/home/u/main.go:27 +0x1d", SignalKind::stacktrace},
    {"one test id", "pkg::mod::test_a", SignalKind::test},
    {"two test ids read as a trace", "pkg::mod::test_a pkg::mod::test_b", SignalKind::stacktrace},
    {"no colons", "something happened", SignalKind::stacktrace},
};

TEST(Signal, SniffsKinds) {
  for (const auto& c : kSniff) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_kind(c.text), c.want);
  }
}

TEST(Signal, DiffAddedLines) {
  auto refs = diff_refs("+++ b/src/app.py\n@@ -10,3 +12,4 @@\n a\n+b\n-c\n+d\n");
  EXPECT_EQ(refs, (std::vector<SignalRef>{{"src/app.py", 13}, {"src/app.py", 14}}));
  // A deleted file has no new path, so even an added line under it gives no reference.
  EXPECT_TRUE(diff_refs("+++ /dev/null\n@@ -1 +1 @@\n+x\n").empty());
  // No "+" in the hunk header keeps the counter; "+x" sets it to 0.
  EXPECT_EQ(diff_refs("+++ b/a.py\n@@ -3 +5 @@\n@@ -3 @@\n+x\n"), (std::vector<SignalRef>{{"a.py", 5}}));
  EXPECT_EQ(diff_refs("+++ b/a.py\n@@ -3 +x @@\n+x\n"), (std::vector<SignalRef>{{"a.py", 0}}));
}

// A long path over many added lines: every reference views the header's path in the text
// (64 KB of diff once took 25 s and 900 MB holding a copy per line).
TEST(Signal, DiffAddedLinesShareTheHeaderPath) {
  std::string d = "+++ b/" + std::string(32000, 'x') + "\n@@ -1 +1 @@\n";
  for (int i = 0; i < 16000; ++i) d += "+\n";
  // The references point into `d`, so it must be complete before this call and outlive `refs`; a
  // later append could reallocate the buffer under them.
  auto refs = diff_refs(d);
  ASSERT_EQ(refs.size(), 16000u);
  EXPECT_EQ(refs.back().line, 16000u);
  for (const auto& r : refs) {
    // Compares addresses, not text, since a copied path would have equal text. The offset 6 is the
    // length of "+++ b/".
    ASSERT_EQ(r.file.data(), d.data() + 6);
    ASSERT_EQ(r.file.size(), 32000u);
  }
}

TEST(Signal, DeleteOnlyDiffReadsAsFileList) {
  const char* d = "diff --git a/pkg/mod.py b/pkg/mod.py\n--- a/pkg/mod.py\n+++ b/pkg/mod.py\n@@ -1,2 +1 @@\n-x\n";
  EXPECT_TRUE(diff_refs(d).empty());
  auto paths = path_list(d);
  ASSERT_EQ(paths.size(), 3u);
  // A header line is kept whole, spaces included, and not reduced to pkg/mod.py.
  EXPECT_EQ(paths[0], "diff --git a/pkg/mod.py b/pkg/mod.py");
  EXPECT_EQ(path_list("src/app.py\nREADME\n\n"), (std::vector<std::string>{"src/app.py"}));
}

// An empty `want` means the line must give no reference at all.
struct FrameCase {
  const char* name;
  const char* line;
  std::vector<SignalRef> want;
};

TEST(Signal, StackFrames) {
  const FrameCase cases[] = {
      {"python", "  File \"/srv/app/api/users.py\", line 42, in create", {{"/srv/app/api/users.py", 42}}},
      {"python crlf", "  File \"a/b.py\", line 7\r", {{"a/b.py", 7}}},
      {"go", "/home/u/app/main.go:27 +0x1d", {{"/home/u/app/main.go", 27}}},
      {"java", "at com.acme.Users.create(Users.java:42)", {{"Users.java", 42}}},
      {"javascript", "at create (/app/src/users.js:10:5)", {{"/app/src/users.js", 10}}},
      {"compiler", "src/main.rs:10:5", {{"src/main.rs", 10}}},
      {"drive letter", "C:\\app\\x.py:10", {}},
      {"too large", "  File \"a.py\", line 99999999999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In path:line:column forms the first number is the line, so users.js:10:5 gives 10. A line
    // number that is too large drops the frame and is not clamped.
    EXPECT_EQ(stack_refs(c.line), c.want);
  }
}

TEST(Signal, TestIds) {
  // Only the first token yields a pattern; "a.py::b.c" and a bare "::" are skipped without an
  // error.
  auto p = test_id_patterns("tests/test_api.py::TestUsers::test_create a.py::b.c ::");
  ASSERT_EQ(p.size(), 1u);
  // The file part before the first "::" is left out of the pattern's names.
  EXPECT_EQ(p[0], (TestIdPattern{"TestUsers::test_create", "::TestUsers::test_create", "test_create", 2}));
  EXPECT_EQ(test_id_patterns("pkg::mod::test_a pkg::mod::test_b").size(), 2u);
}

TEST(Signal, PathHelpers) {
  EXPECT_EQ(normalize_path(" .\\src\\app.py "), "src/app.py");
  // Doubled slashes inside a path are not collapsed.
  EXPECT_EQ(normalize_path("a//b"), "a//b");
  EXPECT_EQ(normalize_path("././a/b"), "a/b");
  EXPECT_EQ(basename("C:/x/y.py"), "y.py");
  EXPECT_EQ(basename("y.py"), "y.py");
  EXPECT_TRUE(path_suffix_match("/srv/app/api/users.py", "api/users.py"));
  EXPECT_TRUE(path_suffix_match("api/users.py", "users.py"));
  // The text is a plain string suffix here, but a match must start at a path component, and "xapi"
  // is not "api".
  EXPECT_FALSE(path_suffix_match("xapi/users.py", "api/users.py"));
  // Sharing the last components is not enough: the whole second path must be the tail of the
  // first.
  EXPECT_FALSE(path_suffix_match("pkg/api/users.py", "other/api/users.py"));
}

TEST(Signal, DescribesUnresolvedSignals) {
  using engine::answers::describe_signal;
  const char* trace = "  File \"a.py\", line 1\n  File \"b.py\", line 2\n  File \"c.py\", line 3\n";
  EXPECT_EQ(describe_signal(trace, "auto"),
            "the stacktrace signal (auto-detected) held 3 stack frames; none resolved to a node in this graph");
  // Kind names are case-sensitive, and the note echoes the name as it was given.
  EXPECT_EQ(describe_signal("x", "Diff"),
            "`Diff` is not a signal kind (stacktrace, test, diff or auto), so nothing was resolved");
  EXPECT_EQ(describe_signal("a::b", "test"), "the test signal held 1 test id; none resolved to a node in this graph");
  // The note counts this frame although `stack_refs` gives no reference for the same line, so the
  // count can exceed the references read.
  EXPECT_EQ(describe_signal("  File \"a.py\", line 99999999999", "stacktrace"),
            "the stacktrace signal held 1 stack frame; none resolved to a node in this graph");
  EXPECT_EQ(describe_signal("nothing here", "diff"),
            "the diff signal held 0 paths; none resolved to a node in this graph");
}

}  // namespace
}  // namespace vesk::graph::signal
