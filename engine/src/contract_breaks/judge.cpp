// The contract-breaks judge: every contract at the revision paired with its counterpart in
// the working tree (through the moves), each changed pair judged by its format's evolution
// rules, removed and added contracts, the orphaned clients, the counts and the absence.
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "log.hpp"
#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::contract_breaks {
namespace {

namespace cf = contract_fields;

// Messages always count; other declarations count only when their provenance names OpenAPI or
// AsyncAPI as the source. A declaration without provenance or source is dropped before pairing, so
// it can appear neither as removed nor as added.
bool considered(const cf::ContractDecl& d) {
  if (d.is_message) return true;
  return d.provenance && d.provenance->source &&
         (*d.provenance->source == "openapi" || *d.provenance->source == "asyncapi");
}

cf::ContractDecls considered_decls(const graph::GraphView& v) {
  cf::ContractDecls all = cf::contract_decls(v);
  std::erase_if(all, [](const auto& kv) { return !considered(kv.second); });
  return all;
}

// Without a method the answer is channel, which also covers absent provenance.
std::string_view kind_of(const cf::ContractDecl& d) {
  if (d.is_message) return "message";
  return d.provenance && d.provenance->method ? "operation" : "channel";
}

// Builds the reported side from the graph the id belongs to: a before id needs the before graph,
// an after id the after graph. The line stays unset when the label has none.
cf::ContractSide side_in(const answers::AnswerGraph& a, NodeId id, const cf::ContractDecl& d,
                         const cf::FieldsRead& read) {
  answers::LocatedNode l = answers::node_label(a, id);
  cf::ContractSide s;
  s.repo_id = d.repo;
  s.qname = std::move(l.qname);
  s.format = cf::decl_format(d, read);
  s.file = std::move(l.file);
  if (l.line) s.line = uint64_t(*l.line);
  return s;
}

// One contract on both sides. The two ids are equal unless moved is set, and each must be looked
// up in its own side's declarations.
struct ContractPair {
  NodeId before = 0, after = 0;
  bool moved = false;
};

// Returns nullopt when there is nothing to report: equal schema texts, or a complete comparison
// that found no change. Otherwise the row has a status, and a failed comparison becomes unknown
// with a note instead of being dropped.
std::optional<SchemaRow> judge_pair(const ContractPair& p, const cf::ContractDecl& bd, const cf::ContractDecl& ad,
                                    const answers::AnswerGraph& ba, const answers::AnswerGraph& aa, AvroMode mode) {
  auto bt = bd.schema_texts, at = ad.schema_texts;
  // Sorting the copies makes the comparison ignore order but not repeats: {A, B} equals {B, A},
  // while {A, A} differs from {A}.
  std::sort(bt.begin(), bt.end());
  std::sort(at.begin(), at.end());
  if (bt == at) return std::nullopt;
  const cf::FieldsRead bread = cf::declared_fields(bd), aread = cf::declared_fields(ad);
  // bf and af may be replaced by empty field sets below; bread and aread keep the real reads,
  // which side_in needs to report each side's own format.
  cf::FieldsRead bf = bread, af = aread;
  const bool message = bd.is_message || ad.is_message;
  using enum cf::FieldsError;
  // Messages are left out of the substitution, so a message without fields on one side ends as
  // unknown with a note. When both sides lack fields neither branch applies, and the note is
  // before_no_fields.
  if (!message) {
    // An operation that lost (or gained) its fields is compared against an empty one.
    if (bf && !af && af.error() == NO_FIELDS) af = cf::DeclaredFields{bf->format, {}, {}, false};
    else if (af && !bf && bf.error() == NO_FIELDS) bf = cf::DeclaredFields{af->format, {}, {}, false};
  }
  cf::FieldVerdict verdict = std::unexpected(std::string_view());
  if (!bf || !af) {
    // The order sets precedence: lacking fields outranks conflicting ones, and before is named
    // ahead of after. Whatever is left is reported as unparsable.
    std::string_view note = !bf && bf.error() == NO_FIELDS           ? "before_no_fields"
                            : !af && af.error() == NO_FIELDS         ? "after_no_fields"
                            : (!bf && bf.error() == CONFLICTING_FIELDS) || (!af && af.error() == CONFLICTING_FIELDS)
                                ? "conflicting_fields"
                                : "unparsable_fields";
    verdict = std::unexpected(note);
  } else if (bf->format != af->format) {
    verdict = std::unexpected(std::string_view("format_mismatch"));
  } else {
    verdict = judge_fields(*bf, *af, bf->format, mode);
  }
  SchemaRow row;
  if (!verdict) {
    row.status = "unknown";
    row.note = verdict.error();
  } else {
    cf::RuleOutcome& o = *verdict;
    auto any = [&](auto pred) { return std::any_of(o.changes.begin(), o.changes.end(), pred); };
    // One proven break decides the status even if the field lists were cut. Truncation is tested
    // ahead of the empty check because an empty list from a partial read does not prove that
    // nothing changed. An undecided change then outranks compatible.
    if (any([](const cf::FieldChange& c) { return c.breaking; })) row.status = "breaking";
    else if (o.truncated) row.status = "unknown";
    else if (o.changes.empty()) return std::nullopt;
    else if (any([](const cf::FieldChange& c) { return c.change == "unknown"; })) row.status = "unknown";
    else row.status = "compatible";
    // There is a single note, so truncation hides the unreserved removal here; that removal can
    // still be read from the row's changes.
    if (o.truncated) row.note = "truncated";
    else if (any([](const cf::FieldChange& c) { return c.rule == "field_removed_unreserved"; }))
      row.note = "field_removed_unreserved";
    row.changes = std::move(o.changes);
  }
  row.before = side_in(ba, p.before, bd, bread);
  row.after = side_in(aa, p.after, ad, aread);
  // Key and kind come from the after declaration, so a contract whose path or channel was renamed
  // is listed under its new name.
  row.key = contract_key(ad);
  row.kind = kind_of(ad);
  // Falls back to the before format when the after side has none, as can happen if its fields
  // could not be read.
  row.format = row.after->format.empty() ? row.before->format : row.after->format;
  row.change = p.moved ? "moved" : "modified";
  // A moved pair rests on an inferred link between two ids and is marked derived; a pair sharing
  // one id is a fact.
  row.tier = p.moved ? "derived" : "fact";
  return row;
}

// Lower ranks sort first: breaking 0, unknown 1, everything else 2.
int status_rank(std::string_view s) { return s == "breaking" ? 0 : s == "unknown" ? 1 : 2; }

// Absent first, then by qname.
int compare_side_qname(const std::optional<cf::ContractSide>& a, const std::optional<cf::ContractSide>& b) {
  // With a absent and b present this gives 0 - 1 = -1, so a sorts first; two absent sides give 0
  // and count as equal.
  if (!a || !b) return int(bool(a)) - int(bool(b));
  return a->qname.compare(b->qname);
}

// Orders by status, kind, key, change, then the before and after qnames. Each step decides only if
// it differs, which keeps this a strict weak ordering as std::stable_sort requires.
bool schema_row_less(const SchemaRow& a, const SchemaRow& b) {
  if (int x = status_rank(a.status), y = status_rank(b.status); x != y) return x < y;
  if (int c = a.kind.compare(b.kind); c != 0) return c < 0;
  if (int c = a.key.compare(b.key); c != 0) return c < 0;
  if (int c = a.change.compare(b.change); c != 0) return c < 0;
  if (int c = compare_side_qname(a.before, b.before); c != 0) return c < 0;
  return compare_side_qname(a.after, b.after) < 0;
}

std::string_view plural(uint64_t n, std::string_view one, std::string_view many) { return n == 1 ? one : many; }

}  // namespace

