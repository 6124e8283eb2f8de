// Message-type pairings of the contract field report: copies of one schema joined by
// SHARES_SCHEMA, and the message types a queue topic's producer and consumer carry.
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "contract_fields/report.hpp"

namespace vesk::engine::contract_fields {
namespace {

using Signature = std::vector<std::tuple<std::string_view, std::string_view, std::string_view, bool>>;

// Leaves out the type texts and the kind of change, which depend on direction, and sorts so that
// order does not matter. The truncation mark is added after the sort and stays last. The entries
// may view the outcome's own text, so it must outlive the signature.
Signature verdict_signature(const RuleOutcome& o) {
  Signature s;
  for (const FieldChange& c : o.changes) s.emplace_back(c.section, c.field, c.rule, c.breaking);
  std::sort(s.begin(), s.end());
  s.emplace_back("", "", o.truncated ? "truncated" : "", false);
  return s;
}

// A failed read on either side comes before any look at the formats. Equal formats other than avro
// and proto give "unsupported_format", unequal ones "format_mismatch".
FieldVerdict judge_message_types(const FieldsRead& p, const FieldsRead& c) {
  if (!p || !c) return std::unexpected(fields_note(p, c));
  if (p->format == "avro" && c->format == "avro") return avro_rules(*p, *c);
  if (p->format == "proto" && c->format == "proto") return proto_rules(*p, *c);
  if (p->format != c->format) return std::unexpected(std::string_view("format_mismatch"));
  return std::unexpected(std::string_view("unsupported_format"));
}

// ASCII letters and digits, beyond ASCII any Unicode alphabetic or numeric character, and
// '.', ':', '_': a plain type name. Generic, array or union texts are not looked up.
bool plain_type_name(std::string_view t) {
  const auto* s = reinterpret_cast<const uint8_t*>(t.data());
  const int32_t n = int32_t(t.size());
  for (int32_t i = 0; i < n;) {
    UChar32 ch = 0;
    U8_NEXT(s, i, n, ch);
    // U8_NEXT moves the index on and yields a negative value for ill-formed UTF-8, which rejects
    // the name.
    if (ch < 0) return false;
    if (ch == '.' || ch == ':' || ch == '_') continue;
    if (ch < 0x80) {
      if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
      continue;
    }
    // Decimal digits and other numbers are not alphabetic in Unicode, so the number categories are
    // tested as well.
    const int8_t type = u_charType(ch);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!u_hasBinaryProperty(ch, UCHAR_ALPHABETIC) && !numeric) return false;
  }
  // An empty text gets here too; the caller has to rule it out itself.
  return true;
}

// The repository is part of the key, so equal short names in two repositories do not meet.
struct RepoShortName {
  uint64_t repo = 0;
  std::string_view name;
  bool operator==(const RepoShortName&) const = default;
};
struct RepoShortNameHash {
  size_t operator()(const RepoShortName& k) const noexcept {
    return std::hash<std::string_view>()(k.name) ^ (std::hash<uint64_t>()(k.repo) * 0x9e3779b97f4a7c15ull);
  }
};
using MessageTypeIndex = std::unordered_map<RepoShortName, std::vector<graph::NodeId>, RepoShortNameHash>;

enum class Resolution : uint8_t { FOUND, UNRESOLVED, AMBIGUOUS };
// The id has a meaning only when the kind is FOUND; a default value reads as unresolved.
struct TypeResolution {
  Resolution kind = Resolution::UNRESOLVED;
  graph::NodeId id = 0;
};

// The lookup drops the namespace: "shop.OrderCreated" is sought as "OrderCreated" in the side's
// own repository. If two declarations there share that short name the result is AMBIGUOUS; none is
// picked.
TypeResolution resolve_message_type(const MessageTypeIndex& index, const QueueSide& side) {
  if (!side.message_type || side.message_type->empty() || !plain_type_name(*side.message_type)) return {};
  auto it = index.find({side.repo_id, short_type_name(*side.message_type)});
  if (it == index.end() || it->second.empty()) return {};
  if (it->second.size() > 1) return {Resolution::AMBIGUOUS, 0};
  return {Resolution::FOUND, it->second.front()};
}

// Stands in for a declaration's side when the type was not found, so the row still points at the
// queue code.
ContractSide queue_contract_side(const QueueSide& s) {
  ContractSide out;
  out.repo_id = s.repo_id;
  out.qname = s.qname;
  out.file = s.file;
  out.line = s.line;
  return out;
}

// Null for an unknown id and for a declaration that is not a message type. The pointer leads into
// the map and lasts as long as that entry.
const ContractDecl* message_decl(const ContractDecls& decls, graph::NodeId id) {
  auto it = decls.find(id);
  return it != decls.end() && it->second.is_message ? &it->second : nullptr;
}

}  // namespace

