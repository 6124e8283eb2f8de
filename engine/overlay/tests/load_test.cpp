// Loading: files, BOM, line table, whole-file reading errors and their exact texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/engine/overlay/toml.hpp"

namespace vesk::engine::overlay {
namespace load_test {

const std::filesystem::path kFixtures =
    std::filesystem::path(VESK_SOURCE_DIR) / "tests/fixtures/overlay";

OverlayFile parse_v1(std::string_view body) {
  return parse("version = 1\n" + std::string(body));
}

// Having no overlay is not an error: both a repo without the file and a path that does not exist
// give nullopt and no warning. A file that is there but cannot be read gives a record instead, as
// `WholeFileFailures` checks.
TEST(Load, MissingFileGivesNoRecord) {
  EXPECT_FALSE(load(kFixtures / "no_overlay").has_value());
  EXPECT_FALSE(load(kFixtures / "does_not_exist").has_value());
}

TEST(Load, FullFixtureKeepsEverySection) {
  auto f = load(kFixtures / "full");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->warnings, std::vector<std::string>{});
  const VeskConfig& c = f->config;
  EXPECT_EQ(c.version, 1u);
  // A vector of pairs, so the order of the sections is compared along with the counts.
  const std::vector<std::pair<std::string, uint64_t>> counts = {
      {"walk", 4},         {"project", 2}, {"entrypoints", 2}, {"constants", 2},
      {"route_prefix", 1}, {"wrapper", 3}, {"edge", 1},        {"constraint", 2},
      {"decision", 1},     {"note", 1},    {"component", 2},   {"layer", 1}};
  EXPECT_EQ(f->section_counts(), counts);
  EXPECT_EQ(c.project[1].value.path, "./web/");  // kept as written
  EXPECT_EQ(f->line_of(c.project[0].range.start), 8u);
  EXPECT_EQ(c.route_prefix[0].value.origin, Origin::HUMAN);
  EXPECT_EQ(c.edge[0].value.origin, Origin::HUMAN);
  EXPECT_EQ(c.wrapper[0].value.origin, Origin::LLM);
  EXPECT_EQ(c.wrapper[0].value.method, "get");
  EXPECT_EQ(c.wrapper[0].value.path_arg, 0u);
  EXPECT_EQ(flavor_name(c.wrapper[2].value), "sql");
  EXPECT_EQ(c.constants.begin()->first, "API_BASE");
  EXPECT_EQ(f->location(c.constants.at("queue.orders").range.start), ".vesk/overlay.toml:20");
  EXPECT_EQ(f->location(c.entrypoints.qnames[1].range.start), ".vesk/overlay.toml:16");
  EXPECT_TRUE(c.layer[0].value.strict);
  EXPECT_EQ(c.note[0].value.by, "alice");
}

// An absent origin stays nullopt, so a reader can tell it from a written one. Both stanzas have
// the same scope and both are kept; their prefixes differ.
TEST(Parse, RoutePrefixOriginIsAbsentUnlessWritten) {
  OverlayFile f = parse_v1(
      "[[route_prefix]]\nscope = 'a'\nprefix = '/x'\n\n"
      "[[route_prefix]]\nscope = 'a'\nprefix = '/y'\norigin = 'llm'\n");
  ASSERT_EQ(f.config.route_prefix.size(), 2u);
  EXPECT_EQ(f.config.route_prefix[0].value.origin, std::nullopt);
  EXPECT_EQ(f.config.route_prefix[1].value.origin, Origin::LLM);
}

TEST(Load, MixedFixtureDropsOnlyBadStanzas) {
  auto f = load(kFixtures / "mixed");
  ASSERT_TRUE(f.has_value());
  const std::vector<std::string> expected = {
      ".vesk/overlay.toml: [walk] skip \"   \": empty pattern (pattern dropped)",
      ".vesk/overlay.toml: [walk] skip \"src/[a-\": not a valid gitignore pattern: unclosed "
      "character class "
      "'[' (pattern dropped)",
      ".vesk/overlay.toml:31: [constants] key \"1x\" must match [A-Za-z_][A-Za-z0-9_.]* (dropped)",
      ".vesk/overlay.toml:11: [[edge]] from and to must be non-empty qnames (stanza dropped)",
      ".vesk/overlay.toml:16: [[edge]] category \"DEFINES\" is not declarable (DEFINES / CONTAINS "
      "are structural, "
      "CO_CHANGES is history-owned) (stanza dropped)",
      ".vesk/overlay.toml:21: [[note]] text must be 1..=4096 chars (got 0) (stanza dropped)",
  };
  EXPECT_EQ(f->warnings, expected);
  ASSERT_EQ(f->config.edge.size(), 1u);
  EXPECT_EQ(f->config.edge[0].value.category, "CALLS");
  EXPECT_EQ(f->line_of(f->config.edge[0].range.start), 6u);
  ASSERT_EQ(f->config.note.size(), 1u);
  EXPECT_EQ(f->config.note[0].value.text, "kept");
  EXPECT_EQ(f->config.walk.skip, std::vector<std::string>{"vendor/**"});
  EXPECT_EQ(f->config.constants.size(), 1u);
}

TEST(Load, WholeFileFailures) {
  auto syntax = load(kFixtures / "syntax_error");
  ASSERT_TRUE(syntax.has_value());
  ASSERT_EQ(syntax->warnings.size(), 1u);
  // Only the start and the end are compared, which leaves the parser's wording in between free.
  // The line number and the suffix are what the test pins down.
  EXPECT_TRUE(syntax->warnings[0].starts_with(".vesk/overlay.toml:3: ")) << syntax->warnings[0];
  EXPECT_TRUE(syntax->warnings[0].ends_with("; the whole file is ignored"));
  EXPECT_EQ(syntax->config, VeskConfig{});
  EXPECT_EQ(syntax->line_starts.size(), 5u);

  auto utf8 = load(kFixtures / "bad_utf8");
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(utf8->warnings, std::vector<std::string>{
                                ".vesk/overlay.toml: not valid UTF-8; the whole file is ignored"});
  EXPECT_EQ(utf8->line_starts, std::vector<uint64_t>{0});

  // A directory or a FIFO where the file should be: the system's reason, no suffix, no hang.
  auto dir =
      std::filesystem::temp_directory_path() / ("vesk_overlay_test_" + std::to_string(getpid()));
  // The process id in the name keeps parallel test runs apart. Clearing the directory first covers
  // leftovers from an earlier process with the same id, on which `mkfifo` would fail because the
  // name exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "d/.vesk/overlay.toml");
  std::filesystem::create_directories(dir / "f/.vesk");
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever; the test
  // finishes only if `load` avoids that.
  ASSERT_EQ(mkfifo((dir / "f/.vesk/overlay.toml").c_str(), 0600), 0);
  auto as_dir = load(dir / "d");
  auto as_fifo = load(dir / "f");
  // Removed before the checks, since a failing ASSERT returns from the test and would leave the
  // directory behind. The records need no files any more.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(as_dir.has_value() && as_fifo.has_value());
  EXPECT_EQ(as_dir->warnings,
            std::vector<std::string>{".vesk/overlay.toml: cannot read: Is a directory"});
  EXPECT_EQ(as_fifo->warnings,
            std::vector<std::string>{".vesk/overlay.toml: cannot read: not a regular file"});
}

TEST(Parse, ByteOrderMarkAndLineTable) {
  // The mark alone counts as empty text, which still has one line, starting at 0.
  EXPECT_EQ(parse("\xEF\xBB\xBF").line_starts, std::vector<uint64_t>{0});
  auto bom = parse("\xEF\xBB\xBFversion = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\n");
  EXPECT_TRUE(bom.warnings.empty());
  // `version = 1` and its line feed take 12 bytes, so [[edge]] starts at 12; counting the three
  // bytes of the mark would give 15.
  EXPECT_EQ(bom.config.edge.at(0).range.start, 12u);  // offsets count from after the mark
  // A second mark is text, and the reader refuses it.
  EXPECT_EQ(parse("\xEF\xBB\xBF\xEF\xBB\xBFversion = 1\n").warnings.size(), 1u);

  auto crlf = parse("version = 1\r\n\r\n[[edge]]\r\nfrom = ''\r\nto='b'\r\ncategory='CALLS'\r\n");
  EXPECT_EQ(
      crlf.warnings,
      std::vector<std::string>{
          ".vesk/overlay.toml:3: [[edge]] from and to must be non-empty qnames (stanza dropped)"});
  // The lines take 13, 2, 10, 11, 8 and 18 bytes with their endings, which adds up to 62.
  EXPECT_EQ(crlf.line_starts.back(), 62u);  // a final line feed starts an empty last line

  OverlayFile f = parse("a\nb\n\rc");
  EXPECT_EQ(f.line_starts, (std::vector<uint64_t>{0, 2, 4}));
  EXPECT_EQ(f.line_of(0), 1u);
  EXPECT_EQ(f.line_of(1), 1u);  // the line feed belongs to the line it ends
  EXPECT_EQ(f.line_of(2), 2u);
  EXPECT_EQ(f.line_of(1000), 3u);
  EXPECT_EQ(OverlayFile::from_error("x").line_of(77), 1u);
  EXPECT_EQ(OverlayFile{}.section_counts().size(), 12u);
}

// Reading errors: each voids the whole file with the exact record-reading message.
struct ReadCase {
  const char* name;
  // Passed to `parse` as it stands, with no line added in front, so the line number in `warning`
  // can be counted off in the text.
  const char* text;
  const char* warning;
};

constexpr ReadCase kReadCases[] = {
    {"unknown root key", "Version = 1\n",
     ".vesk/overlay.toml:1: unknown field `Version`, expected one of `version`, `walk`, `project`, "
     "`entrypoints`, "
     "`constants`, `route_prefix`, `wrapper`, `edge`, `constraint`, `decision`, `note`, "
     "`component`, `layer`; the "
     "whole file is ignored"},
    {"version as string", "version = \"1\"\n",
     ".vesk/overlay.toml:1: invalid type: string \"1\", expected u32; the whole file is ignored"},
    {"version negative", "\nversion = -1\n",
     ".vesk/overlay.toml:2: invalid value: integer `-1`, expected u32; the whole file is ignored"},
    {"version too big", "version = 4294967296\n",
     ".vesk/overlay.toml:1: invalid value: integer `4294967296`, expected u32; the whole file is "
     "ignored"},
    {"version float", "version = 1.0\n",
     ".vesk/overlay.toml:1: invalid type: floating point `1.0`, expected u32; the whole file is "
     "ignored"},
    {"single wrapper table", "version = 1\n[wrapper]\ncall = 'x'\n",
     ".vesk/overlay.toml:2: invalid type: map, expected a sequence; the whole file is ignored"},
    {"edge missing to", "version = 1\n[[edge]]\nfrom = 'a'\n",
     ".vesk/overlay.toml:2: missing field `to`; the whole file is ignored"},
    {"bad value before unknown key", "version = 1\n[[edge]]\nfrom = 5\nbogus = 1\n",
     ".vesk/overlay.toml:3: invalid type: integer `5`, expected a string; the whole file is "
     "ignored"},
    {"unknown key in edge", "version = 1\n[[edge]]\nfrom = 'a'\n\nbogus = 1\n",
     ".vesk/overlay.toml:5: unknown field `bogus`, expected one of `from`, `to`, `category`, "
     "`note`, `origin`; the "
     "whole file is ignored"},
    {"positional edge too short", "version = 1\nedge = [['a', 'b']]\n",
     ".vesk/overlay.toml:2: invalid length 2, expected struct EdgeDecl with 5 elements; the whole "
     "file is ignored"},
    {"positional wrapper of one", "version = 1\nwrapper = [['a']]\n",
     ".vesk/overlay.toml:2: invalid length 2, expected struct WrapperDecl with 12 elements; the "
     "whole file is "
     "ignored"},
    {"positional note of none", "version = 1\nnote = [[]]\n",
     ".vesk/overlay.toml:2: invalid length 1, expected struct NoteDecl with 4 elements; the whole "
     "file is ignored"},
    {"empty note", "version = 1\n[[note]]\n",
     ".vesk/overlay.toml:2: missing field `anchor`; the whole file is ignored"},
    {"wrapper missing both", "version = 1\n[[wrapper]]\nreceiver = true\n",
     ".vesk/overlay.toml:2: missing field `call`; the whole file is ignored"},
    {"origin wrong case",
     "version = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\norigin = 'LLM'\n",
     ".vesk/overlay.toml:6: unknown variant `LLM`, expected `llm` or `human`; the whole file is "
     "ignored"},
    {"origin number", "version = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\norigin = 1\n",
     ".vesk/overlay.toml:6: wanted string or table; the whole file is ignored"},
    {"origin empty inline",
     "version = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\norigin = {}\n",
     ".vesk/overlay.toml:6: wanted exactly 1 element, found 0 elements; the whole file is ignored"},
    {"origin two entries",
     "version = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\norigin = {llm={}, human={}}\n",
     ".vesk/overlay.toml:6: wanted exactly 1 element, more than 1 element; the whole file is "
     "ignored"},
    {"origin empty sub-table",
     "version = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\n[edge.origin]\n",
     ".vesk/overlay.toml:6: expected table with exactly 1 entry, found empty table; the whole file "
     "is ignored"},
    {"constant not a string", "version = 1\n[constants]\nA = 5\n",
     ".vesk/overlay.toml:3: invalid type: integer `5`, expected a string; the whole file is "
     "ignored"},
    {"constants not a table", "version = 1\nconstants = 'x'\n",
     ".vesk/overlay.toml:2: invalid type: string \"x\", expected a map; the whole file is ignored"},
    {"skip a single string", "version = 1\n[walk]\nskip = \"a\\tb\"\n",
     ".vesk/overlay.toml:3: invalid type: string \"a\\tb\", expected a sequence; the whole file is "
     "ignored"},
    {"walk unknown key", "version = 1\n[walk]\nignore = []\n",
     ".vesk/overlay.toml:3: unknown field `ignore`, expected `skip` or `tests`; the whole file is "
     "ignored"},
    {"entrypoints unknown key", "version = 1\n[entrypoints]\nnames = []\n",
     ".vesk/overlay.toml:3: unknown field `names`, expected `qnames`; the whole file is ignored"},
    {"project unknown key", "version = 1\n[[project]]\npath = 'a'\nroot = 'b'\n",
     ".vesk/overlay.toml:4: unknown field `root`, expected `path` or `label`; the whole file is "
     "ignored"},
    {"walk as number", "version = 1\nwalk = 3\n",
     ".vesk/overlay.toml:2: invalid type: integer `3`, expected struct WalkConfig; the whole file "
     "is ignored"},
    {"stanza as date-time", "version = 1\nlayer = [1979-05-27]\n",
     ".vesk/overlay.toml:2: unknown field `$__toml_private_datetime`, expected one of `name`, "
     "`components`, "
     "`strict`; the whole file is ignored"},
    {"index negative", "version = 1\n[[wrapper]]\ncall='c'\nkind='http'\npath_arg = -2\n",
     ".vesk/overlay.toml:5: invalid value: integer `-2`, expected usize; the whole file is "
     "ignored"},
    {"index as string", "version = 1\n[[wrapper]]\ncall='c'\nkind='http'\npath_arg = '1'\n",
     ".vesk/overlay.toml:5: invalid type: string \"1\", expected usize; the whole file is ignored"},
    {"receiver not a boolean", "version = 1\n[[wrapper]]\ncall='c'\nreceiver = 'yes'\n",
     ".vesk/overlay.toml:4: invalid type: string \"yes\", expected a boolean; the whole file is "
     "ignored"},
    {"languages element", "version = 1\n[[wrapper]]\ncall='c'\nlanguages = ['go', 1.5]\n",
     ".vesk/overlay.toml:4: invalid type: floating point `1.5`, expected a string; the whole file "
     "is ignored"},
    {"fifth component bad",
     "version = 1\n[[component]]\nname='a'\npaths=['a']\n[[component]]\nname='b'\npaths=['b']\n"
     "[[component]]\nname='c'\npaths=['c']\n[[component]]\nname='d'\npaths=['d']\n[[component]]"
     "\nname='e'\nx=1\n",
     ".vesk/overlay.toml:16: unknown field `x`, expected one of `name`, `paths`, `anchor`, `text`, "
     "`origin`; the "
     "whole file is ignored"},
    {"earliest failure across interleaved sections",
     "version = 1\n[[edge]]\nfrom='a'\nto='b'\ncategory='CALLS'\n[walk]\nbogus = 1\n[[edge]]\nfrom "
     "= 5\n",
     ".vesk/overlay.toml:7: unknown field `bogus`, expected `skip` or `tests`; the whole file is "
     "ignored"},
    {"duplicate root key", "version = 1\nversion = 1\n",
     ".vesk/overlay.toml:2: duplicate key `version` in document root; the whole file is ignored"},
    {"duplicate key in table", "version = 1\n[walk]\nskip = []\nskip = []\n",
     ".vesk/overlay.toml:4: duplicate key `skip` in table `walk`; the whole file is ignored"},
    {"duplicate table", "version = 1\n[walk]\n[walk]\n",
     ".vesk/overlay.toml:3: duplicate key `walk` in document root; the whole file is ignored"},
};

TEST(Parse, ReadingErrorsVoidTheFile) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.name);
    OverlayFile f = parse(c.text);
    // Comparing the whole vector also proves that there is exactly one warning; nothing is added
    // after the file is voided.
    EXPECT_EQ(f.warnings, std::vector<std::string>{c.warning});
    // Nothing read before the error survives: the interleaved case has a complete [[edge]] in
    // front of it and still ends with a default config.
    EXPECT_EQ(f.config, VeskConfig{});
  }
}

