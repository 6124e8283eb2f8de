// C/C++ include search roots: folder texts, the database reader, CMake commands and the
// resolution over a small tree with a good and a malformed database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "build/c_includes/c_includes.hpp"

namespace vesk::engine::build::c_includes {
namespace c_includes_test {

// A null `want` and an empty one mean different things: null says the join has no result, while ""
// is the repository root itself, as for "a/b" joined with "../..".
struct JoinCase {
  const char* name;
  const char* base;
  const char* relative;
  const char* want;  // nullptr: none
};
// Joining goes segment by segment, and a ".." with nothing left to remove ends it without a
// result: "a/b" with two ".." gives "", and a third gives none. A backslash counts as a separator,
// and a leading slash on the relative part is dropped instead of making the path absolute.
constexpr JoinCase kJoins[] = {
    {"up one", "src", "../include", "include"},
    {"both empty", "", "", ""},
    {"above root", "", "..", nullptr},
    {"mixed separators", "a", "b\\c/./d", "a/b/c/d"},
    {"three up", "a/b", "../../..", nullptr},
    {"to root", "a/b", "../..", ""},
    {"dot", "x", ".", "x"},
    {"leading slash", "", "/inc", "inc"},
};

TEST(CIncludes, JoinNormalized) {
  for (const auto& c : kJoins) {
    SCOPED_TRACE(c.name);
    auto got = join_normalized(c.base, c.relative);
    // This tests the pointer, not the text, so the rows that want "" are still compared by value.
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    } else {
      // gtest evaluates the streamed `*got` only when the expectation fails, which is just when
      // `got` holds a value.
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(CIncludes, NormalizeLexically) {
  // Works on the text alone, as none of these folders need exist: "." and the doubled slash vanish
  // and "b/.." cancels out, leaving /a/c/d.
  EXPECT_EQ(normalize_lexically("/a/./b/../c//d"), fs::path("/a/c/d"));
  // A ".." at the filesystem root is absorbed here, whereas `join_normalized` gives no result when
  // it climbs above its root.
  EXPECT_EQ(normalize_lexically("/../x"), fs::path("/x"));
}

struct WordsCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> want;
};

// A flag without an attached value takes the next word whatever it looks like, so "-I" followed by
// "-isystem" yields "-isystem" as a folder. Values that are empty, "-" or start with "=" are
// dropped. Repeats stay in word order, as the three "include" results show; merging them is left
// to `read_compile_commands`.
TEST(CIncludes, IncludeFlagValues) {
  const WordsCase cases[] = {
      {"lone -I last", {"cc", "-I"}, {}},
      {"value is a flag word", {"-I", "-isystem"}, {"-isystem"}},
      {"equals dropped", {"-I=inc", "-isystem=inc"}, {}},
      {"dash and empty dropped", {"-I", "-", "-I", ""}, {}},
      {"three spellings", {"-Iinclude", "-I", "include", "-isysteminclude", "-iquote", "q"},
       {"include", "include", "include", "q"}},
      {"other flags", {"/Iinc", "-idirafter", "x", "-D", "y"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(include_flag_values(c.words), c.want);
  }
}

// The rows follow shell quoting. Single quotes keep a backslash as it is; double quotes remove it
// before "$" but keep it before "q". An empty pair of quotes still makes a word, a backslash at
// the very end is dropped, and an unclosed quote runs to the end of the text. The two bytes of a
// no-break space separate words like a blank.
TEST(CIncludes, SplitCommandLine) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"cc  -I\"my dir\" -c a.c", {"cc", "-Imy dir", "-c", "a.c"}},
      {"a 'x\\\"y' b", {"a", "x\\\"y", "b"}},
      {"\"a\\$b\\q\" ''", {"a$b\\q", ""}},
      {"a\\ b c\\", {"a b", "c"}},
      {"x\xc2\xa0y \"open", {"x", "y", "open"}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(split_command_line(text), want);
  }
}

// Runs the streaming reader over a text in memory. The source hands out at most `n` bytes per call
// and returns 0 once the text is used up, which marks the end. Entries reach `out` through the
// callback as they are completed, so those read before a fault stay there. The result is the error
// text, or nothing on success.
std::optional<std::string> stream_text(std::string_view text, std::vector<CompileEntry>& out) {
  size_t at = 0;
  ByteSource src = [&](char* buf, size_t n, std::string&) -> long {
    // Without the cap by the remaining length, the last copy would read past the end of `text`.
    size_t take = std::min<size_t>(n, text.size() - at);
    std::copy_n(text.data() + at, take, buf);
    at += take;
    return static_cast<long>(take);
  };
  return stream_compile_entries(src, [&](CompileEntry&& e) { out.push_back(std::move(e)); });
}

// `entries` counts what was delivered even when the reader fails, so it can be above zero beside
// an error.
struct StreamCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: success; else the exact text
  size_t entries;
};
// An entry may be an object or an array of at most three elements, and unknown keys are skipped
// along with their nested values. The expected columns lie past the offending token: a duplicate
// key at columns 20 to 30 reports 31, and a string value at 15 to 17 reports 18. A number reports
// one further, so the 1 at column 13 gives 15.
constexpr StreamCase kStreams[] = {
    {"empty array", " [] ", nullptr, 0},
    {"object and positional", R"([{"directory":"d","x":{"y":[1,2]},"arguments":["a"]},["d","cc",null]])",
     nullptr, 2},
    {"null fields", R"([{"directory":null,"command":null}])", nullptr, 1},
    {"duplicate", "[{\"directory\":\"a\"},\n {\"directory\":\"a\", \"directory\":\"b\"}]",
     "duplicate field `directory` at line 2 column 31", 1},
    {"top level", R"({"a":1})", "invalid type: map, expected a JSON array of compile commands at line 1 column 2", 0},
    {"element kind", R"([1])", "invalid type: integer, expected struct CompileEntry at line 1 column 4", 0},
    {"field type", R"([{"command":1}])", "invalid type: integer, expected a string at line 1 column 15", 0},
    {"arguments type", R"([{"arguments":"x"}])", "invalid type: string, expected a sequence at line 1 column 18", 0},
    {"four values", R"([["d","c",null,1]])",
     "invalid length, expected struct CompileEntry with at most 3 elements at line 1 column 18", 0},
};

TEST(CIncludes, StreamEntries) {
  for (const auto& c : kStreams) {
    SCOPED_TRACE(c.name);
    std::vector<CompileEntry> got;
    auto err = stream_text(c.text, got);
    if (c.error) {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(*err, c.error);
    } else {
      EXPECT_FALSE(err.has_value()) << *err;
    }
    // Checked for failing rows too: the duplicate row fails in its second object, after the first
    // was already handed over, and so expects 1.
    EXPECT_EQ(got.size(), c.entries);
  }
}

// Input that ends early, text after the closing bracket and a missing colon must all give a
// position. Empty input is a fault as well, unlike an empty array.
TEST(CIncludes, StreamFaultsNameLineAndColumn) {
  const char* texts[] = {"", "[", "[{}] x", "[{\"a\" 1}]", "[[[[["};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::vector<CompileEntry> got;
    auto err = stream_text(t, got);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find(" at line 1 column "), std::string::npos) << *err;
  }
  // The nesting sits under a key the entries don't use, so skipped values count towards the depth
  // limit too. Only the start of the message is compared, which leaves the limit's exact position
  // open.
  std::string deep = "[{\"x\":" + std::string(200, '[');
  std::vector<CompileEntry> got;
  auto err = stream_text(deep, got);
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(err->starts_with("recursion limit exceeded")) << *err;
}

