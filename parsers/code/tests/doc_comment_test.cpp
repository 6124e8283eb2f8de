/*
 * Checks how comment text before a declaration is found and cleaned, and how source positions are
 * written as JSON. The tree-based tests parse a short TypeScript or Python source, pick a node by
 * its kind, and pass it on with the source text it came from. The cleaning, length cap and NatSpec
 * tests work on plain strings and need no tree. Throughout, an absent result (nullopt) is kept
 * apart from a present but empty one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/ts_node.hpp"

// The grammars export C symbols. Without extern "C" the linker would look for C++-mangled names
// and fail.
extern "C" const TSLanguage* tree_sitter_typescript();
extern "C" const TSLanguage* tree_sitter_python();

namespace vesk::parsers::code {
namespace doc_comment_test {

// A parsed source kept alive with its tree.
struct Parsed {
  // The tree holds byte offsets rather than text, so reading a node's text needs this same string.
  // Nodes point into the tree and must not be used after this object is gone.
  std::string source;
  TreePtr tree;
  TSNode root() const { return ts_tree_root_node(tree.get()); }
};

Parsed parse(const TSLanguage* lang, std::string source) {
  auto tree = parse_with(lang, source);
  EXPECT_TRUE(tree.has_value());
  return Parsed{std::move(source), std::move(*tree)};
}

// The first node of `k` in document order, or a null node.
TSNode find(TSNode n, std::string_view k) {
  // Depth-first with the parent tested before its children, which gives document order. The zeroed
  // TSNode returned at the end counts as null for ts_node_is_null, so callers can test for a miss.
  if (kind(n) == k) return n;
  for (TSNode c : children(n)) {
    TSNode f = find(c, k);
    if (!ts_node_is_null(f)) return f;
  }
  return TSNode{};
}

struct DocCase {
  const char* name;
  const char* source;
  const char* decl_kind;
  const char* want;  // nullptr: no doc comment
};
// A comment is found across a decorator, and for an exported function before the enclosing export
// statement, but another statement in between ends the search. Lines are joined with one space and
// lose their carriage return, so the crlf case gives "one two". A licence header counts as no doc
// (nullptr), whereas a lone marker is a doc with empty text ("").
constexpr DocCase kTsCases[] = {
    {"single block line", "/** Returns the user. */\nfunction f() {}\n", "function_declaration",
     "Returns the user."},
    {"marker-only lines dropped", "/**\n * Returns x.\n */\nfunction g() {}\n",
     "function_declaration", "Returns x."},
    {"decorator passed over", "class A {\n  /// a\n  /// b\n  /// c\n  @Get()\n  m() {}\n}\n",
     "method_definition", "a b c"},
    {"separated by a statement", "// doc\nlet x = 1;\nfunction f() {}\n", "function_declaration",
     nullptr},
    {"export wrapper", "/** Doc. */\nexport function f() {}\n", "function_declaration", "Doc."},
    {"licence header", "// Copyright 2020 ACME\nfunction f() {}\n", "function_declaration",
     nullptr},
    {"lone marker", "//\nfunction f() {}\n", "function_declaration", ""},
    {"crlf", "// one\r\n// two\r\nfunction f() {}\r\n", "function_declaration", "one two"},
    {"nothing before", "function f() {}\n", "function_declaration", nullptr},
};

