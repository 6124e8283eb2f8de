// The serialised splits result: compact JSON, keys in the result's order, absent optionals
// as null.
#include "vesk/engine/splits.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::splits {
namespace {

// Writes a result through a single json::Writer, in one pass from the root object down to its
// closing brace. The two helpers emit the nested shapes that occur in several places, so a node or
// an edge looks the same wherever it appears. Calls are chained across statements: the line after
// a loop often closes that loop's array and opens the next key, so begin and end calls must be
// kept paired when fields are moved.
void located(json::Writer& w, const answers::LocatedNode& n) {
  w.begin_object().field("id", n.id).field("name", n.name).field("qname", n.qname).field("kind", n.kind);
  w.optional_field("file", n.file);
  w.optional_field("line", n.line);
  w.end_object();
}

void cut_edge(json::Writer& w, const CutEdgeRow& e) {
  w.begin_object().field("from_qname", e.from_qname).field("to_qname", e.to_qname).field("category", e.category);
  w.field("from_part", uint64_t(e.from_part)).field("to_part", uint64_t(e.to_part)).field("weight", uint64_t(e.weight));
  w.optional_field("file", e.file);
  w.optional_field("line", e.line);
  w.optional_field("basis", e.basis);
  w.end_object();
}

}  // namespace

// Keys do not depend on the outcome: a refused request still has its lists, written as empty
// arrays, so readers need not test for them.
std::string splits_json(const SplitsResult& r) {
  json::Writer w;
  w.begin_object().field("mode", r.mode).field("quotient", r.quotient).field("units", r.units);
  w.key("parts").begin_array();
  for (const PartSummary& p : r.parts) {
    w.begin_object().field("id", uint64_t(p.id)).field("nodes", p.nodes).field("units", p.units);
    w.field("label", p.label).key("modules").begin_array();
    for (const auto& m : p.modules) w.value(m);
    w.end_array().key("services").begin_array();
    // Each service is a two-element array such as ["web",3], which keeps the order of the pairs.
    for (const auto& [name, count] : p.services) w.begin_array().value(name).value(count).end_array();
    w.end_array().field("entries", p.entries).key("top_members").begin_array();
    for (const auto& m : p.top_members) located(w, m);
    w.end_array().end_object();
  }
  w.end_array();
  w.field("cut_weight", r.cut_weight).field("global_min_weight", r.global_min_weight).field("balanced", r.balanced);
  w.field("cut_edges_total", r.cut_edges_total).key("cut_edges").begin_array();
  for (const CutEdgeRow& e : r.cut_edges) cut_edge(w, e);
  w.end_array().key("arch").begin_array();
  for (const ArchRow& a : r.arch) {
    w.begin_object().field("part", uint64_t(a.part)).key("services").begin_array();
    for (const auto& s : a.services) w.value(s);
    w.end_array().field("verdict", a.verdict).end_object();
  }
  w.end_array().key("shared_writes").begin_array();
  for (const SharedWriteRow& s : r.shared_writes) {
    w.begin_object().key("entity");
    located(w, s.entity);
    w.field("kind", s.kind).key("parts").begin_array();
    for (uint32_t p : s.parts) w.value(uint64_t(p));
    w.end_array().key("modes").begin_array();
    // Part numbers stay numbers in pairs such as [0,"write"]; as object keys they would have to be
    // strings.
    for (const auto& [p, m] : s.modes) w.begin_array().value(uint64_t(p)).value(m).end_array();
    w.end_array().key("writers").begin_array();
    for (const auto& n : s.writers) located(w, n);
    // writers_total may exceed the length of the array above, which shared_writes stops at five.
    w.end_array().field("writers_total", s.writers_total).field("tier", s.tier).end_object();
  }
  w.end_array().key("cycles").begin_array();
  for (const PartCycleRow& c : r.cycles) {
    w.begin_object().key("parts").begin_array();
    for (uint32_t p : c.parts) w.value(uint64_t(p));
    w.end_array().key("witness").begin_array();
    // Witness edges have the same shape as those under cut_edges.
    for (const CutEdgeRow& e : c.witness) cut_edge(w, e);
    w.end_array().field("tier", c.tier).end_object();
  }
  w.end_array().field("tier", r.tier).key("absence");
  // absence_json returns finished JSON, so it goes in raw; writing it as a value would quote it as
  // a string.
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::splits
