// The Rust parser's working state and the readers that share it: the items walker, the
// local-type recorder, the use-tree reader, the call and macro reader, the HTTP-client reader
// and the initialiser type inference. Every reader gets the file's state by reference.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"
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
};

// An item container: the file (its MODULE node) or an inline `mod` body (its PACKAGE node).
struct RustScope {
  std::string qname;
  NodeId id = 0;
};

inline std::string_view rs_text(TSNode n, std::string_view src) { return node_utf8(n, src); }
inline uint32_t rs_row(TSNode n) { return ts_node_start_point(n).row; }

// Items (items.cpp).
void walk_items(TSNode container, const RustScope& scope, std::string_view src,
                std::string_view path, RepoId repo, RustParseState& st);
std::optional<std::string> type_name_of(TSNode type, std::string_view src,
                                        std::optional<std::string_view> self_type);
std::optional<std::string> keep_type_name(std::string_view name,
                                          std::optional<std::string_view> self_type);
std::optional<TSNode> first_type_argument(TSNode type_arguments);

// Locals (locals.cpp).
void record_fn_locals(TSNode fn, TSNode body, std::string_view src, NodeId fn_id,
                      std::optional<std::string_view> self_type, RustParseState& st);
std::string infer_expr_type(TSNode expr, std::string_view src, NodeId fn_id,
                            std::optional<std::string_view> self_type, RustParseState& st);

// Use declarations (uses.cpp).
void record_use_tree(TSNode tree, std::string_view src, std::string_view prefix,
                     std::string_view scope_qname, RustParseState& st);

// Calls, macros and variant uses (calls.cpp).
// A name that starts lower case: an ASCII lower-case letter, '_' or a non-ASCII lower-case
// letter (a local binding rather than a type or a constant).
bool rust_starts_lower(std::string_view s);
void walk_body_calls(TSNode body, std::string_view src, NodeId caller,
                     std::string_view caller_qname, RustParseState& st);
std::optional<std::pair<std::string, std::string>> enum_variant_path(TSNode n,
                                                                     std::string_view src);
std::string last_path_segment(std::string_view text);

// reqwest clients (http_clients.cpp): the number of client calls recorded.
uint64_t scan_http_clients(TSNode body, std::string_view src, NodeId caller, RepoId repo,
                           std::string_view path, RustParseState& st);
std::string format_url_template(std::string_view format);

// Method-chain routes (routes.cpp).
void scan_route_calls(std::string_view src, RepoId repo, RustParseState& st);
void scan_verb_window_routes(std::string_view src, std::string_view needle, RepoId repo,
                             RustParseState& st);
void add_text_route(std::string_view verb, std::string_view path, RepoId repo,
                    RustParseState& st);

}  // namespace vesk::parsers::code::rust
