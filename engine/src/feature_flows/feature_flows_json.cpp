// The serialised form of the feature flows: compact JSON, keys in each record's fixed order.
#include "vesk/engine/feature_flows.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::feature_flows {
namespace {

// Streams steps, data sources and whole flows through a json::Writer. The write_ helpers append to
// the writer their caller passes, so one step layout serves both a standalone object and a step
// nested in an entry. The public functions each own a writer and hand over its text with take().
void write_feature_step(json::Writer& w, const FeatureStep& s) {
  w.begin_object().field("qname", s.qname).field("kind", s.kind);
  json::optional_field(w, "service", s.service);
  json::optional_field(w, "via", s.via);
  w.field("confidence", s.confidence).field("cross_service", s.cross_service).field("depth", s.depth);
  json::optional_field(w, "file", s.file);
  json::optional_field(w, "line", s.line);
  w.end_object();
}

void write_data_source(json::Writer& w, const FeatureDataSource& d) {
  w.begin_object().field("qname", d.qname).field("kind", d.kind).field("via", d.via).field("tier", d.tier);
  w.field("from", d.from).end_object();
}

void write_feature_steps(json::Writer& w, std::string_view key, std::span<const FeatureStep> steps) {
  w.key(key).begin_array();
  for (const FeatureStep& s : steps) write_feature_step(w, s);
  w.end_array();
}

}  // namespace

// render_yaml puts this text on one list line per step, so a change to the fields or their order
// in write_feature_step changes the YAML bytes and makes write_via_temp replace those files.
std::string step_json(const FeatureStep& s) {
  json::Writer w;
  write_feature_step(w, s);
  return w.take();
}

std::string data_source_json(const FeatureDataSource& d) {
  json::Writer w;
  write_data_source(w, d);
  return w.take();
}

std::string feature_flows_json(std::span<const FeatureFlow> flows) {
  json::Writer w;
  w.begin_array();
  for (const FeatureFlow& f : flows) {
    w.begin_object().field("feature", f.feature);
    json::strings_field(w, "services", f.services);
    w.key("entries").begin_array();
    for (const FeatureEntryRow& e : f.entries) {
      // The key goes out alone because write_feature_step emits a bare object, which becomes its
      // value.
      w.begin_object().key("entry");
      write_feature_step(w, e.entry);
      w.field("weakest", e.weakest);
      write_feature_steps(w, "callers", e.callers);
      write_feature_steps(w, "steps", e.steps);
      w.end_object();
    }
    w.end_array().key("data_sources").begin_array();
    for (const FeatureDataSource& d : f.data_sources) write_data_source(w, d);
    w.end_array().end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace vesk::engine::feature_flows
