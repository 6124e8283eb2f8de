// The working record of one C# parse, the grammar kinds the parser tells apart and the
// routines its steps share. Nothing here outlives one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {

using graph::NodeId;

// The grammar kinds the steps compare; every other kind reads Other.
enum class Kind : uint8_t {
  Other = 0,
  CompilationUnit,
  UsingDirective,
  GlobalStatement,
  NamespaceDeclaration,
  FileScopedNamespaceDeclaration,
  ClassDeclaration,
  StructDeclaration,
  RecordDeclaration,
  RecordStructDeclaration,
  InterfaceDeclaration,
  EnumDeclaration,
  DeclarationList,
  Modifier,
  BaseList,
  ArgumentList,
  PrimaryConstructorBaseType,
  ParameterList,
  Parameter,
  FieldDeclaration,
  PropertyDeclaration,
  MethodDeclaration,
  ConstructorDeclaration,
  VariableDeclaration,
  VariableDeclarator,
  AssignmentExpression,
  PredefinedType,
  RealLiteral,
  NullLiteral,
  StringLiteral,
  IntegerLiteral,
  BooleanLiteral,
  CharacterLiteral,
  RawStringLiteral,
  VerbatimStringLiteral,
  AttributeList,
  Attribute,
  AttributeArgumentList,
  AttributeArgument,
  StringLiteralContent,
  EscapeSequence,
  RawStringContent,
  InterpolatedStringExpression,
  Interpolation,
  StringContent,
  InvocationExpression,
  ObjectCreationExpression,
  Argument,
  MemberAccessExpression,
  GenericName,
  Identifier,
  TypeArgumentList,
  AnonymousMethodExpression,
  LocalFunctionStatement,
  LambdaExpression,
  ImplicitParameter,
  QualifiedName,
  AliasQualifiedName,
  NullableType,
  PreprocIf,
  PreprocElif,
  PreprocElse,
  Count,
};

struct Fields {
  TSFieldId name = 0, body = 0, type = 0, parameters = 0, arguments = 0, function = 0,
            expression = 0;
};

// The grammar tables, built once per process from the grammar's symbol and field names.
struct Grammar {
  std::vector<Kind> kinds;  // by TSSymbol
  Fields f;
};
const Grammar& grammar();

// One row of a name-to-verb table ("MapGet" -> "GET").
struct VerbName {
  std::string_view name;
  std::string_view verb;
};
template <size_t N>
std::optional<std::string_view> verb_of(const VerbName (&table)[N], std::string_view name) {
  for (const VerbName& v : table)
    if (v.name == name) return v.verb;
  return std::nullopt;
}

// One attribute of a declaration as the readers see it.
struct AttributeInfo {
  std::string name;                  // "HttpGet" for [Microsoft.AspNetCore.Mvc.HttpGetAttribute]
  std::optional<std::string> value;  // first positional string literal
  TSNode node{};                     // the attribute; facts read from it take its position
};

// A URL argument: the text and whether it came from a plain string literal.
struct UrlText {
  std::string text;
  bool literal = true;
};

struct ParseState {
  // ---- inputs ----
  std::string_view source;
  graph::CellData::Buffer source_text;  // `source` held once: declaration CODE cells are pieces of it
  std::string_view path;
  std::string position_head;  // position_json_head(path)
  std::string module;  // module qname, src::Shop::Api::OrdersController
  graph::RepoId repo = 0;
  NodeId module_id = 0;
  TSNode root{};
  bool source_is_utf8 = true;
  const Grammar* g = nullptr;

  // ---- records ----
  graph::FileParse out;  // nodes, edges, imports, calls, unresolved, nav
  std::unordered_set<NodeId> endpoint_ids;
  std::unordered_set<NodeId> entity_ids;
  std::optional<std::unordered_map<std::string, std::string>> table_attributes;
  // The bindings of locals to route groups in the scope being read, each with the offset it
  // is made at, in source order: "api" -> [(120, "/api/orders")]; none when rebound to
  // something else. One method body's, or the top-level statements' (one body in the
  // language).
  std::unordered_map<std::string, std::vector<std::pair<uint32_t, std::optional<std::string>>>>
      route_groups;

  // ---- counts ----
  uint64_t file_local_in_namespaces = 0;
  uint64_t namespace_usings = 0;
  uint64_t refit_endpoints = 0;
  uint64_t httpclient_endpoints = 0;
  uint64_t minimal_api_routes = 0;
  uint64_t efcore_contexts = 0;
  uint64_t efcore_entities = 0;
  uint64_t table_from_to_table = 0;
  uint64_t table_from_attribute = 0;
  uint64_t table_from_dbset = 0;
  uint64_t table_from_type = 0;
  uint64_t table_from_configuration = 0;  // configuration classes naming their entity's table

