// OpenAPI 3 and Swagger 2 operations to contract nodes, with request and response fields read
// from the document tree when there is one.
#include <unordered_map>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// Turns listed OpenAPI and Swagger operations into contract nodes and, when a document tree is
// given, adds the fields of their request and responses. Each operation is found again in the tree
// by its raw path and method, and its schemas go through one resolver shared by the whole
// document. The resolver's chain, budget and truncation flag start afresh for each operation,
// while its reference counts add up until the end. Without a tree the nodes are still written,
// only without fields.
const DocValue* resolved_map(SchemaResolver& r, const DocValue& v) {
  SchemaRef got = r.resolve_alone(v);
  auto* p = std::get_if<const DocValue*>(&got);
  return p && (*p)->is_map() ? *p : nullptr;
}

// The first Swagger body parameter of the operation, then of the path item.
std::optional<SchemaRef> body_parameter(SchemaResolver& r, const DocValue& op,
                                        const DocValue& item) {
  // The operation's own parameters come first, so its body parameter overrides one on the path
  // item.
  for (const DocValue* owner : {&op, &item}) {
    const DocValue* params = get(*owner, "parameters");
    if (!params || !params->is_list()) continue;
    for (const auto& p : params->items) {
      const DocValue* m = resolved_map(r, p);
      const DocValue* in = m ? get(*m, "in") : nullptr;
      if (!in || !in->is_scalar() || in->text != "body") continue;
      if (const DocValue* schema = get(*m, "schema")) return SchemaRef{schema};
      // A body parameter without a schema ends the search; the path item is not consulted after
      // it.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The first member of each key of the "paths" map, built once per document: a lookup per
// operation would otherwise scan every path.
using PathIndex = std::unordered_map<std::string_view, const DocValue*>;

// The keys are views into the tree, so the index must not outlive it. For a repeated path, emplace
// keeps the first.
PathIndex index_paths(const DocValue& root) {
  PathIndex index;
  const DocValue* paths = get(root, "paths");
  if (paths && paths->is_map())
    for (const auto& [k, v] : paths->members) index.emplace(k, &v);
  return index;
}

std::vector<MessageFields> operation_messages(SchemaResolver& r, const DocValue& root,
                                              const PathIndex& paths, const OpenApiOperation& op) {
  std::vector<MessageFields> list;
  auto found = paths.find(op.raw_path);
  const DocValue* raw_item = found == paths.end() ? nullptr : found->second;
  // A path item may itself be a reference; if it does not lead to a map, the operation has no
  // messages.
  const DocValue* item = raw_item ? resolved_map(r, *raw_item) : nullptr;
  if (!item) return list;
  const DocValue* operation = nullptr;
  for (const auto& [k, v] : item->members)
    if (vesk::text::iequals(k, op.method)) {
      operation = &v;
      break;
    }
  if (!operation) return list;
  std::optional<SchemaRef> request;
  if (const DocValue* body = get(*operation, "requestBody"))
    request = media_schema(r, *body);
  else if (get(root, "swagger"))
    request = body_parameter(r, *operation, *item);
  r.add_message(list, "request", request);
  if (const DocValue* responses = get(*operation, "responses"); responses && responses->is_map())
    for (const auto& [key, value] : responses->members)
      r.add_message(list, fmt::format("response:{}", key), media_schema(r, value));
  return list;
}

}  // namespace

std::optional<SchemaRef> media_schema(SchemaResolver& r, const DocValue& value) {
  SchemaRef got = r.resolve_alone(value);
  // An unresolved reference is passed on as it is, so the caller still has its text.
  if (std::holds_alternative<Unresolved>(got)) return got;
  const DocValue& obj = *std::get<const DocValue*>(got);
  const DocValue* content = get(obj, "content");
  if (content && content->is_map() && !content->members.empty()) {
    // Prefers the exact JSON type, then the first type with "json" in its name, such as
    // application/problem+json, then the first listed. The emptiness test above makes front valid.
    const DocValue* chosen = get(*content, "application/json");
    if (!chosen)
      for (const auto& [k, v] : content->members)
        if (k.find("json") != std::string::npos) {
          chosen = &v;
          break;
        }
    if (!chosen) chosen = &content->members.front().second;
    if (const DocValue* schema = chosen->is_map() ? get(*chosen, "schema") : nullptr)
      return SchemaRef{schema};
    return std::nullopt;
  }
  // Swagger 2 responses hold their schema directly, without a content map.
  if (const DocValue* schema = get(obj, "schema")) return SchemaRef{schema};
  return std::nullopt;
}

void emit_openapi_operations(ContractExtraction& out, std::vector<OpenApiOperation> ops,
                             const DocValue* tree, std::string_view path, graph::NodeId file,
                             graph::RepoId repo) {
  std::string feature = feature_json(out.feature);
  std::string module = parsers::code::path_to_module_qname(path);
  SchemaResolver r;
  r.root = tree;
  PathIndex paths = tree && !ops.empty() ? index_paths(*tree) : PathIndex{};
  for (auto& op : ops) {
    std::string key = fmt::format("{}:{}", op.method, op.path);
    std::string provenance = fmt::format(
        "{{\"provenance\":\"contract\",\"source\":\"openapi\"{},\"method\":\"{}\",\"path\":\"{}\","
        "\"raw_path\":\"{}\"{}}}",
        feature, escape_json_text(op.method), escape_json_text(op.path),
        escape_json_text(op.raw_path), operation_id_json(op.operation_id));
    // The node has to be pushed before its fields, because push_schema_fields appends to the last
    // node.
    push_contract_node(out, fmt::format("contract::{}::{}", module, key),
                       fmt::format("{} {}", op.method, op.path), op.operation_id, path, op.line,
                       std::move(provenance), file, repo);
    if (!tree) continue;
    // Keeps an operation that used up the budget from cutting short the next one.
    r.reset();
    auto list = operation_messages(r, *tree, paths, op);
    push_schema_fields(out, "openapi", list, r.truncated);
  }
  // The counts are running totals, so they are added once, after the loop.
  if (tree) out.refs_resolved += r.refs_resolved, out.refs_external += r.refs_external;
}

}  // namespace vesk::parsers::code::extractors::contracts
