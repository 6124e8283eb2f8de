// The working record of one Scala parse and the steps that fill it. Nothing here outlives
// one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::scala {

using graph::NodeId;
using graph::RepoId;

// Types nested deeper than this are passed over: the type walk recurses once per level, and
// each level's CODE cell repeats the text of all levels inside it.
inline constexpr uint32_t kMaxTypeNesting = 128;

// Receiver texts of call sites are kept up to this many bytes: each call of a chain of n calls
// holds the text of the calls before it, so whole texts would cost n * n bytes.
inline constexpr size_t kMaxReceiverText = 1024;

struct ScalaWalk {
  graph::FileParse out;  // nodes, edges, imports, calls, unresolved and nav of the result
  std::unordered_set<NodeId> endpoint_seen;
  std::set<std::pair<NodeId, std::string>> injection_seen;
  uint64_t client_endpoint_count = 0;
  uint32_t type_depth = 0;  // type definitions being walked, the current one included
};

// The default qualifier of a bare call: Bare at top level, SelfMethod in a member.
enum class BareCall : uint8_t { Bare, SelfMethod };

// ---- syntax (parse_file.cpp) ----
inline TSNode field(TSNode n, std::string_view name) { return field_node(n, name); }
inline bool present(TSNode n) { return !ts_node_is_null(n); }
// Node text, empty when not valid UTF-8.
inline std::string_view text(TSNode n, std::string_view src) { return node_utf8(n, src); }
inline uint32_t row(TSNode n) { return start_row(n); }

// ---- supertypes and injected dependencies (refs.cpp) ----
void add_supertype_refs(TSNode type_node, NodeId type_id, NodeId module, std::string_view src,
                        ScalaWalk& walk);
void class_injection_refs(TSNode type_node, NodeId type_id, std::string_view type_name,
                          NodeId module, std::string_view src, ScalaWalk& walk);
void wire_injection_ref(TSNode value, NodeId type_id, NodeId module, std::string_view src,
                        ScalaWalk& walk);
void context_parameter_refs(TSNode fn, NodeId fn_id, NodeId module, std::string_view src,
                            ScalaWalk& walk);

// ---- routes (routes.cpp) ----
void scan_routes(std::string_view src, RepoId repo, ScalaWalk& walk);

// ---- calls (calls.cpp) ----
void collect_call_sites(TSNode body, std::string_view src, NodeId from, BareCall bare,
                        ScalaWalk& walk);
uint64_t http_client_calls(TSNode body, std::string_view src, NodeId from, RepoId repo,
                           std::string_view path, ScalaWalk& walk);

}  // namespace vesk::parsers::code::scala
