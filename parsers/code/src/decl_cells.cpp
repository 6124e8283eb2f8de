// The CODE, POSITION and DOC cells of a declaration.
#include "vesk/parsers/code/decl_cells.hpp"

#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code {

// Forwards a null buffer as `text`, for callers that have no text buffer to hand over.
std::vector<graph::Cell> decl_cells(TSNode node, std::string_view source, std::string_view path) {
  return decl_cells(node, source, nullptr, path);
}

std::vector<graph::Cell> decl_cells(TSNode node, std::string_view source,
                                    const graph::CellData::Buffer& text, std::string_view path) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(node, source, text));
  cells.push_back(position_cell(node, path));
  // The doc cell comes last and only when a doc comment is found, so the result holds two or three
  // cells, with CODE first and POSITION second.
  if (auto doc = doc_comment(node, source)) cells.push_back(doc_cell(std::move(*doc)));
  return cells;
}

}  // namespace vesk::parsers::code
