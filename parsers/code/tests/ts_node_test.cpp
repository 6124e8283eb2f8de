#include <gtest/gtest.h>

#include <cstring>

#include "vesk/parsers/code/parse_memory.hpp"
#include "vesk/parsers/code/ts_node.hpp"

extern "C" const TSLanguage* tree_sitter_typescript();

namespace vesk::parsers::code {
namespace ts_node_test {

TSNode find(TSNode n, std::string_view k) {
  if (kind(n) == k) return n;
  for (TSNode c : children(n)) {
    TSNode f = find(c, k);
    if (!ts_node_is_null(f)) return f;
  }
  return TSNode{};
}

TEST(TsNode, FieldChildrenYieldsEveryRepeatedChild) {
  std::string src = "@A() @B() class C {}\n";
  auto tree = parse_with(tree_sitter_typescript(), src);
  ASSERT_TRUE(tree.has_value());
  TSNode cls = find(ts_tree_root_node(tree->get()), "class_declaration");
  ASSERT_FALSE(ts_node_is_null(cls));
  auto decorators = field_children(cls, "decorator");
  ASSERT_EQ(decorators.size(), 2u);
  EXPECT_EQ(node_text(decorators[0], src), "@A()");
  EXPECT_EQ(node_text(decorators[1], src), "@B()");
  ASSERT_TRUE(field_child(cls, "name").has_value());
  EXPECT_EQ(node_text(*field_child(cls, "name"), src), "C");
  EXPECT_FALSE(field_child(cls, "no_such_field").has_value());
  EXPECT_TRUE(field_children(cls, "no_such_field").empty());
  EXPECT_EQ(start_row(cls), 0u);
  EXPECT_TRUE(child_of_kind(cls, "class_body").has_value());
}

TEST(TsNode, NamedChildrenWithoutComments) {
  std::string src = "class C { /* a */ x = 1; // b\n y = 2; }\nclass D { /* only */ }\n";
  auto tree = parse_with(tree_sitter_typescript(), src);
  ASSERT_TRUE(tree.has_value());
  TSNode body = find(ts_tree_root_node(tree->get()), "class_body");
  std::vector<TSNode> kept = named_non_comment_children(body);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(node_text(kept[0], src), "x = 1");
  ASSERT_TRUE(first_named_non_comment(body).has_value());
  EXPECT_TRUE(ts_node_eq(*first_named_non_comment(body), kept[0]));
  ASSERT_TRUE(next_named_non_comment(kept[0]).has_value());
  EXPECT_TRUE(ts_node_eq(*next_named_non_comment(kept[0]), kept[1]));
  EXPECT_FALSE(next_named_non_comment(kept[1]).has_value());
  TSNode only = ts_node_named_child(ts_node_named_child(ts_tree_root_node(tree->get()), 1), 1);
  EXPECT_EQ(kind(only), "class_body");
  EXPECT_TRUE(named_non_comment_children(only).empty());
  EXPECT_FALSE(first_named_non_comment(only).has_value());
}

TEST(TsNode, TextIsBoundsCheckedAndUtf8Checked) {
  std::string src = "let s = \"\xff\";\n";
  auto tree = parse_with(tree_sitter_typescript(), src);
  ASSERT_TRUE(tree.has_value());
  TSNode str = find(ts_tree_root_node(tree->get()), "string");
  ASSERT_FALSE(ts_node_is_null(str));
  EXPECT_EQ(node_text(str, src), "\"\xff\"");
  EXPECT_EQ(node_utf8(str, src), "");
  EXPECT_EQ(node_text(str, "short"), "");  // a range past the given text
  EXPECT_EQ(node_text(TSNode{}, src), "");
  EXPECT_EQ(kind(TSNode{}), "");
}

// ts_language_abi_version reads only the leading version word, which is all the gate looks
// at: a zeroed block with that word set stands in for a grammar of another ABI.
struct FakeGrammar {
  alignas(8) unsigned char bytes[1024] = {};
  explicit FakeGrammar(uint32_t abi) { std::memcpy(bytes, &abi, sizeof abi); }
  const TSLanguage* get() const { return reinterpret_cast<const TSLanguage*>(bytes); }
};

TEST(TsNode, GrammarAbiGate) {
  EXPECT_TRUE(check_grammar_abi(tree_sitter_typescript()).has_value());
  for (uint32_t abi : {TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION - 1,
                       TREE_SITTER_LANGUAGE_VERSION + 1}) {
    SCOPED_TRACE(abi);
    FakeGrammar fake(abi);
    auto gate = check_grammar_abi(fake.get());
    ASSERT_FALSE(gate.has_value());
    EXPECT_EQ(gate.error().kind, ParseError::Kind::LanguageInit);
    EXPECT_TRUE(to_string(gate.error()).starts_with("tree-sitter language init failed: grammar ABI"))
        << to_string(gate.error());
    EXPECT_FALSE(make_parser(fake.get()).has_value());
  }
  EXPECT_FALSE(check_grammar_abi(nullptr).has_value());
  EXPECT_EQ(to_string(no_tree_error()), "tree-sitter parse produced no tree");
}

// A long run of tokens the grammar cannot place makes the runtime's error recovery quadratic
// (a 1 MB line of them parses for hours): past its budget a parse ends as OverBudget, and the
// parser is clean for the next text.
TEST(TsNode, ParseStopsAtItsBudget) {
  std::string stuck = "class X { ";
  for (int i = 0; i < 20000; ++i) stuck += "f();";
  auto parser = make_parser(tree_sitter_typescript());
  ASSERT_TRUE(parser.has_value());
  auto stopped = parse_source_within(parser->get(), stuck, 0.0);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), over_budget_error(0.0));
  EXPECT_EQ(to_string(stopped.error()), "tree-sitter parse stopped: past its budget of 0.0 s of processor time");
  auto next = parse_source(parser->get(), "let a = 1;\n");
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(next->get())));
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(next->get())), 11u);
  EXPECT_GT(parse_budget_seconds(1 << 20), parse_budget_seconds(0));
}

