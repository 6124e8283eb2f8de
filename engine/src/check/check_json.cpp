// The serialised rule check report: compact JSON, keys in the report's order, absent
// optionals as null.
#include "vesk/engine/check.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::check {
namespace {

void write_model(json::Writer& w, const ReflexionModel& m) {
  w.begin_object().field("closed", m.closed).key("components").begin_array();
  for (const ComponentRow& c : m.components) {
    w.begin_object().field("name", c.name);
    w.string_array("paths", c.paths);
    w.optional_field("layer", c.layer);
    w.field("nodes", c.nodes);
    w.optional_field("decl", c.decl);
    w.end_object();
  }
  w.end_array().key("matrix").begin_array();
  for (const MatrixRow& r : m.matrix) {
    w.begin_object().field("from", r.from).field("to", r.to).field("edges", r.edges).field("status", r.status);
    w.field("tier", r.tier);
    w.optional_field("allowed_by", r.allowed_by);
    w.end_object();
  }
  w.end_array().key("absences").begin_array();
  for (const ReflexionAbsenceRow& a : m.absences) {
    w.begin_object().field("from", a.from).field("to", a.to).field("rule_id", a.rule_id);
    w.optional_field("decl", a.decl);
    w.field("tier", a.tier).key("caveats").raw(build::lang_build::coverage_notes_json(a.caveats));
    w.end_object();
  }
  w.end_array().key("unmapped").begin_object().field("files", m.unmapped.files).field("nodes", m.unmapped.nodes);
  w.field("edges_to_mapped", m.unmapped.edges_to_mapped);
  w.string_array("sample", m.unmapped.sample);
  w.end_object().field("convergences", m.convergences).field("divergences", m.divergences).end_object();
}

}  // namespace

std::string violation_json(const Violation& v) {
  json::Writer w;
  w.begin_object().field("rule_id", v.rule_id).field("rule_kind", v.rule_kind);
  w.optional_field("decl", v.decl);
  w.field("severity", v.severity).field("tier", v.tier).field("count", v.count).key("evidence").begin_array();
  for (const ViolationEvidence& e : v.evidence) {
    w.begin_object().field("from_qname", e.from_qname).field("to_qname", e.to_qname).field("category", e.category);
    w.optional_field("file", e.file);
    w.optional_field("line", e.line);
    w.optional_field("emitter", e.emitter);
    w.field("tier", e.tier);
    w.optional_field("note", e.note);
    w.end_object();
  }
  w.end_array().end_object();
  return w.take();
}

std::string check_json(const CheckReport& r) {
  json::Writer w;
  w.begin_object().field("rules", r.rules).field("checked", r.checked);
  w.string_array("unchecked", r.unchecked);
  w.key("errors").begin_array();
  for (const auto& [id, msg] : r.errors) w.begin_array().value(id).value(msg).end_array();
  w.end_array().key("violations").begin_array();
  for (const Violation& v : r.violations) w.raw(violation_json(v));
  w.end_array().key("reflexion");
  if (r.reflexion) write_model(w, *r.reflexion);
  else w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::check
