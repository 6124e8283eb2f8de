// Internal declarations of the Go parser: the per-file walk state, the router records and
// the operations the parser's files call across each other.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::go {

using graph::Mount;
using graph::NodeId;

// Field ids of the Go grammar, resolved once; the grammar never changes at run time.
struct Fields {
  TSFieldId name, type, body, receiver, parameters, result, type_parameters, type_arguments,
      function, arguments, operand, field, left, right, value, key, alias, path, package, op,
      tag, element, length;
};
const Fields& fields();

// ---- tree helpers (null TSNode = absent) ----
inline bool has(TSNode n) { return !ts_node_is_null(n); }
inline TSNode fld(TSNode n, TSFieldId f) {
  return ts_node_is_null(n) || f == 0 ? TSNode{} : ts_node_child_by_field_id(n, f);
}
inline bool is(TSNode n, std::string_view k) { return has(n) && code::kind(n) == k; }

// Named kinds the walks test at nearly every node, compared by symbol id: the table maps each
// symbol of the grammar once, so no kind name is looked up or compared per node.
enum class K : uint8_t {
  other,
  call_expression,
  composite_literal,
  assignment_statement,
  short_var_declaration,
  var_spec,
  range_clause,
  receive_statement,
  type_switch_statement,
  func_literal,
  identifier,
  selector_expression,
  parenthesized_expression,
  expression_list,
  interpreted_string_literal,
  raw_string_literal,
  comment,
  unary_expression,
  type_assertion_expression,
  qualified_type,
};
const std::vector<K>& go_kinds();
inline K kind_of(TSNode n) {
  if (ts_node_is_null(n)) return K::other;
  const std::vector<K>& t = go_kinds();
  TSSymbol s = ts_node_symbol(n);
  return s < t.size() ? t[s] : K::other;
}
inline bool is(TSNode n, K k) { return kind_of(n) == k; }
// Text of a node; empty when not valid UTF-8.
inline std::string_view txt(TSNode n, std::string_view src) { return node_utf8(n, src); }
// Nodes with at most this many named children have them read by index: each read steps over
// the children before it, which for so few costs less than stepping a cursor through them (a
// cursor step re-derives the parent's alias table and climbs hidden nodes). Wider nodes take
// a cursor, so no node costs the square of its width.
inline constexpr uint32_t kIndexedChildren = 8;
// Calls f(child) for each named child of `n` in source order; f may return false to stop.
template <class F>
void each_named(TSNode n, F&& f) {
  if (ts_node_is_null(n)) return;
  const uint32_t count = ts_node_named_child_count(n);
  if (count == 0) return;
  if (count <= kIndexedChildren) {
    for (uint32_t i = 0; i < count; ++i) {
      TSNode c = ts_node_named_child(n, i);
      if constexpr (std::is_same_v<decltype(f(c)), bool>) {
        if (!f(c)) return;
      } else {
        f(c);
      }
    }
    return;
  }
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    if constexpr (std::is_same_v<decltype(f(c)), bool>) return f(c);
    else f(c);
    return true;
  });
}
std::vector<TSNode> named(TSNode n);
std::vector<TSNode> all_of_field(TSNode n, TSFieldId f);
TSNode first_named(TSNode n);
TSNode first_named_non_comment(TSNode n);
// The named children of the node under field `f` (an expression_list is read through).
std::vector<TSNode> list_of_field(TSNode n, TSFieldId f);
// The one element of list_of_field, or a null node when it holds none or several.
TSNode single_of_field(TSNode n, TSFieldId f);
// Verbatim text between the delimiters of a raw or interpreted string literal.
std::optional<std::string_view> string_value(TSNode n, std::string_view src);
struct GoParseState;
// The doc comment of `n`, read through st.place when it places `n` (the same text as from the
// tree's own parent and sibling links), and the standard declaration cells: CODE, POSITION,
// DOC when there is one.
std::optional<std::string> decl_doc(TSNode n, const GoParseState& st);
std::vector<graph::Cell> decl_cells(TSNode n, const GoParseState& st);
TSNode strip_pointer_types(TSNode n);

