// What the three schema readers share: the node maker and the cell texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/schemas.hpp"

namespace vesk::parsers::code::extractors::schemas {

// The contract records' escaping: backslash and quote escaped, control bytes as \u00XX.
std::string escape_json_text(std::string_view s);
graph::Cell position_cell(std::string_view path, uint32_t start, uint32_t end);
// `rows` are finished JSON object texts.
graph::Cell schema_fields_cell(std::string_view format, const std::vector<std::string>& rows,
                               const std::vector<std::string>& reserved, bool truncated);

// Pushes a MESSAGE_TYPE node with `cells`, registers it under `parent` and, when `defines`,
// adds the DEFINES edge from the parent. Returns the node id.
graph::NodeId emit_message(SchemaExtraction& out, std::string_view qname,
                           std::string_view short_name, std::vector<graph::Cell> cells,
                           graph::NodeId parent, bool defines, graph::RepoId repo);

// The document's POSITION cell: rows 0 to the last text line.
graph::Cell file_position_cell(std::string_view text, std::string_view path);

}  // namespace vesk::parsers::code::extractors::schemas
