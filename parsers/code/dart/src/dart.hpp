// The working record of one Dart parse, the grammar accessors every step reads the tree
// through, and the steps that fill the record. Nothing here outlives one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::dart {

using graph::NodeId;
using graph::RepoId;

using NameSet = TextSet;

struct CallCounts {
  uint64_t self = 0, bare = 0, local_skip = 0;
};
struct TopLevelCounts {
  uint64_t bodies = 0, accessors = 0, bodyless = 0, initialisers = 0;
};
struct MemberCounts {
  uint64_t mixins = 0, extensions = 0, extension_types = 0, unnamed_ext_containers = 0,
           enum_members = 0, accessors = 0, ctors = 0, operators = 0, abstract = 0,
           enum_constants = 0;
};

struct DartFileState {
  graph::FileParse out;  // nodes, edges, imports, calls, unresolved and nav of the result
  std::unordered_set<NodeId> endpoint_ids;  // client endpoints already minted
  std::unordered_set<NodeId> member_ids;    // declaration nodes already minted
  NameSet type_names;                       // the file's top-level types
  NameSet client_receivers;                 // names bound to a Dio client
  CallCounts call_counts;
  TopLevelCounts top_level_counts;
  MemberCounts member_counts;
  uint64_t type_receivers = 0;
  uint64_t client_endpoints = 0;
  uint64_t route_skips = 0;
};

// What every step of one file reads, and the state it writes.
struct FileCtx {
  std::string_view src, path, module;
  RepoId repo = 0;
  NodeId module_id = 0;
  graph::CellData::Buffer text;  // `src` held once: CODE cells are pieces of it
  DartFileState& st;
  ReusableCursor cursor{};        // scratch of the request recognition
  std::vector<TSNode> kids{};
};

// ---- grammar accessors (syntax.cpp) ----
// The grammar lays some constructs out positionally where the rules speak of fields or of
// wrapper nodes; these read them one way for every step.

inline TSNode field(TSNode n, std::string_view name) { return field_node(n, name); }
inline bool present(TSNode n) { return !ts_node_is_null(n); }
// Node text, empty when not valid UTF-8.
inline std::string_view text(TSNode n, std::string_view src) { return node_utf8(n, src); }
inline uint32_t row(TSNode n) { return start_row(n); }
inline TSNode opt_node(const std::optional<TSNode>& n) { return n ? *n : TSNode{}; }
// All children of `n` into `out` (cleared first), through one reused cursor.
void children_into(ReusableCursor& cur, TSNode n, std::vector<TSNode>& out);
// Calls f(node, before, before_parent) for every named node below and at `root` in document
// order (pre-order), with the named sibling before the node and the one before its parent
// (null when there is none), through one cursor: no sibling or parent is asked of the tree.
void visit_named_preorder(TSNode root,
                          const std::function<void(TSNode, TSNode, TSNode)>& f);

// One member of a class-like body: a signature ("declaration" or "method_signature") with the
// "function_body" or ";" after it. A body that follows no signature has a null `sig`.
struct ClassMember {
  TSNode sig{};
  TSNode body{};     // the "function_body", or null
  TSNode last{};     // where the member's text ends: the body, the ";" or the signature
  uint32_t sig_at = 0;  // the signature's place among the body's named children
};
// A class-like body read once for every step over it: its named children, its members, and
// the named children of the declaration before it (for the doc comments of its members).
struct BodyView {
  TSNode decl{}, body{};
  std::vector<TSNode> named;
  std::vector<TSNode> body_before;
  std::vector<ClassMember> members;
};
BodyView body_view(TSNode decl, TSNode body);
// The doc comment before a named child of the body.
std::optional<std::string> body_doc(const BodyView& v, TSNode node, uint32_t at,
                                    std::string_view src);

// The "class_definition" kind the rules call a class declaration.
bool is_class_declaration(std::string_view k);

// The declarator's name ("name" field, else its first "identifier") and its value ("value"
// field, else the named child after the name).
TSNode declarator_name(TSNode decl);
TSNode declarator_value(TSNode decl);
// The named children after a declarator's value, which the grammar flattens into the
// declarator (the selectors of a call): none means the value node is the whole initialiser.
bool value_is_whole(TSNode decl, TSNode value);

