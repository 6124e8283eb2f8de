// The serialised conformance report: compact JSON, keys in the report's order, absent
// optionals as null.
#include "vesk/engine/delta.hpp"
#include "vesk/engine/patterns.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::patterns {
namespace {

// Streams the finished report through one writer, so the order of the calls is the order of the
// keys in the output. patterns_json opens the root object and nests the populations in it, handing
// exceptions and blind handlers to the two helpers. Each helper writes one complete object and
// must be called while an array is open. Every begin needs its matching end on the same path,
// including when a list is empty.
void write_divergence(json::Writer& w, const DivergenceRow& d) {
  w.begin_object().field("verdict", "DIVERGENCE").field("tier", "heuristic").field("service", d.service);
  w.field("handler", d.handler).optional_field("file", d.file).optional_field("line", d.line);
  w.optional_field("route_method", d.route_method).optional_field("route_path", d.route_path);
  w.field("signature", d.signature).field("convention", d.convention).field("matching", d.matching);
  w.field("population", d.population).key("path").begin_array();
  for (const PathHopRow& h : d.path) {
    w.begin_object().field("from_qname", h.from).field("to_qname", h.to).field("category", h.category);
    w.field("backward", h.backward);
    w.optional_field("site_file", h.site_file).optional_field("site_line", h.site_line).end_object();
  }
  w.end_array().key("role_sources").begin_array();
  for (const RoleSourceRow& r : d.role_sources)
    w.begin_object().field("qname", r.qname).field("role", r.role).field("source", r.source).end_object();
  w.end_array().end_object();
}

// Carries no signature or path, unlike a divergence; absent location and route values still appear
// as null.
void write_blind(json::Writer& w, const BlindHandlerRow& b) {
  w.begin_object().field("handler", b.handler).optional_field("file", b.file).optional_field("line", b.line);
  w.optional_field("route_method", b.route_method).optional_field("route_path", b.route_path).end_object();
}

}  // namespace

// Nothing is computed here: totals and rows are written as run left them, so a count and its list
// agree only as far as run made them agree.
std::string patterns_json(const PatternsReport& r) {
  json::Writer w;
  w.begin_object().field("delta_mode", r.delta_mode).field("handlers", r.handlers).field("judged", r.judged);
  w.field("skipped_small", r.skipped_small).key("excluded").begin_object();
  for (const auto& [reason, n] : r.excluded) w.field(reason, n);
  w.end_object().key("role_sources").begin_object().field("edge", r.role_edge).field("kind", r.role_kind);
  w.field("name", r.role_name).end_object().key("populations").begin_array();
  for (const PopulationRow& p : r.populations) {
    w.begin_object().field("service", p.service).optional_field("package", p.package).field("role", "handler");
    w.field("size", p.size).field("sighted", p.sighted).field("status", p.status);
    w.optional_field("convention", p.convention).field("matching", p.matching).optional_field("verdict", p.verdict);
    w.key("signatures").begin_array();
    // Each signature is a two-element array of text and count, which preserves the
    // most-frequent-first order set by judge.
    for (const auto& [sig, n] : p.signatures) w.begin_array().value(sig).value(n).end_array();
    w.end_array().key("role_sources").begin_object();
    // Two levels of nesting: role word, then source, then the number of nodes.
    for (const auto& [word, sources] : p.role_sources) {
      w.key(word).begin_object();
      for (const auto& [source, n] : sources) w.field(source, n);
      w.end_object();
    }
    w.end_object().key("exceptions").begin_array();
    for (const DivergenceRow& d : p.exceptions) write_divergence(w, d);
    w.end_array().key("blind").begin_array();
    for (const BlindHandlerRow& b : p.blind) write_blind(w, b);
    w.end_array().end_object();
  }
  w.end_array().key("divergences").begin_array();
  // These rows also appear under their population's exceptions. In a delta run this list holds
  // only the touched ones.
  for (const DivergenceRow& d : r.divergences) write_divergence(w, d);
  // At the root blind is a number, whereas inside a population the same key holds an array.
  w.end_array().field("blind", r.blind);
  // Takes the writer while the root object is still open, so it must stay ahead of the final
  // end_object.
  delta::unread_field(w, r.unread);
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::patterns
