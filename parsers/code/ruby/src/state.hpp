// The working record of one Ruby parse, the grammar kinds and fields the steps compare, and
// the routines the steps share. Nothing here outlives one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::ruby {

using graph::NodeId;
using graph::RepoId;

// The grammar kinds the steps tell apart; every other kind reads Other.
enum class Kind : uint8_t {
  Other = 0,
  Program,
  Call,
  Class,
  Module,
  Method,
  SingletonMethod,
  SingletonClass,
  String,
  StringContent,
  EscapeSequence,
  Interpolation,
  SimpleSymbol,
  Identifier,
  Constant,
  ScopeResolution,
  InstanceVariable,
  Self,
  True,
  Pair,
  Assignment,
  OperatorAssignment,
  Block,
  DoBlock,
  OptionalParameter,
  KeywordParameter,
  // What a method body binds or names without calling (its locals and their patterns).
  Lambda,
  MethodParameters,
  BlockParameters,
  LambdaParameters,
  SplatParameter,
  HashSplatParameter,
  BlockParameter,
  DestructuredParameter,
  LeftAssignmentList,
  DestructuredLeftAssignment,
  RestAssignment,
  ExceptionVariable,
  For,
  InClause,
  MatchPattern,
  TestPattern,
  KeywordPattern,
  AsPattern,
  VariableReferencePattern,
  Alias,
  Undef,
  Unary,
};

struct Fields {
  TSFieldId name = 0, body = 0, superclass = 0, method = 0, receiver = 0, arguments = 0,
            block = 0, key = 0, value = 0, left = 0, right = 0, op = 0, parameters = 0,
            pattern = 0, operand = 0;
};

// Built once per process from the grammar's symbol and field names.
struct Grammar {
  std::vector<Kind> kinds;  // by TSSymbol
  Fields f;
};
const Grammar& grammar();

// Classes and modules nested deeper than this are skipped with all they hold: each level's
// qname repeats every level around it, so n levels of nesting would cost n * n bytes of
// names (20,000 levels, some 600 MB); real code stays far below this.
inline constexpr size_t kMaxScopeNesting = 128;

struct PairHash {
  size_t operator()(const std::pair<NodeId, NodeId>& p) const {
    return std::hash<NodeId>{}(p.first) ^ (std::hash<NodeId>{}(p.second) * 0x9e3779b97f4a7c15ull);
  }
};

// Instance-variable types of one class: name with its at sign -> type, or none once two
// assignments disagree. Names in first-seen order.
struct MemberTypes {
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
  std::unordered_map<std::string, size_t> index;
};

struct RubyParseState {
  // ---- inputs ----
  std::string_view source;
  graph::CellData::Buffer source_text;  // `source` held once: CODE cells are pieces of it
  std::string_view path;
  std::string position_head;  // position_json_head(path)
  std::string module;
  RepoId repo = 0;
  NodeId module_id = 0;
  const Grammar* g = nullptr;

  // ---- records ----
  graph::FileParse out;  // nodes, edges, imports, calls, unresolved, nav
  std::unordered_set<NodeId> entity_ids;
  std::unordered_set<std::pair<NodeId, NodeId>, PairHash> access_pairs;
  std::unordered_set<NodeId> endpoint_ids;
  std::vector<std::pair<NodeId, MemberTypes>> member_types;  // classes in first-seen order
  std::unordered_map<NodeId, size_t> member_type_index;

  // ---- counts ----
  uint64_t endpoint_count = 0;
  uint64_t model_count = 0;
  uint64_t table_cell_count = 0;
  // Classes, modules and methods written where the walk does not go (a block's body,
  // `class << self`): no node, counted so the file names the loss.
  uint64_t skipped_declarations = 0;
  uint64_t deep_scopes = 0;  // bodies past the nesting bound, skipped with all they hold

  mutable ReusableCursor cursor;  // never held across a call that reads children

