// The C/C++ parser's working state and the walkers that fill it. One CppParseState per file;
// every walker takes it by reference. The walks keep their pending nodes in explicit stacks,
// so input nesting never deepens the call stack.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/namespace_macros.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::c_cpp {

// The bytes of a C identifier, as the text scanners beside the grammar read them.
constexpr bool ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

using graph::NodeId;

// Field ids of the grammar the tree was parsed with (C and C++ number them apart).
struct CppFields {
  TSFieldId name = 0, body = 0, declarator = 0, type = 0, value = 0, parameters = 0, path = 0,
            condition = 0, alternative = 0, function = 0, argument = 0, field = 0,
            arguments = 0;
};
CppFields fields_of(const TSLanguage* language);

// The node kinds the body walk tells apart; every other kind is Other.
enum class CppKind : uint8_t {
  Other,
  CallExpression,
  Declaration,
  ForRangeLoop,
  CatchClause,
  UsingDeclaration,
  LambdaExpression,
  FunctionDefinition,
  Literal,  // a string or character literal: nothing the body walk reads is inside
  NamespaceAlias,
};
// By symbol, for the grammar `language` (tree_sitter_c or tree_sitter_cpp); built once.
const std::vector<CppKind>& cpp_kinds(const TSLanguage* language);

// In the order of the summary line.
struct QnameCounters {
  uint64_t ns_scoped = 0, dir_scoped = 0, file_local = 0, bound_in_file = 0, provisional = 0,
           nested = 0, templates = 0, unions = 0, anon_ns = 0, extern_c = 0, prototypes = 0,
           usings = 0;
};

// The second reading of declaration lists an error swallowed (recover.cpp): the parser and
// budget of the file, the trees of the segments (alive as long as the walk reads them) and
// the bytes the segments may still take (twice the file in all).
struct Reparse {
  TSParser* parser = nullptr;  // none: lists are read as the grammar built them
  const ParseBudget* budget = nullptr;
  // What the grammar reads: the source with misread macros blanked and conditional groups it
  // cannot read whole reduced to one branch; the segments and the lines they are cut at.
  std::string_view text;
  std::vector<TreePtr> trees;
  uint64_t bytes_left = 0;
  uint64_t runs = 0, segments = 0;
  std::optional<ParseError> failed;  // a segment ran out of the file's time or memory
};

// A namespace or linkage body as the text's braces place it: what it opens, where its `{`
// and the `}` closing it stand (bytes of what the grammar reads; kUnclosed when none closes
// it) and the body around it (an index into the list, or -1).
struct TextBody {
  enum class Kind : uint8_t { Namespace, Anonymous, Linkage };
  Kind kind = Kind::Namespace;
  std::string name;       // a namespace's name as written ("a::b")
  bool extern_c = false;  // a linkage body of "C"
  bool is_inline = false;  // `inline namespace v1 {`: its members are the enclosing one's
  static constexpr uint32_t kUnclosed = UINT32_MAX;
  uint32_t open = 0, close = kUnclosed;
  int32_t outer = -1;
};

// A namespace a macro's use opens (`name`, from its definition) or closes, at byte `at` of the
// text the grammar reads (where the use stands, blanked), or the brace closing a namespace a
// macro opened (blanked too). In text order.
struct NamespaceEvent {
  uint32_t at = 0;
  bool open = false;
  bool is_inline = false;
  std::string name;
};

// The namespace macros' uses alone on their lines in `text` (what the grammar would read),
// by the macros `text` defines and the repository's (`repo`, may be null): each use and each
// brace closing a namespace a macro opened is blanked in `copy` (made from `text` when it is
// none yet), a `}` is written where a macro closes a brace of the text, and the namespaces
// opened and closed are returned as events.
std::vector<NamespaceEvent> namespace_macro_uses(std::string_view text, std::optional<std::string>& copy,
                                                 const NamespaceMacros* repo);

// Where a segment of a list read again stands against the list's own scope, by the text's
// braces: outside `leave` of the bodies around the list, then inside `enter` (indexes into
// CppParseState::text_bodies, outermost first), which the list's earlier segments opened.
struct SegmentPlace {
  uint32_t leave = 0;
  std::vector<uint32_t> enter;
  bool operator==(const SegmentPlace&) const = default;
};

// Per byte of the text the grammar reads: `any`, a line start where a declaration may begin
// (after a `;` or `}`, at the start, or after a blank line); `closed`, one where it may begin
// after a `;` or `}` or at the start, with no blank line standing in for them.
struct LineStarts {
  std::vector<bool> any, closed;
  bool operator[](size_t at) const { return any[at]; }
  bool empty() const { return any.empty(); }
};