TEST(DocComment, TypeScriptDeclarations) {
  for (const DocCase& c : kTsCases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(tree_sitter_typescript(), c.source);
    TSNode decl = find(p.root(), c.decl_kind);
    ASSERT_FALSE(ts_node_is_null(decl));
    auto got = doc_comment(decl, p.source);
    if (c.want == nullptr) {
      // The streamed text is evaluated only when the check fails, that is when `got` holds a
      // value, so the dereference is valid.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(DocComment, HashComments) {
  Parsed p = parse(tree_sitter_python(), "x = 1\n# Adds\ndef f():\n    pass\n");
  TSNode decl = find(p.root(), "function_definition");
  ASSERT_FALSE(ts_node_is_null(decl));
  EXPECT_EQ(doc_comment(decl, p.source), std::optional<std::string>("Adds"));
}

TEST(DocComment, InvalidUtf8CommentIsPassedOver) {
  Parsed p = parse(tree_sitter_typescript(), "// kept\n// bad \xff\nfunction f() {}\n");
  TSNode decl = find(p.root(), "function_declaration");
  // The comment nearest the function cannot be read as UTF-8. It is skipped rather than ending the
  // walk, so the earlier line is still found.
  EXPECT_EQ(doc_comment(decl, p.source), std::optional<std::string>("kept"));
}

TEST(DocComment, LinesWhereTakesOnlyPassingComments) {
  Parsed p = parse(tree_sitter_typescript(), "/// @notice Sends\n// plain\nexport function f() {}\n");
  TSNode decl = find(p.root(), "function_declaration");
  CommentTest triple = [](std::string_view t) { return t.starts_with("///"); };
  // No named sibling precedes the function inside its export statement, so reading the node's own
  // siblings finds nothing. doc_comment_of goes on to the export statement's siblings, passes over
  // the plain comment and takes the `///` line. The test function sees the raw text with its
  // markers, the result has them removed.
  EXPECT_EQ(doc_comment_lines_where(triple, decl, p.source), std::nullopt);
  EXPECT_EQ(doc_comment_of(triple, decl, p.source),
            std::optional<std::vector<std::string>>({"@notice Sends"}));
}

// The walk that carries the siblings itself reads the same lines, the parent's included.
TEST(DocComment, KnownSiblingsGiveTheSameLines) {
  Parsed p = parse(tree_sitter_typescript(), "/// @notice Sends\n// plain\nexport function f() {}\n");
  TSNode decl = find(p.root(), "function_declaration");
  TSNode wrapper = ts_node_parent(decl);
  std::vector<TSNode> top = named_children(p.root());
  ASSERT_EQ(top.size(), 3u);
  CommentTest triple = [](std::string_view t) { return t.starts_with("///"); };
  // The empty list stands for the function's own preceding siblings, and first(2) for the two
  // comments before the export statement. Handing over the statement itself as well would break
  // the rule that these spans hold what comes before.
  auto known = doc_comment_of_known(triple, decl, {}, wrapper,
                                    std::span<const TSNode>(top).first(2), p.source);
  EXPECT_EQ(known, doc_comment_of(triple, decl, p.source));
  EXPECT_EQ(known, std::optional<std::vector<std::string>>({"@notice Sends"}));
  // Not the first child of a parent that starts elsewhere: no fallback.
  std::vector<TSNode> before{top[0]};
  EXPECT_EQ(doc_comment_of_known(triple, top[2], std::span<const TSNode>(top).first(2), p.root(),
                                 {}, p.source),
            known);
  // The node here is the plain comment itself. With only top[0] before it, the result is the same
  // `///` line.
  EXPECT_EQ(doc_comment_of_known(triple, top[1], before, p.root(), {}, p.source), known);
}

TEST(CleanDocComment, Rules) {
  struct Case {
    const char* raw;
    std::optional<std::vector<std::string>> want;
  };
  const Case kCases[] = {
      {"// TODO: remove", std::nullopt},
      {"// todo later", std::nullopt},
      {"// Fixes TODO items", std::vector<std::string>{"Fixes TODO items"}},
      {"// FIXME", std::nullopt},
      {"/* SPDX-License-Identifier: MIT */", std::nullopt},
      {";; Adds two numbers", std::vector<std::string>{"Adds two numbers"}},
      {"# Adds", std::vector<std::string>{"Adds"}},
      {"//! crate doc", std::vector<std::string>{"crate doc"}},
      {"/** a */*/", std::vector<std::string>{"a"}},
      {"//\n//", std::vector<std::string>{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(clean_doc_comment(c.raw), c.want);
  }
}

TEST(CapDocText, CutsAtCharacterBoundary) {
  EXPECT_EQ(cap_doc_text(std::string(600, 'a')), std::string(500, 'a'));
  std::string multi = std::string(499, 'a') + "\xc3\xa9" + "tail";  // é spans bytes 499-500
  // The cap is 500 bytes. A cut there would keep the first byte of the two-byte letter and lose
  // the second, so the whole letter goes and 499 bytes remain.
  EXPECT_EQ(cap_doc_text(multi), std::string(499, 'a'));
  EXPECT_EQ(cap_doc_text("short"), "short");
}

TEST(PositionJson, EscapesAndRows) {
  Parsed p = parse(tree_sitter_typescript(), "function f() {\n  return 1;\n}\n");
  TSNode decl = find(p.root(), "function_declaration");
  // Rows count from zero and the end row is included: the closing brace on the third line gives 2.
  EXPECT_EQ(node_position(decl, "src\\a\"b.ts"),
            R"({"file":"src\\a\"b.ts","start_line":0,"end_line":2})");
  // Control characters are escaped too, so the text always reads back as JSON.
  std::string tabbed = node_position(decl, "a\tb\n.ts");
  // The final false turns exceptions off, so malformed text gives a discarded value that the next
  // line can report.
  auto doc = nlohmann::json::parse(tabbed, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << tabbed;
  EXPECT_EQ(doc["file"], "a\tb\n.ts");
  TSNode ret = find(p.root(), "return_statement");
  // The start row comes from the first node and the end row from the second: the return is on row
  // 1, the function ends on row 2.
  EXPECT_EQ(position_json(ret, decl, "x.ts"), R"({"file":"x.ts","start_line":1,"end_line":2})");
}

TEST(PositionJson, HeadAndRowsGiveTheSameText) {
  for (std::string_view path : {"x.ts", "src\\a\"b.ts", "a\tb\n.ts", "", "d/\xc3\xa9.cs"}) {
    SCOPED_TRACE(path);
    std::string head = position_json_head(path);
    // The pairs cover zero, a change in digit count (9 to 10) and the largest uint32_t, where a
    // narrower or signed conversion would show.
    for (auto [a, b] : {std::pair<uint32_t, uint32_t>{0, 0}, {1, 2}, {9, 10}, {4294967295u, 4294967295u}})
      EXPECT_EQ(position_json_after(head, a, b), position_json_rows(a, b, path));
  }
}

TEST(NatSpec, TagsAndJoin) {
  // For param the first word becomes the name and the rest the text, with runs of spaces reduced
  // to one. join_doc_lines then puts the name back in front of the text and clears it.
  NatSpecTag param = natspec_tag("param", "amount The amount  to send");
  EXPECT_EQ(param.name, std::optional<std::string>("amount"));
  EXPECT_EQ(param.text, "The amount to send");
  join_doc_lines(param);
  EXPECT_EQ(param.name, std::nullopt);
  EXPECT_EQ(param.text, "amount The amount to send");

  NatSpecTag notice = natspec_tag("notice", "Sends  tokens\n");
  EXPECT_EQ(notice.name, std::nullopt);
  EXPECT_EQ(notice.text, "Sends tokens");

  NatSpecTag bare = natspec_tag("return", "  total ");
  EXPECT_EQ(bare.name, std::optional<std::string>("total"));
  EXPECT_EQ(bare.text, "");
  // With an empty text, joining must leave just "total", with no trailing space.
  join_doc_lines(bare);
  EXPECT_EQ(bare.text, "total");
  EXPECT_EQ(natspec_tag("param", " ").name, std::nullopt);
}

}  // namespace
}  // namespace vesk::parsers::code
