// Text projections of a graph for a language model's context: the prose blocks, the dense
// sigil text with its scope aliases, and the cell readers they share with the context pack's
// markdown (a node's span, the channel lines of its cells).
//
// Every function is pure: it reads its arguments and returns a new value or appends to a
// buffer the caller owns. Stored texts are copied verbatim, never escaped or quoted. Orders
// are stated sorts or the graph's stored order, so equal inputs give equal bytes. Safe to
// call from any thread on a graph nobody changes meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::projection_text {

// Where a node lies, read textually from its first JSON POSITION cell.
struct NodeSpan {
  std::string file;         // as stored between the quotes, escapes not decoded
  uint32_t start_line = 0;  // 0-based, as stored
  uint32_t end_line = 0;    // 0-based, as stored
  bool operator==(const NodeSpan&) const = default;
};

// The first cell whose payload is JSON and whose type is POSITION decides: its "file",
// "start_line" and "end_line" in the compact spelling the parsers write. None when that cell
// lacks one of them (later POSITION cells are not consulted) or there is no such cell.
std::optional<NodeSpan> node_span(const graph::Node& node);
// The characters after the first `"file":"` up to the next double quote, or none.
std::optional<std::string_view> json_file_field(std::string_view json);
// The decimal digits right after the first `"key":`, as a u32; none when there are none or
// the value does not fit. Whatever follows the digits is ignored.
std::optional<uint32_t> json_u32_field(std::string_view json, std::string_view key);
// The longest prefix of ASCII digits.
std::string leading_digits(std::string_view s);

// The dense text's channel name of a cell type ("cell" for the types without one); ASCII,
// at most ten characters.
std::string_view channel_name(graph::CellType type);
// The first line cut to 120 scalar values, followed by U+2026 when it was longer or the text
// holds a line feed.
std::string cell_preview(std::string_view text);
// ":{channel}\n", then every line of the text as "  {line}\n".
void write_cell_full(std::string& out, std::string_view channel, std::string_view text);
// One cell as the dense text writes it: a channel line (POSITION values, previews, byte
// counts) or, with `full`, the whole body of a text cell; code is masked as a value cell is.
// Code is read in the syntax family of the node's file.
void write_cell_line(std::string& out, const graph::Cell& cell, bool full,
                     code_domain::CodeSyntax syntax = code_domain::CodeSyntax::any);
// The syntax family of a node's code: its file's, by its first POSITION cell; `any` without one.
code_domain::CodeSyntax node_code_syntax(const graph::Node& node);

// One block per node of the graph, repositories and nodes in stored order: kind, qname and
// 1-based span, then up to three lines of its documentation or code.
std::string prose(const graph::Graph& g);

// One alias of the dense text's "[SCOPES]" part.
struct ScopeAlias {
  std::string alias;   // "BCL"
  std::string prefix;  // "billing::core::ledger"
  bool operator==(const ScopeAlias&) const = default;
};
// Up to 25 aliases for the frequent parent scopes of the repositories' qnames, longest
// scope first.
std::vector<ScopeAlias> scope_table(std::span<const graph::RepoGraph* const> repos);
// The qname with its longest declared scope replaced by that scope's alias.
std::string scoped_qname(std::string_view qname, std::span<const ScopeAlias> table);

// The dense sigil text of every repository graph of `g` and its cross edges; cell bodies as
// one-line previews, or whole with the _full form.
std::string dense_text(const graph::Graph& g);
std::string dense_text_full(const graph::Graph& g);
std::string render_dense(std::span<const graph::RepoGraph* const> repos,
                         std::span<const graph::Edge> cross_edges, bool full);
// An entry point of the code domain's policy (kind, name, roles), or a node holding an
// ENTRYPOINT cell.
bool is_entry_node(const graph::RepoGraph& repo, const graph::Node& node);
// The topology line of a call-like edge of `owner`, or none when its source has no qname
// there.
std::optional<std::string> topology_line(std::span<const graph::RepoGraph* const> repos,
                                         const graph::RepoGraph& owner, const graph::Edge& edge,
                                         std::span<const ScopeAlias> table,
                                         const std::unordered_set<graph::NodeId>& entries);

}  // namespace vesk::projection_text