struct CppParseState {
  std::string_view source;
  std::string_view path;
  graph::RepoId repo = 0;
  graph::CellData::Buffer text;  // the source held once for CODE cells
  CppFields f;
  const std::vector<CppKind>* kinds = nullptr;  // of the grammar the tree was parsed with
  // Reset onto each node whose children a walk reads, so reading them never allocates: `cursor`
  // for the walks' child lists, `list_cursor` for the short lists read in between.
  ReusableCursor cursor, list_cursor;
  std::vector<TSNode> body_stack;  // the nodes a body walk read, kept across bodies
  // A body's locals and parameters with the bytes over which each name is in scope (from its
  // declaration to the end of its block), and the walk's open nodes; kept across bodies.
  struct BodyLocal {
    std::string_view name;
    uint32_t from = 0, to = 0;
  };
  std::vector<BodyLocal> body_locals;
  std::vector<TSNode> body_path;
  std::unordered_map<uint32_t, uint32_t> body_scope_ends;  // declaration start -> its block's end
  graph::FileParse out;          // nodes, edges, imports, calls, nav, the bases classes name
  std::string dir_prefix;        // module path without its last "::" segment
  std::string module_path;
  std::vector<std::string> template_params;  // template type parameter names in force
  std::unordered_map<NodeId, size_t> node_index;
  // Local path ("ui::Widget") -> (class id, qname); the first entry for a key stays.
  std::unordered_map<std::string, std::pair<NodeId, std::string>> class_paths;
  QnameCounters counters;
  // (class, base as written) already recorded: a class defined in several branches names a
  // base they share once.
  std::set<std::pair<NodeId, std::string>> recorded_bases;
  NodeId module_id = 0;
  // The module's facts so far: a header of 64,000 prototypes adds each in constant time.
  graph::NavFactSet module_facts;
  bool is_header = false;
  uint64_t deep_scopes = 0;  // namespaces skipped for their depth
  Reparse reparse;
  std::vector<TSNode> erroneous;  // the list children walked that hold a syntax error
  // Rows (0-based, first and last) of the segments read again that lost a type the list's
  // own reading defines.
  std::vector<std::pair<uint32_t, uint32_t>> unread_segments;
  // The segments read again that the list's own reading stood in for: their bytes, the row
  // of the first and the stand-in nodes, whose lines are checked as an erroneous child's.
  struct StoodIn {
    uint32_t from, to, row;
    std::vector<TSNode> nodes;
  };
  std::vector<StoodIn> stood_in;
  // Byte ranges of a tree whose declarations the walk passes over: a list's own child that
  // stands in for a segment read worse reaches into segments read again after it.
  struct Clip {
    uintptr_t tree;  // the tree's address
    uint32_t from, to;
    auto operator<=>(const Clip&) const = default;
  };
  std::vector<Clip> clips;  // in order
  void clip(const TSTree* tree, uint32_t from, uint32_t to) {
    const Clip c{reinterpret_cast<uintptr_t>(tree), from, to};
    clips.insert(std::upper_bound(clips.begin(), clips.end(), c), c);
  }
  bool clipped(const TSTree* tree, uint32_t at) const {
    if (clips.empty()) return false;
    const auto t = reinterpret_cast<uintptr_t>(tree);
    auto it = std::upper_bound(clips.begin(), clips.end(), Clip{t, at, UINT32_MAX});
    return it != clips.begin() && std::prev(it)->tree == t && at < std::prev(it)->to;
  }
  bool clipped(TSNode n) const { return clipped(n.tree, ts_node_start_byte(n)); }
  // Rows (0-based, first and last) of every declaration the walk kept but namespaces, and of
  // each prototype: what an error region's lines are checked against.
  std::vector<std::pair<uint32_t, uint32_t>> declared_rows;
  LineStarts decl_starts;  // per byte, a line start a declaration may begin at; lazily
  std::vector<TextBody> text_bodies;  // in the order they open; filled with decl_starts
  // Namespaces macros open and close: where a list's children stand is then the text's
  // bodies' say, with or without a syntax error.
  std::vector<NamespaceEvent> namespace_events;
};

struct CppScope {
  std::string file_prefix;  // qname prefix of the file or the enclosing namespace node
  std::string ns;           // namespace path as written
  NodeId parent = 0;
  bool in_anon_ns = false;
  bool in_extern_c = false;
  uint32_t depth = 0;  // namespaces around the scope
};

struct ClassContext {
  std::string qname, local_path;
  NodeId id = 0;
};

