// Small tree-sitter helpers of the TypeScript parser. Children are always iterated with a
// cursor: indexed child access and sibling steps are not O(1) in the runtime, and a field
// lookup by id returns only the first child of a repeated field.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "acc.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::typescript {

inline bool ok(TSNode n) { return !ts_node_is_null(n); }

// Node kinds by symbol id. Every kind name the walks test is listed here and numbered at
// compile time (a name missing from the list does not compile); each grammar gets, once per
// process, a table from its symbol ids to those numbers, so a kind test is one lookup instead
// of a name fetch and a string compare. Names, not symbols, decide: every symbol (named or
// anonymous, aliased or not) whose name is listed maps to that name's number.
inline constexpr std::string_view kKindNames[] = {
    "abstract", "abstract_class_declaration", "abstract_method_signature", "arguments", "array",
    "array_type", "arrow_function", "as_expression", "asserts", "assignment_expression", "async",
    "augmented_assignment_expression", "await_expression", "binary_expression", "call_expression",
    "call_signature", "catch_clause", "class", "class_body", "class_declaration",
    "class_expression", "class_heritage", "class_static_block", "comment", "conditional_type",
    "const", "construct_signature", "constructor_type", "declare", "decorator", "enum_assignment",
    "enum_declaration", "export_clause", "export_specifier", "export_statement",
    "expression_statement", "extends_clause", "extends_type_clause", "false", "for_in_statement",
    "for_statement", "function", "function_declaration", "function_expression", "function_type",
    "generator_function", "generator_function_declaration", "generic_type", "get", "identifier",
    "implements_clause", "import", "import_clause", "import_specifier", "import_statement",
    "index_signature", "index_type_query", "infer_type", "interface_body", "interface_declaration",
    "intersection_type", "let", "lexical_declaration", "literal_type", "lookup_type",
    "member_expression", "method_definition", "method_signature", "named_imports",
    "namespace_export", "namespace_import", "nested_type_identifier", "new_expression",
    "non_null_expression", "null", "number", "object", "object_pattern", "object_type",
    "optional_chain", "optional_parameter", "pair", "pair_pattern", "parenthesized_expression",
    "parenthesized_type", "predefined_type", "private_property_identifier", "program",
    "property_identifier", "property_signature", "public_field_definition", "readonly",
    "readonly_type", "regex", "required_parameter", "return_statement", "satisfies_expression",
    "set", "shorthand_property_identifier", "shorthand_property_identifier_pattern",
    "spread_element", "statement_block", "static", "string", "string_fragment", "super",
    "switch_body", "template_literal_type", "template_string", "template_substitution", "this",
    "true", "tuple_type", "type_alias_declaration", "type_annotation", "type_arguments",
    "type_identifier", "type_predicate", "type_query", "unary_expression", "undefined",
    "union_type", "var", "variable_declaration", "variable_declarator"};
static_assert(std::size(kKindNames) < 255);

consteval uint8_t kind_number(std::string_view name) {
  for (size_t i = 0; i < std::size(kKindNames); ++i)
    if (kKindNames[i] == name) return static_cast<uint8_t>(i + 1);
  throw "node kind missing from kKindNames";
}

// A listed kind name, checked and numbered where it is written ("call_expression").
struct KindName {
  uint8_t number;
  template <size_t N>
  consteval KindName(const char (&name)[N]) : number(kind_number(std::string_view(name, N - 1))) {}
};

// The kind of one node: its name's number, 0 for a kind no walk tests.
struct Kind {
  uint8_t number = 0;
  bool operator==(KindName k) const { return number == k.number; }
};

// Symbol id -> kind number for the grammar of `lang`, made on first use (thread-safe).
const std::vector<uint8_t>& kind_table(const TSLanguage* lang);
Kind kind_of_rare_symbol(const TSLanguage* lang, TSSymbol symbol);

inline Kind kind(TSNode n) {
  const TSLanguage* lang = ts_node_language(n);
  TSSymbol sym = ts_node_symbol(n);
  const auto& table = kind_table(lang);
  // The runtime's own symbols (errors) lie past the grammar's table.
  if (sym >= table.size()) return kind_of_rare_symbol(lang, sym);
  return Kind{table[sym]};
}
inline bool is(TSNode n, KindName k) { return ok(n) && kind(n) == k; }
// The kind's name, for tests on parts of it.
inline std::string_view kind_name(TSNode n) { return ts_node_type(n); }
inline bool same(TSNode a, TSNode b) { return ok(a) && ok(b) && ts_node_eq(a, b); }