// Unrecognised text silently becomes FULL, so check_avro_mode has to run beforehand for a misspelt
// option to be reported.
AvroMode avro_mode_of(std::string_view text) {
  if (text == "backward") return AvroMode::BACKWARD;
  if (text == "forward") return AvroMode::FORWARD;
  return AvroMode::FULL;
}

// Returns the error text, or nullopt when the option is valid. The accepted words must stay in
// step with avro_mode_of.
std::optional<std::string> check_avro_mode(const ContractBreaksOptions& o) {
  if (o.avro == "backward" || o.avro == "forward" || o.avro == "full") return std::nullopt;
  return fmt::format("unknown avro mode `{}`: expected one of backward, forward, full", o.avro);
}

// Picks the most readable identity available. Method `get` with path `/orders` gives `GET
// /orders`; action `publish` on channel `orders` gives `publish orders`; a channel without an
// action gives the channel text. With neither a full method and path nor a channel, the qname is
// used.
std::string contract_key(const cf::ContractDecl& d) {
  if (d.is_message) return std::string(cf::message_key(d.qname));
  if (!d.provenance) return std::string(d.qname);
  const cf::ContractProvenance& p = *d.provenance;
  if (p.method && p.path) return fmt::format("{} {}", vesk::text::ascii_uppered(*p.method), *p.path);
  if (!p.channel) return std::string(d.qname);
  const std::string_view ch = cf::channel_text(*p.channel);
  if (p.action) return fmt::format("{} {}", *p.action, ch);
  return std::string(ch);
}