// A copy of `source` for the grammar to read, with the macros it misreads turned into blanks of
// their length: export macros in class heads (`class Q_CORE_EXPORT QObject {`) and before a
// declaration's type (`LUA_API lua_CFunction lua_atpanic (`), annotation macros after a
// parameter list (`void Lock() EXCLUSIVE_LOCK_FUNCTION() {`), attribute macros between a
// function's type and its name (`static void printflike(3, 4)` / `f(...)`) and statement-like
// macros alone on their line (`QT_BEGIN_NAMESPACE`, `Q_OBJECT`, a member list before `}`); none
// when there is no such macro.
std::optional<std::string> without_misread_macros(std::string_view source);

// ---- texts and names ----
std::string_view cc_text(TSNode n, const CppParseState& st);  // empty when not UTF-8
TSNode cc_field(TSNode n, TSFieldId f);                       // null node when absent
TSNode cc_first_named(TSNode n);                              // null node when none
std::string strip_template_args(std::string_view text);
std::string declared_type_name(TSNode name_node, const CppParseState& st);
std::string declarator_name(TSNode declarator, const CppParseState& st);
// The name a function definition declares, template arguments of its scopes left out.
std::string definition_name(TSNode definition, TSNode declarator, const CppParseState& st);
// A macro before a definition's return type (`EXPORT const Ns::T *f()`) makes the grammar read
// the return type as a scope with a missing "::" whose name holds the real declarator: that
// declarator, else a null node.
TSNode misread_return_type(TSNode n, const CppParseState& st);
std::optional<std::string_view> declarator_identifier(TSNode declarator, const CppParseState& st);
// The name a declarator of a pointer to a function gives (`(*helper)(int)`), which is called as
// a function: none for any other declarator.
std::optional<std::string_view> function_pointer_name(TSNode declarator, const CppParseState& st);
// The function declarator a declaration's declarator holds below pointers, references and
// attributes (`T* (f)(int)`, `T& g()`); a null node when it holds none.
TSNode function_declarator_below(TSNode declarator, const CppParseState& st);
// none: builtin or unnamed; empty: a template parameter or a form not read; else a name.
std::optional<std::string> type_text(TSNode type, const CppParseState& st);
std::string scoped_type_qname(const CppParseState& st, const CppScope& scope, std::string_view name);
std::string join_path(std::string_view prefix, std::string_view name);
bool has_static_storage(TSNode decl, const CppParseState& st);

// ---- records ----
// Adds the node unless its id is already there (then its cells join the existing node's).
// A new node also gets its edge from `parent` (DEFINES or CONTAINS) and its CodeNav entry.
// Returns the id and whether it was new.
std::pair<NodeId, bool> add_cpp_node(CppParseState& st, graph::NodeKind kind, std::string_view name,
                                     std::string_view qname, NodeId parent, TSNode decl,
                                     graph::EdgeCategory edge);
// True when the module's fact list grew.
bool add_module_fact(CppParseState& st, graph::NavFact fact);

// ---- recovery ----
// Appends the children of a declaration list (a file, a namespace or linkage body, a live
// preprocessor branch) to walk: a run of children an error may have swallowed declarations
// into is parsed again in segments cut at the lines that open one, and the segments'
// children stand in its place. Children that hold an error join `st.erroneous`. In a list
// that holds an error, where a child or segment stands in another scope than the list (the
// text opens or closes a namespace between the list's first child and it), `places` gets
// (index into `out` of the first child standing there, its place); each entry holds until
// the next.
void list_children(TSNode list, CppParseState& st, std::vector<TSNode>& out,
                   std::vector<std::pair<size_t, SegmentPlace>>& places);
// Where byte `at` stands against byte `from` by the text's braces and the namespaces macros
// open and close (what a list's place is made of).
SegmentPlace text_place(CppParseState& st, uint32_t from, uint32_t at);
// After the walk: the row ranges (0-based, inclusive) of lines inside erroneous children that
// open a declaration with a body which no kept declaration covers, in order.
std::vector<std::pair<uint32_t, uint32_t>> unread_lines(CppParseState& st);

// ---- walks ----
// The file-level walk over the translation unit's named children.
void walk_translation_unit(TSNode root, const CppScope& root_scope, CppParseState& st);
void record_using(TSNode node, std::string_view within, CppParseState& st);
// `namespace py = pybind11;` at namespace level: a module fact of the alias in `within`.
void record_namespace_alias(TSNode node, std::string_view within, CppParseState& st);
void walk_function_body(TSNode definition, NodeId fn_id, std::string_view ns, CppParseState& st);

}  // namespace vesk::parsers::code::c_cpp
