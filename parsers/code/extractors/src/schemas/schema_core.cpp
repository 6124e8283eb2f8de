// The node shape and cells shared by the JSON Schema, Avro and Protocol Buffers readers.
#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "schemas/schema_model.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::parsers::code::extractors::schemas {

std::string escape_json_text(std::string_view s) { return contracts::escape_json_text(s); }

// Both lines are written as given, counting from 0 and inclusive. The path needs escaping because
// a backslash in it would break the JSON.
graph::Cell position_cell(std::string_view path, uint32_t start, uint32_t end) {
  return graph::json_cell(graph::CellType::POSITION,
                          fmt::format("{{\"file\":\"{}\",\"start_line\":{},\"end_line\":{}}}",
                                      escape_json_text(path), start, end));
}

// `format` and `rows` go in verbatim, so the rows must already be valid JSON; the reserved entries
// are raw text and are quoted here. "reserved" and "truncated" appear only when there is something
// to report.
graph::Cell schema_fields_cell(std::string_view format, const std::vector<std::string>& rows,
                               const std::vector<std::string>& reserved, bool truncated) {
  std::string t = fmt::format("{{\"format\":\"{}\",\"fields\":[", format);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) t += ',';
    t += rows[i];
  }
  t += ']';
  if (!reserved.empty()) {
    t += ",\"reserved\":[";
    for (size_t i = 0; i < reserved.size(); ++i) {
      if (i) t += ',';
      t += vesk::json::quote(reserved[i]);
    }
    t += ']';
  }
  if (truncated) t += ",\"truncated\":true";
  t += '}';
  return graph::json_cell(graph::CellType::SCHEMA_FIELDS, std::move(t));
}

// The id is computed from the repository, the node kind and `qname`, so callers must see to it
// that a name is emitted once per document. `parent` is registered for navigation even when no
// edge is made.
graph::NodeId emit_message(SchemaExtraction& out, std::string_view qname,
                           std::string_view short_name, std::vector<graph::Cell> cells,
                           graph::NodeId parent, bool defines, graph::RepoId repo) {
  graph::Node n;
  n.id = graph::node_id(repo, graph::NodeKind::MESSAGE_TYPE, qname);
  n.repo = repo;
  n.cells = std::move(cells);
  if (defines)
    out.edges.push_back({parent, n.id, graph::EdgeCategory::DEFINES, graph::Confidence::Strong, {}});
  graph::define(out.nav, n.id, short_name, qname, graph::NodeKind::MESSAGE_TYPE, parent);
  // The id is saved first because the node is moved away on the next line.
  graph::NodeId id = n.id;
  out.nodes.push_back(std::move(n));
  return id;
}

graph::Cell file_position_cell(std::string_view text, std::string_view path) {
  uint64_t lines = 0;
  for (char c : text) lines += c == '\n';
  // A last line without a newline counts as well: "a\nb" has 2 lines and ends at row 1, "a\n" has
  // 1 and ends at row 0. Empty text also gives row 0.
  if (!text.empty() && text.back() != '\n') lines += 1;
  uint64_t end = lines == 0 ? 0 : lines - 1;
  return position_cell(path, 0, end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end));
}

}  // namespace vesk::parsers::code::extractors::schemas