// The name and body of a declaration that may lay them out without fields (mixins).
TSNode declaration_name_node(TSNode decl);
TSNode declaration_body(TSNode decl);

// The "formal_parameter_list" children of a signature.
std::vector<TSNode> parameter_lists(TSNode sig);

// The text of the "operator" of an operator signature, white space removed; "" without one.
std::string operator_text(TSNode sig, std::string_view src);
// The name nodes of a constructor signature, anonymous ones included, in order.
std::vector<TSNode> constructor_name_nodes(TSNode sig);

// "type" and "arguments" of a new or const object expression.
TSNode object_type(TSNode expr);
TSNode object_arguments(TSNode expr);

// The source text from the start of `first` to the end of `last`; empty when the range is
// not inside `src`, is reversed or is not valid UTF-8.
std::string_view range_text(TSNode first, TSNode last, std::string_view src);
// CODE and POSITION of a node range, then DOC when `doc` holds one.
std::vector<graph::Cell> range_cells(TSNode first, TSNode last, std::optional<std::string> doc,
                                     const FileCtx& f);

// ---- syntax helpers (syntax.cpp) ----
// Every leading and trailing ' and " removed.
std::string_view strip_quote_chars(std::string_view t);
enum class SelectorKind : uint8_t { Name, Arguments, TypeArguments, Other };
struct SelectorShape {
  SelectorKind kind = SelectorKind::Other;
  std::string_view name;  // Name only
};
SelectorShape classify_selector(TSNode sel, std::string_view src);

inline constexpr std::string_view kPlaceholder = "${\u2026}";
void render_template(TSNode node, std::string_view src, std::string& out);
std::string string_literal_value(TSNode lit, std::string_view src);
std::optional<std::string> first_identifier(TSNode node, std::string_view src);
std::optional<TSNode> first_of_kind(TSNode node, std::string_view k);
std::optional<std::string> first_identifier_child(TSNode node, std::string_view src);
std::optional<std::string> declaration_name(TSNode decl, std::string_view src);

// The "function_body" after a signature (comments passed over), or none.
std::optional<TSNode> following_function_body(TSNode sig);

// ---- names, member-name sets, supertypes (names.cpp) ----
NameSet type_member_names(const BodyView& v, std::string_view src);
NameSet body_member_names(const BodyView& v, std::string_view src);
std::vector<std::string_view> type_identifier_spans(TSNode node, std::string_view src);
void add_supertype_refs(TSNode clause, graph::EdgeCategory category, NodeId class_id,
                        const FileCtx& f);
void add_supertype_ref(std::string_view type_text, graph::EdgeCategory category,
                       NodeId class_id, NodeId module_id, uint32_t line, graph::FileParse& out);
void add_import(TSNode import_or_export, const FileCtx& f);
std::vector<std::string> identifier_texts(TSNode node, std::string_view src);

// ---- members and bodies (members.cpp, bodies.cpp) ----
struct EnclosingType {
  std::string_view qname;
  NodeId id = 0;
  const NameSet* member_names = nullptr;
};
struct BodyScope {
  const NameSet* member_names = nullptr;  // null: none
  NameSet locals;
};
uint64_t class_members(const BodyView& v, const EnclosingType& type, FileCtx& f);
NameSet local_names(TSNode sig, TSNode body, std::string_view src);
// The parameter names of a member's signature (the first half of local_names).
NameSet signature_locals(TSNode sig, std::string_view src);
// The local-name rules at one node of a body: adds what `n` declares; false when the walk
// must not go below it (a parameter list, whose names are already added).
bool add_declared_locals(TSNode n, std::string_view src, NameSet& out);
// Every local name declared in `body`, closures included (the second half of local_names).
void add_body_locals(TSNode body, std::string_view src, NameSet& out);
// walk_body with the scope {member_names, local_names(sig, body)}, the local names gathered
// in the same pass over the body: same call sites, counters and order.
void walk_member_body(TSNode sig, TSNode body, NodeId caller, const NameSet* member_names,
                      FileCtx& f);
void parameter_names(TSNode list, std::string_view src, NameSet& out);
void walk_body(TSNode node, NodeId caller, const BodyScope& scope, FileCtx& f);
void record_field_types(const BodyView& v, NodeId owner, FileCtx& f);
bool starts_with_capital(std::string_view s);

