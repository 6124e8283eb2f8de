// The contract field report: every pairing of two contract declarations the graph holds,
// each judged by its format's rules, as sorted rows with a status and the field changes.
#include <algorithm>

#include <fmt/format.h>

#include "contract_fields/report.hpp"
#include "log.hpp"

namespace vesk::engine::contract_fields {

// Turns pairs of contract declarations into sorted, judged rows. The entry point collects the
// declarations, runs four generators over one shared cache and sorts what they append. The cache
// keeps the side built for a node and the fields read from a schema text; it refers to the graph
// and the declarations without owning them, so both must outlive it. A verdict passes through
// make_row, where status_of reduces the rule outcome to a status, a note and the changes.
ContractSide side_of(SideCache& cache, graph::NodeId id) {
  if (auto it = cache.sides.find(id); it != cache.sides.end()) return it->second;
  answers::LocatedNode label = answers::node_label(cache.graph, id);
  ContractSide s;
  s.qname = std::move(label.qname);
  s.file = std::move(label.file);
  if (label.line) s.line = uint64_t(*label.line);
  // An id with no declaration still gets its label, but repo_id and format stay at their defaults.
  if (auto d = cache.decls.find(id); d != cache.decls.end()) {
    s.repo_id = d->second.repo;
    s.format = decl_format(d->second, fields_of(cache, d->second));
  }
  cache.sides.emplace(id, s);
  return s;
}

const FieldsRead& fields_of(SideCache& cache, const ContractDecl& d) {
  static const FieldsRead kNone = std::unexpected(FieldsError::NO_FIELDS);
  static const FieldsRead kConflicting = std::unexpected(FieldsError::CONFLICTING_FIELDS);
  if (d.schema_texts.empty()) return kNone;
  // With several schema texts none is preferred; the declaration counts as unreadable for
  // comparison.
  if (d.schema_texts.size() > 1) return kConflicting;
  const std::string_view text = d.schema_texts.front();
  auto it = cache.reads.find(text);
  // The key is a view of the declaration's text, not a copy. Later inserts may rehash the map but
  // do not move its elements, so references handed out earlier stay valid.
  if (it == cache.reads.end()) it = cache.reads.emplace(text, schema_fields_text(text)).first;
  return it->second;
}

RowStatus status_of(FieldVerdict v) {
  if (!v) return {"unknown", v.error(), {}};
  RuleOutcome& o = *v;
  auto any = [&](auto&& pred) { return std::any_of(o.changes.begin(), o.changes.end(), pred); };
  RowStatus r;
  // A breaking change stands even on a truncated read, so it is tested first. Without one,
  // truncation gives unknown even when the list is empty, because the unread part could hold a
  // difference.
  if (any([](const FieldChange& c) { return c.breaking; })) {
    r.status = "breaking";
    if (o.truncated) r.note = "truncated";
  } else if (o.truncated) {
    r.status = "unknown";
    r.note = "truncated";
  } else if (o.changes.empty()) {
    r.status = "identical";
  } else if (any([](const FieldChange& c) { return c.change == "unknown"; })) {
    r.status = "unknown";
  } else {
    r.status = "compatible";
  }
  // Moved last, because the tests above still read the list.
  r.changes = std::move(o.changes);
  return r;
}

std::string_view fields_note(const FieldsRead& producer, const FieldsRead& consumer) {
  auto err = [](const FieldsRead& f) { return f ? std::optional<FieldsError>() : f.error(); };
  const auto p = err(producer), c = err(consumer);
  using enum FieldsError;
  // Missing fields outrank conflicting ones: a conflicting producer with a fieldless consumer
  // gives consumer_no_fields. Two good reads would fall through to the last return, so call this
  // only when at least one side failed.
  if (p == NO_FIELDS) return c == NO_FIELDS ? "no_fields" : "producer_no_fields";
  if (c == NO_FIELDS) return "consumer_no_fields";
  if (p == CONFLICTING_FIELDS || c == CONFLICTING_FIELDS) return "conflicting_fields";
  return "unparsable_fields";
}

ContractFieldRow make_row(std::string_view pairing, std::string key, ContractSide producer, ContractSide consumer,
                          FieldVerdict verdict) {
  RowStatus st = status_of(std::move(verdict));
  ContractFieldRow row;
  row.pairing = pairing;
  row.key = std::move(key);
  row.producer = std::move(producer);
  row.consumer = std::move(consumer);
  row.status = st.status;
  row.note = st.note;
  row.changes = std::move(st.changes);
  return row;
}

namespace {

// Absent before present, then by text.
int compare_opt_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return int(bool(a)) - int(bool(b));
  return a->compare(*b);
}

}  // namespace

bool row_order(const ContractFieldRow& a, const ContractFieldRow& b) {
  // Text order puts channel before route, schema_copy and topic, whatever order the generators ran
  // in.
  if (int c = a.pairing.compare(b.pairing); c != 0) return c < 0;
  if (int c = a.key.compare(b.key); c != 0) return c < 0;
  if (int c = compare_opt_text(a.producer.file, b.producer.file); c != 0) return c < 0;
  if (int c = compare_opt_text(a.consumer.file, b.consumer.file); c != 0) return c < 0;
  if (int c = a.producer.qname.compare(b.producer.qname); c != 0) return c < 0;
  if (int c = a.consumer.qname.compare(b.consumer.qname); c != 0) return c < 0;
  // Repo ids break the last ties; rows equal in all these keys keep the order they were generated
  // in, through the stable sort.
  if (a.producer.repo_id != b.producer.repo_id) return a.producer.repo_id < b.producer.repo_id;
  return a.consumer.repo_id < b.consumer.repo_id;
}

std::vector<ContractFieldRow> contract_fields(const answers::AnswerGraph& a) {
  const ContractDecls decls = contract_decls(a.view);
  SideCache cache{a, decls, {}, {}};
  std::vector<ContractFieldRow> rows;
  schema_copy_rows(cache, rows);
  topic_rows(cache, rows);
  channel_rows(cache, rows);
  route_rows(cache, rows);
  // Rows are large: the sort orders their positions, then moves each row once.
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The comparison reads the rows through their positions, so no row may be moved until the sort
  // has finished.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return row_order(rows[a], rows[b]); });
  std::vector<ContractFieldRow> sorted;
  sorted.reserve(rows.size());
  for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
  if (!rows.empty()) {
    auto count = [&](auto pred) { return std::count_if(rows.begin(), rows.end(), pred); };
    auto pairing = [&](std::string_view p) { return count([&](const auto& r) { return r.pairing == p; }); };
    auto status = [&](std::string_view s) { return count([&](const auto& r) { return r.status == s; }); };
    log_line(fmt::format(
        "[contract-fields] pairs={} schema_copy={} topic={} channel={} route={} identical={} compatible={} "
        "breaking={} unknown={}",
        rows.size(), pairing("schema_copy"), pairing("topic"), pairing("channel"), pairing("route"),
        status("identical"), status("compatible"), status("breaking"), status("unknown")));
  }
  return rows;
}

}  // namespace vesk::engine::contract_fields
