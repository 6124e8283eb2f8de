// The one contract-record form every producer writes: the operation node, its provenance
// fragments and the operation-form SCHEMA_FIELDS cell.
#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code::extractors::contracts {

// Builds the JSON fragments and graph records of contract operations. push_contract_node appends a
// node, and push_schema_fields then adds a cell to the last node in out, so the two calls must
// stay paired in that order. The optional fragments start with a comma and are empty when there is
// no value, which lets callers join them inside an open object. escape_json_text adds no
// surrounding quotes; its callers write them.
std::string escape_json_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    else out += c;
  }
  return out;
}

std::string feature_json(const std::optional<std::string>& feature) {
  return feature ? ",\"feature\":" + vesk::json::quote(*feature) : std::string();
}

std::string operation_id_json(const std::optional<std::string>& id) {
  return id ? ",\"operation_id\":\"" + escape_json_text(*id) + "\"" : std::string();
}

std::string base_path_of(std::string_view text) {
  std::string_view t = vesk::text::trim(text);
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
    t = t.substr(1, t.size() - 2);
  if (t.empty() || t.find('{') != std::string_view::npos) return {};
  if (size_t scheme = t.find("://"); scheme != std::string_view::npos) {
    t = t.substr(scheme + 3);
    size_t slash = t.find('/');
    if (slash == std::string_view::npos) return {};
    t = t.substr(slash);
  }
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

// The id is made from repo, kind and qname, so qname has to tell operations apart within a
// repository.
void push_contract_node(ContractExtraction& out, std::string qname, std::string name,
                        const std::optional<std::string>& summary, std::string_view path,
                        uint32_t line, std::string provenance, graph::NodeId parent,
                        graph::RepoId repo) {
  graph::Node n;
  n.id = graph::node_id(repo, graph::NodeKind::DOC_SECTION, qname);
  n.repo = repo;
  n.confidence = graph::Confidence::Strong;
  n.cells.push_back(graph::text_cell(
      graph::CellType::CODE, summary ? fmt::format("{} \u2014 {}", name, *summary) : name));
  n.cells.push_back(graph::json_cell(
      graph::CellType::POSITION,
      fmt::format("{{\"file\":\"{}\",\"start_line\":{},\"end_line\":{}}}", escape_json_text(path),
                  line, line)));
  n.cells.push_back(graph::json_cell(graph::CellType::ORIGIN, std::move(provenance)));
  // Has to come before the move below, which empties n.
  graph::define(out.nav, n.id, name, qname, graph::NodeKind::DOC_SECTION, parent);
  out.nodes.push_back(std::move(n));
}

// Writes one key per message, for example
// {"format":"pact","request":[{"name":"id","type":"string"}]}. "required" and "truncated" appear
// only when true. Without messages neither the cell nor the counters change.
void push_schema_fields(ContractExtraction& out, std::string_view format,
                        const std::vector<MessageFields>& messages, bool truncated) {
  if (messages.empty() || out.nodes.empty()) return;
  std::string t = "{\"format\":" + vesk::json::quote(format);
  uint64_t rows = 0;
  for (const auto& m : messages) {
    t += ',';
    t += vesk::json::quote(m.name);
    t += ":[";
    for (size_t i = 0; i < m.rows.size(); ++i) {
      const auto& r = m.rows[i];
      if (i) t += ',';
      t += "{\"name\":" + vesk::json::quote(r.name) + ",\"type\":" + vesk::json::quote(r.type);
      if (r.required) t += ",\"required\":true";
      t += '}';
    }
    t += ']';
    rows += m.rows.size();
  }
  if (truncated) t += ",\"truncated\":true";
  t += '}';
  out.nodes.back().cells.push_back(graph::json_cell(graph::CellType::SCHEMA_FIELDS, std::move(t)));
  out.ops_with_fields += 1;
  out.fields += rows;
}

}  // namespace vesk::parsers::code::extractors::contracts