// ---- top level (top_level.cpp) ----
// The file's top-level nodes: the root's children, each ERROR node read through (what the
// grammar built inside it stays top-level). From a top-level declaration line inside an
// ERROR on, the rest of that ERROR is parsed again a declaration at a time, each over its own
// range so nodes keep their places; `trees` owns those parses. The re-parses together cover
// each byte at most once and draw on the budget of the file's whole parse; running past its
// time or memory bound is the file's error.
struct TopLevelNodes {
  std::vector<TSNode> nodes;
  std::vector<TreePtr> trees;
  uint64_t resumes = 0;  // ERROR nodes parsed again from a declaration line inside them
  uint64_t resumed = 0;  // top-level nodes that come from the re-parses
};
std::expected<TopLevelNodes, ParseError> top_level_nodes(TSNode root, std::string_view source,
                                                         TSParser* parser, const ParseBudget& budget);
void walk_top_level(const std::vector<TSNode>& top, FileCtx& f);
// Whether the line at `at` opens a top-level declaration: it starts, unindented, with a
// letter, `_`, `$` or an annotation.
bool dart_declaration_line(std::string_view src, size_t at);
// `own_doc` is the declarator's own doc comment, `doc` the whole declaration's.
void add_top_level_variable(TSNode decl, std::optional<std::string> own_doc,
                            const std::optional<std::string>& doc, FileCtx& f);

// ---- HTTP clients (http.cpp) ----
// The names the file binds to a Dio client (typed or constructed Dio, never anything else).
NameSet find_client_receivers(TSNode root, std::string_view src);
// The flags a node sets in the receiver typing of find_client_receivers.
struct ReceiverTyping {
  bool dio = false, other = false;
};
using ReceiverTypings = std::unordered_map<std::string, ReceiverTyping, TextHash, std::equal_to<>>;
void type_receiver(TSNode n, TSNode before_parent, std::string_view src, ReceiverTypings& typing);
NameSet client_receivers_of(const ReceiverTypings& typing);
// An outgoing request at `node`: a client ENDPOINT with a CALLS edge from `caller`.
void http_client_call(TSNode node, NodeId caller, FileCtx& f);

// ---- routes (routes.cpp) ----
struct RouteKey {
  std::string method, qname;
  bool operator==(const RouteKey&) const = default;
};
struct RouteKeyHash {
  size_t operator()(const RouteKey& k) const noexcept {
    return std::hash<std::string>{}(k.method) * 31 + std::hash<std::string>{}(k.qname);
  }
};
using RouteKeys = std::unordered_set<RouteKey, RouteKeyHash>;
void add_route_node(std::string_view method, std::string_view path, bool navigation,
                    RouteKeys& keys, FileCtx& f);
void scan_go_routes(RouteKeys& keys, FileCtx& f);
void scan_verb_routes(RouteKeys& keys, FileCtx& f);

// ---- base URLs and value literals (base_urls.cpp) ----
struct BaseCounts {
  uint64_t bases = 0, copy = 0;
};
BaseCounts record_base_urls(TSNode root, FileCtx& f);
// The base-URL expression a node gives (a BaseOptions construction or an assignment to a
// client's options.baseUrl), with the row it is recorded at.
struct BaseSite {
  std::string expr;
  uint32_t line = 0;
};
std::optional<BaseSite> base_url_at(TSNode n, std::string_view src);
// Adds the facts of the sites, in order, to the MODULE node.
BaseCounts add_base_facts(const std::vector<BaseSite>& sites, FileCtx& f);
uint64_t record_value_literals(TSNode root, FileCtx& f);
struct ValuePair {
  std::string name, value;
};
std::optional<std::string_view> keep_url_like(std::string_view t);
std::vector<ValuePair> url_static_finals(TSNode list, std::string_view src);
std::optional<ValuePair> url_getter_literal(TSNode sig, std::optional<TSNode> body,
                                            std::string_view src);
void collect_return_statements(TSNode node, std::vector<TSNode>& out);
std::optional<std::string> base_url_argument(TSNode args, std::string_view src);

}  // namespace vesk::parsers::code::dart