// The child in field `id`, or a null node (id 0 never matches).
inline TSNode field(TSNode n, TSFieldId id) {
  if (id == 0 || !ok(n)) return TSNode{};
  return ts_node_child_by_field_id(n, id);
}

inline uint32_t row(TSNode n) { return ts_node_start_point(n).row; }


// Source bytes of a node; empty when out of range or not valid UTF-8.
inline std::string_view text(const Ctx& c, TSNode n) {
  if (!ok(n)) return {};
  uint32_t b = ts_node_start_byte(n), e = ts_node_end_byte(n);
  if (b > e || e > c.src.size()) return {};
  std::string_view s = c.src.substr(b, e - b);
  if (!c.src_valid_utf8 && !is_valid_utf8(s)) return {};
  return s;
}

// A CODE cell holding the node's text as a piece of the file's shared text.
inline graph::Cell code_cell_of(const Ctx& c, TSNode n) {
  std::string_view s = text(c, n);
  if (s.empty()) return graph::text_cell(graph::CellType::CODE, std::string());
  return graph::Cell{graph::CellType::CODE,
                     {graph::PayloadKind::Text,
                      graph::CellData::piece(c.buf, static_cast<size_t>(s.data() - c.src.data()),
                                             s.size())}};
}

// Calls f(child) for every named child of n, in order.
template <class F>
void each_named(TSNode n, F&& f) {
  if (!ok(n)) return;
  TSTreeCursor cur = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode ch = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(ch)) f(ch);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
}

// Calls f(child) for every child (named or not) in field `id`, in order.
template <class F>
void each_in_field(TSNode n, TSFieldId id, F&& f) {
  if (!ok(n) || id == 0) return;
  TSTreeCursor cur = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (ts_tree_cursor_current_field_id(&cur) == id) f(ts_tree_cursor_current_node(&cur));
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
}

// Parentheses, `as T`, `satisfies T` and `!`: what they hold is the value (their first named
// child).
inline bool is_assertion_or_parens(TSNode n) {
  if (!ok(n)) return false;
  Kind k = kind(n);
  return (k == "as_expression" || k == "non_null_expression" ||
                   k == "satisfies_expression" || k == "parenthesized_expression");
}

// True when an anonymous child token of this kind ("static", "readonly", "get", "const").
bool has_anon_child(TSNode n, KindName k);
// True when any child, named or not, has this kind.
bool has_child_kind(TSNode n, KindName k);
// First named child, optionally skipping comments; null node when none.
TSNode first_named(TSNode n, bool skip_comments);
// Named children that are not comments, counted; the first two kept.
struct NonComment {
  uint32_t count = 0;
  TSNode first{};
  TSNode second{};
};
NonComment non_comment_children(TSNode n);

// What a value is behind parentheses, `as T`, `satisfies T` and `!` (`((n) => f(n)) as Make` is
// the arrow); the nodes passed on the way, outermost first, go to `between` when given.
inline TSNode unwrapped(TSNode value, std::vector<TSNode>* between = nullptr) {
  for (int i = 0; i < 8 && is_assertion_or_parens(value); ++i) {
    if (between) between->push_back(value);
    value = first_named(value, true);
  }
  return value;
}

inline uint32_t clamp_u32(uint64_t v) {
  return v > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<uint32_t>(v);
}

}  // namespace vesk::parsers::code::typescript

namespace vesk::parsers::code::typescript {

// "{a}::{b}".
std::string qjoin(std::string_view a, std::string_view b);
// node_id over (repo, kind, qname); pushes the Node (strong, `cells`) and defines it in nav.
NodeId push_node(const Ctx& c, Acc& acc, graph::NodeKind kind, std::string_view name,
                 std::string_view qname, std::optional<NodeId> parent,
                 std::vector<graph::Cell> cells);
// A strong edge without cells.
void push_edge(Acc& acc, NodeId from, NodeId to, graph::EdgeCategory cat);
// Adds one summary line (its trailing newline dropped) to the file's report; the build prints
// the reports of all files in file order.
void log_line(Acc& acc, std::string_view line);

}  // namespace vesk::parsers::code::typescript
