// The working record of one Swift parse, the grammar kinds and fields the steps compare, and
// the steps' entry points. Nothing here outlives one call of parse_file.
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
#include "vesk/parsers/code/reparse.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::swift {

using graph::NodeId;
using graph::RepoId;

// The named grammar kinds the steps tell apart; every other kind reads Other.
enum class Kind : uint8_t {
  Other = 0,
  ClassDecl,
  ProtocolDecl,
  FunctionDecl,
  ImportDecl,
  Identifier,
  SimpleIdentifier,
  InitDecl,
  DeinitDecl,
  SubscriptDecl,
  PropertyDecl,
  ComputedProperty,
  WillsetDidset,
  TypeAnnotation,
  OptionalType,
  UserType,
  TypeIdentifier,
  Modifiers,
  VisibilityModifier,
  CallExpr,
  NavigationExpr,
  SelfExpr,
  SuperExpr,
  Assignment,
  LineStringLiteral,
  LineStrText,
  InterpolatedExpr,
  ProtocolBody,
  InfixRhs,       // additive, multiplicative, comparison, ... : right operand in "rhs"
  NilCoalescing,  // right operand in "if_nil"
  RangeExpr,      // right operand in "end"
  Comment,        // "comment", "multiline_comment"
  StringPart,     // text pieces of the other string literals and escapes
  OtherString,    // multi-line and raw string literals
};

struct Fields {
  TSFieldId name = 0, declaration_kind = 0, body = 0, computed_value = 0, bound_identifier = 0,
            value = 0, suffix = 0, target = 0, rhs = 0, if_nil = 0, end = 0, result = 0,
            wrapped = 0;
};

// Built once per process from the grammar's symbol and field names.
struct Grammar {
  std::vector<Kind> kinds;  // by TSSymbol
  std::vector<bool> body;   // by TSSymbol: the kind name ends with "_body"
  Fields f;
};
const Grammar& grammar();

// Types nested deeper than this are skipped with all they hold: each level's qname and CODE
// cell repeat every level around it, so n levels would cost n * n bytes; real code stays far
// below this.
inline constexpr size_t kMaxTypeNesting = 128;
// Receiver texts of call sites are kept up to this many bytes: each call of a chain of n calls
// holds the text of the calls before it, so whole texts would cost n * n bytes.
inline constexpr size_t kMaxReceiverText = 1024;

// Where a declaration sits: its body's named children before it, the body (null at the root)
// and the body's earlier named siblings. The walks hold these, so doc comments are read without
// asking the tree for siblings and parents, which costs time in the size of the body.
struct DeclSite {
  std::span<const TSNode> before;
  TSNode parent{};
  std::span<const TSNode> parent_before;
};

// ---- error regions (resume.cpp) ----
// Some valid code leaves the grammar in an ERROR that holds the rest of the file (a test body
// of closures and trailing attributes, for one), so every declaration after it would be lost.
// From the first declaration line inside such a node that the grammar did not build, the rest
// of the node is parsed again a declaration at a time, each over its own range so nodes keep
// their places; the re-parses together read at most twice the file's bytes and draw on
// the file's one budget, and running past its time or memory bound fails the file.
using SwiftResume = vesk::parsers::code::Reparse;
// One item a resumed region gives: a top-level node of a re-parse, or the `}` that closes the
// type around the region's level (at close_byte, on close_row).
struct ResumedItem {
  TSNode node{};
  bool close = false;
  uint32_t close_byte = 0, close_row = 0;
};
// Whether the line at `at` opens a declaration: attributes, modifiers, then func, class, struct,
// enum, protocol, extension, actor, init, deinit or subscript.
bool swift_declaration_line(std::string_view src, size_t at);
// The items from the resume point of `err` on (`built`: the nodes the grammar built in it, in
// order); `cut` gets the resume point (the ERROR's end when there is none).
std::vector<ResumedItem> resume_region(TSNode err, std::string_view src, const std::vector<TSNode>& built,
                                       SwiftResume& rs, uint32_t& cut);
// A function whose own ERROR swallowed the declarations after it: from the first declaration
// line inside such an ERROR at the function's indentation or less, the rest of its range
// parsed again. Empty when none.
std::vector<ResumedItem> resume_swallowed(TSNode decl, std::string_view src, SwiftResume& rs);

struct SwiftFileState {
  // ---- inputs ----
  std::string_view source;
  // What the grammar reads: `source`, or a copy of its length with each `#if` group it cannot
  // read whole reduced to one branch. Re-parses read it; every text comes from `source`.
  std::string_view grammar;
  graph::CellData::Buffer source_text;  // `source` held once: CODE cells are pieces of it
  std::string_view path;
  std::string position_head;  // position_json_head(path)
  std::string module;
  RepoId repo = 0;
  NodeId module_id = 0;
  const Grammar* g = nullptr;
  SwiftResume* resume = nullptr;  // the file's re-parses; none: ERROR nodes are read as they are

  // ---- records: nodes, edges, imports, calls, nav; `accessors` holds the computed ids ----
  graph::FileParse out;
  std::unordered_set<NodeId> endpoint_ids;
  std::unordered_map<NodeId, size_t> type_index;    // type id -> its node's place in out.nodes
  std::unordered_map<NodeId, size_t> member_index;  // init, deinit, subscript, computed

  // ---- counts ----
  uint64_t self_calls = 0, super_calls = 0;
  uint64_t inits = 0, deinits = 0, subscripts = 0, computed = 0, fields = 0, infix_calls = 0;

