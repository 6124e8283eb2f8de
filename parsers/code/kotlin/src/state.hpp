// The records every step of one Kotlin parse shares, the small syntax layer the steps read
// the tree through, and the steps' entry points. Nothing here outlives one parse_file call;
// syntax nodes are valid while the file's tree lives.
#pragma once

#include <tree_sitter/api.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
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

namespace vesk::parsers::code::kotlin {

using graph::NodeId;

// Syntax-node identity within one tree (TSNode::id).
using SyntaxKey = const void*;
inline SyntaxKey syntax_key(TSNode n) { return n.id; }

// Read-only inputs of the file.
struct KotlinFile {
  std::string_view source;
  graph::CellData::Buffer text;  // `source` held once: declaration CODE cells are pieces of it
  std::string_view path;    // repository-relative
  std::string_view module;  // module qname: src::a::Util
  graph::RepoId repo = 0;
  NodeId module_id = 0;
  bool source_is_utf8 = true;  // node texts then need no check of their own
  // File-level declarations whose annotations the grammar read apart from them: a separate
  // annotated expression right before them (declaration -> that "annotated_expression"), or
  // the annotations of a head read again (declaration -> the "modifiers" holding them).
  const std::unordered_map<SyntaxKey, TSNode>* detached_annotations = nullptr;
};

// A Feign client interface: what its methods' calls share.
struct FeignBase {
  std::string base_path;            // the url's path, the path element and the RequestMapping
  std::optional<std::string> host;  // the url's host, else the service name
};

// One declaration level of the walk.
struct KotlinScope {
  std::string qname;         // enclosing declaration; the module qname at file level
  std::string route_prefix;  // class route annotation path ("/api"); empty at file level
  NodeId container = 0;      // node new declarations hang under
  std::unordered_set<std::string> method_names;
  std::unordered_set<std::string> property_names;
  bool in_class = false;
  bool is_interface = false;
  bool managed_bean = false;
  std::optional<FeignBase> feign;  // the methods are client calls, never routes
};

struct KotlinState {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::ImportStmt> imports;
  std::vector<graph::CallSite> calls;
  std::vector<graph::UnresolvedRef> unresolved;
  graph::CodeNav nav;
  std::unordered_set<NodeId> getter_properties;
  std::unordered_set<NodeId> registered;               // duplicate guard of declarations
  std::unordered_set<std::string> route_keys;          // labels of ROUTE nodes made so far
  std::unordered_map<SyntaxKey, NodeId> function_by_syntax;  // for this tree only
  std::unordered_set<NodeId> client_endpoints;
  graph::KotlinCounts counters;
  graph::ParseReport report;  // injection counts by shape (and lines, none yet)
  std::unordered_map<NodeId, size_t> decl_index;  // registered declaration -> its place in nodes
  std::vector<uint32_t> decl_rows;  // start row of every declaration met (repeats included)
  // Rows of function and property bodies (start row excluded, end row included): what is
  // declared there is local. A body that swallowed later declarations ends before them.
  std::vector<graph::UnreadRows> body_rows;
  // Import tests, kept until the import list grows (files with thousands of imports and
  // declarations would otherwise rescan them per declaration).
  struct ImportTest {
    size_t imports_seen = SIZE_MAX;
    bool value = false;
  };
  mutable ImportTest ktor_client, android;
};

// ---- syntax layer ----

// The grammar kind; "" for a null node.
std::string_view kind_of(TSNode n);
// The named kinds the walks over every node of a body or tree test, read from the node's
// grammar symbol instead of comparing its kind name. Anonymous tokens and null nodes are
// Other, so a test reads as `is` only on named nodes.
enum class Kind : uint8_t {
  Other,
  CallExpression,
  FunctionDeclaration,
  ClassDeclaration,
  ObjectDeclaration,
  AnnotatedLambda,
  Identifier,
  NavigationExpression,
  VariableDeclaration,
  CatchBlock,
  FunctionValueParameters,
  ValueArguments,
  Count,
};
Kind kind_id(TSNode n);
// The first named child of kind `k`; a null node when none.
TSNode child_of(TSNode n, Kind k);

// Lists children through one cursor kept across calls, for the walks that list the
// children of every node of a tree: a fresh cursor per node costs an allocation, and the
// field lookup per child they never read.
class ChildLister {
 public:
  ChildLister() = default;
  ChildLister(const ChildLister&) = delete;
  ChildLister& operator=(const ChildLister&) = delete;
  ~ChildLister() {
    if (live_) ts_tree_cursor_delete(&cur_);
  }
  // The named children of `n` in source order, into `out` (cleared first).
  void named(TSNode n, std::vector<TSNode>& out) {
    out.clear();
    if (ts_node_is_null(n)) return;
    if (live_) {
      ts_tree_cursor_reset(&cur_, n);
    } else {
      cur_ = ts_tree_cursor_new(n);
      live_ = true;
    }
    if (!ts_tree_cursor_goto_first_child(&cur_)) return;
    do {
      TSNode c = ts_tree_cursor_current_node(&cur_);
      if (ts_node_is_named(c)) out.push_back(c);
    } while (ts_tree_cursor_goto_next_sibling(&cur_));
  }

