// Inputs that once broke the parser (found by bench/fuzz_parsers.py): each must parse to a
// FileParse and keep what follows the nasty part.
#include <string>

#include "support.hpp"

using namespace pytest;

namespace {

// `depth` nested blocks, a statement at the bottom, then a top-level function.
std::string nested_blocks(int depth, std::string_view bottom) {
  std::string src;
  for (int i = 0; i < depth; ++i) src += std::string(size_t(i), ' ') + "if a:\n";
  src += std::string(size_t(depth), ' ') + std::string(bottom) + "\n";
  src += "def after():\n    pass\n";
  return src;
}

}  // namespace

// Around 511 indentation levels with one open string, the grammar's scanner state outgrew
// the runtime's 1024-byte buffer by one byte: an assertion failure, or in an optimised build
// a corrupted parser and a crashed process.
TEST(PythonRobustness, DeepIndentationWithOpenStrings) {
  struct Case {
    const char* name;
    int depth;
    const char* bottom;
    bool keeps_after;  // from 511 to 514 levels the grammar's own cut of its state loses the
                       // dedents, with or without a string open
  };
  constexpr Case kCases[] = {
      {"string at 510", 510, "x = 'abc'", true},
      {"string at 511", 511, "x = 'abc'", false},
      {"string at 512", 512, "x = 'abc'", false},
      {"string at 600", 600, "x = 'abc'", true},
      {"f-string at 600", 600, "x = f'{y}'", true},
      {"nested f-strings", 700, "x = f'{f\"{y}\"}'", true},
      {"unterminated", 600, "x = '''abc", false},
      {"deep, no string", 2000, "x = 1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(nested_blocks(c.depth, c.bottom));
    ASSERT_FALSE(fp.nodes.empty());
    EXPECT_EQ(fp.nodes[0].id, id_of(NodeKind::MODULE, "pkg::mod"));
    if (c.keeps_after) {
      EXPECT_NE(node(fp, NodeKind::FUNCTION, "pkg::mod::after"), nullptr);
    }
  }
}
