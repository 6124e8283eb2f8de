// The serialised hubs answer: compact JSON, keys in the answer's order; a score that is not
// finite is written as null.
#include "vesk/engine/hubs.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::hubs {
namespace {

// Serialises a finished hubs result in one pass: the three row lists share one row writer, so they
// have the same shape, then come the totals, the two p99 degrees and the absence. Key order is the
// order of the calls here, so moving a call changes the output text.
void write_rows(json::Writer& w, std::string_view key, const std::vector<HubRow>& rows) {
  w.key(key).begin_array();
  for (const HubRow& h : rows) {
    w.begin_object().field("qname", h.node.qname).field("kind", h.node.kind);
    w.optional_field("file", h.node.file).optional_field("line", h.node.line);
    w.field("label", h.label).field("fan_in", h.fan_in).field("fan_out", h.fan_out).key("by_category").begin_array();
    // A load is a bare array read by position: category, then in, then out, so 3 in and 1 out ends
    // in 3,1.
    for (const CategoryLoad& c : h.by_category) w.begin_array().value(c.category).value(c.in).value(c.out).end_array();
    w.end_array().string_array("caller_services", h.caller_services).string_array("callee_services", h.callee_services);
    w.field("authority", h.authority).field("hub", h.hub).field("live", h.live).field("tier", "derived").end_object();
  }
  w.end_array();
}

}  // namespace

std::string hubs_json(const HubsResult& r) {
  json::Writer w;
  w.begin_object();
  write_rows(w, "fan_in", r.fan_in);
  write_rows(w, "fan_out", r.fan_out);
  write_rows(w, "cross_service", r.cross_service);
  w.field("nodes", r.nodes).field("edges", r.edges).field("p99_in", r.p99_in).field("p99_out", r.p99_out);
  w.key("absence");
  // The absence arrives as finished JSON text, hence raw.
  if (r.absence) w.raw(answers::absence_json(*r.absence));
  else w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::hubs
