// The working record of one PHP parse and the steps that fill it. Nothing here outlives one
// call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <array>
#include <cstdint>
#include <limits>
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
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::php {

using graph::NodeId;
using graph::RepoId;

inline constexpr uint64_t kScopeEnd = std::numeric_limits<uint64_t>::max();
inline constexpr std::string_view kPlaceholder = "${\u2026}";

// One namespace region of the file; record 0 is the global scope.
struct NamespaceScope {
  std::string name;                                    // App\Models; "" for global/unnamed
  std::unordered_map<std::string, std::string> uses;   // lowercased alias -> target path
  std::unordered_set<std::string> models;              // lowercased model class names
  uint64_t start = 0;
  uint64_t end = kScopeEnd;
};

enum class UseKind : uint8_t { Class, Function, Const };
struct UseClause {
  std::string path;
  std::optional<std::string> alias;
  UseKind kind = UseKind::Class;
};

struct DeclaredType {
  std::string ns;  // namespace with "::" separators
  std::string name;
};

struct PairHash {
  size_t operator()(const std::pair<NodeId, NodeId>& p) const noexcept {
    return std::hash<uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};

// Where a declaration the walk makes no node for is written; the file's loss names each
// form with its count.
enum class UnreadForm : uint8_t {
  Traits,                 // a trait (its methods are trait_methods)
  TraitMethods,
  EnumMethods,
  InterfaceMethods,
  AnonymousClassMethods,
  InFunctions,            // declared inside a function's or method's body
  InStatements,           // inside a statement the walk does not enter: try, loops, switch, ...
  UnnamedNamespace,       // inside `namespace { … }`
  Unnamed,                // a declaration whose name the tree lacks
};
inline constexpr size_t kUnreadForms = 9;
static_assert(static_cast<size_t>(UnreadForm::Unnamed) + 1 == kUnreadForms);

// Variable text ("$repo") -> class name, for one function or method.
using LocalTypes = std::unordered_map<std::string, std::string>;

struct PhpParseState {
  std::string_view src, path, module;
  RepoId repo = 0;
  NodeId module_id = 0;
  graph::CellData::Buffer text;  // `src` held once: CODE cells are pieces of it

  graph::FileParse out;  // nodes, edges, imports, calls, unresolved, nav
  std::vector<NamespaceScope> scopes;
  std::unordered_set<const void*> model_classes;  // class_declaration node identities
  std::vector<DeclaredType> own_types;
  std::unordered_set<NodeId> emitted_ids, endpoint_ids;
  std::unordered_set<std::pair<NodeId, NodeId>, PairHash> access_pairs;
  std::vector<uint32_t> line_starts;  // offsets after each '\n', filled on first use
  ReusableCursor cursor;              // never held across a call that reads children

  uint64_t types_scoped = 0, braced_uses = 0, shadowed_uses = 0;
  uint64_t models = 0, table_cells = 0, queries = 0;
  std::array<uint64_t, kUnreadForms> unread{};  // by UnreadForm
};

// ---- syntax ----
inline TSNode field(TSNode n, std::string_view name) { return field_node(n, name); }
inline bool present(TSNode n) { return !ts_node_is_null(n); }
inline std::string_view text(TSNode n, std::string_view src) { return node_utf8(n, src); }
inline uint32_t row(TSNode n) { return start_row(n); }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool eq_ascii_ci(std::string_view a, std::string_view b);
// The part after the last backslash (all of it without one).
std::string_view after_last_backslash(std::string_view s);
// 0-based row of a byte offset of the source.
uint32_t line_of(PhpParseState& st, size_t offset);

// ---- scopes and use clauses (scopes.cpp) ----
// The statements of a file or braced namespace body, with those of the guard blocks among
// them (`if (! function_exists('f')) { function f() … }`, its else branches, bare blocks)
// read in their place: what a guard declares is declared at that level.
std::vector<TSNode> level_statements(TSNode container);
std::vector<std::pair<TSNode, size_t>> scope_pass(TSNode root, PhpParseState& st);
void own_types_pass(TSNode root, PhpParseState& st);
std::vector<UseClause> use_declaration_clauses(TSNode decl, std::string_view src);
// The use-declaration step of the declaration walk; `walked` is the node whose children
// are walked.
void use_declaration(TSNode decl, TSNode walked, PhpParseState& st);
std::string resolve_class_name(const NamespaceScope& scope, std::string_view name);
std::string namespace_to_qname(std::string_view s);
size_t scope_at(const PhpParseState& st, uint64_t offset);

// ---- declarations (parse_file.cpp) ----
void detect_models(const std::vector<std::pair<TSNode, size_t>>& classes, PhpParseState& st);

// ---- classes (classes.cpp) ----
bool visit_class(TSNode cls, std::string_view type_scope, NodeId parent, PhpParseState& st);
struct AttributeName {
  std::string short_name;
  TSNode node;
};
std::vector<AttributeName> attribute_names(TSNode decl, std::string_view src);
std::optional<std::string> class_type_name(std::string_view type_text);
NodeId data_entity_id(std::string_view name, RepoId repo, std::string& qname);

// ---- attribute routes (attribute_routes.cpp) ----
// The path a Route attribute names: its first positional argument or its path: argument,
// when a plain string literal.
std::optional<std::string> route_attribute_path(TSNode attribute, std::string_view src);
uint64_t attribute_routes(TSNode decl, NodeId handler, std::string_view prefix,
                          PhpParseState& st);

// ---- bodies (bodies.cpp) ----
// The call sites, data access and client calls of a function or method with a body.
void walk_body(TSNode decl, NodeId caller, PhpParseState& st);

// ---- declarations without a node (unread.cpp) ----
// Counts `n`, when it is a declaration, and every declaration below it: functions and types
// under `region`, traits as traits, methods under their owner's form (`methods` for those
// whose owner is above `n`).
void count_unread(TSNode n, UnreadForm region, UnreadForm methods, PhpParseState& st);
// The file's report line and loss for what count_unread counted; nothing when it is 0.
void report_unread_declarations(PhpParseState& st);

// ---- literals and queries (queries.cpp) ----
std::optional<std::string> string_literal_text(TSNode n, std::string_view src);
std::optional<std::string> encapsed_text(TSNode n, std::string_view src);
std::optional<std::string> plain_string_literal(TSNode n, std::string_view src);
TSNode nth_argument(TSNode arguments, size_t n);
TSNode argument_value(TSNode n);
void query_access(TSNode call, NodeId caller, PhpParseState& st);

// ---- HTTP clients (http_clients.cpp) ----
// The client calls among a body's candidates (member, null-safe member and curl_setopt
// calls, in walk order). `test_clients` holds the receivers (`$client`, `$this->client`) the
// body assigns a test case's own client to: their requests are the test's, not outgoing.
void http_client_calls(TSNode body, const std::vector<TSNode>& candidates, NodeId caller,
                       const LocalTypes& locals,
                       const std::unordered_set<std::string>& test_clients, PhpParseState& st);
// True for a test case's client factory call: static::createClient(), self::createClient(),
// $this->createClient().
bool is_test_client_factory(TSNode call, std::string_view src);
struct StringValue {
  std::string text;
  bool plain = false;
};
std::optional<StringValue> string_expr_value(TSNode n, std::string_view src);
std::optional<std::string_view> http_verb(std::string_view lower_name);

// ---- Laravel route scan (laravel_routes.cpp) ----
struct Quoted {
  std::string_view content;
  size_t end = 0;  // just past the closing quote
};
// The bytes a file's route scan may read, over all its searches: a needle whose arguments
// never close (an unclosed quote, bracket or closure after each of thousands of needles)
// would otherwise make every occurrence read to the end of the text. Real files take a few
// times their size; once the budget is spent the scans find nothing more.
struct ScanBudget {
  uint64_t left = std::numeric_limits<uint64_t>::max();
  // The end of a window of at most `want` bytes from `from`, charged to the budget.
  size_t window(size_t from, size_t size) {
    const uint64_t want = size > from ? size - from : 0;
    const uint64_t got = want < left ? want : left;
    left -= got;
    return from + static_cast<size_t>(got);
  }
  bool spent() const { return left == 0; }
};
// Without a budget the whole text may be read.
std::optional<Quoted> first_quoted(std::string_view s, ScanBudget* budget = nullptr);
std::optional<Quoted> bracket_literal(std::string_view s, ScanBudget* budget = nullptr);
// `root` is the file's tree: router-variable registrations are read outside its classes and
// named functions only.
void laravel_route_scan(TSNode root, PhpParseState& st);

}  // namespace vesk::parsers::code::php