// What a pre-order visit does next with the node it was handed.
enum class Walk : uint8_t { Descend, Skip, Stop };
// Pre-order over `roots` and their named descendants, children in source order, each node
// with its parent (`parent` for the roots). One tree cursor per root walks down and back up,
// with the path of parents beside it: no recursion (generated code nests deeper than any
// thread's stack allows) and no cursor or stack allocated per visited node.
template <class F>
void preorder(const std::vector<TSNode>& roots, TSNode parent, F&& visit) {
  std::vector<TSNode> path;  // the parents of the cursor's node, the root first
  for (TSNode root : roots) {
    Walk w = visit(root, parent);
    if (w == Walk::Stop) return;
    if (w == Walk::Skip) continue;
    TSTreeCursor cur = ts_tree_cursor_new(root);
    bool stopped = false;
    if (ts_tree_cursor_goto_first_child(&cur)) {
      path.assign(1, root);
      while (true) {
        TSNode c = ts_tree_cursor_current_node(&cur);
        if (ts_node_is_named(c)) {
          Walk cw = visit(c, path.back());
          if (cw == Walk::Stop) {
            stopped = true;
            break;
          }
          // Anonymous children are not entered: only named nodes are walked.
          if (cw == Walk::Descend && ts_tree_cursor_goto_first_child(&cur)) {
            path.push_back(c);
            continue;
          }
        }
        bool more = true;
        while (!ts_tree_cursor_goto_next_sibling(&cur)) {
          path.pop_back();
          if (path.empty()) {
            more = false;
            break;
          }
          ts_tree_cursor_goto_parent(&cur);
        }
        if (!more) break;
      }
    }
    ts_tree_cursor_delete(&cur);
    if (stopped) return;
  }
}

// ---- the sites of a body (body.cpp) ----
// The nodes of a body that any step reads (calls, composite literals, assignments, variable
// declarations, range and receive clauses, type switches, function literals), in pre-order,
// each with its parent; function literals are listed but not entered. One walk lists them and
// every step that reads a body (its call sites and locals, the route scan, the group pre-pass,
// the typing of its locals) reads this list instead of walking the body again.
struct CallParts {
  TSNode fn{}, args{};   // the "function" and "arguments" fields
  TSNode op{}, field{};  // under a selector function: its "operand" and "field"
};
struct Site {
  TSNode node{}, parent{};
  K kind = K::other;
  uint32_t call = 0;  // call expressions: index into the list's call parts
};
struct SiteList {
  std::vector<Site> sites;
  std::vector<CallParts> calls;
  void clear() {
    sites.clear();
    calls.clear();
  }
};
// A range of one list's sites.
struct SiteSpan {
  const SiteList* list = nullptr;
  size_t begin = 0, end = 0;
  std::span<const Site> sites() const {
    return list ? std::span<const Site>(list->sites).subspan(begin, end - begin)
                : std::span<const Site>{};
  }
  const CallParts& call(const Site& s) const { return list->calls[s.call]; }
};
// Appends the sites of the named descendants of `root` (and of `root` itself, under
// `root_parent`, when `with_root`) to `out`; returns their span.
struct WalkScratch {
  ReusableCursor cursor;
  std::vector<std::pair<TSNode, TSNode>> stack;  // (node, parent) still to visit
};
SiteSpan collect_sites(TSNode root, bool with_root, TSNode root_parent, SiteList& out,
                       WalkScratch& w);

enum class RouterClass : uint8_t { Root, Group };
enum class DiFramework : uint8_t { Wire = 0, Fx = 1, Dig = 2 };
// The argument of a registration that a router runs after every middleware: the one after the
// path (echo's `e.GET(path, h, mw...)`, chi, gorilla, httprouter) or the last one (gin's and
// fiber's handler chains). Bits, so a file importing routers of both kinds can be told apart.
enum class HandlerPlace : uint8_t { AfterPath = 1, Last = 2 };

using FieldKey = std::pair<std::string, std::string>;  // (owner type text, field name)
using LocalTypeMap = std::map<std::string, std::string>;

struct RouterValue {
  std::vector<std::string> prefixes;
  std::optional<FieldKey> field_root;
  std::optional<Mount> mount;
};

struct RouterTables {
  std::map<uint32_t, LocalTypeMap> local_types_by_body;  // body start byte -> locals
  std::map<FieldKey, Mount> mount_owners;
  std::map<FieldKey, RouterClass> router_fields;
  std::set<FieldKey> field_mounts;
  // Struct fields the file declares with a type that is plainly no router (a type of another
  // package, a builtin, map, slice, channel or function type).
  std::set<FieldKey> other_fields;
};

struct FunctionRecord {
  std::string qname;
  TSNode decl{};
  TSNode body{};
  NodeId id = 0;
};

