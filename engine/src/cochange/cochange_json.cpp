// The serialised co-change answer: compact JSON, keys in the answer's order.
#include "vesk/engine/cochange.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::cochange {

// Rows are written in the order they already have, and every row gets the tier "heuristic", which
// is not stored in the row itself.
std::string cochange_json(const CochangeAnswer& a) {
  json::Writer w;
  w.begin_object().string_array("query_files", a.query_files).string_array("unmapped", a.unmapped);
  w.key("rows").begin_array();
  for (const CochangeRow& r : a.rows) {
    w.begin_object().field("file", r.file).field("module_qname", r.module_qname).string_array("antecedent", r.antecedent);
    w.field("support", uint64_t(r.support)).field("antecedent_commits", uint64_t(r.antecedent_commits));
    w.field("confidence_permille", uint64_t(r.confidence_permille)).field("link", r.link).field("source", r.source);
    w.field("tier", "heuristic").optional_field("note", r.note).end_object();
  }
  w.end_array().key("absence");
  // The "absence" key is always present, as null when there are rows, so a reader need not test
  // for it.
  if (a.absence) w.raw(answers::absence_json(*a.absence));
  else w.null();
  // Unlike "absence", the "unread" key is left out entirely when the list is unset or empty.
  if (a.unread && !a.unread->empty()) {
    w.key("unread").begin_array();
    for (const auto& u : *a.unread) w.begin_object().field("path", u.path).field("reason", u.reason).end_object();
    w.end_array();
  }
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::cochange
