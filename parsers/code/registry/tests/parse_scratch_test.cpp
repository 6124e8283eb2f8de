// One parser scratch carried from file to file, as a pool worker carries it, gives every file
// the record a parser of its own gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

extern "C" const TSLanguage* tree_sitter_typescript(void);

namespace vesk::parsers::code {
namespace parse_scratch_test {

struct FileCase {
  const char* name;
  const char* lang;
  const char* path;
  const char* module;
  const char* source;
};

// The TypeScript file resumes after an error that swallows the rest of the file, which it
// does by parsing with narrowed included ranges; the file after it must see all of its text.
constexpr FileCase kFiles[] = {
    {"typescript resumes", "typescript", "src/app.ts", "src::app",
     "const dual: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\n"
     "export function after() { return g(); }\nexport class After {}\n"},
    {"typescript plain", "typescript", "src/plain.ts", "src::plain",
     "import { g } from './g';\nexport function f() { return g(); }\nexport class C {}\n"},
    {"tsx dialect", "typescript", "src/view.tsx", "src::view",
     "export const View = () => <div onClick={() => go()}>{x}</div>;\n"},
    {"vue script block", "vue", "src/Hello.vue", "src::Hello",
     "<template>\n  <p/>\n</template>\n<script lang=\"ts\">\nexport function greet() {}\n"
     "</script>\n"},
    {"python", "python", "pkg/mod.py", "pkg::mod",
     "import os\n\nclass A:\n    def m(self, x: int) -> str:\n        return f'{x}' + os.sep\n"},
    {"go", "go", "cmd/main.go", "cmd::main",
     "package main\n\nimport \"example.com/svc/lib\"\n\nfunc main() { lib.Run() }\n"},
    {"java", "java", "src/app/A.java", "src::app::A",
     "package app;\npublic class A { void m() { f(); } }\n"},
    {"kotlin", "kotlin", "src/app/A.kt", "src::app::A",
     "package app\nclass A { fun m() = f(\"\"\"raw\"\"\") }\n"},
    {"csharp", "csharp", "src/App/A.cs", "src::App::A",
     "namespace App { public class A { void M() { F($\"{x}\"); } } }\n"},
    {"scala", "scala", "src/app/A.scala", "src::app::A",
     "package app\nobject A { def m() = f(s\"$x\") }\n"},
    {"php", "php", "src/App/A.php", "src::App::A",
     "<?php\nnamespace App;\nclass A { function m() { f(\"{$x}\"); } }\n"},
};

const GoModules kModules{{"", "example.com/svc", ""}};

std::expected<graph::FileParse, std::string> parse(const FileCase& c, ParseScratch* scratch) {
  return dispatch_parse(c.source, c.path, c.lang, 7, kModules, c.module, scratch);
}

// Each file parsed through `scratch` against the same file on a parser of its own.
void expect_fresh_records(ParseScratch& scratch) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    if (find_language(c.lang) == nullptr) continue;
    auto fresh = parse(c, nullptr);
    auto reused = parse(c, &scratch);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    ASSERT_TRUE(reused.has_value()) << reused.error();
    EXPECT_TRUE(*reused == *fresh) << "nodes " << reused->nodes.size() << " edges "
                                   << reused->edges.size() << ", fresh parser: nodes "
                                   << fresh->nodes.size() << " edges " << fresh->edges.size();
  }
}

void ignore_log(void*, TSLogType, const char*) {}
bool stop_now(TSParseState*) { return true; }

TEST(ParseScratch, ReusedParserGivesFreshRecords) {
  if (find_language("typescript") == nullptr) GTEST_SKIP() << "typescript parser not linked";
  testing::internal::CaptureStderr();
  ParseScratch scratch;
  expect_fresh_records(scratch);
  expect_fresh_records(scratch);  // every language again, now after the others

  // A parse stopped by its budget, then the files again.
  std::string stuck = "class X { ";
  for (int i = 0; i < 20000; ++i) stuck += "f();";
  auto parser = scratch_parser(scratch, tree_sitter_typescript());
  ASSERT_TRUE(parser.has_value());
  EXPECT_FALSE(parse_source_within(*parser, stuck, 0.0).has_value());
  expect_fresh_records(scratch);

  // What an entry that threw mid-file could leave: narrowed ranges, a logger, a parse in
  // progress. Handing the parser out again undoes all of it.
  parser = scratch_parser(scratch, tree_sitter_typescript());
  ASSERT_TRUE(parser.has_value());
  TSRange tail{TSPoint{3, 0}, TSPoint{UINT32_MAX, UINT32_MAX}, 40, UINT32_MAX};
  ASSERT_TRUE(ts_parser_set_included_ranges(*parser, &tail, 1));
  ts_parser_set_logger(*parser, TSLogger{nullptr, &ignore_log});
  struct Text {
    const std::string* s;
  } text{&stuck};
  TSInput input{&text,
                [](void* p, uint32_t byte, TSPoint, uint32_t* n) -> const char* {
                  const std::string& s = *static_cast<Text*>(p)->s;
                  *n = byte < s.size() ? static_cast<uint32_t>(s.size() - byte) : 0;
                  return byte < s.size() ? s.data() + byte : "";
                },
                TSInputEncodingUTF8, nullptr};
  EXPECT_EQ(ts_parser_parse_with_options(*parser, nullptr, input, TSParseOptions{nullptr, &stop_now}),
            nullptr);
  expect_fresh_records(scratch);
  testing::internal::GetCapturedStderr();
}

