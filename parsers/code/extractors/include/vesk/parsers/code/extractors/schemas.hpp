// Message schemas (JSON Schema documents, Avro .avsc files, Protocol Buffers .proto files)
// read into MESSAGE_TYPE nodes named "message:{format}:{name}". Pure functions of their
// arguments, safe on any worker; none fails: what cannot be read gives fewer or no nodes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::schemas {

struct SchemaExtraction {
  std::vector<graph::Node> nodes;  // emission order
  std::vector<graph::Edge> edges;  // DEFINES from an enclosing type to a nested one
  std::vector<graph::Cell> file_cells;  // at most one POSITION for the document's file node
  graph::CodeNav nav;
  uint64_t messages = 0, enums = 0, fixed = 0, defs = 0, with_fields = 0, fields = 0;
};

// A head-of-text test (no parse): a "$schema" naming the JSON Schema site, or a
// "type":"object" and a "properties" key in the first 8 KiB.
bool is_json_schema(std::string_view text);

SchemaExtraction extract_json_schema(std::string_view text, std::string_view path,
                                     graph::NodeId file_node, graph::RepoId repo);
SchemaExtraction extract_avro(std::string_view text, std::string_view path,
                              graph::NodeId file_node, graph::RepoId repo);
SchemaExtraction extract_proto(std::string_view text, std::string_view path,
                               graph::NodeId file_node, graph::RepoId repo);

}  // namespace vesk::parsers::code::extractors::schemas
