// The serialised gap report: compact JSON, keys in the report's order; `draft` only on the
// rows that carry one, as their last key.
#include "gap_json.hpp"

namespace vesk::engine::gaps {

void write_row_fields(json::Writer& w, const GapRow& g) {
  w.field("id", g.id).field("category", g.category).field("qname", g.qname).field("kind", g.kind);
  w.optional_field("file", g.file).optional_field("line", g.line);
  w.field("detail", g.detail).field("suggest", g.suggest).field("tier", g.tier);
  if (g.draft) w.field("draft", *g.draft);
}

std::string gaps_json(const GapReport& r) {
  json::Writer w;
  w.begin_object().key("counts").begin_object();
  for (const auto& [name, n] : r.counts) w.field(name, n);
  w.end_object().string_array("skipped", r.skipped).key("rows").begin_array();
  for (const GapRow& g : r.rows) {
    w.begin_object();
    write_row_fields(w, g);
    w.end_object();
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace vesk::engine::gaps