// `dir` is the folder of the CMake list relative to the repository, with "" for the root; relative
// arguments are joined to it.
struct CmakeCase {
  const char* name;
  const char* dir;
  const char* text;
  std::vector<std::string> want;
};

TEST(CIncludes, CmakeIncludeDirs) {
  // `CMAKE_CURRENT_SOURCE_DIR` stands for the list's own folder, while `PROJECT_SOURCE_DIR` and
  // `CMAKE_SOURCE_DIR` stand for the repository root here: from "a",
  // "${PROJECT_SOURCE_DIR}/third/inc" becomes "third/inc". An argument with an unknown variable, a
  // generator expression or a variable glued to text is dropped whole. Command names match in any
  // case, but a quoted name is no command.
  const CmakeCase cases[] = {
      {"relative", "lib", "include_directories(include)\ninclude_directories(.)", {"lib/include", "lib"}},
      {"target", "app",
       "target_include_directories(app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE src)",
       {"app/include", "app/src"}},
      {"case", "", "INCLUDE_DIRECTORIES(inc) \"include_directories\"(x)", {"inc"}},
      {"root vars", "a", "include_directories(${PROJECT_SOURCE_DIR}/third/inc ${CMAKE_SOURCE_DIR})",
       {"third/inc", ""}},
      {"unevaluated", "",
       "include_directories(${CMAKE_SOURCE_DIR}include ${MY_INCLUDES} ${CMAKE_SOURCE_DIR}/${SUB} "
       "$<BUILD_INTERFACE:x>)",
       {}},
      {"climb at root", "", "include_directories(..)", {}},
      {"climb", "a/b", "include_directories(..)", {"a"}},
      {"semicolon", "", "include_directories(a;b)", {"a;b"}},
      {"brackets and trim", "", "include_directories([[inc]] [=[inc2]=] \" sp \")", {"inc", "inc2", "sp"}},
      {"nested parens", "", "include_directories(a (b) c)", {"a", "c"}},
      {"comments", "", "# include_directories(x)\n#[[include_directories(y)]]", {}},
      {"unterminated quote", "", "include_directories(\"abc", {"abc"}},
      {"outside", "", "include_directories(/definitely/not/here)", {}},
  };
  // The temporary folder acts as the repository root. It gives the absolute path in the last row
  // something to lie outside of.
  std::vector<fs::path> aliases = root_aliases(fs::temp_directory_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cmake_include_dirs(c.text, c.dir, aliases), c.want);
  }
  // An unterminated quote still produces a token holding the rest of the text, so "f", the
  // parenthesis and "abc" make three.
  auto toks = tokenize_cmake("f(\"abc");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[2], (CmakeToken{CmakeTokenKind::QUOTED, "abc"}));
}

