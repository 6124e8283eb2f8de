// Small helpers over the tree-sitter C API shared by every language parser: owning handles
// for parsers and trees, the grammar ABI gate, node text, field lookups (including repeated
// fields, which the C API's field lookup truncates to the first child) and 0-based rows.
// All functions are pure over their arguments and safe on any thread; a TSNode is only
// valid while its tree lives.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/parse_error.hpp"

namespace vesk::parsers::code {

struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// Refuses a grammar whose ABI lies outside what this runtime reads
// ([TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION]) or that is
// null, as LanguageInit with the reason ("grammar ABI 12 outside supported range [13, 15]").
std::expected<void, ParseError> check_grammar_abi(const TSLanguage* language);

// A new parser with the grammar set: LanguageInit when the ABI gate or the runtime refuses.
// Per-file work takes the worker's instead (parse_scratch.hpp).
std::expected<ParserPtr, ParseError> make_parser(const TSLanguage* language);

// One processor-time budget for every parse of one file: its whole-file parse, the recovery
// parses that resume after a swallowing error, a second dialect. A parser entry makes one per
// file and hands it to each parse, so the file's parses together cannot outgrow it.
struct ParseBudget {
  double deadline = 0;  // in the calling thread's processor seconds
  double seconds = 0;   // the whole allowance, for the message
  uint64_t memory = 0;  // bytes one parse may hold (its tree and stacks); 0: no bound
};
// The budget of a file of `bytes` bytes, starting now on the calling thread: kParseBudgetBase
// plus kParseBudgetPerMiB per MiB. Real sources parse at several MB/s, so this is about ten
// times what they need, but a bound on the runtime's error recovery, which is quadratic in a
// long run of tokens the grammar cannot place (hours for a 1 MB line of them).
inline constexpr double kParseBudgetBase = 1.0;
inline constexpr double kParseBudgetPerMiB = 2.0;
ParseBudget file_parse_budget(size_t bytes);
// With the grammar's memory figure (see parse_memory_bound).
ParseBudget file_parse_budget(size_t bytes, uint64_t memory_per_byte);
// A budget of `seconds`, starting now.
ParseBudget parse_budget_of(double seconds);
double parse_budget_seconds(size_t bytes);

// The memory one parse of a file of `bytes` bytes may hold: kParseMemoryBase plus
// kParseMemoryPerByte per source byte, at most kParseMemoryMax. Real sources hold 25 to 160 bytes
// per source byte (the densest seen: Swift); a file of a grammar's worst shape (one long sum, an
// unclosed comment the grammar keeps retrying, one long string) holds hundreds, so a 3 MB one
// would take gigabytes. The bound
// stops such a parse as a parse error naming it; the build's workers also share one budget of
// these bounds (parse_memory.hpp), so the build's peak does not grow with its threads.
inline constexpr uint64_t kParseMemoryBase = uint64_t{64} << 20;
inline constexpr uint64_t kParseMemoryPerByte = 200;
inline constexpr uint64_t kParseMemoryMax = uint64_t{704} << 20;
uint64_t parse_memory_bound(size_t bytes);
// With a grammar's own bytes per source byte (LanguageDef::parse_memory_per_byte; 0 is the
// common figure), capped where a file of the parsers' size limit (kParseMemoryCapBytes) ends, so
// its worst real shapes parse up to that limit. Dart's long literal lists, generated tables of
// numbers, hold about 420 bytes per source byte at their peak (the tree, and as much again
// while the parse balances it); every other grammar's worst real shapes stay under 200.
inline constexpr uint64_t kParseMemoryCapBytes = uint64_t{3} << 20;
uint64_t parse_memory_bound(size_t bytes, uint64_t per_byte);

// Parses `source` (UTF-8) with `parser` within what is left of `budget`. NoTree when the
// runtime returns none (also for a source longer than the runtime's 32-bit offsets);
// OverBudget when the budget ran out first (also inside the grammar's scanner); OverMemory when
// the parse held more than the budget's memory; ScannerLoop when the grammar's scanner kept
// advancing at the end of the text (scan_bound.hpp). The tree does not keep `source`: node texts read
// from it must use the same buffer. The parser is reset after a failure.
std::expected<TreePtr, ParseError> parse_source(TSParser* parser, std::string_view source,
                                                const ParseBudget& budget);
// With a budget of its own for this one parse.
std::expected<TreePtr, ParseError> parse_source(TSParser* parser, std::string_view source);
std::expected<TreePtr, ParseError> parse_source_within(TSParser* parser, std::string_view source,
                                                       double budget_seconds);

// make_parser + parse_source in one step, for callers without a worker's parser.
std::expected<TreePtr, ParseError> parse_with(const TSLanguage* language,
                                              std::string_view source);

// The grammar kind of a node ("function_declaration"); "" for a null node.
std::string_view kind(TSNode node);
inline bool is_kind(TSNode node, std::string_view k) { return kind(node) == k; }

// The node's bytes in `source`; empty for a null node or a range outside `source`.
std::string_view node_text(TSNode node, std::string_view source);
// As node_text, but empty when those bytes are not valid UTF-8 (parsers read such text as
// empty text).
std::string_view node_utf8(TSNode node, std::string_view source);

// At most the first `max_bytes` bytes of node_text, cut at a character boundary, and empty
// when those bytes are not valid UTF-8: only the kept bytes are checked, so reading a bounded
// piece of every node of a long chain stays linear.
std::string_view node_utf8_prefix(TSNode node, std::string_view source, size_t max_bytes);

// 0-based rows of the node's start and end points.
inline uint32_t start_row(TSNode node) { return ts_node_start_point(node).row; }
inline uint32_t end_row(TSNode node) { return ts_node_end_point(node).row; }

// The first child under a field, or none (also for a null node or an unknown field name).
std::optional<TSNode> field_child(TSNode node, std::string_view field);
// As field_child, giving a null node when there is none (test it with ts_node_is_null).
TSNode field_node(TSNode node, std::string_view field);
// Every child under a field, in source order (decorators, extends_clause values, ...).
std::vector<TSNode> field_children(TSNode node, std::string_view field);

// All children / named children, in source order, walked with one cursor.
std::vector<TSNode> children(TSNode node);
std::vector<TSNode> named_children(TSNode node);
// The named children of `node`, each ERROR node among them replaced by its own named children
// (read through again where those hold ERROR nodes, by an explicit stack): the declarations
// the grammar built inside a region it could not parse stay in the scope around it. The same
// list as named_children for a node without syntax errors.
std::vector<TSNode> named_children_through_errors(TSNode node);
// `nodes` with each ERROR node among them replaced as above.
std::vector<TSNode> read_through_errors(std::vector<TSNode> nodes);

// Calls f(child, field_id) for every child in source order without allocating; field_id is
// 0 for a child under no field. Stops early when f returns false (f may also return void).
template <class F>
void for_each_child(TSNode node, F&& f) {
  if (ts_node_is_null(node)) return;
  TSTreeCursor cur = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cur);
      TSFieldId fid = ts_tree_cursor_current_field_id(&cur);
      if constexpr (std::is_same_v<decltype(f(child, fid)), bool>) {
        if (!f(child, fid)) break;
      } else {
        f(child, fid);
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
}

// The kinds of a grammar's named symbols, indexed by TSSymbol, from rows {name, kind}; every
// other symbol reads `other`. Anonymous tokens are left out: grammars spell some of them
// like named kinds ("type" of a type alias statement).
template <class K, class Row, size_t N>
std::vector<K> symbol_kind_table(const TSLanguage* lang, const Row (&rows)[N], K other) {
  uint32_t n = ts_language_symbol_count(lang);
  std::vector<K> kinds(n, other);
  for (uint32_t s = 0; s < n; ++s) {
    if (ts_language_symbol_type(lang, static_cast<TSSymbol>(s)) != TSSymbolTypeRegular) continue;
    const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
    if (name == nullptr) continue;
    std::string_view v(name);
    for (const Row& r : rows) {
      if (v == r.name) {
        kinds[s] = r.kind;
        break;
      }
    }
  }
  return kinds;
}

// The id of a field name in the grammar; 0 when it has none.
inline TSFieldId field_id(const TSLanguage* lang, std::string_view name) {
  return ts_language_field_id_for_name(lang, name.data(), static_cast<uint32_t>(name.size()));
}

// One tree cursor per parse, reset onto each node whose children are read: creating a cursor
// allocates, and a parser's walks read the children of nearly every node.
struct ReusableCursor {
  TSTreeCursor c{};
  bool live = false;
  ReusableCursor() = default;
  ReusableCursor(const ReusableCursor&) = delete;
  ReusableCursor& operator=(const ReusableCursor&) = delete;
  ~ReusableCursor() {
    if (live) ts_tree_cursor_delete(&c);
  }
  TSTreeCursor* at(TSNode n) {
    if (live) {
      ts_tree_cursor_reset(&c, n);
    } else {
      c = ts_tree_cursor_new(n);
      live = true;
    }
    return &c;
  }
};

// Calls f(child) for each named child of `n` in source order, walking with `cursor`; f must
// not read children through the same cursor (collect them first when it does).
template <class F>
void each_named_child(ReusableCursor& cursor, TSNode n, F&& f) {
  if (ts_node_is_null(n)) return;
  TSTreeCursor* cur = cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (ts_node_is_named(c)) f(c);
  } while (ts_tree_cursor_goto_next_sibling(cur));
}
// The named children of `n` in source order, appended to `out`.
inline void append_named_children(ReusableCursor& cursor, TSNode n, std::vector<TSNode>& out) {
  each_named_child(cursor, n, [&](TSNode c) { out.push_back(c); });
}
// The first named child of `n`, or a null node.
TSNode first_named_child(ReusableCursor& cursor, TSNode n);

// The first named child of `node` whose kind is `k`, or none.
std::optional<TSNode> child_of_kind(TSNode node, std::string_view k);

// Named children leaving out those of kind exactly "comment" (other comment kinds are kept):
// the first of `node`'s, the one after `child` among its siblings, and all of `node`'s.
std::optional<TSNode> first_named_non_comment(TSNode node);
std::optional<TSNode> next_named_non_comment(TSNode child);
std::vector<TSNode> named_non_comment_children(TSNode node);

}  // namespace vesk::parsers::code