 private:
  TSTreeCursor cur_{};
  bool live_ = false;
};
inline bool is_null(TSNode n) { return ts_node_is_null(n); }
inline bool is(TSNode n, std::string_view k) { return !is_null(n) && kind_of(n) == k; }
// The node's source text; empty when it is not valid UTF-8.
std::string_view text(const KotlinFile& f, TSNode n);
inline std::string str(const KotlinFile& f, TSNode n) { return std::string(text(f, n)); }
// Saturated 0-based start row.
inline uint32_t line_of(TSNode n) { return ts_node_start_point(n).row; }

// Named children in source order.
std::vector<TSNode> named_kids(TSNode n);
// All children (anonymous tokens included) in source order.
std::vector<TSNode> all_kids(TSNode n);
// The first named child whose kind is one of `kinds`; a null node when none.
TSNode find_child(TSNode n, std::initializer_list<std::string_view> kinds);
inline TSNode child(TSNode n, std::string_view k) { return find_child(n, {k}); }
TSNode first_named(TSNode n);
TSNode last_named(TSNode n);
// Whether one of the anonymous children is the token `tok`.
bool has_token(TSNode n, std::string_view tok);
// The child under a grammar field; null when absent.
TSNode field(TSNode n, std::string_view name);

// Every Unicode White_Space character removed.
std::string strip_whitespace(std::string_view s);
// "." -> "::".
std::string dots_to_colons(std::string_view s);
// ASCII letters upper-cased, everything else unchanged.
std::string ascii_upper(std::string_view s);
// The text after the last "::" (the whole text without one).
std::string_view last_segment(std::string_view qname);
// Non-ASCII code point tests (ICU), on the code point starting at s[i]; `len` gets its size.
bool unicode_upper_at(std::string_view s, size_t i);
bool unicode_ident_at(std::string_view s, size_t i, bool allow_numeric, size_t& len);

// Pushes an UnresolvedRef {from, module, Bare name, category, line}.
void add_ref(const KotlinFile& f, KotlinState& st, NodeId from, std::string name,
             graph::EdgeCategory category, uint32_t line);

// ---- declarations (parse_file.cpp) ----
// CODE, POSITION and, when given, DOC.
std::vector<graph::Cell> decl_cells(TSNode n, const KotlinFile& f, std::optional<std::string> doc);
NodeId register_decl(TSNode n, std::string_view name, std::string_view qname,
                     graph::NodeKind kind, NodeId parent, std::optional<std::string> doc,
                     const KotlinFile& f, KotlinState& st);
TSNode property_initializer(TSNode property);
bool is_constant_literal(TSNode expr, const KotlinFile& f);

// ---- error regions (recover.cpp) ----
// Re-reading what an ERROR node swallowed. The grammar gives up on some valid code (a member
// closed by `}` on its own line's end, a primary constructor on the line after the class
// name, an identifier that starts with a keyword) and can then hold the rest of the file in one
// ERROR, so every member after the fault would be lost or moved to the file level. From the
// first declaration line inside such a node that the grammar did not build, the rest of the node
// is parsed again a declaration at a time, each over its own range so nodes keep their places;
// type heads the grammar left as loose tokens (`class`, a name, `{`) still own what their braces
// hold. The re-parses together read at most the file's bytes once more and draw on the file's
// one budget: running past its time or memory bound fails the file.
using Reparse = vesk::parsers::code::Reparse;

inline constexpr size_t kNoOwner = SIZE_MAX;
// A type whose head is loose tokens in an ERROR: its keyword, its name and where it ends (its
// closing brace, else the end of what it holds).
struct LooseType {
  TSNode keyword{}, name{};
  uint32_t end_byte = 0, end_row = 0;
  graph::NodeKind kind = graph::NodeKind::CLASS;
  size_t parent = kNoOwner;  // the loose type around it
};
struct ErrorItems {
  std::vector<LooseType> types;
  std::vector<TSNode> nodes;   // what to walk, in file order
  std::vector<size_t> owners;  // per node, the loose type that holds it, or kNoOwner
  std::optional<uint32_t> cut_row;  // recover_swallowed: the row parsed again from
};
ErrorItems recover_error(TSNode err, const KotlinFile& f, Reparse& rp);
// A function or property whose own ERROR swallowed the declarations after it: from the first
// declaration line inside it at its own indentation or less, the rest of its range parsed
// again (held by no loose type: they are the declaration's siblings). Empty when none.
ErrorItems recover_swallowed(TSNode decl, const KotlinFile& f, Reparse& rp);
// The declaration lines (fun, class, interface, object heads, annotations leading them) inside
// the file's ERROR nodes, in `trees`, at whose rows no declaration starts (`decl_rows`), as
// ranges of rows: what the file still loses.
std::vector<graph::UnreadRows> unread_rows(const std::vector<TSNode>& roots, std::string_view source,
                                           std::vector<uint32_t> decl_rows,
                                           std::vector<graph::UnreadRows> body_rows);

// The file-level children with each annotated expression that holds a misread declaration
// (annotations before a head without a constructor: `@A @B class T {`, `@A(1) object O {`)
// replaced by the declarations of its range read again from the head; `detached` maps the
// first of them to the "modifiers" node that holds the annotations, read again before a
// stand-in declaration. The re-reads draw on `rp`'s bytes; children come back as they were
// when there is none or the budget is spent.
std::vector<TSNode> reread_annotated_heads(std::vector<TSNode> top, const KotlinFile& f, Reparse& rp,
                                           std::unordered_map<SyntaxKey, TSNode>& detached);

// Walks the declarations under `root`, whose named children are `root_kids`.
void walk_declarations(TSNode root, std::vector<TSNode> root_kids, const KotlinFile& f,
                       KotlinScope scope, KotlinState& st, Reparse& rp);

// ---- class-level facts (class_facts.cpp) ----
void mark_android_component(TSNode decl, graph::NodeKind kind, NodeId id, const KotlinFile& f,
                            KotlinState& st);
void record_supertypes(TSNode decl, NodeId id, bool is_interface, const KotlinFile& f,
                       KotlinState& st);
void record_property_type(TSNode property, NodeId class_id, const KotlinFile& f,
                          KotlinState& st);
void record_constructor_property_types(TSNode decl, NodeId class_id, const KotlinFile& f,
                                       KotlinState& st);
std::optional<std::string> declared_type_name(TSNode n, const KotlinFile& f);
std::vector<TSNode> constructor_properties(TSNode decl);
// The names of the class's methods and of its properties (constructor ones included), read
// in one pass over its members.
// `body_kids` are the named children of the class body.
void class_member_names(TSNode decl, const std::vector<TSNode>& body_kids, const KotlinFile& f,
                        std::unordered_set<std::string>& methods,
                        std::unordered_set<std::string>& properties);
// The trimmed text of the last "identifier" child of a user type; empty without one.
std::string type_simple_name(TSNode user_type, const KotlinFile& f);

// ---- function bodies (bodies.cpp) ----
struct EnclosingClass {
  const std::unordered_set<std::string>* method_names = nullptr;
  const std::unordered_set<std::string>* property_names = nullptr;
  std::optional<std::string_view> simple_name;  // absent at file level
};
void analyze_function(TSNode fn, NodeId id, const EnclosingClass& cls, const KotlinFile& f,
                      KotlinState& st);

// ---- annotations, routes, stereotypes (spring/annotations.cpp) ----
namespace spring {
struct KotlinAnnotation {
  std::string name;  // simple name of the annotation's type
  TSNode args{};     // "value_arguments"; null for a bare annotation
  TSNode node{};     // the "annotation" node
};
std::vector<KotlinAnnotation> annotations(TSNode decl, const KotlinFile& f);
std::optional<std::string> route_path_argument(TSNode args, const KotlinFile& f);
std::optional<std::string> named_argument_value(TSNode args, std::string_view name,
                                                const KotlinFile& f);
std::optional<std::string> annotation_string_value(TSNode value, const KotlinFile& f);
std::string unquote(std::string_view t);
std::string last_identifier(TSNode n, const KotlinFile& f);
void add_route(std::string_view method, std::string_view path, NodeId handler,
               const KotlinFile& f, KotlinState& st);
struct ClassFrameworks {
  std::string route_prefix;
  bool managed_bean = false;
  std::optional<FeignBase> feign;
};
ClassFrameworks class_frameworks(TSNode decl, std::string_view simple_name, NodeId class_id,
                                 const KotlinFile& f, KotlinState& st);
void method_routes(TSNode fn, NodeId fn_id, std::string_view prefix, const KotlinFile& f,
                   KotlinState& st);

// ---- Feign client interfaces (spring/feign.cpp) ----
// The shared base of an interface annotated `@FeignClient`; none for any other.
std::optional<FeignBase> feign_client(const std::vector<KotlinAnnotation>& anns, const KotlinFile& f);
// A client endpoint per request mapping of a Feign interface's method.
void feign_endpoints(TSNode fn, NodeId fn_id, const FeignBase& base, const KotlinFile& f,
                     KotlinState& st);

// ---- entities, repositories, injection (spring/data.cpp) ----
bool has_injection_annotation(const std::vector<KotlinAnnotation>& anns);
void data_entity(const std::vector<KotlinAnnotation>& anns, std::string_view simple_name,
                 NodeId class_id, const KotlinFile& f, KotlinState& st);
void repository_bases(TSNode decl, NodeId class_id, const KotlinFile& f, KotlinState& st);
void primary_constructor_injection(TSNode decl, NodeId class_id, bool managed_bean,
                                   const KotlinFile& f, KotlinState& st);
void property_injection(TSNode property, NodeId class_id, const KotlinFile& f, KotlinState& st);
void secondary_constructor_injection(TSNode ctor, NodeId class_id, bool managed_bean,
                                     const KotlinFile& f, KotlinState& st);
}  // namespace spring

// The ROLE cell {"roles":["COMPONENT"]}.
graph::Cell component_role_cell();

// ---- Ktor routing and the route text scan (routes/ktor.cpp) ----
namespace routes {
struct KtorCall {
  enum class Form : uint8_t { Other, Verb, WithPath };
  Form form = Form::Other;
  std::optional<std::string_view> method;  // absent for a route group
  std::string path;
  TSNode args{};
  TSNode lambda{};
};
KtorCall classify_ktor_call(TSNode n, const KotlinFile& f);
// The same, given the call's first named child (a walk that holds it already).
KtorCall classify_ktor_call(TSNode n, TSNode first_child, const KotlinFile& f);
std::optional<std::string_view> ktor_verb(std::string_view name);
std::optional<std::string> string_literal_content(TSNode lit, const KotlinFile& f);

enum class FollowUp : uint8_t { None, Comma, Brace };
struct VerbNeedles {
  std::string_view needles[7];  // GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS
  FollowUp follow = FollowUp::None;
  bool boundary = false;
};
extern const VerbNeedles ROUTER_BUILDER, JAVALIN, KTOR;
// Where each needle of a table starts in the source, in source order, one list per row.
using NeedleSites = std::array<std::vector<size_t>, 7>;
// The sites of one table, found needle by needle.
NeedleSites needle_sites(std::string_view source, const VerbNeedles& table);
// The sites of the three tables, found in one pass: every needle ends in `("`.
struct VerbSites {
  NeedleSites router_builder, javalin, ktor;
};
VerbSites verb_sites(std::string_view source);
std::vector<std::pair<std::string_view, std::string>> scan_verb_calls(std::string_view source,
                                                                      const VerbNeedles& table);
// The same scan reading the table's needle sites (all of them, in source order).
std::vector<std::pair<std::string_view, std::string>> scan_verb_calls(std::string_view source,
                                                                      const VerbNeedles& table,
                                                                      const NeedleSites& sites);
void walk_ktor_routing(TSNode root, const KotlinFile& f, const VerbSites& sites,
                       KotlinState& st);
void scan_text_routes(const KotlinFile& f, const VerbSites& sites, KotlinState& st);
}  // namespace routes

// "{verb} {path}" of each pair into `keys`.
void verb_path_keys(const std::vector<std::pair<std::string_view, std::string>>& pairs,
                    std::unordered_set<std::string>& keys);

// ---- HTTP client endpoints (clients.cpp) ----
struct UrlText {
  std::string text;
  bool plain = true;  // a literal without templates
};
// The six-byte placeholder "${…}" of templates and non-literal URL operands.
inline constexpr std::string_view kPlaceholder = "${\xE2\x80\xA6}";
bool retrofit_endpoints(TSNode fn, NodeId fn_id, const KotlinFile& f, KotlinState& st);
std::optional<UrlText> url_expression_text(TSNode expr, const KotlinFile& f);
bool concat_url_pieces(TSNode expr, const KotlinFile& f, std::string& buf, bool& literal_seen);
std::pair<std::string, bool> normalise_templates(std::string_view s);
void emit_client_endpoint(TSNode at, std::string_view method, std::string_view path,
                          std::optional<std::string> host, bool plain, NodeId caller,
                          const KotlinFile& f, KotlinState& st);
bool imports_ktor_client(const KotlinState& st);

}  // namespace vesk::parsers::code::kotlin