// A scratch repository on disk, removed when the object goes out of scope. The process id keeps
// parallel runs apart, and the name keeps tests within one process apart.
struct Tree {
  fs::path dir;
  explicit Tree(const std::string& name)
      : dir(fs::temp_directory_path() / ("vesk-cinc-" + name + "-" + std::to_string(::getpid()))) {
    // A run that died before its destructor may have left a folder of the same name, whose files
    // would otherwise show up in the results.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Tree() { fs::remove_all(dir); }
  void write(const std::string& rel, const std::string& text) const {
    // An ofstream does not create missing folders; without this the write would fail silently.
    fs::create_directories((dir / rel).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test reads the file.
    std::ofstream(dir / rel) << text;
  }
};

// Builds the file list handed to the resolver. The source files named in it are not written to
// disk by the tests, which create just the build files.
std::vector<WalkedFile> walked(std::initializer_list<const char*> paths) {
  std::vector<WalkedFile> out;
  for (const char* p : paths) out.push_back({p, ""});
  return out;
}

TEST(CIncludes, ResolveRootsFromThreeSources) {
  Tree t("roots");
  t.write("build/compile_commands.json",
          R"([{"directory":"..","command":"c++ -Ilibs/core/include -I/nowhere -c app/main.cpp"}])");
  // The repeated key makes this database malformed. It must cost one warning and leave the roots
  // from the good database untouched.
  t.write("out/compile_commands.json", "[{\"directory\":\"..\",\"directory\":\"x\"}]");
  t.write("app/CMakeLists.txt", "include_directories(../shared)\n");
  t.write("docs/CMakeLists.txt", "include_directories(../docs_inc)\n");
  auto files = walked({"app/main.cpp", "libs/core/include/core.h", "shared/s.h", "include/top.h",
                       "docs/readme.md"});
  // Capturing has to start before the call and be collected before the checks, because the warning
  // is printed while roots are being resolved.
  testing::internal::CaptureStderr();
  IncludeRoots r = resolve_include_roots(t.dir, files, {}, "repo-src");
  std::string err = testing::internal::GetCapturedStderr();
  // Roots come in the order database, CMake, conventional name. The database entry runs in
  // "build/..", the root, so its first flag gives "libs/core/include", and "/nowhere" lies
  // outside. "../shared" seen from "app" is "shared". "docs_inc" is left out: no walked file lies
  // in it, and "docs" holds no C/C++ file.
  EXPECT_EQ(r.roots, (std::vector<std::string>{"libs/core/include", "shared", "include"}));
  EXPECT_EQ(r.compile_commands, 1u);
  EXPECT_EQ(r.cmake, 1u);
  EXPECT_EQ(r.conventional, 1u);
  // The second "directory" key occupies columns 20 to 30 of the file, hence column 31. The same
  // text is returned in `warnings` and printed with a newline added.
  std::string want = "[c-includes] warning: skipped malformed compile_commands.json file=" +
                     (t.dir / "out/compile_commands.json").string() +
                     " repo=repo-src: duplicate field `directory` at line 1 column 31";
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], want);
  EXPECT_EQ(err, want + "\n");
}

