// The serialised hotspots answer: compact JSON, keys in the answer's order.
#include "vesk/engine/hotspots.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::hotspots {
namespace {

// Renders the result as one object with a fixed key order, sending both levels through the same
// row writer so that module and symbol rows share one shape and the same constant tier.
void write_rows(json::Writer& w, std::string_view key, const std::vector<HotspotRow>& rows) {
  w.key(key).begin_array();
  for (const HotspotRow& r : rows) {
    w.begin_object().field("level", r.level).field("qname", r.node.qname).field("kind", r.node.kind);
    w.optional_field("file", r.node.file).optional_field("line", r.node.line);
    w.field("churn", uint64_t(r.churn)).optional_field("lines_changed", r.lines_changed);
    w.field("last_change", r.last_change).field("churn_rank", r.churn_rank);
    w.field("centrality_rank", r.centrality_rank).field("ranked", r.ranked).field("tier", "heuristic").end_object();
  }
  w.end_array();
}

}  // namespace

std::string hotspots_json(const HotspotsResult& r) {
  json::Writer w;
  w.begin_object();
  write_rows(w, "modules", r.modules);
  write_rows(w, "symbols", r.symbols);
  w.optional_field("history_head", r.history_head).key("absence");
  // absence_json returns finished JSON, so it is spliced in raw; a string field would quote it
  // again. The key is already written, so the other branch must supply a null.
  if (r.absence) w.raw(answers::absence_json(*r.absence));
  else w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::hotspots