// The walk state of one file.
// Where the declaration being read sits among its parent's named children, as the loops over
// the file's top level know it. Its doc comment is read from these lists: asking the tree for
// a parent or an earlier sibling scans the parent's children from the first, so asking for
// every declaration of a wide list (a file's top level, a block of thousands of constants)
// would cost the square of its width.
struct SiblingPlace {
  TSNode node{};                           // the declaration; a null node places none
  std::span<const TSNode> before;          // its parent's named children before it
  TSNode parent{};                         // its parent: the root or a declaration block
  std::span<const TSNode> parent_before;   // the parent's earlier named siblings
};

struct GoParseState {
  std::string_view src, path, module;
  graph::RepoId repo = 0;
  const GoModules* modules = nullptr;
  std::optional<NodeId> module_id;
  graph::FileParse out;
  SiblingPlace place;  // set by the top-level loops just before they read a declaration
  TSNode root{};

  std::vector<std::string> type_params;
  std::optional<std::pair<std::string, std::string>> receiver;  // (name, type) while scanning

  // GORM
  std::unordered_set<std::string> gorm_models, gorm_tables;
  uint64_t gorm_table_cells = 0;
  bool gorm_imported = false, gorm_tagged = false;
  std::set<std::pair<NodeId, NodeId>> gorm_access_pairs;

  // imports
  std::map<std::string, std::string> package_modules;
  std::unordered_set<std::string> external_packages;
  std::unordered_map<std::string, DiFramework> di_packages;
  uint8_t router_handler_places = 0;  // HandlerPlace bits of the router packages imported
  std::set<std::pair<NodeId, std::string>> injects_seen;

  RouterTables router;
  std::unordered_set<NodeId> endpoint_ids;

  // body sites: one cursor and path for every walk of the file; the lists of the top-level
  // bodies the group pre-pass walked (by body start byte), kept for the main pass; the lists
  // of the body, function literal or initialiser being read
  WalkScratch walk;
  SiteList file_sites;
  std::unordered_map<uint32_t, SiteSpan> body_sites;
  SiteList body_scratch, literal_scratch;

  // body walk
  uint64_t literal_bodies = 0, literal_calls = 0, literal_bodies_skipped = 0;
  uint64_t initialiser_calls = 0, initialiser_literal_bodies = 0, initialiser_literal_calls = 0,
           initialiser_vars = 0;

  // routes
  std::set<uint32_t> literal_handlers;
  std::set<std::pair<uint32_t, NodeId>> literal_handler_routes;
  uint64_t literal_handler_ref_count = 0, receiver_handlers = 0;
  std::unordered_set<NodeId> route_ids;
  uint64_t route_registrations = 0, route_positioned = 0;
  std::set<uint32_t> field_router_calls;
  std::set<std::string> route_texts, route_paths;
  uint64_t mounts_param = 0, mounts_field = 0;
  uint64_t form_handle = 0, form_any = 0, form_match = 0, form_pattern = 0;
  uint64_t mounts_args = 0, mounts_assigns = 0, mount_owners_foreign = 0;
  // The file's constants of a string value (`const base = "/api"`), read where a group's
  // prefix names one.
  std::map<std::string, std::string> string_consts;
  // Group prefixes the file does not give as a literal or constant (`e.Group(conf.URL.Path)`):
  // their texts, the routes minted on such a group under the literal prefixes alone, the
  // groups handed on with those prefixes, and the rows of the routes left unmade because
  // their path would be that unread prefix alone.
  std::set<std::string> unread_prefixes;
  uint64_t unread_prefix_routes = 0, unread_prefix_handovers = 0;
  std::vector<uint32_t> unmade_route_rows;
  // Names assigned a router or group (`c := r.Group("/shop")`): by the file's package-level
  // variables, and by the declaration being read (keyed by its start byte); each read once,
  // when a call on such a name might be taken for an HTTP client's.
  std::optional<std::set<std::string>> package_router_names;
  std::optional<std::pair<uint32_t, std::set<std::string>>> decl_router_names;
};

struct RouterScope {
  RouterTables tables;
  std::map<std::string, std::string> package_modules;
  FunctionRecord fn;
  SiteSpan body;  // the sites of fn's body
  std::map<std::string, Mount> router_vars;
  // Router variables built on a group whose prefix the file does not say (their mount holds
  // the literal prefixes alone): that prefix's text, and whether nothing literal follows it,
  // so that the variable's own path is the unread prefix alone.
  std::map<std::string, std::pair<std::string, bool>> unread_routers;
  // Of those, the ones built on a name the function shows as no router (`r := newEngine()`):
  // routes made on them count as under the unread prefix, a hand-over of one names nothing.
  std::set<std::string> weak_routers;
  const std::map<std::string, std::string>* string_consts = nullptr;
  std::optional<std::set<std::string, std::less<>>> declared;  // the function's own names
  std::optional<LocalTypeMap> local_types;
  std::string_view module;
  std::string_view src;
};