// Pairs the contracts, judges each pair, adds one-sided rows, sorts, then searches for orphans.
// Totals are taken before the breaking_only filter, and the absence is built after it, from what
// is left to show.
ContractBreaks judge(std::string_view base, const delta::HeldBuild& before, const delta::HeldBuild& after,
                     const delta::RawDelta& diff, const ContractBreaksOptions& options) {
  // The two sides' label indexes and declarations are independent: built side by side.
  const delta::HeldBuild* held[2] = {&before, &after};
  answers::AnswerIndex labels[2];
  cf::ContractDecls decls[2];
  // Each task writes only slot i of labels and decls, so the two need no lock. Both slots are read
  // right after this call.
  parallel::run_indexed(2, [&](size_t i) {
    labels[i] = answers::label_index(held[i]->build.graph, held[i]->view);
    decls[i] = considered_decls(held[i]->view);
  });
  const cf::ContractDecls &bdecls = decls[0], &adecls = decls[1];
  const answers::AnswerGraph ba{before.build.graph, before.view, labels[0], answers::no_projection()};
  const answers::AnswerGraph aa{after.build.graph, after.view, labels[1], answers::no_projection()};
  std::unordered_map<NodeId, NodeId> moved;
  for (const auto& [b, a] : diff.moved) moved[b] = a;

  // Pass one claims the after ids the moves lead to; pass two pairs by move, then by id.
  std::unordered_map<NodeId, NodeId> claimed_by;  // after id -> before id
  std::unordered_map<NodeId, NodeId> move_of;
  if (!moved.empty())
    for (const auto& [id, _] : bdecls) {
      auto m = moved.find(id);
      // A move counts only if its target is a considered contract that no earlier move has
      // claimed. A move that fails here is ignored, and the contract is then matched by its own
      // id.
      if (m == moved.end() || !adecls.contains(m->second) || claimed_by.contains(m->second)) continue;
      claimed_by[m->second] = id;
      move_of[id] = m->second;
    }
  std::vector<ContractPair> pairs;
  std::vector<NodeId> removed;
  // Suppose before holds 5 and 9, after holds 9, and 5 moved to 9. Pass one records 9 as claimed
  // by 5, so 5 pairs with 9 and the old 9 is removed. In a single pass, meeting 9 first would pair
  // it with itself and lose the move.
  for (const auto& [id, _] : bdecls) {
    if (auto m = move_of.find(id); m != move_of.end()) {
      pairs.push_back({id, m->second, true});
    } else if (adecls.contains(id)) {
      if (auto c = claimed_by.find(id); c != claimed_by.end() && c->second != id) {
        removed.push_back(id);
      } else {
        // Claiming its own id keeps this contract out of the added loop below.
        claimed_by[id] = id;
        pairs.push_back({id, id, false});
      }
    } else {
      removed.push_back(id);
    }
  }
  const AvroMode mode = avro_mode_of(options.avro);
  ContractBreaks out;
  out.base = std::string(base);
  // Unchanged pairs yield no row but still count in pairs.size(), which the log line and the
  // absence note report.
  for (const ContractPair& p : pairs)
    if (auto row = judge_pair(p, bdecls.at(p.before), adecls.at(p.after), ba, aa, mode))
      out.schemas.push_back(std::move(*row));
  // A contract on one side only: removed ones break their clients, added ones cannot.
  auto one_sided = [&](const cf::ContractDecl& d, cf::ContractSide side, bool was_removed) {
    SchemaRow row;
    row.kind = kind_of(d);
    row.key = contract_key(d);
    row.format = side.format;
    (was_removed ? row.before : row.after) = std::move(side);
    row.status = was_removed ? "breaking" : "compatible";
    row.change = was_removed ? "removed" : "added";
    row.tier = "fact";
    out.schemas.push_back(std::move(row));
  };
  for (NodeId id : removed) {
    const cf::ContractDecl& d = bdecls.at(id);
    one_sided(d, side_in(ba, id, d, cf::declared_fields(d)), true);
  }
  // Runs after pairing has finished, since an after contract is added exactly when nothing claimed
  // its id.
  for (const auto& [id, d] : adecls)
    if (!claimed_by.contains(id)) one_sided(d, side_in(aa, id, d, cf::declared_fields(d)), false);
  std::stable_sort(out.schemas.begin(), out.schemas.end(), schema_row_less);
  OrphanSearch orphans = orphaned_clients(diff, ba, aa);
  out.orphaned_clients = std::move(orphans.rows);

  auto count = [&](auto pred) { return uint64_t(std::count_if(out.schemas.begin(), out.schemas.end(), pred)); };
  const uint64_t breaking = count([](const SchemaRow& r) { return r.status == "breaking"; });
  const uint64_t compatible = count([](const SchemaRow& r) { return r.status == "compatible"; });
  const uint64_t unknown = count([](const SchemaRow& r) { return r.status == "unknown"; });
  const uint64_t n_removed = count([](const SchemaRow& r) { return r.change == "removed"; });
  const uint64_t n_added = count([](const SchemaRow& r) { return r.change == "added"; });
  log_line(fmt::format(
      "[contract-breaks] base={} pairs={} breaking={} compatible={} unknown={} removed={} added={} orphaned_clients={}",
      base, pairs.size(), breaking, compatible, unknown, n_removed, n_added, out.orphaned_clients.size()));
  // Breaking rows and orphaned clients are summed: 2 breaking contracts and 3 orphans give 5. The
  // count was taken before filtering, so breaking_only does not alter it.
  out.breaking = breaking + out.orphaned_clients.size();
  // Must be read before the filter: it separates having had no rows from having had rows that were
  // all left out.
  const uint64_t rows_before = out.schemas.size();
  if (options.breaking_only)
    std::erase_if(out.schemas, [](const SchemaRow& r) { return r.status != "breaking"; });

  // An empty result explains itself. The first note needs no contracts on either side and no
  // removed client edge examined; the second means the pairs showed no change; the third means the
  // filter hid everything. With 4 pairs and 2 compatible rows, it reads `4 contract pairs` and `2
  // compatible or unknown rows`.
  if (out.schemas.empty() && out.orphaned_clients.empty()) {
    std::string note;
    const uint64_t n = pairs.size();
    if (bdecls.empty() && adecls.empty() && orphans.examined == 0)
      note = fmt::format("no contract (OpenAPI / AsyncAPI op or message type) in either graph and no client edge removed vs {}",
                         base);
    else if (rows_before == 0)
      note = fmt::format("{} contract {} vs {}, none with a changed declaration; no contract added or removed, and no "
                         "client lost its provider",
                         n, plural(n, "pair", "pairs"), base);
    else
      note = fmt::format("{} contract {} vs {}: {} compatible or unknown {} left out by breaking_only, and no client "
                         "lost its provider",
                         n, plural(n, "pair", "pairs"), base, rows_before, plural(rows_before, "row", "rows"));
    std::vector<std::string> mechanisms;
    for (graph::EdgeCategory c : kClientCategories) mechanisms.emplace_back(graph::category_name(c));
    answers::Absence ab =
        answers::absence_fact(aa, fmt::format("rev {}", base), "no_match", note, std::move(mechanisms), std::nullopt);
    // Only the after build's parse errors are counted, matching the graph the absence is stated
    // against.
    ab.unparsed_files = after.build.parse_errors.size();
    answers::log_absence(ab, "contract_breaks");
    out.absence = std::move(ab);
  }
  return out;
}

}  // namespace vesk::engine::contract_breaks
