// The working record of one Elixir parse, the grammar kinds and fields the steps compare, and
// the steps' entry points. Nothing here outlives one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::elixir {

using graph::NodeId;
using graph::RepoId;

// The named grammar kinds the steps tell apart; every other kind reads Other.
enum class Kind : uint8_t {
  Other = 0,
  Call,
  Identifier,
  Alias,
  Atom,
  Arguments,
  DoBlock,
  Dot,
  UnaryOperator,
  Comment,
  String,
  Sigil,
  Boolean,
  QuotedContent,
  EscapeSequence,
  Interpolation,
  Keywords,
  AnonymousFunction,
  BinaryOperator,
};

struct Fields {
  TSFieldId target = 0, op = 0, operand = 0, left = 0, right = 0, key = 0, value = 0;
};

// Built once per process from the grammar's symbol and field names.
struct Grammar {
  std::vector<Kind> kinds;  // by TSSymbol
  Fields f;
};
const Grammar& grammar();

// Modules nested deeper than this are skipped with all they hold: each level's qname repeats
// every level around it, so n levels would cost n * n bytes of names; real code stays far
// below this.
inline constexpr size_t kMaxModuleNesting = 128;

// The documentation a declaration is given by the attributes before it.
struct DocState {
  enum class Tag : uint8_t {
    None = 0,   // no attribute: the doc comment before the declaration, if any
    Text,       // @doc / @moduledoc text, normalised
    Hidden,     // @doc false / @moduledoc false: no DOC cell, no comment either
    Continued,  // a later clause of a function an earlier clause documented: no DOC cell
  };
  Tag tag = Tag::None;
  std::string text;
};

// Where a declaration sits: its body's named children before it, the body (null at the root)
// and the body's earlier named siblings, so doc comments are read without asking the tree for
// siblings and parents.
struct DeclSite {
  std::span<const TSNode> before;
  TSNode parent{};
  std::span<const TSNode> parent_before;
};

struct ElixirParseState {
  // ---- inputs ----
  std::string_view source;
  graph::CellData::Buffer source_text;  // `source` held once: CODE cells are pieces of it
  std::string_view path;
  std::string position_head;  // position_json_head(path)
  std::string module;
  RepoId repo = 0;
  NodeId module_id = 0;
  const Grammar* g = nullptr;

  // ---- records ----
  graph::FileParse out;
  std::unordered_set<NodeId> endpoint_ids;

  // ---- counts ----
  uint64_t endpoints = 0, attached = 0, moduledoc = 0, hidden = 0;

  // The function whose clauses the statements are reading: a clause of the same function right
  // after it (comments and attributes between) widens its node to the end of that clause
  // instead of starting a node of its own, so a line of any clause lies inside the function.
  struct OpenFunction {
    NodeId id = 0;
    size_t node = 0;  // its index in out.nodes
    TSNode first{};   // its first clause
  };
  std::optional<OpenFunction> open_function;

  // ---- scratch ----
  // Pending nodes of a definition walk; `calls` marks those inside its do block and outside
  // anonymous functions, where call sites are recorded.
  struct Pending {
    TSNode node;
    bool calls = false;
  };
  std::vector<Pending> stack;
  mutable ReusableCursor cursor;  // never held across a call that reads children

  // ---- syntax layer ----
  Kind kind(TSNode n) const {
    if (ts_node_is_null(n) || !ts_node_is_named(n)) return Kind::Other;
    TSSymbol s = ts_node_symbol(n);
    return s < g->kinds.size() ? g->kinds[s] : Kind::Other;
  }
  bool is(TSNode n, Kind k) const { return kind(n) == k; }
  TSNode field(TSNode n, TSFieldId id) const {
    if (ts_node_is_null(n) || id == 0) return TSNode{};
    return ts_node_child_by_field_id(n, id);
  }
  // The node's source text; empty when its bytes are not valid UTF-8.
  std::string_view text(TSNode n) const { return node_utf8(n, source); }
};

inline bool present(TSNode n) { return !ts_node_is_null(n); }

// The first named child of `call` of the kind, or a null node.
TSNode arguments_of(TSNode call, const ElixirParseState& st);
TSNode do_block_of(TSNode call, const ElixirParseState& st);
// The first argument's text: an atom, identifier or alias ends the search, any other child
// only when its trimmed text is not empty; "" when none does.
std::string_view first_arg_text(TSNode args, const ElixirParseState& st);
// CODE, POSITION and the DOC cell the documentation state gives.
std::vector<graph::Cell> definition_cells(TSNode node, const DeclSite& at, const DocState& doc,
                                          const ElixirParseState& st);

// ---- documentation attributes (docs.cpp) ----
enum class DocAttr : uint8_t { NotDoc = 0, DocText, ModuledocText, DocFalse, ModuledocFalse };
struct DocAttribute {
  DocAttr kind = DocAttr::NotDoc;
  std::string text;  // normalised, for the two text kinds
};
// The call of a module attribute (`@name value`), or a null node.
TSNode attribute_call(TSNode n, const ElixirParseState& st);
DocAttribute doc_attribute(TSNode n, const ElixirParseState& st);
// The documentation of a module from the @moduledoc attributes of its do block.
DocState module_doc(TSNode do_block, const ElixirParseState& st);
std::string string_content(TSNode string, const ElixirParseState& st);
// Runs of Unicode white space made one blank, ends trimmed, cut to 500 bytes.
std::string normalize_doc(std::string_view text);

// ---- functions and call sites (functions.cpp) ----
// The name of a definition head ("create" of `def create(conn, params)`); "" for a guarded
// head, whose first child is an operator.
std::string_view head_name(TSNode args, const ElixirParseState& st);
void function_decl(TSNode call, const DeclSite& at, std::string_view parent_qname,
                   NodeId parent_id, const DocState& doc, ElixirParseState& st);

// ---- HTTP clients (http_clients.cpp) ----
// One call of a definition (anonymous functions included) as a client endpoint when it is a
// Req, Tesla, Finch or HTTPoison call whose method and URL read.
void record_http_client(TSNode call, NodeId caller, ElixirParseState& st);
std::optional<std::string_view> verb_from_name(std::string_view name);

// ---- Phoenix routes (routes.cpp) ----
void scan_routes(ElixirParseState& st);
// The string that opens on the first line of `text` (escapes kept); none when a line feed
// comes first or the string never closes.
std::optional<std::string_view> quoted_on_line(std::string_view text);

}  // namespace vesk::parsers::code::elixir