  // ---- syntax layer ----
  Kind kind(TSNode n) const {
    if (ts_node_is_null(n) || !ts_node_is_named(n)) return Kind::Other;
    TSSymbol s = ts_node_symbol(n);
    return s < g->kinds.size() ? g->kinds[s] : Kind::Other;
  }
  bool is(TSNode n, Kind k) const { return kind(n) == k; }
  TSNode field(TSNode n, TSFieldId id) const {
    if (ts_node_is_null(n) || id == 0) return TSNode{};
    return ts_node_child_by_field_id(n, id);
  }
  // The node's source text; empty when its bytes are not valid UTF-8.
  std::string_view text(TSNode n) const { return node_utf8(n, source); }
};

inline bool present(TSNode n) { return !ts_node_is_null(n); }
inline uint32_t row_of(TSNode n) { return ts_node_start_point(n).row; }

// Calls f(child) for each named child in source order, with the state's cursor; f must not
// read children itself (collect first with named_kids when it does).
template <class F>
void each_named_kid(const RubyParseState& st, TSNode n, F&& f) {
  if (ts_node_is_null(n)) return;
  TSTreeCursor* cur = st.cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (ts_node_is_named(c)) f(c);
  } while (ts_tree_cursor_goto_next_sibling(cur));
}
// The named children of `n` in source order, appended to `out`.
void named_kids(const RubyParseState& st, TSNode n, std::vector<TSNode>& out);
// The first named child of `n`, or a null node.
TSNode first_named_kid(const RubyParseState& st, TSNode n);

// Where a declaration sits: its body's named children before it, the body (null at the
// root) and the body's own earlier named siblings. The walks hold these, so doc comments are
// read without asking the tree for parents, which costs time in the depth of the node.
struct DeclSite {
  std::span<const TSNode> before;
  TSNode parent{};
  std::span<const TSNode> parent_before;
};
// CODE, POSITION and, when a doc comment precedes the node, DOC: the cells every language
// parser gives a declaration.
std::vector<graph::Cell> ruby_decl_cells(TSNode node, const DeclSite& at,
                                         const RubyParseState& st);

// ---- frame (parse_file.cpp) ----
void walk_scope(TSNode node, std::string_view parent_qname, NodeId parent_id, RubyParseState& st);
void record_call(TSNode call, NodeId caller, bool admit_ivar, RubyParseState& st);

// ---- routes (routes.cpp) ----
struct RouteCounters {
  uint64_t routes = 0;
  uint64_t scopes = 0;
};
void walk_routes(TSNode root, RubyParseState& st, RouteCounters& counters);
void scan_verb_blocks(TSNode root, RubyParseState& st);
// (controller class, action) of "admin/users#show"; none without both sides.
std::optional<std::pair<std::string, std::string>> controller_action(std::string_view text);
std::string camelize(std::string_view segment);
// The plural the framework names a singular resource's controller by ("activity" ->
// "activities", "address" -> "addresses", "person" -> "people").
std::string rails_plural(std::string_view word);
bool has_block(TSNode call, const RubyParseState& st);
std::string_view string_text(std::string_view text);
std::string_view symbol_or_string(TSNode n, const RubyParseState& st);

// ---- methods (methods.cpp) ----
// `stmt` is the body's statement that holds the def: the def itself, or a call it is given to
// (`private def x`), whose text the method's cells take so they show its visibility.
void parse_method(TSNode node, TSNode stmt, const DeclSite& at, std::string_view container_qname,
                  NodeId container_id, RubyParseState& st);
// The def a statement-level call takes as its one argument (`private def x`, `protected def
// x`, `private_class_method def self.x`, `module_function def x`, `private memoize def x`):
// Ruby defines it in the body around the call. Null when the call takes none.
TSNode def_given_to(TSNode call, const RubyParseState& st);
std::optional<std::string> constructed_type(TSNode n, const RubyParseState& st);

// ---- ActiveRecord (active_record.cpp) ----
void record_model(TSNode cls, std::string_view class_name, NodeId class_id, RubyParseState& st);
void record_query(TSNode call, NodeId caller, RubyParseState& st);
std::optional<std::string> static_string(TSNode n, const RubyParseState& st);

// ---- HTTP clients (http_clients.cpp) ----
bool record_http_call(TSNode call, NodeId caller, RubyParseState& st);
TSNode find_string(TSNode n, int depth, const RubyParseState& st);

}  // namespace vesk::parsers::code::ruby
