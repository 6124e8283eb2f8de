// Validation: each rule's warning with file and line, the order of warnings, and the
// stanzas that stay next to dropped ones.
#include <gtest/gtest.h>

#include "text.hpp"
#include "vesk/engine/overlay/overlay.hpp"

namespace vesk::engine::overlay {
namespace validate_test {

OverlayFile parse_v1(std::string_view body) {
  std::string text = "version = 1\n";
  text += body;
  return parse(text);
}

// One stanza or entry per case; `warning` is the expected single warning, or "" when it stays.
struct Case {
  const char* name;
  // A whole section in the document table, but bare keys in the wrapper and edge tables, where the
  // test adds the header.
  const char* body;
  const char* warning;
};

constexpr Case kDocumentCases[] = {
    {"walk comment stays", "[walk]\ntests = ['# note', '!keep/**']\n", ""},
    {"walk blank", "[walk]\nskip = ['   ']\n",
     ".vesk/overlay.toml: [walk] skip \"   \": empty pattern (pattern dropped)"},
    {"walk tab shown escaped", "[walk]\ntests = ['\t']\n",
     ".vesk/overlay.toml: [walk] tests \"\\t\": empty pattern (pattern dropped)"},
    {"walk dangling backslash", "[walk]\nskip = ['a\\']\n",
     ".vesk/overlay.toml: [walk] skip \"a\\\\\": not a valid gitignore pattern: pattern ends with "
     "an unescaped "
     "backslash (pattern dropped)"},
    {"project root dot", "[[project]]\npath = '.'\n",
     ".vesk/overlay.toml:2: [[project]] path \".\" names the repo root (stanza dropped)"},
    {"project root slashes", "[[project]]\npath = '//'\n",
     ".vesk/overlay.toml:2: [[project]] path \"//\" names the repo root (stanza dropped)"},
    {"project root dot slash", "[[project]]\npath = './'\n",
     ".vesk/overlay.toml:2: [[project]] path \"./\" names the repo root (stanza dropped)"},
    {"project blank", "[[project]]\npath = ' '\n",
     ".vesk/overlay.toml:2: [[project]] path \" \" names the repo root (stanza dropped)"},
    {"project parent", "[[project]]\npath = 'a/../b'\n",
     ".vesk/overlay.toml:2: [[project]] path \"a/../b\" leaves the repo (stanza dropped)"},
    {"project leading parent", "[[project]]\npath = '../x'\n",
     ".vesk/overlay.toml:2: [[project]] path \"../x\" leaves the repo (stanza dropped)"},
    {"project backslash parent", "[[project]]\npath = '..\\x'\n",
     ".vesk/overlay.toml:2: [[project]] path \"..\\\\x\" leaves the repo (stanza dropped)"},
    {"project three dots", "[[project]]\npath = 'a/.../b'\n", ""},
    {"project blank label", "[[project]]\npath = 'a'\nlabel = '  '\n",
     ".vesk/overlay.toml:2: [[project]] label is empty (stanza dropped)"},
    {"entry prefix", "[entrypoints]\nqnames = ['pkg::*', 'pkg::mod::f']\n", ""},
    {"entry bare star", "[entrypoints]\nqnames = ['::*']\n",
     ".vesk/overlay.toml:3: [entrypoints] qname \"::*\" must be exact or end in `<prefix>::*` "
     "(pattern dropped)"},
    {"entry inner star", "[entrypoints]\nqnames = [\n  'pkg::*::f']\n",
     ".vesk/overlay.toml:4: [entrypoints] qname \"pkg::*::f\" must be exact or end in "
     "`<prefix>::*` (pattern dropped)"},
    {"entry space", "[entrypoints]\nqnames = ['a b']\n",
     ".vesk/overlay.toml:3: [entrypoints] qname \"a b\" must be non-empty with no whitespace "
     "(pattern dropped)"},
    {"entry empty", "[entrypoints]\nqnames = ['']\n",
     ".vesk/overlay.toml:3: [entrypoints] qname \"\" must be non-empty with no whitespace (pattern "
     "dropped)"},
    {"constant dotted quoted", "[constants]\n'API.base' = 'x'\n_a = 'y'\n", ""},
    {"constant dash", "[constants]\n\n'a-b' = 'x'\n",
     ".vesk/overlay.toml:4: [constants] key \"a-b\" must match [A-Za-z_][A-Za-z0-9_.]* (dropped)"},
    {"route prefix root", "[[route_prefix]]\nscope = ' '\nprefix = '/'\n", ""},
    {"route prefix relative", "[[route_prefix]]\nscope = 'a'\nprefix = 'api'\n",
     ".vesk/overlay.toml:2: [[route_prefix]] prefix \"api\" must start with '/' and contain no "
     "whitespace (stanza "
     "dropped)"},
    {"route prefix tab", "[[route_prefix]]\nscope = 'a'\nprefix = \"/api\\t\"\n",
     ".vesk/overlay.toml:2: [[route_prefix]] prefix \"/api\\t\" must start with '/' and contain no "
     "whitespace (stanza "
     "dropped)"},
};

// A stanza gets one warning, so the order of the checks matters. "call with parens" also has an
// unknown kind, but just the call is reported; "index bound" names path_arg 9 and not topic_arg
// 10, while method_arg 8 is still allowed. Methods are matched without regard to case, as `Post`
// and `get` show, but kinds and flavors are not, so `HTTP` and `SQL` are refused. With receiver =
// true an http wrapper needs no path_arg and may not give a method.
constexpr Case kWrapperCases[] = {
    {"http ok", "call = 'http.get'\nkind = 'http'\npath_arg = 0\nmethod = 'Post'", ""},
    {"call with parens", "call = 'send()'\nkind = 'nope'",
     "[[wrapper]] call \"send()\" must be a bare callee name (no whitespace or parens) (stanza "
     "dropped)"},
    {"kind upper", "call = 'c'\nkind = 'HTTP'",
     "[[wrapper]] kind \"HTTP\" is not one of http | queue_producer | queue_consumer | data_entity "
     "(stanza dropped)"},
    {"index bound", "call = 'c'\nkind = 'http'\nmethod_arg = 8\npath_arg = 9\ntopic_arg = 10",
     "[[wrapper]] path_arg must be <= 8 (stanza dropped)"},
    {"language", "call = 'c'\nkind = 'http'\nlanguages = ['c_sharp', 'go-lang', 'TypeScript']",
     "[[wrapper]] language \"go-lang\" is not an engine language name (stanza dropped)"},
    {"method", "call = 'c'\nkind = 'http'\nmethod = 'FETCH'",
     "[[wrapper]] method \"FETCH\" is not one of GET | POST | PUT | PATCH | DELETE | HEAD | "
     "OPTIONS (stanza dropped)"},
    {"http both methods", "call = 'c'\nkind = 'http'\npath_arg = 1\nmethod = 'get'\nmethod_arg = 0",
     "[[wrapper]] kind http needs exactly one of method / method_arg (stanza dropped)"},
    {"http no path", "call = 'c'\nkind = 'http'\nmethod = 'get'",
     "[[wrapper]] kind http needs path_arg (or receiver = true) (stanza dropped)"},
    {"http receiver path", "call = 'c'\nkind = 'http'\nreceiver = true\npath_arg = 0", ""},
    {"http receiver method", "call = 'c'\nkind = 'http'\nreceiver = true\nmethod = 'get'",
     "[[wrapper]] receiver = true takes no method / method_arg (the member verb is the method) "
     "(stanza dropped)"},
    {"http topic", "call = 'c'\nkind = 'http'\nreceiver = true\ntopic_arg = 0",
     "[[wrapper]] kind http takes no topic_arg / broker (stanza dropped)"},
    {"http flavor", "call = 'c'\nkind = 'http'\nflavor = 'sql'",
     "[[wrapper]] kind http takes no flavor / name_arg (those are kind data_entity's) (stanza "
     "dropped)"},
    {"queue ok", "call = 'c'\nkind = 'queue_consumer'\ntopic_arg = 0\nbroker = 'sqs'", ""},
    {"queue receiver", "call = 'c'\nkind = 'queue_consumer'\nreceiver = true\ntopic_arg = 0",
     "[[wrapper]] receiver = true requires kind http (stanza dropped)"},
    {"queue path", "call = 'c'\nkind = 'queue_consumer'\ntopic_arg = 0\npath_arg = 1",
     "[[wrapper]] kind queue_consumer takes no method / method_arg / path_arg (stanza dropped)"},
    {"queue no topic", "call = 'c'\nkind = 'queue_producer'",
     "[[wrapper]] kind queue_producer needs topic_arg (stanza dropped)"},
    {"entity default flavor", "call = 'c'\nkind = 'data_entity'\nname_arg = 0", ""},
    {"entity bad flavor", "call = 'c'\nkind = 'data_entity'\nname_arg = 0\nflavor = 'SQL'",
     "[[wrapper]] flavor \"SQL\" is not one of sql | nosql | graph (stanza dropped)"},
    {"entity broker", "call = 'c'\nkind = 'data_entity'\nname_arg = 0\nbroker = 'b'",
     "[[wrapper]] kind data_entity takes no method / method_arg / path_arg / topic_arg / broker "
     "(stanza dropped)"},
    {"entity no name", "call = 'c'\nkind = 'data_entity'",
     "[[wrapper]] kind data_entity needs name_arg (stanza dropped)"},
};

// The blank `from` is reported ahead of the unknown category in the same stanza. Category names
// are case-sensitive, and CO_CHANGES is a known name refused for a reason of its own. A qname with
// a space inside passes here, unlike one in [entrypoints].
constexpr Case kEdgeCases[] = {
    {"ok", "from = 'a b'\nto = 'b'\ncategory = 'HTTP_CALLS'", ""},
    {"blank from first", "from = '  '\nto = 'b'\ncategory = 'nope'",
     "[[edge]] from and to must be non-empty qnames (stanza dropped)"},
    {"lower category", "from = 'a'\nto = 'b'\ncategory = 'Calls'",
     "[[edge]] category \"Calls\" is not an edge category name (stanza dropped)"},
    {"history owned", "from = 'a'\nto = 'b'\ncategory = 'CO_CHANGES'",
     "[[edge]] category \"CO_CHANGES\" is not declarable (DEFINES / CONTAINS are structural, "
     "CO_CHANGES is "
     "history-owned) (stanza dropped)"},
};

// Compares whole lists, so a second warning fails as surely as a wrong one. An empty expected
// string stands for an empty list, not for a list that holds an empty string.
void expect_single(const OverlayFile& f, const std::string& expected) {
  if (expected.empty())
    EXPECT_EQ(f.warnings, std::vector<std::string>{});
  else
    EXPECT_EQ(f.warnings, std::vector<std::string>{expected});
}

TEST(Validate, OversizedWalkPatternIsDropped) {
  // The limit is inclusive: 1024 bytes pass and 1025 don't.
  EXPECT_EQ(check_walk_pattern(std::string(1024, 'a')), std::nullopt);
  EXPECT_EQ(check_walk_pattern(std::string(1025, '*')), "pattern is longer than 1024 bytes");
}

TEST(Validate, DocumentRules) {
  for (const auto& c : kDocumentCases) {
    SCOPED_TRACE(c.name);
    OverlayFile f = parse_v1(c.body);
    expect_single(f, c.warning);
  }
}

TEST(Validate, StanzaRules) {
  for (const auto& c : kWrapperCases) {
    SCOPED_TRACE(c.name);
    OverlayFile f = parse_v1(std::string("\n[[wrapper]]\n") + c.body + "\n");
    // Looks at the first character: an empty warning must stay empty, because the file prefix
    // alone would count as an expected warning.
    expect_single(f, *c.warning ? ".vesk/overlay.toml:3: " + std::string(c.warning) : "");
    // Checks the effect as well as the message: a dropped stanza must be gone from the config.
    EXPECT_EQ(f.config.wrapper.size(), *c.warning ? 0u : 1u);
  }
  for (const auto& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    OverlayFile f = parse_v1(std::string("[[edge]]\n") + c.body + "\n");
    expect_single(f, *c.warning ? ".vesk/overlay.toml:2: " + std::string(c.warning) : "");
  }
  auto entity = parse_v1("[[wrapper]]\ncall = 'c'\nkind = 'data_entity'\nname_arg = 0\n");
  // The stanza sets no flavor, and its name still comes out as nosql, the default for data_entity.
  EXPECT_EQ(flavor_name(entity.config.wrapper.at(0).value), "nosql");
}

TEST(Validate, VersionRule) {
  struct VersionCase {
    const char* name;
    const char* text;
    const char* warning;
  };
  // The line number comes from looking for the version line in the text, and indentation or extra
  // spaces before `=` don't hide it. An explicit 0 gets the same message as an absent version,
  // though with its line. In the first row the broken edge draws no warning, because a file
  // without a usable version isn't validated any further.
  constexpr VersionCase kCases[] = {
      {"missing with bad sections", "[[edge]]\nfrom = ''\nto = ''\ncategory = 'x'\n",
       ".vesk/overlay.toml: `version = 1` is missing; the whole file is ignored"},
      {"zero on line 3", "\n\nversion = 0\n",
       ".vesk/overlay.toml:3: `version = 1` is missing; the whole file is ignored"},
      {"seven after comment", "# overlay\n\n  version   = 7\n",
       ".vesk/overlay.toml:3: version = 7 is not supported (this vesk reads version 1); the whole "
       "file is ignored"},
      {"two", "version = 2\n",
       ".vesk/overlay.toml:1: version = 2 is not supported (this vesk reads version 1); the whole "
       "file is ignored"},
      {"empty file", "", ".vesk/overlay.toml: `version = 1` is missing; the whole file is ignored"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OverlayFile f = parse(c.text);
    EXPECT_EQ(f.warnings, std::vector<std::string>{c.warning});
    // An ignored file must give the same config as no settings at all, so nothing from an
    // unsupported version takes effect.
    EXPECT_EQ(f.config, VeskConfig{});
  }
  // The search stops at the first line that begins with "[", so the message has no line.
  OverlayFile after_header = parse("project = [\n  ['a'],\n]\nversion = 3\n");
  EXPECT_EQ(after_header.warnings,
            std::vector<std::string>{".vesk/overlay.toml: version = 3 is not supported (this vesk "
                                     "reads version 1); the whole file is ignored"});
}

TEST(Validate, WarningOrderFollowsSectionsNotFile) {
  OverlayFile f = parse_v1(
      "[[note]]\nanchor = ' '\ntext = 'x'\n"
      "[[edge]]\nfrom = ''\nto = 'b'\ncategory = 'CALLS'\n"
      "[[component]]\nname = 'a'\npaths = []\n"
      "[walk]\nskip = ['']\n"
      "[constants]\n'é' = '1'\n'1x' = '2'\n'' = '3'\n");
  const std::vector<std::string> expected = {
      ".vesk/overlay.toml: [walk] skip \"\": empty pattern (pattern dropped)",
      ".vesk/overlay.toml:17: [constants] key \"\" must match [A-Za-z_][A-Za-z0-9_.]* (dropped)",
      ".vesk/overlay.toml:16: [constants] key \"1x\" must match [A-Za-z_][A-Za-z0-9_.]* (dropped)",
      ".vesk/overlay.toml:15: [constants] key \"é\" must match [A-Za-z_][A-Za-z0-9_.]* (dropped)",
      ".vesk/overlay.toml:5: [[edge]] from and to must be non-empty qnames (stanza dropped)",
      ".vesk/overlay.toml:9: [[component]] paths must name at least one path or project label "
      "(stanza dropped)",
      ".vesk/overlay.toml:2: [[note]] anchor must be a non-empty qname (stanza dropped)",
  };
  EXPECT_EQ(f.warnings, expected);
}

TEST(Validate, ProjectDuplicatesByNormalForm) {
  OverlayFile f = parse_v1("project = [['src/'], ['./src'], ['/src'], ['lib']]\n");
  EXPECT_EQ(f.warnings,
            (std::vector<std::string>{
                ".vesk/overlay.toml:2: [[project]] duplicate path \"src\" (stanza dropped)",
                ".vesk/overlay.toml:2: [[project]] duplicate path \"src\" (stanza dropped)",
            }));
  ASSERT_EQ(f.config.project.size(), 2u);
  // The kept stanza holds the path as written, with its slash. The reduced form `src` serves for
  // comparison and for the message.
  EXPECT_EQ(f.config.project[0].value.path, "src/");
  EXPECT_EQ(f.config.project[1].value.path, "lib");
}

// Rule stanzas: a whole small file per case, since stanzas depend on each other.
struct RuleCase {
  const char* name;
  const char* body;
  // In the order parse reports them. An initializer_list doesn't own its elements; they live as
  // long as the table here because it is initialised in place at namespace scope.
  std::initializer_list<const char*> warnings;
};

// A dropped stanza claims nothing. The first `api` component has no paths, so the second may take
// the name; component c lists `src` twice and is dropped, so f may claim `src`. A component may
// hold both `src` and `src/api`, but g can't claim `src/api` again. A dropped component also
// counts as undeclared for layers, as `gone` shows. Layer and component names don't clash, nor do
// constraint and decision ids. The reserved `layer:` prefix is case-sensitive, so `Layer:x` stays,
// and DEFINES is fine as a constraint category.
const RuleCase kRuleCases[] = {
    {"component names",
     "[[component]]\nname = 'api'\npaths = []\n"          // 2: dropped, frees the name
     "[[component]]\nname = 'api'\npaths = ['.']\n"       // 5: stays
     "[[component]]\nname = 'api'\npaths = ['x']\n"       // 8: duplicate
     "[[component]]\nname = \"a\\tb\"\npaths = ['y']\n",  // 11: control char
     {".vesk/overlay.toml:2: [[component]] paths must name at least one path or project label "
      "(stanza dropped)",
      ".vesk/overlay.toml:8: [[component]] duplicate name \"api\" (stanza dropped)",
      ".vesk/overlay.toml:11: [[component]] name \"a\\tb\" must be 1..=118 chars with no control "
      "chars (stanza "
      "dropped)"}},
    {"component paths",
     "[[component]]\nname = 'root'\npaths = ['/']\n"
     "[[component]]\nname = 'b'\npaths = ['./']\n"
     "[[component]]\nname = 'c'\npaths = ['src/', './src']\n"
     "[[component]]\nname = 'd'\npaths = ['  ']\n"
     "[[component]]\nname = 'e'\npaths = ['a/../b']\n"
     "[[component]]\nname = 'f'\npaths = ['src', 'src/api']\n"
     "[[component]]\nname = 'g'\npaths = ['src/api']\n",
     {".vesk/overlay.toml:5: [[component]] path \".\" is already claimed by component \"root\" "
      "(stanza dropped)",
      ".vesk/overlay.toml:8: [[component]] path \"src\" is listed twice (stanza dropped)",
      ".vesk/overlay.toml:11: [[component]] a path is empty (use \".\" for the repo root) (stanza "
      "dropped)",
      ".vesk/overlay.toml:14: [[component]] path \"a/../b\" leaves the repo (stanza dropped)",
      ".vesk/overlay.toml:20: [[component]] path \"src/api\" is already claimed by component \"f\" "
      "(stanza "
      "dropped)"}},
    {"layers",
     "component = [['web', ['w']], ['api', ['a']], ['gone', []]]\n"
     "[[layer]]\nname = 'ui'\ncomponents = ['web']\n"
     "[[layer]]\nname = 'core'\ncomponents = ['web']\n"
     "[[layer]]\nname = 'core'\ncomponents = ['api', 'api']\n"
     "[[layer]]\nname = 'x'\ncomponents = ['gone']\n"
     "[[layer]]\nname = 'api'\ncomponents = ['api']\n",
     {".vesk/overlay.toml:2: [[component]] paths must name at least one path or project label "
      "(stanza dropped)",
      ".vesk/overlay.toml:6: [[layer]] component \"web\" is already in layer \"ui\" (stanza "
      "dropped)",
      ".vesk/overlay.toml:9: [[layer]] component \"api\" is listed twice (stanza dropped)",
      ".vesk/overlay.toml:12: [[layer]] component \"gone\" is not a declared [[component]] (stanza "
      "dropped)"}},
    {"constraint categories and ids",
     "[[constraint]]\nid = 'c'\nkind = 'no_cycle'\ncategories = ['CALLS', 'DEFINES']\n"
     "[[constraint]]\nid = 'd'\nkind = 'no_cycle'\ncategories = ['calls']\n"
     "[[constraint]]\nid = 'c'\nkind = 'no_cycle'\n"
     "[[constraint]]\nid = 'layer:'\nkind = 'no_cycle'\n"
     "[[constraint]]\nid = 'Layer:x'\nkind = 'no_cycle'\n"
     "[[decision]]\nid = 'c'\ntext = 'shared id across sections'\n",
     {".vesk/overlay.toml:6: [[constraint]] category \"calls\" is not an edge category name "
      "(stanza dropped)",
      ".vesk/overlay.toml:10: [[constraint]] duplicate id \"c\" (stanza dropped)",
      ".vesk/overlay.toml:13: [[constraint]] id \"layer:\" uses the reserved \"layer:\" prefix "
      "(stanza dropped)"}},
    {"decisions",
     "[[decision]]\nid = 'd'\ntitle = ' '\ntext = 'x'\n"
     "[[decision]]\nid = 'e'\n"
     "[[decision]]\nid = 'd'\ntitle = 'again'\n",
     {".vesk/overlay.toml:6: [[decision]] needs `title` or `text` (stanza dropped)",
      ".vesk/overlay.toml:8: [[decision]] duplicate id \"d\" (stanza dropped)"}},
};

TEST(Validate, RuleStanzas) {
  for (const auto& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    OverlayFile f = parse_v1(c.body);
    std::vector<std::string> expected;
    // Turned into strings so that the lists are compared by content and not by pointer.
    for (const char* w : c.warnings) expected.emplace_back(w);
    EXPECT_EQ(f.warnings, expected);
  }
}

TEST(Validate, ConstraintKinds) {
  OverlayFile f = parse_v1(
      "component = [['web', ['w']], ['api', ['a']]]\n"
      "constraint = [\n"
      "  ['component:x', 'no_cycle'],\n"
      "  ['components', 'no_cycle'],\n"
      "  ['   ', 'no_cycle'],\n"
      "  ['a1', 'allow', 'web', 'web'],\n"
      "  ['a2', 'allow', 'web', 'gone'],\n"
      "  ['a3', 'allow', 'web', 'api', [], 'src'],\n"
      "  ['a4', 'allow', 'web'],\n"
      "  ['f1', 'forbid_edge', ' ', 'b'],\n"
      "  ['i1', 'invariant'],\n"
      "  ['k1', 'layer'],\n"
      "  ['k2', 'Allow'],\n"
      "  ['ok', 'allow', 'web', 'api'],\n"
      "]\n");
  const std::vector<std::string> expected = {
      ".vesk/overlay.toml:4: [[constraint]] id \"component:x\" uses the reserved \"component:\" "
      "prefix (stanza "
      "dropped)",
      ".vesk/overlay.toml:7: [[constraint]] kind allow from \"web\" to itself: a component always "
      "uses itself (stanza "
      "dropped)",
      ".vesk/overlay.toml:8: [[constraint]] kind allow names \"gone\", which is not a declared "
      "[[component]] (stanza "
      "dropped)",
      ".vesk/overlay.toml:9: [[constraint]] kind allow takes no `scope` (from / to are component "
      "names) (stanza "
      "dropped)",
      ".vesk/overlay.toml:10: [[constraint]] kind allow needs `from` and `to` (component names) "
      "(stanza dropped)",
      ".vesk/overlay.toml:11: [[constraint]] kind forbid_edge needs `from` and `to` (stanza "
      "dropped)",
      ".vesk/overlay.toml:12: [[constraint]] kind invariant needs `text` (stanza dropped)",
      ".vesk/overlay.toml:13: [[constraint]] kind \"layer\" is declared through [[layer]], not "
      "[[constraint]] "
      "(stanza dropped)",
      ".vesk/overlay.toml:14: [[constraint]] kind \"Allow\" is not one of forbid_edge | no_cycle | "
      "invariant | allow "
      "(stanza dropped)",
  };
  EXPECT_EQ(f.warnings, expected);
  ASSERT_EQ(f.config.constraint.size(), 3u);
  // An id made of spaces is accepted and kept untrimmed.
  EXPECT_EQ(f.config.constraint[1].value.id, "   ");
}

TEST(Validate, NamesIdsAndNoteLimits) {
  std::string name118(118, 'n');
  EXPECT_EQ(check_decl_name(name118), std::nullopt);
  // value_or turns a check that wrongly passes into a plain text mismatch, instead of reading an
  // empty optional.
  EXPECT_EQ(check_decl_name(name118 + "n").value_or(""),
            "name \"" + name118 + "n\" must be 1..=118 chars with no control chars");
  EXPECT_EQ(check_decl_name("  ").value_or(""),
            "name \"  \" must be 1..=118 chars with no control chars");
  // Unlike a name, an id may be blank.
  EXPECT_EQ(check_decl_id("   "), std::nullopt);
  // DEL counts as a control character too, although it lies above the printable ASCII range.
  EXPECT_NE(check_decl_id("a\x7f"), std::nullopt);
  // Ids may have up to 128 characters, ten more than names.
  EXPECT_EQ(check_decl_id(std::string(128, 'i')), std::nullopt);
  EXPECT_NE(check_decl_id(std::string(129, 'i')), std::nullopt);

  // Limits count characters, not bytes: 4096 two-byte characters stay.
  std::string long_text;
  // Gives 8192 bytes, so a limit counted in bytes would refuse the first note below.
  for (int i = 0; i < 4096; ++i) long_text += "\xC3\xA9";
  OverlayFile f = parse_v1("[[note]]\nanchor = 'a'\ntext = '" + long_text +
                           "'\n"
                           "[[note]]\nanchor = 'a'\ntext = '" +
                           long_text +
                           "x'\n"
                           "[[note]]\nanchor = 'a'\ntext = '   '\n"
                           "[[note]]\nid = 'note#3'\nanchor = 'a'\ntext = 't'\n"
                           "[[note]]\nid = 'n'\nanchor = 'a'\ntext = 't'\n"
                           "[[note]]\nid = 'n'\nanchor = 'a'\ntext = 't'\n"
                           "[[note]]\nanchor = 'a'\ntext = 't'\n"
                           "[[note]]\nanchor = 'a'\ntext = 't'\n");
  const std::vector<std::string> expected = {
      ".vesk/overlay.toml:5: [[note]] text must be 1..=4096 chars (got 4097) (stanza dropped)",
      ".vesk/overlay.toml:8: [[note]] text must be 1..=4096 chars (got 3) (stanza dropped)",
      ".vesk/overlay.toml:11: [[note]] id \"note#3\" uses the reserved \"note#\" prefix (stanza "
      "dropped)",
      ".vesk/overlay.toml:19: [[note]] duplicate id \"n\" (stanza dropped)",
  };
  EXPECT_EQ(f.warnings, expected);
  // The long note, the first `n` and the last two stay. Those two are identical, but without an id
  // they don't count as duplicates.
  EXPECT_EQ(f.config.note.size(), 4u);
}

TEST(Validate, PathHelpers) {
  // Outer spaces, one leading `./` and the trailing slash go, but the double slash inside stays.
  EXPECT_EQ(normalize_decl_path("  ./a//b/ "), "a//b");
  // A single `./` is removed, not a run of them, so the result can still begin with one.
  EXPECT_EQ(normalize_decl_path("././x"), "./x");
  EXPECT_EQ(normalize_decl_path("."), ".");
  // Slashes alone reduce to an empty string, while "." stays as it is, so a caller that looks for
  // the repo root has to handle both.
  EXPECT_EQ(normalize_decl_path("///"), "");
  const std::filesystem::path root = "/repo";
  // A leading slash means the repo root, not the file system root. It has to be removed before
  // joining, because on POSIX `root / "/etc/passwd"` would discard root altogether.
  EXPECT_EQ(resolve_decl_path(root, "/etc/passwd"), root / "etc/passwd");
  // The result must be root itself: joining an empty path would give `/repo/`, which doesn't
  // compare equal to `/repo`.
  EXPECT_EQ(resolve_decl_path(root, "./"), root);
  EXPECT_EQ(resolve_decl_path(root, "a/../../x"), std::nullopt);
  // A backslash separates segments as a slash does, so this is a step to the parent even where the
  // platform allows backslashes in file names.
  EXPECT_EQ(resolve_decl_path(root, "..\\x"), std::nullopt);
  // A drive prefix is refused, whatever platform the test runs on.
  EXPECT_EQ(resolve_decl_path(root, "C:/x"), std::nullopt);
  EXPECT_TRUE(is_constant_name("_a.b9"));
  EXPECT_FALSE(is_constant_name(""));
  // Just ASCII letters count, so a name that starts with é fails, as it does in the [constants]
  // warnings above.
  EXPECT_FALSE(is_constant_name("\xC3\xA9"));
}

TEST(Validate, QuotedForm) {
  struct QuoteCase {
    const char* in;
    const char* out;
  };
  constexpr QuoteCase kCases[] = {
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"caf\xC3\xA9 'x'", "\"caf\xC3\xA9 'x'\""},  // printable non-ASCII stays
      {"e\xCC\x81", "\"e\\u{301}\""},              // combining mark
      {"\xE2\x80\x8B|\xC2\xA0|\x7F",
       "\"\\u{200b}|\\u{a0}|\\u{7f}\""},  // format, no-break space, DEL
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote_value(c.in), c.out);
  }
  EXPECT_EQ(quote_value(std::string_view("\0", 1)), "\"\\0\"");
}

}  // namespace
}  // namespace vesk::engine::overlay
