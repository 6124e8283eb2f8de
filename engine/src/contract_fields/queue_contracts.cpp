// Queue-topic contracts: per producer/consumer pair the queue resolver joined, whether both
// sides carry one message type, and a row for every side nobody joined.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/contract_fields.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::contract_fields {
namespace {

// Builds one row for each joined producer and consumer pair and one for each endpoint left out of
// the pairs. Every endpoint is first reduced to a side: its message cells become type facts, the
// best fact gives the side its type, and disagreement between schema names is flagged. Pairs are
// then judged by comparing their two sides, while unpaired endpoints get the status unknown and a
// note with the reason. Rows are sorted last and, if there are any, counted for the log.
struct MessageTypeFact {
  std::string type;
  std::optional<std::string> raw, form, window;
};

std::optional<std::string> queue_string_key(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<MessageTypeFact> message_type_of(const graph::Cell& c) {
  if (c.payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  // The third argument turns exceptions off: malformed text gives a discarded value, which is not
  // an object, so the cell is skipped rather than failing the whole report.
  auto j = nlohmann::json::parse(c.payload.data.view(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto type = queue_string_key(j, "type");
  if (!type || type->empty()) return std::nullopt;
  return MessageTypeFact{std::move(*type), queue_string_key(j, "raw"), queue_string_key(j, "form"),
                         queue_string_key(j, "window")};
}

bool is_near(const std::optional<std::string>& w) { return w && *w == "near"; }

QueueSide queue_side(const answers::AnswerGraph& a, graph::NodeId id, const QueueEndpoint& e) {
  QueueSide s;
  s.node_id = id;
  s.repo_id = a.view.nodes[e.row]->repo;
  s.qname = std::string(e.qname);
  s.topic = std::string(e.topic);
  std::vector<MessageTypeFact> facts;
  for (const graph::Cell* c : e.message_cells)
    if (auto f = message_type_of(*c)) facts.push_back(std::move(*f));
  // The first fact with the smallest (far, primitive): nearness outranks a schema name.
  const MessageTypeFact* chosen = nullptr;
  std::pair<bool, bool> best{true, true};
  for (const MessageTypeFact& f : facts) {
    // false sorts before true and the first member decides first: a near "str" has the key (false,
    // true) and beats a far "Order" with (true, false). The strict comparison leaves ties to the
    // earlier fact.
    std::pair<bool, bool> key{!is_near(f.window), is_primitive_payload(f.type)};
    // The null test lets the first fact in even when its key equals the starting (true, true);
    // without it, a side with only far primitives would get no type.
    if (!chosen || key < best) {
      chosen = &f;
      best = key;
    }
  }
  if (chosen) {
    s.message_type = chosen->type;
    s.message_type_raw = chosen->raw;
    s.form = chosen->form;
    s.window = chosen->window;
  }
  for (const MessageTypeFact& f : facts)
    if (std::find(s.types_seen.begin(), s.types_seen.end(), f.type) == s.types_seen.end())
      s.types_seen.push_back(f.type);
  const bool any_near = std::any_of(facts.begin(), facts.end(), [](const auto& f) { return is_near(f.window); });
  std::vector<std::string_view> schemas;
  for (const MessageTypeFact& f : facts) {
    // Far facts count towards a conflict only when no near one exists. A near "Order" with a far
    // "Invoice" leaves one schema and no conflict; if both are near there are two, and the side
    // conflicts.
    if (any_near && !is_near(f.window)) continue;
    if (is_primitive_payload(f.type)) continue;
    if (std::find(schemas.begin(), schemas.end(), f.type) == schemas.end()) schemas.push_back(f.type);
  }
  s.conflicting = schemas.size() > 1;
  answers::LocatedNode label = answers::node_label(a, id);
  // An endpoint with no file of its own is located through its parent, for both file and line.
  if (!label.file && e.parent) label = answers::node_label(a, *e.parent);
  s.file = label.file;
  if (label.line) s.line = uint64_t(*label.line);
  if (e.parent)
    if (auto prow = graph::row_of(a.view, *e.parent); prow && *prow < a.view.graph_rows && !a.view.qname[*prow].empty())
      s.module = std::string(a.view.qname[*prow]);
  return s;
}

constexpr std::string_view kFileNote = "a side's type was read from the whole file, not beside the call site";

// Fills in status, confidence and note; both sides of the row must be present. The tests run in
// order of precedence and the first that applies decides, so moving one changes verdicts.
void judge_pair(QueueContractRow& row) {
  const QueueSide& p = *row.producer;
  const QueueSide& c = *row.consumer;
  auto set = [&](std::string_view status, std::string_view confidence, std::optional<std::string_view> note) {
    row.status = status;
    row.confidence = confidence;
    row.note = note;
  };
  if (!p.message_type && !c.message_type) return set("unknown", "none", "neither side has a detectable message type");
  if (!p.message_type) return set("unknown", "none", "producer side has no detectable message type");
  if (!c.message_type) return set("unknown", "none", "consumer side has no detectable message type");
  // Tested before the types are compared, because message_type holds just the one fact chosen from
  // several and equality would prove little.
  if (p.conflicting || c.conflicting)
    return set("unknown", "none",
               "a side carries conflicting message types across its call sites \u2014 see types_seen");
  const bool both_near = is_near(p.window) && is_near(c.window);
  if (*p.message_type != *c.message_type) {
    // A primitive on either side rules out a mismatch verdict: "str" against "Order" gives
    // unknown, and so does "str" against "bytes".
    if (is_primitive_payload(*p.message_type) || is_primitive_payload(*c.message_type))
      return set("unknown", "none",
                 "a side carries a primitive payload (a serialised body) \u2014 the types are not comparable");
    if (both_near) return set("mismatch", "strong", std::nullopt);
    return set("mismatch", "weak", kFileNote);
  }
  // Two equal primitives stay a weak match even when both were read near the call sites, so this
  // test must precede the one on both_near.
  if (is_primitive_payload(*p.message_type))
    return set("match", "weak",
               "both sides carry the same primitive payload \u2014 the real schema is serialised inside it");
  if (both_near) return set("match", "strong", std::nullopt);
  return set("match", "weak", kFileNote);
}

// Absent first, then by text; then the node id.
int compare_side(const std::optional<QueueSide>& a, const std::optional<QueueSide>& b) {
  // Two absent sides give 0 and one absent side gives -1 or 1, so within a topic the rows without
  // a producer come before those with one.
  if (!a || !b) return int(bool(a)) - int(bool(b));
  if (a->file != b->file) {
    if (!a->file || !b->file) return int(bool(a->file)) - int(bool(b->file));
    return *a->file < *b->file ? -1 : 1;
  }
  if (a->node_id != b->node_id) return a->node_id < b->node_id ? -1 : 1;
  return 0;
}

}  // namespace

bool is_primitive_payload(std::string_view type) {
  static constexpr std::array<std::string_view, 10> kPrimitive = {"str",    "Null",   "byte",   "bytes",  "Bytes",
                                                                  "string", "String", "Ignore", "object", "Object"};
  return std::find(kPrimitive.begin(), kPrimitive.end(), type) != kPrimitive.end();
}

std::vector<QueueContractRow> queue_contracts(const answers::AnswerGraph& a) {
  namespace queues = parsers::code::extractors::queues;
  const QueueEndpoints entries = queue_endpoints(a.view);
  const std::set<NodePair> pairs = queue_flow_pairs(a.view, entries);
  std::map<graph::NodeId, QueueSide> sides;
  // Sides are built once per endpoint and copied into the rows, as one endpoint may belong to
  // several pairs.
  for (const auto& [id, e] : entries) sides.emplace_hint(sides.end(), id, queue_side(a, id, e));

  std::vector<QueueContractRow> rows;
  std::unordered_set<graph::NodeId> paired;
  for (const auto& [pid, cid] : pairs) {
    paired.insert(pid);
    paired.insert(cid);
    QueueContractRow row;
    // at throws for an id that is not an endpoint, so the pairs must be drawn from these same
    // entries.
    row.producer = sides.at(pid);
    row.consumer = sides.at(cid);
    row.topic = row.producer->topic;
    row.pattern = row.producer->topic != row.consumer->topic;
    judge_pair(row);
    rows.push_back(std::move(row));
  }
  std::unordered_map<std::string_view, std::pair<bool, bool>> roles;  // (producer, consumer)
  for (const auto& [id, e] : entries) {
    auto& r = roles[e.topic];
    (e.role == QueueRole::producer ? r.first : r.second) = true;
  }
  for (const auto& [id, e] : entries) {
    if (paired.contains(id)) continue;
    QueueContractRow row;
    (e.role == QueueRole::producer ? row.producer : row.consumer) = sides.at(id);
    row.topic = std::string(e.topic);
    row.topic_is_tag = queues::is_unresolved_topic(e.topic);
    row.status = "unknown";
    row.confidence = "none";
    const auto& r = roles[e.topic];
    const bool counterpart = e.role == QueueRole::producer ? r.second : r.first;
    // The tag test goes first: two endpoints that share a tag would otherwise get the note about
    // differing broker families.
    if (row.topic_is_tag)
      row.note = "topic is a framework tag, not a literal \u2014 no trustworthy pairing";
    else if (counterpart)
      row.note = "a counterpart names this topic but the resolver did not pair them (broker family differs)";
    else
      row.note = "no counterpart for this topic";
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const QueueContractRow& x, const QueueContractRow& y) {
    if (x.topic != y.topic) return x.topic < y.topic;
    if (int c = compare_side(x.producer, y.producer); c != 0) return c < 0;
    return compare_side(x.consumer, y.consumer) < 0;
  });
  if (!rows.empty()) {
    // tags is a subset of topics, so the subtraction that gives the literal count cannot wrap
    // below zero.
    std::set<std::string_view> topics, tags;
    size_t match = 0, mismatch = 0, unknown = 0;
    for (const QueueContractRow& r : rows) {
      topics.insert(r.topic);
      if (r.topic_is_tag) tags.insert(r.topic);
      match += r.status == "match";
      mismatch += r.status == "mismatch";
      unknown += r.status == "unknown";
    }
    log_line(fmt::format("[contracts] topics={} match={} mismatch={} unknown={} literal={} tag={} rows={}",
                         topics.size(), match, mismatch, unknown, topics.size() - tags.size(), tags.size(),
                         rows.size()));
  }
  return rows;
}

}  // namespace vesk::engine::contract_fields