TEST(CIncludes, BuildFoldersNameTheirPrograms) {
  Tree t("programs");
  // A CMake list of a port naming its own folders and, through a variable, the shared examples.
  t.write("port/a/CMakeLists.txt",
          "set(ROOT ${CMAKE_SOURCE_DIR}/../..)\nadd_library(p ${CMAKE_SOURCE_DIR}/port/hal.c)\n"
          "add_executable(${E} ${ROOT}/example/${E}.c)\nadd_executable(d example/demo.c ${UNKNOWN}/x/y.c)\n");
  // A makefile's variables, `?=` and `+=` included; a path leaving the repository names nothing.
  t.write("port/b/Makefile", "ROOT ?= ../..\nVPATH += ${ROOT}/src\nVPATH += $(ROOT)/example # shared\n"
                             "CFLAGS = -I../../../outside -I$(ROOT)/src\nmain.o: main.c\n");
  auto files = walked({"port/a/port/hal.c", "port/a/example/demo.c", "example/counter.c", "src/core.c",
                       "port/b/main.c", "x/y.c"});
  IncludeRoots r = resolve_include_roots(t.dir, files, {}, "x");
  const auto& b = r.build_folders;
  ASSERT_EQ(b.size(), 2u);
  // `CMAKE_SOURCE_DIR` is the list's own folder here, so `ROOT` is "port/a/../..", the repository
  // root, and the source under it lands in "example". The unknown `E` sits in the file name and
  // does not hide the folder, but the unknown variable leading to "x/y.c" drops that path,
  // although such a file was walked.
  EXPECT_EQ(b.at("port/a"), (std::vector<std::string>{"port/a/port", "example", "port/a/example"}));
  // "src" is named by `VPATH` and again by `CFLAGS` but is listed once, at its first place. Three
  // ".." from "port/b" leave the repository, so "outside" is absent.
  EXPECT_EQ(b.at("port/b"), (std::vector<std::string>{"src", "example", "port/b"}));
}

// The database is deliberately not JSON: opening it would leave a warning, so silence and a
// default result show that it is not read when no C/C++ file was walked.
TEST(CIncludes, NoCppFilesReadsNothing) {
  Tree t("none");
  t.write("compile_commands.json", "not json");
  testing::internal::CaptureStderr();
  IncludeRoots r = resolve_include_roots(t.dir, walked({"a.py"}), {}, "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r, IncludeRoots{});
}

// Candidates are listed without checking that the database exists, since none is written before
// the call. "Build", "output" and "buildlink" are not taken as build folders, "build/build" is not
// searched, and the npm project adds nothing.
TEST(CIncludes, DatabaseCandidatesAndDedup) {
  Tree t("cands");
  for (const char* d : {"build", "build-release", "cmake-build-debug", "out", "Build", "output",
                        "build/build", "p/build"})
    fs::create_directories(t.dir / d);
  fs::create_directory_symlink(t.dir / "build", t.dir / "buildlink");
  // A CMake project at the root lists the root's folders once.
  std::vector<ProjectRootEntry> projects{{"", "cands", "CMakeLists.txt", "cmake"},
                                         {"p", "p", "CMakeLists.txt", "cmake"},
                                         {"q", "q", "package.json", "npm"}};
  std::vector<std::string> got;
  for (const auto& c : compile_database_candidates(t.dir, projects))
    got.push_back(fs::relative(c, t.dir).string());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "compile_commands.json", "build/compile_commands.json",
                     "build-release/compile_commands.json", "cmake-build-debug/compile_commands.json",
                     "out/compile_commands.json", "p/compile_commands.json",
                     "p/build/compile_commands.json"}));
  // Neither entry has a directory, so "inc" is taken from the database's own folder. In the second
  // entry `arguments` wins over `command`, which is why "other" is missing, and the two equal
  // folders come back as one.
  t.write("cc.json", R"([{"command":"cc -Iinc"},{"arguments":["cc","-Iinc"],"command":"cc -Iother"}])");
  auto folders = read_compile_commands(t.dir / "cc.json", t.dir);
  ASSERT_TRUE(folders.has_value()) << folders.error();
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ(folders->front(), t.dir / "inc");
}

TEST(CIncludes, RepoRelativeThroughLink) {
  Tree t("alias");
  fs::create_directories(t.dir / "real/sub");
  fs::create_directory_symlink(t.dir / "real", t.dir / "link");
  auto aliases = root_aliases(t.dir / "link");
  // The root is known under two spellings, the path as given and the path with its link resolved,
  // and a folder reached by either must map to the same relative text.
  ASSERT_EQ(aliases.size(), 2u);
  EXPECT_EQ(repo_relative_dir(aliases, t.dir / "link/sub"), "sub");
  EXPECT_EQ(repo_relative_dir(aliases, t.dir / "real/sub"), "sub");
  // The root itself is "", which differs from the missing result for its parent, for a relative
  // path or for a folder that does not exist.
  EXPECT_EQ(repo_relative_dir(aliases, t.dir / "link"), "");
  EXPECT_EQ(repo_relative_dir(aliases, t.dir), std::nullopt);
  EXPECT_EQ(repo_relative_dir(aliases, t.dir / "nope"), std::nullopt);
  EXPECT_EQ(repo_relative_dir(aliases, "sub"), std::nullopt);
  EXPECT_EQ(repo_relative_dir(aliases, t.dir / "link" / "bad\xff"), std::nullopt);
}

}  // namespace
}  // namespace vesk::engine::build::c_includes