  mutable ReusableCursor cursor;  // never held across a call that reads children
  // Offsets of the source's '(' and '[' bytes, each list read on first use.
  mutable std::optional<std::vector<uint32_t>> open_parens, open_brackets;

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
  // The node's source bytes; empty when they are not valid UTF-8.
  std::string_view text(TSNode n) const;
  std::string str(TSNode n) const { return std::string(text(n)); }
};

inline bool is_null(TSNode n) { return ts_node_is_null(n); }
// Whether source bytes [a, b) hold a '(' / a '['.
bool has_open_paren(const ParseState& st, uint32_t a, uint32_t b);
// Whether source bytes [a, b) hold at least `n` '('.
bool has_open_parens(const ParseState& st, uint32_t a, uint32_t b, size_t n);
bool has_open_bracket(const ParseState& st, uint32_t a, uint32_t b);
inline uint32_t row(TSNode n) { return ts_node_start_point(n).row; }

// Where a member sits in the tree: its parent (a body or a #if/#elif/#else block), the
// parent's named children before it and, when the walk knows them, the parent's own earlier
// named siblings, all in source order.
struct Siblings {
  TSNode parent{};
  std::span<const TSNode> before;
  std::optional<std::span<const TSNode>> parent_before;
};

// Named children with those of #if/#elif/#else blocks spliced in place, both branches
// alike: code under a preprocessor condition is still code of the file.
struct Members {
  struct Site {
    TSNode parent{};
    uint32_t first = 0;  // where the parent's named children start in `lists`
    uint32_t index = 0;  // the member's place among them
    // For a member of a block: the same two for the block among its own siblings.
    uint32_t block_first = 0, block_index = 0;
    bool in_block = false;
  };
  std::vector<TSNode> nodes;
  std::vector<Site> sites;    // one per node
  std::vector<TSNode> lists;  // the named children of each parent read, back to back
  std::optional<std::vector<TSNode>> body_before;  // the body's own earlier named siblings

  size_t size() const { return nodes.size(); }
  Siblings siblings(size_t i) const {
    const Site& s = sites[i];
    std::span<const TSNode> all(lists);
    Siblings out{s.parent, all.subspan(s.first, s.index), std::nullopt};
    if (s.in_block) {
      out.parent_before = all.subspan(s.block_first, s.block_index);
    } else if (body_before) {
      out.parent_before = std::span<const TSNode>(*body_before);
    }
    return out;
  }
};
// An ERROR node that starts with the `namespace` keyword: a namespace the grammar could not
// close, its name and members loose inside it.
bool opens_namespace(TSNode error);
// The members of body `n`; `n_before` are n's own earlier named siblings when known. ERROR
// nodes are read through as preprocessor blocks are, except those opens_namespace takes.
Members members_with_sites(const ParseState& st, TSNode n,
                           std::optional<std::vector<TSNode>> n_before);
// The named children of `parent` before `child`; none when `child` is not one of them.
std::optional<std::vector<TSNode>> named_children_before(const ParseState& st, TSNode parent,
                                                         TSNode child);
std::vector<TSNode> members_in_place(const ParseState& st, TSNode n);
// The CODE, POSITION and DOC cells of a member whose siblings the walk holds: the doc
// comment is read from them rather than by asking the tree for the member's parent and
// earlier siblings, which re-descends from the root each time.
std::vector<graph::Cell> member_cells(TSNode node, const Siblings& at, const ParseState& st);
std::optional<std::string> member_doc(TSNode node, const Siblings& at, const ParseState& st);
// Pushes the named children of `n` first to last (so a pop takes the last first).
void push_named_children(const ParseState& st, std::vector<TSNode>& stack, TSNode n);
// Nodes with at most this many named children have them read by index: each read steps over
// the children before it, which for so few costs less than stepping a cursor through them (a
// cursor step re-derives the parent's alias table and climbs hidden nodes). Wider nodes take
// the cursor, so no node costs the square of its width.
inline constexpr uint32_t kIndexedChildren = 8;
// Calls f(child) for each named child in source order (few by index, else with the state's
// cursor).
template <class F>
void each_named_child(const ParseState& st, TSNode n, F&& f) {
  if (ts_node_is_null(n)) return;
  const uint32_t count = ts_node_named_child_count(n);
  if (count <= kIndexedChildren) {
    for (uint32_t i = 0; i < count; ++i) f(ts_node_named_child(n, i));
    return;
  }
  TSTreeCursor* cur = st.cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (ts_node_is_named(c)) f(c);
  } while (ts_tree_cursor_goto_next_sibling(cur));
}

// Namespaces, and types within types, deeper than this are skipped with all they hold. Each
// declaration's CODE cell copies its whole text, so a file of n nested declarations costs n
// times its size (100,000 levels of a 1.4 MB file would copy 70 GB); real code stays far
// below this.
inline constexpr size_t kMaxDeclarationDepth = 64;