// Cells of the record that are pieces of `buffer`.
size_t pieces_of(const graph::FileParse& fp, const graph::CellData::Buffer& buffer) {
  size_t n = 0;
  for (const auto& node : fp.nodes)
    for (const auto& c : node.cells)
      if (const auto* b = c.payload.data.piece_buffer(); b && b->get() == buffer.get()) ++n;
  return n;
}

// A file parsed from the caller's buffer, with that buffer on the scratch, keeps its texts as
// pieces of it: the walk's copy of the file is the parse's. Another buffer holding the same
// bytes elsewhere is not taken. The record is the one a parser of its own gives either way.
TEST(ParseScratch, RecordsTakePiecesOfTheCallersText) {
  testing::internal::CaptureStderr();
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    if (find_language(c.lang) == nullptr) continue;
    auto held = std::make_shared<const std::string>(c.source);
    auto elsewhere = std::make_shared<const std::string>(c.source);
    ParseScratch scratch;
    scratch.text = held;
    auto fresh = parse(c, nullptr);
    auto shared = dispatch_parse(*held, c.path, c.lang, 7, kModules, c.module, &scratch);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    ASSERT_TRUE(shared.has_value()) << shared.error();
    EXPECT_TRUE(*shared == *fresh);
    std::string_view lang = c.lang;
    if (lang == "python" || lang == "typescript" || lang == "java" || lang == "kotlin") {
      EXPECT_GT(pieces_of(*shared, held), 0u);
    }
    scratch.text = elsewhere;
    auto copied = dispatch_parse(*held, c.path, c.lang, 7, kModules, c.module, &scratch);
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_TRUE(*copied == *fresh);
    EXPECT_EQ(pieces_of(*copied, elsewhere), 0u);
  }
  testing::internal::GetCapturedStderr();
}

TEST(ParseScratch, RefusedGrammarLeavesNoGrammarSet) {
  ParseScratch scratch;
  auto none = scratch_parser(scratch, nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, ParseError::Kind::LanguageInit);
  EXPECT_EQ(scratch.language, nullptr);
  auto ts = scratch_parser(scratch, tree_sitter_typescript());
  ASSERT_TRUE(ts.has_value());
  EXPECT_EQ(scratch.language, tree_sitter_typescript());
  EXPECT_EQ(scratch_parser(scratch, tree_sitter_typescript()).value(), *ts);  // kept, not remade
}

// A small Python file's tree waits in the scratch for the next parse, which frees it first; a
// large file's tree is freed with its parse.
TEST(ParseScratch, SmallTreeIsFreedByTheNextParse) {
  const FileCase& py = kFiles[4];
  const FileCase& go = kFiles[5];
  ASSERT_STREQ(py.lang, "python");
  ASSERT_STREQ(go.lang, "go");
  ParseScratch scratch;
  ASSERT_TRUE(parse(py, &scratch).has_value());
  EXPECT_TRUE(scratch.retired != nullptr);
  ASSERT_TRUE(parse(go, &scratch).has_value());
  EXPECT_TRUE(scratch.retired == nullptr);
  std::string big;
  while (big.size() <= kRetiredTreeMaxSource) big += "def f(a):\n    return g(a)\n";
  FileCase large = py;
  large.source = big.c_str();
  ASSERT_TRUE(parse(py, &scratch).has_value());
  ASSERT_TRUE(parse(large, &scratch).has_value());
  EXPECT_TRUE(scratch.retired == nullptr);
}

}  // namespace
}  // namespace vesk::parsers::code