void schema_copy_rows(SideCache& cache, std::vector<ContractFieldRow>& rows) {
  const graph::GraphView& v = cache.graph.view;
  // The message declarations are the table: only their SHARES_SCHEMA ranges are read.
  SchemaNodes table;
  for (const auto& [id, d] : cache.decls)
    if (d.is_message)
      if (auto row = graph::row_of(v, id)) table.emplace_hint(table.end(), id, SchemaNode{*row, true});
  const std::set<NodePair> pairs = schema_pairs(v, table);
  std::set<NodePair> kept_unordered;
  for (const auto& [from, to] : pairs) {
    // Edges in both directions count as one pair. With 3 to 7 and 7 to 3, the sorted set offers
    // (3, 7) first and that direction stays; a lone 7 to 3 keeps its own.
    if (!kept_unordered.insert(std::minmax(from, to)).second) continue;
    // Both ends must be message declarations, because the results are dereferenced at once; the
    // table holds no others.
    const ContractDecl& fd = *message_decl(cache.decls, from);
    const ContractDecl& td = *message_decl(cache.decls, to);
    std::string key(message_key(fd.qname));
    ContractSide ps = side_of(cache, from), cs = side_of(cache, to);
    const FieldsRead &ff = fields_of(cache, fd), &tf = fields_of(cache, td);
    if (ff && tf && ff->format == "avro" && tf->format == "avro") {
      // Avro is judged both ways, each copy once as the producer. Equal signatures give one row,
      // otherwise a second row follows with the sides swapped.
      RuleOutcome forward = avro_rules(*ff, *tf);
      RuleOutcome backward = avro_rules(*tf, *ff);
      // Has to be worked out before the forward outcome is moved into its row.
      const bool differ = verdict_signature(forward) != verdict_signature(backward);
      rows.push_back(make_row("schema_copy", key, ps, cs, std::move(forward)));
      if (differ) rows.push_back(make_row("schema_copy", key, cs, ps, std::move(backward)));
      continue;
    }
    rows.push_back(make_row("schema_copy", std::move(key), std::move(ps), std::move(cs), judge_message_types(ff, tf)));
  }
}

void topic_rows(SideCache& cache, std::vector<ContractFieldRow>& rows) {
  const std::vector<QueueContractRow> queue_rows = queue_contracts(cache.graph);
  // The index only serves paired rows: a graph without any builds none.
  if (std::none_of(queue_rows.begin(), queue_rows.end(), [](const auto& q) { return q.producer && q.consumer; }))
    return;
  // Keyed by the last part of the name: "message:avro:shop.OrderCreated" is stored under
  // "OrderCreated". The keys are views, so the declarations must not change while the index is in
  // use.
  MessageTypeIndex index;
  for (const auto& [id, d] : cache.decls)
    if (d.is_message) index[{d.repo, short_type_name(message_key(d.qname))}].push_back(id);
  // File and line are not in the key: several places that use the same topic with the same two
  // sides give one row, the first met.
  std::set<std::tuple<std::string, std::string, uint64_t, uint64_t, std::string>> seen;
  for (const QueueContractRow& q : queue_rows) {
    if (!q.producer || !q.consumer) continue;
    const TypeResolution p = resolve_message_type(index, *q.producer);
    const TypeResolution c = resolve_message_type(index, *q.consumer);
    // Both sides carry the same declaration, so there is nothing to compare.
    if (p.kind == Resolution::FOUND && c.kind == Resolution::FOUND && p.id == c.id) continue;
    // With neither type known there is no row; one unresolved side is still reported.
    if (p.kind == Resolution::UNRESOLVED && c.kind == Resolution::UNRESOLVED) continue;
    ContractSide ps = p.kind == Resolution::FOUND ? side_of(cache, p.id) : queue_contract_side(*q.producer);
    ContractSide cs = c.kind == Resolution::FOUND ? side_of(cache, c.id) : queue_contract_side(*q.consumer);
    if (!seen.emplace(q.topic, ps.qname, ps.repo_id, cs.repo_id, cs.qname).second) continue;
    // A placeholder that each branch below replaces. The producer is tested first: if it is
    // ambiguous and the consumer unresolved, the row names the producer's problem.
    FieldVerdict verdict = std::unexpected(std::string_view());
    if (p.kind == Resolution::UNRESOLVED) verdict = std::unexpected(std::string_view("producer_message_type_unresolved"));
    else if (p.kind == Resolution::AMBIGUOUS) verdict = std::unexpected(std::string_view("producer_message_type_ambiguous"));
    else if (c.kind == Resolution::UNRESOLVED) verdict = std::unexpected(std::string_view("consumer_message_type_unresolved"));
    else if (c.kind == Resolution::AMBIGUOUS) verdict = std::unexpected(std::string_view("consumer_message_type_ambiguous"));
    else
      verdict = judge_message_types(fields_of(cache, cache.decls.at(p.id)), fields_of(cache, cache.decls.at(c.id)));
    rows.push_back(make_row("topic", q.topic, std::move(ps), std::move(cs), std::move(verdict)));
  }
}

}  // namespace vesk::engine::contract_fields