// A parse that holds more memory than its budget allows ends as OverMemory, naming the bound;
// the same text within a bound it fits parses, and the parser is clean for the next text.
TEST(TsNode, ParseStopsAtItsMemoryBound) {
  std::string sum = "let x = ";
  for (int i = 0; i < 50000; ++i) sum += "1 + ";
  sum += "1;\n";
  auto parser = make_parser(tree_sitter_typescript());
  ASSERT_TRUE(parser.has_value());
  struct Case {
    uint64_t memory;
    bool parses;
  };
  const Case kCases[] = {{uint64_t{1} << 20, false}, {0, true}, {parse_memory_bound(sum.size()), true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.memory);
    ParseBudget budget = parse_budget_of(60.0);
    budget.memory = c.memory;
    auto tree = parse_source(parser->get(), sum, budget);
    ASSERT_EQ(tree.has_value(), c.parses);
    if (!c.parses) {
      EXPECT_EQ(tree.error(), over_memory_error(c.memory));
      EXPECT_EQ(to_string(tree.error()), "tree-sitter parse stopped: past its memory bound of 1 MiB");
    }
  }
  auto next = parse_source(parser->get(), "let a = 1;\n");
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(next->get())));
  EXPECT_EQ(file_parse_budget(4u << 20).memory, kParseMemoryMax);
  EXPECT_EQ(file_parse_budget(0).memory, kParseMemoryBase);
}

// A grammar's own figure per source byte: the common one when none is given, capped where a
// file of the size limit ends, never below the common cap.
TEST(TsNode, MemoryBoundPerGrammar) {
  struct Case {
    const char* name;
    size_t bytes;
    uint64_t per_byte;
    uint64_t bound;
  };
  const Case kCases[] = {
      {"no figure is the common one", 1 << 20, 0, parse_memory_bound(1 << 20)},
      {"the common figure", 1 << 20, kParseMemoryPerByte, parse_memory_bound(1 << 20)},
      {"a larger figure", 1 << 20, 440, kParseMemoryBase + 440 * (uint64_t{1} << 20)},
      {"at the size limit", kParseMemoryCapBytes, 440, kParseMemoryBase + 440 * kParseMemoryCapBytes},
      {"past the size limit", 2 * kParseMemoryCapBytes, 440, kParseMemoryBase + 440 * kParseMemoryCapBytes},
      {"a smaller figure keeps the common cap", 8 * kParseMemoryCapBytes, 50, kParseMemoryMax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_memory_bound(c.bytes, c.per_byte), c.bound);
    EXPECT_EQ(file_parse_budget(c.bytes, c.per_byte).memory, c.bound);
  }
}

// Holds of the shared parse memory give back what they took; one larger than the whole budget
// takes the whole and does not wait on itself.
TEST(ParseMemory, HoldsGiveBackWhatTheyTook) {
  ParseMemoryBudget budget;
  budget.total = 100;
  {
    ParseMemoryHold a(&budget, 60);
    EXPECT_EQ(budget.taken, 60u);
    ParseMemoryHold b(&budget, 40);
    EXPECT_EQ(budget.taken, 100u);
  }
  EXPECT_EQ(budget.taken, 0u);
  {
    ParseMemoryHold whole(&budget, 1000);
    EXPECT_EQ(budget.taken, 100u);
  }
  EXPECT_EQ(budget.taken, 0u);
  ParseMemoryHold none(nullptr, 1000);
}

}  // namespace
}  // namespace vesk::parsers::code
