// The Rust parser's working state and the readers that share it: the items walker, the
// local-type recorder, the use-tree reader, the call and macro reader, the HTTP-client reader
// and the initialiser type inference. Every reader gets the file's state by reference.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/reparse.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::rust {

using graph::NodeId;
using graph::RepoId;

struct RustParseState {
  std::optional<NodeId> module;
  graph::FileParse out;  // nodes, edges, imports, calls, unresolved and nav under construction
  graph::CellData::Buffer text;  // the file's bytes held once for the CODE cells
  std::unordered_set<NodeId> endpoint_ids;  // client endpoints already minted in this file
  uint64_t http_client_endpoints = 0;
  uint64_t macro_call_sites = 0;
  uint64_t macro_invocations = 0;
  uint64_t snapped_verb_windows = 0;
  // `.route(` calls whose served path is not made of literals alone: left out, counted.
  uint64_t unliteral_route_paths = 0;
  uint64_t deep_scopes = 0;  // inline modules skipped for their depth
  // Bodies of item macros (`pin_project! { … }`) parsed again as items, in the file's budget.
  Reparse reparse;
  // Item macro bodies the grammar could not read whole (or at all): their items may be missing.
  uint64_t unread_item_macros = 0;
};

// An item container: the file (its MODULE node) or an inline `mod` body (its PACKAGE node).
struct RustScope {
  std::string qname;
  NodeId id = 0;
};

// The grammar fields the readers look up, by id (a lookup by name compares the name with
// every field name of the grammar).
enum class RsField : uint8_t {
  alias, argument, arguments, body, field, function, list, macro, name, parameters, path, pattern, trait, type, type_arguments, value, condition,
  bounds, left, type_parameters,
};
inline constexpr size_t kRsFieldCount = 20;
TSNode rs_field(TSNode n, RsField f);

inline std::string_view rs_text(TSNode n, std::string_view src) { return node_utf8(n, src); }
inline uint32_t rs_row(TSNode n) { return ts_node_start_point(n).row; }

// Appends the named children of `n` that `keep` accepts to `out`, in source order, through
// the walk's one cursor (the body walks read the children of every node).
template <class Keep>
void rs_push_named(TSNode n, ReusableCursor& cursor, std::vector<TSNode>& out, Keep&& keep) {
  TSTreeCursor* c = cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(c)) return;
  do {
    TSNode child = ts_tree_cursor_current_node(c);
    if (ts_node_is_named(child) && keep(child)) out.push_back(child);
  } while (ts_tree_cursor_goto_next_sibling(c));
}
// As rs_push_named, the pushed children reversed so the first is taken next.
template <class Keep>
void rs_push_named_first_next(TSNode n, ReusableCursor& cursor, std::vector<TSNode>& out,
                              Keep&& keep) {
  size_t from = out.size();
  rs_push_named(n, cursor, out, keep);
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
}

// Items (items.cpp).
void walk_items(TSNode container, const RustScope& scope, std::string_view src,
                std::string_view path, RepoId repo, RustParseState& st);
std::optional<std::string> type_name_of(TSNode type, std::string_view src,
                                        std::optional<std::string_view> self_type);
std::optional<std::string> keep_type_name(std::string_view name,
                                          std::optional<std::string_view> self_type);
std::optional<TSNode> first_type_argument(TSNode type_arguments);
// Generic parameter name -> the traits it is bound by, their paths as written and each once
// (`T: Visitor`, `T: de::Visitor + ?Sized`, `where T: Visitor`), for the parameters an item
// declares; none where it has no bound. Marker traits never count, and derivable std traits
// (`Clone`, `Debug`, ...) count only where nothing else bounds it; `beside` names the bounds
// that do not count (`?Sized` and lifetimes require nothing and are not named); `projections`
// the bounds on its associated types, "Assoc:Trait" each (`C::Response: AsyncRead` gives
// "Response:AsyncRead").
struct GenericBound {
  std::vector<std::string> traits, beside, projections;
};
using GenericBounds = std::unordered_map<std::string, GenericBound>;
GenericBounds item_generic_bounds(TSNode item, std::string_view src);

// Locals (locals.cpp).
void record_fn_locals(TSNode fn, TSNode body, std::string_view src, NodeId fn_id,
                      std::optional<std::string_view> self_type, RustParseState& st);
std::string infer_expr_type(TSNode expr, std::string_view src, NodeId fn_id,
                            std::optional<std::string_view> self_type, RustParseState& st);

// Use declarations (uses.cpp).
void record_use_tree(TSNode tree, std::string_view src, std::string_view prefix,
                     std::string_view scope_qname, RustParseState& st);

// Calls, macros, variant uses and reqwest client calls (calls.cpp, http_clients.cpp).
// A name that starts lower case: an ASCII lower-case letter, '_' or a non-ASCII lower-case
// letter (a local binding rather than a type or a constant).
bool rust_starts_lower(std::string_view s);
// One walk of a body for its call sites, variant uses, inner uses and client endpoints;
// the endpoints are counted into `http_client_endpoints`.
void walk_body_calls(TSNode body, std::string_view src, NodeId caller,
                     std::string_view caller_qname, RepoId repo, std::string_view path,
                     RustParseState& st);
std::optional<std::pair<std::string, std::string>> enum_variant_path(TSNode n,
                                                                     std::string_view src);
std::string last_path_segment(std::string_view text);

// A reqwest client call recorded as an endpoint of `caller` (http_clients.cpp); false when
// the call is none.
bool record_client_call(TSNode call, std::string_view src, NodeId caller, RepoId repo,
                        std::string_view path, RustParseState& st);
std::string format_url_template(std::string_view format);

// Method-chain routes (routes.cpp).
void scan_route_calls(std::string_view src, RepoId repo, RustParseState& st);
void scan_verb_window_routes(std::string_view src, std::string_view needle, RepoId repo,
                             RustParseState& st);
void add_text_route(std::string_view verb, std::string_view path, RepoId repo,
                    RustParseState& st);

}  // namespace vesk::parsers::code::rust
