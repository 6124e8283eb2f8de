// The working record of one Solidity parse and the steps that fill it. Nothing here outlives
// one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::solidity {

using graph::NodeId;
using graph::RepoId;

using NameSet = TextSet;

// The per-file counts of the "[natspec]" line: the tags of the declarations that got a
// DOC_TAGS cell, by tag word, and those declarations.
struct NatspecStats {
  uint64_t tags = 0, param = 0, ret = 0, notice = 0, dev = 0, other = 0, nodes = 0;
};

// The grammar kinds the walks over whole trees and bodies test, by symbol: comparing symbols
// instead of kind names keeps those walks cheap next to the parse.
enum class Kind : uint8_t {
  Other,
  InterfaceDeclaration,
  FunctionDefinition,
  FunctionBody,
  CallExpression,
  EmitStatement,
  VariableDeclaration,
};
struct Grammar {
  std::vector<Kind> kinds;  // by TSSymbol
  Kind kind(TSNode n) const {
    TSSymbol s = ts_node_symbol(n);
    return s < kinds.size() ? kinds[s] : Kind::Other;
  }
};
const Grammar& grammar();

// Where a declaration sits, for its doc comment: its earlier named siblings (source order),
// its parent (null at the root) and the parent's earlier named siblings.
struct DeclSite {
  std::span<const TSNode> before;
  TSNode parent{};
  std::span<const TSNode> parent_before;
};

struct SolidityParse {
  graph::FileParse out;
  NatspecStats natspec;
  NameSet interfaces;  // every interface name declared in the file
  std::string_view source, path, module;
  RepoId repo = 0;
  NodeId module_id = 0;
  graph::CellData::Buffer text;  // `source` held once: CODE cells are pieces of it
  std::string position_head;     // the POSITION text before its rows, escaped once per file
  ReusableCursor cursor;
  std::vector<TSNode> stack;     // the body walks' scratch
  const Grammar* g = nullptr;
};

// CODE, POSITION, DOC when a doc comment precedes the node, and DOC_TAGS when the comment
// before it is NatSpec and gives tags; counts those tags.
std::vector<graph::Cell> declaration_cells(TSNode decl, const DeclSite& site, SolidityParse& st);

}  // namespace vesk::parsers::code::solidity