// ---- types (types.cpp) ----
void type_text(TSNode n, std::string_view src, std::string& out);
std::optional<std::string> decl_signature(TSNode params, TSNode result, std::string_view src);
std::string receiver_base_type(TSNode type, std::string_view src);
struct Receiver {
  std::optional<std::string> name, type;
};
Receiver receiver(TSNode list, std::string_view src);
std::optional<std::string> declared_type_name(TSNode type, std::string_view src);
std::optional<std::string> expr_type_name(TSNode expr, std::string_view src);
// The local variable types of a function: its receiver and parameters, then the variable
// sites of its body (`body` as collect_sites lists it).
LocalTypeMap local_types(TSNode decl, const SiteSpan& body, std::string_view src);
std::optional<std::string> result_type_name(TSNode result, std::string_view src,
                                            const std::vector<std::string>& type_params);
std::vector<std::string> type_param_names(TSNode tparams, std::string_view src);
std::optional<std::string> named_type_text(TSNode type, std::string_view src);
bool is_predeclared_type(std::string_view s);
bool is_builtin_function(std::string_view s);

// ---- imports (imports.cpp) ----
void import_spec(TSNode spec, GoParseState& st);
std::vector<std::string> package_name_candidates(std::string_view import_path);

// ---- bodies (body.cpp) ----
// The sites of a top-level function's body: the list the group pre-pass kept, else a fresh
// one in st.body_scratch.
SiteSpan body_site_span(TSNode body, GoParseState& st);
// The body steps (local types, call sites, HTTP clients, GORM, providers) over `sites`, in
// order; function literals met are appended to `literals`.
void site_steps(const SiteSpan& sites, NodeId scope, const std::optional<std::string>& recv,
                GoParseState& st, std::vector<TSNode>& literals);
// (bodies walked, calls added)
std::pair<uint64_t, uint64_t> walk_literal_bodies(std::vector<TSNode> literals, NodeId scope,
                                                  const std::optional<std::string>& recv,
                                                  GoParseState& st);
std::optional<std::string> receiver_text(TSNode n, std::string_view src,
                                         const std::optional<std::string>& recv);
void record_param_locals(TSNode params, NodeId owner, GoParseState& st);
void package_value_spec(TSNode spec, GoParseState& st);
bool has_gorm_tag(TSNode n, std::string_view src);
void gorm_table_name_rule(TSNode method, std::string_view recv_type, GoParseState& st);

// ---- routes (routes.cpp) ----
// `sites`: the body's route sites as the body walk listed them.
void scan_routes(const FunctionRecord& fn, const SiteSpan& sites, GoParseState& st);
std::map<std::string, Mount> param_mounts(TSNode decl, std::string_view fn_qname,
                                          std::string_view src);
std::optional<RouterClass> router_type_class(TSNode type, std::string_view src);
// Whether a type text holds a word every router type's name holds ("Router", "Group", ...).
bool holds_router_word(std::string_view text);
// Whether a declared type is plainly no router: a builtin, map, slice, array, channel or
// function type, or another package's type whose name holds no router word.
bool plainly_no_router(TSNode type, std::string_view src);
bool is_router_constructor(TSNode expr, std::string_view src);
// Whether `n` is a Group call, or a call chained on one that hands the group back.
bool is_group_call(TSNode n, std::string_view src);
Mount mount_join(Mount m, std::string_view p);
// The prefix a Group call's argument gives: a string literal, or the name of one of the
// file's string constants.
std::optional<std::string_view> group_prefix(TSNode arg, std::string_view src,
                                             const std::map<std::string, std::string>& consts);
// Reads the file's top-level string constants into st.string_consts.
void read_string_consts(TSNode const_decl, GoParseState& st);
// Whether `name` is assigned a router or group by the file's package-level variables or by the
// declaration being read (st.place), or is a parameter of a router type there: such a
// variable is no HTTP client, whatever its name.
bool names_router(std::string_view name, GoParseState& st);
// Pass 3 of the entry: fills local_types_by_body, mount_owners and field_mounts, and keeps
// the site list of each body it walks in st.file_sites for the main pass.
void router_group_prepass(TSNode root, GoParseState& st);

}  // namespace vesk::parsers::code::go
