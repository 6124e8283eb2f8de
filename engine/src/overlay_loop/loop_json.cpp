// The serialised results of overlay try, delta and propose: compact JSON, keys in the
// results' order, name maps in byte order.
#include "gap_json.hpp"
#include "vesk/engine/overlay_loop.hpp"

namespace vesk::engine::overlay_loop {
namespace {

// Turns each result struct into one JSON string through a single writer that is passed by
// reference to small helpers. Every helper writes a key and a complete nested object, so it must
// be called while an object is open. The public functions open the root object, interleave plain
// fields with helper calls in output order, close it and take the text from the writer.
template <class Map>
void write_map(json::Writer& w, std::string_view key, const Map& m) {
  w.key(key).begin_object();
  for (const auto& [k, v] : m) w.field(k, v);
  w.end_object();
}

// An empty map still appears as an empty object, so all three keys are present in every counts
// block.
void write_counts(json::Writer& w, std::string_view key, const BuildCounts& c) {
  w.key(key).begin_object();
  write_map(w, "nodes_by_kind", c.nodes_by_kind);
  write_map(w, "edges_by_category", c.edges_by_category);
  write_map(w, "gaps_by_category", c.gaps_by_category);
  w.end_object();
}

void write_delta(json::Writer& w, std::string_view key, const CountsDelta& d) {
  w.key(key).begin_object();
  write_map(w, "nodes", d.nodes);
  write_map(w, "edges", d.edges);
  write_map(w, "gaps", d.gaps);
  w.end_object();
}

}  // namespace

// The root object and the stanzas array stay open across the loop; each trial opens and closes its
// own object inside them.
std::string try_json(const TryResult& r) {
  json::Writer w;
  w.begin_object().key("stanzas").begin_array();
  for (const StanzaTrial& t : r.stanzas) {
    w.begin_object().field("stanza", t.stanza).string_array("gaps", t.gaps).string_array("closes", t.closes);
    write_delta(w, "marginal", t.marginal);
    w.field("verdict", t.verdict).end_object();
  }
  w.end_array();
  write_counts(w, "base", r.base);
  write_counts(w, "with", r.with);
  write_delta(w, "delta", r.delta);
  w.field("verdict", r.verdict).string_array("closed", r.closed).field("builds", r.builds).end_object();
  return w.take();
}

std::string delta_json(const DeltaResult& r) {
  json::Writer w;
  w.begin_object().field("rules", r.rules).field("edges_without", r.edges_without).field("edges_with", r.edges_with);
  write_map(w, "added_by_category", r.added_by_category);
  w.field("orphans_without", r.orphans_without).field("orphans_with", r.orphans_with);
  write_counts(w, "without", r.without);
  write_counts(w, "with", r.with);
  write_map(w, "nodes_added_by_kind", r.nodes_added_by_kind);
  w.field("verdict", r.verdict).end_object();
  return w.take();
}

// write_row_fields adds the gap's fields straight into the open row object, so the snippet key
// sits beside them rather than in a nested object.
std::string propose_json(const ProposeResult& r) {
  json::Writer w;
  w.begin_object().key("rows").begin_array();
  for (const ProposeRow& p : r.rows) {
    w.begin_object();
    gaps::write_row_fields(w, p.row);
    w.key("snippet");
    if (p.snippet) {
      w.begin_object().field("file", p.snippet->file).field("start_line", p.snippet->start_line);
      w.string_array("lines", p.snippet->lines).end_object();
    } else {
      // The key is already written and needs a value, so a row without a snippet gets an explicit
      // null.
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  write_map(w, "counts", r.counts);
  w.field("snippets", r.snippets).field("ambiguous_root", r.ambiguous_root).field("guide", r.guide).end_object();
  return w.take();
}

}  // namespace vesk::engine::overlay_loop