  // ---- per-body scratch ----
  std::vector<TSNode> stack;      // pending nodes of a body walk
  std::vector<TSNode> url_calls;  // URL(...) calls the last collect_calls met, in walk order
  // Chains: a call target's infix start (or none) found by the descent, per chain node, so a
  // chain of n calls is descended once instead of n times.
  std::unordered_map<const void*, std::optional<uint32_t>> infix_below;
  // first_string_literal per node of the subtrees already searched (null: none).
  std::unordered_map<const void*, TSNode> literal_of;

  mutable ReusableCursor cursor;  // never held across a call that reads children

  // ---- syntax layer ----
  Kind kind(TSNode n) const {
    if (ts_node_is_null(n) || !ts_node_is_named(n)) return Kind::Other;
    TSSymbol s = ts_node_symbol(n);
    return s < g->kinds.size() ? g->kinds[s] : Kind::Other;
  }
  bool is(TSNode n, Kind k) const { return kind(n) == k; }
  bool is_body(TSNode n) const {
    if (ts_node_is_null(n) || !ts_node_is_named(n)) return false;
    TSSymbol s = ts_node_symbol(n);
    return s < g->body.size() && g->body[s];
  }
  TSNode field(TSNode n, TSFieldId id) const {
    if (ts_node_is_null(n) || id == 0) return TSNode{};
    return ts_node_child_by_field_id(n, id);
  }
  // The node's source text; empty when its bytes are not valid UTF-8.
  std::string_view text(TSNode n) const { return node_utf8(n, source); }
};

inline bool present(TSNode n) {
  return !ts_node_is_null(n);
}

// CODE, POSITION and, when a doc comment precedes the node, DOC.
std::vector<graph::Cell> swift_decl_cells(TSNode node, const DeclSite& at,
                                          const SwiftFileState& st);

// ---- declarations (declarations.cpp) ----
// Mints the type of `decl` ("{owner}::{name}", or the name alone under an empty owner) under
// `parent`, merging a repeat of the same id into the first node, then walks its body: nested
// types, methods, special members, properties. False (nothing done) without a name.
inline constexpr size_t kNoSlot = SIZE_MAX;
// A type whose body later members belong to: its qname, id and whether it is a protocol; the
// place of its node when its declaration minted it, and where that declaration starts.
struct TypeOwner {
  std::string qname;
  NodeId id = 0;
  bool protocol = false;
  size_t slot = kNoSlot;
  uint32_t start_byte = 0, start_row = 0;
};
// `opened`, when given, receives the types (this one and those nested in it, outermost first)
// whose bodies the grammar closed early on a missing closing brace: the members written after
// them are still their own.
bool add_type_decl(TSNode decl, const DeclSite& at, std::string_view owner, NodeId parent,
                   graph::NodeKind kind, SwiftFileState& st,
                   std::vector<TypeOwner>* opened = nullptr);
// One member of `owner` met outside its body, walked as the body would walk it.
void add_members(const TypeOwner& owner, TSNode member, SwiftFileState& st,
                 std::vector<TypeOwner>* opened);
// The type a keyword and name left loose in an ERROR node `region` declare (its cells span the
// keyword to the region's end), merged into a type of the same id as add_type_decl does.
TypeOwner add_loose_type(TSNode keyword, TSNode name, TSNode region, std::string_view owner,
                         NodeId parent, graph::NodeKind kind, SwiftFileState& st);
// The brace that closes `t` met at last: the CODE and POSITION cells of the node its
// declaration minted run from the declaration's start to that brace.
void close_type(const TypeOwner& t, TSNode brace, SwiftFileState& st);
// The same, for a brace at `end_byte` (past it) on `end_row`.
void close_type(const TypeOwner& t, uint32_t end_byte, uint32_t end_row, SwiftFileState& st);
// The declaration's body ends in a closing brace the grammar had to make up.
bool closed_early(TSNode decl);
graph::NodeKind type_decl_kind(TSNode decl);
bool is_file_private(TSNode decl, const SwiftFileState& st);
bool is_extension(TSNode decl, const SwiftFileState& st);
std::optional<std::string_view> annotated_type_name(TSNode type, const SwiftFileState& st);

// ---- call sites (calls.cpp) ----
// Records the call sites of one body and, in `st.url_calls`, its URL(...) calls for the
// client step that follows on the same body.
void collect_calls(TSNode body, NodeId caller, SwiftFileState& st);
// The right operand of an infix expression, followed down through nested infix expressions;
// null when `n` is none or lacks its operand.
TSNode infix_rhs(TSNode n, const SwiftFileState& st);

// ---- HTTP clients and routes (clients.cpp, routes.cpp) ----
// The client requests of the body `collect_calls` walked last: an ENDPOINT and a CALLS edge
// from `caller` per URL(...) call with a usable path.
void collect_http_clients(TSNode body, NodeId caller, SwiftFileState& st);
struct LiteralText {
  std::string text;
  bool interpolated = false;
  bool operator==(const LiteralText&) const = default;
};
LiteralText string_literal_text(TSNode literal, const SwiftFileState& st);
// The node itself when it is a line string literal, else the first one below it, depth first
// in source order; null when there is none.
TSNode first_string_literal(TSNode n, SwiftFileState& st);
// ROUTE nodes of `.get(`-style registrations anywhere in the text outside comments and strings.
void scan_verb_routes(TSNode root, SwiftFileState& st);

// Where a scan from `start`, at depth 1 outside any string, finds its closing parenthesis,
// for every start at once: a double quote opens a string running to the next double quote
// (a backslash inside skipping one byte), "(" nests. Built once per file in linear time, so
// a text of many unbalanced calls is not rescanned to its end for each.
struct CloseIndex {
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> quote;  // quote[p]: the string-closing quote at or after p, or kNone
  std::vector<uint32_t> close;  // close[p]: the closing parenthesis for a start at p, or kNone
};
CloseIndex build_close_index(std::string_view text);

}  // namespace vesk::parsers::code::swift
