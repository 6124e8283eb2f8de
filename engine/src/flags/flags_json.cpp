// The serialised flag report: compact JSON, keys in the report's order.
#include "vesk/engine/flags.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::flags {
namespace {

// Opens and closes only its own array, so the caller's object stays open and can take more fields
// afterwards. An empty list still writes the key, with an empty array.
void write_sites(json::Writer& w, std::string_view key, const std::vector<FlagSite>& sites) {
  w.key(key).begin_array();
  for (const FlagSite& s : sites)
    w.begin_object().field("qname", s.qname).field("kind", s.kind).optional_field("file", s.file).optional_field("line", s.line).end_object();
  w.end_array();
}

}  // namespace

std::string flags_json(const FlagsResult& r) {
  json::Writer w;
  w.begin_object().key("flags").begin_array();
  for (const FlagRow& f : r.flags) {
    w.begin_object().field("key", f.key).string_array("providers", f.providers);
    write_sites(w, "definitions", f.definitions);
    write_sites(w, "reads", f.reads);
    // The row's object stays open across the findings loop; the paired ends after it close the
    // array first, then the row.
    w.field("readers", f.readers).optional_field("last_read_change", f.last_read_change).key("findings").begin_array();
    for (const FlagFinding& x : f.findings)
      w.begin_object().field("status", x.status).field("tier", x.tier).field("note", x.note).end_object();
    w.end_array().end_object();
  }
  w.end_array().field("definitions_in_graph", r.definitions_in_graph).field("quiet_evaluated", r.quiet_evaluated);
  w.optional_field("history_now", r.history_now).field("quiet_days", r.quiet_days).key("counts").begin_object();
  // Each status is itself a key here, so the keys follow the iteration order of counts.
  for (const auto& [status, n] : r.counts) w.field(status, n);
  w.end_object().key("absence");
  // The key is already written, so each branch must supply exactly one value: the finished JSON of
  // absence_json, or null.
  if (r.absence) w.raw(answers::absence_json(*r.absence));
  else w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::flags
