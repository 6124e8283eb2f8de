// The cells every language parser gives a declared node. Pure; safe on any thread.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::parsers::code {

// In this order: CODE (text: the node's source text, empty when its bytes are not valid
// UTF-8), POSITION (node_position of the node), and DOC (text: the cleaned doc comment
// doc_comment finds before the node) only when there is one. Never fails.
std::vector<graph::Cell> decl_cells(TSNode node, std::string_view source, std::string_view path);
// As above, the CODE text a piece of `text` (a source_buffer of `source`).
std::vector<graph::Cell> decl_cells(TSNode node, std::string_view source,
                                    const graph::CellData::Buffer& text, std::string_view path);

}  // namespace vesk::parsers::code