// ---- frame (parse_file.cpp) ----
bool qname_debug_enabled();
bool debug_enabled();
void walk_declarations(TSNode node, std::string_view scope, NodeId container, ParseState& st);
// Adds a summary line (a trailing newline is dropped) to the file's report.
void log_line(ParseState& st, std::string line);

// ---- types (types.cpp) ----
// The declaration's type node and everything it holds, nested types included.
bool type_declaration(TSNode node, const Siblings& at, std::string_view scope, NodeId container,
                      ParseState& st);
bool is_type_declaration_kind(Kind k);

// ---- type names (type_names.cpp) ----
std::optional<std::string> declared_type_name(TSNode type, const ParseState& st);
std::optional<std::string> member_type_name(TSNode type, const ParseState& st);
std::optional<std::string> simple_type_identifier(std::string_view type_text);
void record_member_types(TSNode member, NodeId owner, ParseState& st);
bool derives_db_context(std::span<const TSNode> base_children, const ParseState& st);
// Member-type entry where the first write for a name stays.
void add_member_type_first(ParseState& st, NodeId owner, std::string_view member,
                           std::string_view type);

// ---- readers (readers.cpp) ----
// `inner`, when given, is a child of `decl` (its body) whose text holds none of its lists.
std::vector<AttributeInfo> attributes_of(TSNode decl, const ParseState& st, TSNode inner = {});
std::optional<std::string> string_literal_value(TSNode n, const ParseState& st);
std::optional<UrlText> url_text(TSNode n, const ParseState& st);
TSNode argument_value(TSNode call, bool second, const ParseState& st);
std::optional<std::string> member_name(TSNode member_access, const ParseState& st);

// The parts of an invocation its readers share, each looked up once: the callee and, for a
// member-access callee, its receiver, its name node and the name member_name reads.
struct CallParts {
  TSNode fn{};
  Kind fn_kind = Kind::Other;
  TSNode recv{};
  TSNode name{};
  std::optional<std::string_view> member;
};
CallParts call_parts(TSNode call, const ParseState& st);

// ---- members (members.cpp) ----
struct TypeContext {
  std::string_view qname;
  NodeId id = 0;
  std::string_view route_prefix;
  std::string_view name;
  bool is_interface = false;
};
uint64_t method_declaration(TSNode member, const Siblings& at, const TypeContext& type,
                            ParseState& st);
enum class InjectSlot : uint8_t { Ctor, PrimaryCtor, FromServices };
void injected_parameters(TSNode params, NodeId owner, InjectSlot slot, bool attribute_required,
                         ParseState& st);

// ---- routes (routes.cpp) ----
NodeId add_route(std::string_view method, std::string_view path, ParseState& st);
NodeId add_route_handled_by(std::string_view method, std::string_view path, NodeId handler,
                            ParseState& st);
std::string replace_route_token(std::string_view tmpl, std::string_view token,
                                std::string_view replacement);
std::string substitute_route_tokens(std::string_view tmpl, std::string_view type_name,
                                    std::string_view action);
// The class-level step: mints the controller's own route and returns the members' prefix.
std::string class_route_prefix(std::span<const AttributeInfo> attrs, std::string_view type_name,
                               NodeId type_id, ParseState& st);
uint64_t action_routes(std::span<const AttributeInfo> attrs, std::string_view prefix,
                       std::string_view type_name, std::string_view method_name,
                       NodeId method_id, ParseState& st);
uint64_t minimal_api_routes(TSNode root, NodeId scope_id, ParseState& st);
// One Map* registration: its route, handler and count (0 when `call` registers nothing).
uint64_t minimal_api_route(TSNode call, NodeId scope_id, ParseState& st);
// The same for a call whose member-access callee's name is `member` (none for another callee).
uint64_t minimal_api_route_named(TSNode call, std::optional<std::string_view> member,
                                 NodeId scope_id, ParseState& st);
std::string map_group_prefix(TSNode member_access, const ParseState& st);
// Binds the locals that the given MapGroup calls initialise or are assigned to, in source
// order, so that later registrations on them carry the group's prefix.
void bind_route_groups(std::vector<TSNode> map_group_calls, ParseState& st);

// ---- HTTP clients (http_clients.cpp) ----
// The request one examined node of a method body sends, if any: 1 when one was recorded.
// `parts` are those of `node` when it is an invocation.
uint64_t http_client_request(TSNode node, const CallParts& parts, NodeId method_id,
                             ParseState& st);
uint64_t refit_requests(std::span<const AttributeInfo> attrs, NodeId method_id, ParseState& st);

// ---- EF Core (efcore.cpp) ----
void db_context_entities(TSNode cls, NodeId class_id, ParseState& st);
// An IEntityTypeConfiguration<T> class whose Configure names T's table.
void entity_configuration_table(TSNode cls, std::span<const TSNode> base_children, NodeId class_id,
                                ParseState& st);

}  // namespace vesk::parsers::code::csharp