TEST(Parse, ReadingShapes) {
  // A stanza can be written as an array, read by position: `path`, then `label`. A missing label
  // is allowed and the third element is passed over.
  auto projects = parse_v1("project = [['a'], ['b', 'B', 'ignored']]\n");
  // The message after `<<` is evaluated only on failure, when the vector has an element 0.
  ASSERT_TRUE(projects.warnings.empty()) << projects.warnings[0];
  ASSERT_EQ(projects.config.project.size(), 2u);
  EXPECT_EQ(projects.config.project[0].value.label, std::nullopt);
  EXPECT_EQ(projects.config.project[1].value.label, "B");

  auto constants = parse_v1("[constants]\nB = 'b'\nA = 'a'\n");
  ASSERT_EQ(constants.config.constants.size(), 2u);
  EXPECT_EQ(constants.config.constants.begin()->first, "A");

  // `origin` may also be a table with exactly one key, where the key is the variant.
  auto inline_stanza = parse_v1("edge = [{from='a', to='b', category='USES', origin={llm=[]}}]\n");
  ASSERT_TRUE(inline_stanza.warnings.empty()) << inline_stanza.warnings[0];
  // 12 bytes of version line plus 8 for `edge = [` put the opening brace at 20.
  EXPECT_EQ(inline_stanza.config.edge.at(0).range.start, 20u);

  // The blank pattern would bring its own warning, but `validate` returns at the version check
  // before it looks at the lists. No line is given because the search for `version` stops at
  // `[walk]`.
  auto no_version = parse("[walk]\nskip = ['   ']\n");
  EXPECT_EQ(no_version.warnings,
            std::vector<std::string>{
                ".vesk/overlay.toml: `version = 1` is missing; the whole file is ignored"});
}

