// The steps of one Python parse, each in the file named after it. They append to the
// ParseContext and never fail: unexpected syntax yields nothing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "context.hpp"

namespace vesk::parsers::code::python {

// ---- syntax.cpp: node and string helpers ----
std::optional<std::string_view> callee_name(const ParseContext& ctx, TSNode call);
NodeList positional_args(const ParseContext& ctx, TSNode argument_list);
std::optional<std::string_view> last_name_segment(const ParseContext& ctx, TSNode n);
// Decorators in source order and the last class/function definition (null when none).
std::pair<std::vector<TSNode>, TSNode> split_decorated(const ParseContext& ctx, TSNode n);
bool is_builtin_type_name(std::string_view name);
std::string_view unquote_string(std::string_view literal);
std::optional<std::string> plain_string_value(const ParseContext& ctx, TSNode n);
std::optional<std::string> keyword_string_arg(const ParseContext& ctx, TSNode call,
                                              std::string_view keyword);
// Content of a string literal with each interpolation read as "${…}", and whether one was met.
std::pair<std::string, bool> string_literal_text(const ParseContext& ctx, TSNode n);
// The content of the first quoted literal of `text`, empty for ""; none without one.
std::optional<std::string_view> first_quoted_string(std::string_view text);
using vesk::text::trim;
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool is_dunder(std::string_view name);
// `self.name` and nothing more (ASCII name bytes): an attribute through self whose own bytes
// say its member.
bool plain_self_attribute(std::string_view text);
// "scope::name".
std::string scoped_qname(std::string_view scope, std::string_view name);
// The text after the last '.', or the whole text.
std::string_view last_dot_segment(std::string_view s);

// ---- module.cpp ----
std::vector<graph::Cell> declaration_cells(const ParseContext& ctx, TSNode n);

// ---- imports.cpp ----
// Appends the records of one import statement to `out` (the file's imports, or those of its
// module-level blocks).
void extract_imports(ParseContext& ctx, TSNode stmt, std::vector<graph::ImportStmt>& out);

// ---- models.cpp ----
void scan_django_imports(ParseContext& ctx, std::span<const TSNode> top);
void model_prepass(ParseContext& ctx, std::span<const TSNode> top);

// ---- classes.cpp ----
void extract_class(ParseContext& ctx, TSNode cls);

// ---- functions.cpp ----
void extract_function(ParseContext& ctx, TSNode def, std::string_view parent_qname, bool nested,
                      NodeId parent_id, std::span<const TSNode> decorators);
// Per child of a block: true for an `@overload` stub of a name that the block also defines
// without it. The implementation is that name's definition, so the stubs are passed over.
std::vector<bool> shadowed_overloads(const ParseContext& ctx, std::span<const TSNode> block);
void signature_type_refs(ParseContext& ctx, TSNode def, NodeId from);
void return_type_refs(ParseContext& ctx, TSNode def, NodeId from);
// False when the bytes of a definition read whole, up to its body, hold one ':' and no "->":
// no parameter is typed and there is no return type, so neither reference step finds anything.
bool signature_may_hold_types(const ParseContext& ctx, TSNode def, TSNode body);
void annotation_type_refs(ParseContext& ctx, TSNode annotation, NodeId from,
                          graph::EdgeCategory cat);
void constructor_use_ref(ParseContext& ctx, TSNode call, NodeId from);

// ---- routes.cpp ----
void collect_router_prefixes(ParseContext& ctx, std::span<const TSNode> top);
void decorator_routes(ParseContext& ctx, TSNode decorator, NodeId handler);
void django_url_routes(ParseContext& ctx, TSNode stmt);
// As django_url_routes, over the body_walk_order of a statement in which it passed over no
// definition.
void django_url_routes_in(ParseContext& ctx, TSNode stmt, std::span<const WalkNode> order);

// ---- calls.cpp ----
// The named nodes of a body with their kinds, without entering nested definitions: the node
// itself first, then its children last to first, each followed by its own (so several readers
// of one body share one walk). Made by one cursor walk over the body; `out` is cleared first.
// The parts of a string that is no format string are left out: they hold no code, and every
// reader looks for calls, attributes and assignments only.
// True when a definition was passed over.
// A subtree the grammar read whole whose bytes hold nothing `reads` looks for (no '(', for a
// method also no "self") is listed without its descendants: none of them is read.
// With `quiet`, a subtree that holds no '(' and whose every "self" is quiet (see QuietSelves)
// is listed without its descendants too.
struct QuietSelves;
bool body_walk_order(const ParseContext& ctx, TSNode start, std::vector<WalkNode>& out,
                     WalkReads reads, const QuietSelves* quiet = nullptr);
// The "self" words of one method body whose attribute the method's readers would pass over: a
// word that stands as `self.name` (name ASCII) naming a dunder or a member in `known` (the
// class's members before the method), or that is no attribute at all. Only for a method that
// is no `__init__`: there a subtree without a call gives nothing else to read.
struct QuietSelves {
  size_t first = 0;            // index in ctx.self_words of the body's first word
  std::vector<uint32_t> loud;  // loud[i]: the words among the body's first i that are not quiet
};
QuietSelves quiet_selves(const ParseContext& ctx, TSNode body,
                         const std::unordered_set<std::string, TextHash, std::equal_to<>>* known);
// Sets the kinds and field ids of the grammar's tables into `ctx`.
void use_grammar_tables(ParseContext& ctx);
// Fills ctx.open_parens from ctx.source; list_self_words fills ctx.self_words once.
void list_open_parens(ParseContext& ctx);
void list_self_words(ParseContext& ctx);
// The callee of a call as the call readers take it: its kind, an identifier's name, and for an
// attribute callee its receiver (node, kind and text) and its method name. `obj` is null when
// read from bytes, where the receiver is always a plain name.
struct Callee {
  Kind kind = Kind::Other;
  std::string_view name;
  TSNode obj{};
  Kind obj_kind = Kind::Other;
  bool has_obj = false, has_attr = false;
  std::string_view obj_text, attr_text;
};
// Read through the call's fields.
Callee callee_of(const ParseContext& ctx, TSNode call);
// Read from the call's own bytes when they open with `name(` or `name.name(` (names ASCII and
// no keyword), that '(' is the only one in the call (ctx.open_parens) and the grammar read the
// call whole: what callee_of reads, without its field lookups. None for every other shape.
std::optional<Callee> plain_callee(const ParseContext& ctx, TSNode call);
// The calls among the nodes of a body_walk_order, in that order.
void extract_calls_in(ParseContext& ctx, std::span<const WalkNode> order, NodeId caller,
                      std::optional<NodeId> enclosing_class);
bool is_super_call(const ParseContext& ctx, TSNode n);
std::pair<std::string, NodeId> django_entity_id(std::string_view model, graph::RepoId repo);

// ---- injection.cpp ----
void dependency_refs(ParseContext& ctx, TSNode def, std::span<const TSNode> decorators,
                     NodeId from);

// ---- types.cpp ----
bool is_class_like_name(std::string_view name);
std::optional<TypeName> annotation_type_name(const ParseContext& ctx, TSNode annotation);
std::optional<TypeName> type_name_from_text(std::string_view text);
std::optional<TypeName> constructor_call_type(const ParseContext& ctx, TSNode n);
void record_member_type(ParseContext& ctx, NodeId cls, std::string_view member,
                        const TypeName& type, uint8_t priority);
void add_class_attribute(ParseContext& ctx, NodeId cls, std::string_view class_qname,
                         std::string_view member);

}  // namespace vesk::parsers::code::python
