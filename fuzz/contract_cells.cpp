// Contract cells as stored in a graph: a SCHEMA_FIELDS text read into declared fields and
// compared with itself by every rule family, the text as a type through the Avro and JSON
// type relations, and as the ORIGIN and MESSAGE_TYPE payloads of queue and contract nodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frozen_answers.hpp"
#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/contract_fields.hpp"
#include "vesk/graph/ids.hpp"

namespace {

namespace cf = vesk::engine::contract_fields;
namespace cb = vesk::engine::contract_breaks;
namespace graph = vesk::graph;

// Sections are walked from a alone, so one found only in b reaches the JSON and request rules only
// when the caller swaps the arguments.
void compare_all(const cf::DeclaredFields& a, const cf::DeclaredFields& b) {
  (void)cf::avro_rules(a, b);
  (void)cf::proto_rules(a, b);
  for (const auto& [name, fs] : a.sections) {
    cf::RuleOutcome o;
    auto it = b.sections.find(name);
    // A section b lacks becomes an empty field list but still carries b's truncated flag. The
    // explicit span gives both branches one type; the result views b's vector without copying it.
    cf::SideFields other{it == b.sections.end() ? std::span<const cf::DeclaredField>() : it->second, b.truncated};
    cf::json_schema_rules(o, name, {fs, a.truncated}, other, cf::MESSAGE_POLICY);
    cf::diff_fields(o, name, {fs, a.truncated}, other, cf::REQUEST_RULES);
  }
  for (const char* format : {"avro", "proto", "openapi", "asyncapi"}) (void)cb::judge_fields(a, b, format, cb::AvroMode::FULL);
}

// The id is derived from r.repo, kind and qname, so r.repo must be set before the first call.
graph::NodeId add_node(graph::RepoGraph& r, graph::NodeKind kind, const std::string& qname,
                       std::vector<graph::Cell> cells) {
  graph::Node n;
  n.id = graph::node_id(r.repo, kind, qname);
  n.repo = r.repo;
  n.cells = std::move(cells);
  graph::define(r.nav, n.id, qname, qname, kind, std::nullopt);
  r.nodes.push_back(std::move(n));
  // n has been moved from by now, so the id is read back from the stored node.
  r.node_ids.insert(r.nodes.back().id);
  return r.nodes.back().id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cf::ContractDecl d;
  d.schema_texts = {text};
  if (auto f = cf::declared_fields(d)) {
    // Dropping each section's first field turns a, b, c into b, c. Comparing both ways then shows
    // that field as missing from one side and then from the other.
    cf::DeclaredFields shifted = *f;
    for (auto& [name, fs] : shifted.sections)
      if (!fs.empty()) fs.erase(fs.begin());
    compare_all(*f, *f);
    compare_all(*f, shifted);
    compare_all(shifted, *f);
  }
  // Both sides hold one field named a in the same section, so the input text acts purely as a type
  // against a fixed union.
  cf::DeclaredFields as_type{"avro", {}, {{"fields", {cf::DeclaredField{std::nullopt, "a", text}}}}, false};
  cf::DeclaredFields other{"avro", {}, {{"fields", {cf::DeclaredField{std::nullopt, "a", "null|array<long>"}}}}, false};
  compare_all(as_type, other);
  compare_all(other, as_type);
  (void)cf::type_relation(text, "integer|null");
  (void)cf::type_relation("number", text);

  graph::Graph g;
  auto& r = g.repos.emplace_back();
  r.repo = 1;
  // The same bytes go in as a JSON cell here and as a plain text cell on the consumer, and the
  // edge below joins the two.
  const graph::NodeId p = add_node(r, graph::NodeKind::QUEUE_PRODUCER, "queue_producer:t",
                                   {graph::json_cell(graph::CellType::MESSAGE_TYPE, text)});
  const graph::NodeId c = add_node(r, graph::NodeKind::QUEUE_CONSUMER, "queue_consumer:t",
                                   {graph::text_cell(graph::CellType::MESSAGE_TYPE, text)});
  add_node(r, graph::NodeKind::DOC_SECTION, "op",
           {graph::text_cell(graph::CellType::ORIGIN, text), graph::text_cell(graph::CellType::SCHEMA_FIELDS, text)});
  add_node(r, graph::NodeKind::MESSAGE_TYPE, "message:avro:t", {graph::text_cell(graph::CellType::SCHEMA_FIELDS, text)});
  graph::Edge e;
  e.from = p;
  e.to = c;
  e.category = graph::EdgeCategory::QUEUE_FLOWS;
  r.edges.push_back(e);
  // Built only after the last node and edge are in place.
  vesk::engine::testing_support::Frozen frozen(g);
  (void)cf::contract_fields(frozen.a());
  return 0;
}