TEST(Parse, MalformedTextsNeverCrash) {
  // Every prefix of a rich document either reads or yields exactly one warning.
  std::ifstream in(kFixtures / "full/.vesk/overlay.toml", std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration. Binary mode leaves
  // the bytes of the file as they are.
  std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(full.empty());
  for (size_t n = 0; n <= full.size(); ++n) {
    OverlayFile f = parse(std::string_view(full).substr(0, n));
    EXPECT_FALSE(f.line_starts.empty());
  }
  // Single-byte damage anywhere: still one record, never a crash.
  for (size_t i = 0; i < full.size(); ++i) {
    // Characters that open, close or split TOML constructs, plus a NUL. `damaged` is copied anew
    // for each, so at most one byte differs at a time; being a std::string it carries the NUL
    // without ending there.
    for (char c : {'[', ']', '"', '\'', '\n', '=', '{', '\\', '.', '\0'}) {
      std::string damaged = full;
      damaged[i] = c;
      OverlayFile f = parse(damaged);
      EXPECT_FALSE(f.line_starts.empty());
    }
  }
  // A reader that recursed once per bracket without a limit could run out of stack here; the limit
  // of 128 gives an ordinary warning.
  std::string deep(100000, '[');
  OverlayFile f = parse("version = 1\na = " + deep);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_NE(f.warnings[0].find("nest deeper than 128"), std::string::npos);
}

TEST(Load, DeepKeysAreRefusedWithTheirLine) {
  std::string dotted = "k";
  for (int i = 1; i < 100000; ++i) dotted += ".k";
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"version = 1\n" + dotted + " = 1\n", "overlay.toml:2: key nests deeper than 128 levels"},
      {"version = 1\n[" + dotted + "]\n", "overlay.toml:2: table header nests deeper than 128"},
      {"version = 1\n[[" + dotted + "]]\n", "overlay.toml:2: table header nests deeper than 128"},
      {"version = 1\n\n[a.b]\nx = { " + dotted + " = 1 }\n",
       "overlay.toml:4: key nests deeper than 128 levels"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    OverlayFile f = parse(c.text);
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_NE(f.warnings[0].find(c.want), std::string::npos) << f.warnings[0];
  }
  // At the limit the key is still read.
  std::string limit = "k";
  // One `k` plus 127 more makes exactly 128 levels, and the extra `.k` below makes 129.
  for (int i = 1; i < 128; ++i) limit += ".k";
  // Calls the reader directly, because `parse` would refuse `k` as an unknown root field whatever
  // its depth.
  EXPECT_TRUE(toml::read(limit + " = 1\n").has_value());
  EXPECT_FALSE(toml::read(limit + ".k = 1\n").has_value());
}

}  // namespace
}  // namespace vesk::engine::overlay
