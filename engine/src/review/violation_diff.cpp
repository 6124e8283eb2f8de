// Which violations a change brings in and which it takes away: the violations of one side
// that the other lacks, each narrowed to the evidence rows the other side lacks. Rows match by
// their ends and category, so a call whose site only moved is the same row. Where a capped
// evidence list leaves rows unclassed, a check error line says so instead of a guess.
#include <algorithm>

#include <fmt/format.h>

#include "vesk/engine/review.hpp"

namespace vesk::engine::review {
namespace {

// A violation is capped when its total exceeds the rows it carries: a count of 80 with 50 rows
// listed leaves 30 that nobody can compare.
bool capped(const Violation& v) { return v.count > v.evidence.size(); }

// The member labels of a no_cycle violation on a side: its component there, found by the
// smallest label its witness starts from, else the starts of its evidence rows.
std::set<std::string> member_set(const Violation& v, const ReviewSide& s) {
  // A std::set iterates in ascending order, so begin() is the component's smallest label, and one
  // comparison with the witness's start picks the component.
  if (!v.evidence.empty())
    if (auto it = s.findings.cycles.find(v.rule_id); it != s.findings.cycles.end())
      for (const auto& members : it->second)
        if (!members.empty() && *members.begin() == v.evidence.front().from_qname) return members;
  // Reached when there is no evidence, no finding under the rule, or no component with that
  // smallest label. From a capped list this set may hold only part of the members.
  std::set<std::string> out;
  for (const ViolationEvidence& e : v.evidence) out.insert(e.from_qname);
  return out;
}

// Compares cycles by their whole membership on each side. A cycle {A, B} that grew to {A, B, C} is
// therefore unmatched in both directions, while one that merely has another witness path still
// matches.
bool cycle_matched(const Violation& q, const ReviewSide& a, const ReviewSide& b) {
  const std::set<std::string> members = member_set(q, a);
  if (auto it = b.findings.cycles.find(q.rule_id); it != b.findings.cycles.end())
    if (std::find(it->second.begin(), it->second.end(), members) != it->second.end()) return true;
  // The other side may have reported the cycle without keeping its component, so its violations
  // are searched as well, each resolved to members against its own side.
  return std::any_of(b.report.violations.begin(), b.report.violations.end(), [&](const Violation& r) {
    return r.rule_id == q.rule_id && member_set(r, b) == members;
  });
}

void insert_keys(KeySet& keys, std::span<const ViolationEvidence> rows) {
  for (const ViolationEvidence& r : rows) keys.insert(evidence_key(r));
}

}  // namespace

size_t EvidenceKeyHash::operator()(const EvidenceKey& k) const {
  const std::hash<std::string_view> h;
  size_t out = h(k.from_qname);
  // Each round mixes the running value before the next field enters, so the order of the fields
  // counts: swapping from and to generally gives another hash.
  for (const std::string* t : {&k.to_qname, &k.category}) out = (out ^ h(*t)) * 0x100000001b3ULL + (out >> 29);
  return out;
}

EvidenceKey evidence_key(const ViolationEvidence& r) { return {r.from_qname, r.to_qname, r.category}; }

// Adds the listed rows of each violation under the rule, since one rule id may occur more than
// once.
void extend_rows(KeySet& keys, std::span<const Violation> violations, std::string_view rule_id) {
  for (const Violation& v : violations)
    if (v.rule_id == rule_id) insert_keys(keys, v.evidence);
}

// Keeps the input order, and also keeps repeated rows: two rows with the same key both stay if the
// other side lacks that key.
std::vector<ViolationEvidence> collect_rows_b(std::span<const ViolationEvidence> rows, const KeySet& other) {
  std::vector<ViolationEvidence> out;
  for (const ViolationEvidence& r : rows)
    if (!other.contains(evidence_key(r))) out.push_back(r);
  return out;
}

// The complete rows come first, then those listed rows that neither side's keys cover. With
// complete A→B and A→C, listed A→C and A→D, and A→B on the other side, the result is A→C, A→D.
// Here own must hold the keys of complete, or A→C would be counted twice.
std::vector<ViolationEvidence> collect_rows_a(std::span<const ViolationEvidence> complete,
                                              std::span<const ViolationEvidence> listed, const KeySet& other,
                                              const KeySet& own) {
  std::vector<ViolationEvidence> out = collect_rows_b(complete, other);
  for (const ViolationEvidence& r : listed) {
    const EvidenceKey k = evidence_key(r);
    if (!other.contains(k) && !own.contains(k)) out.push_back(r);
  }
  return out;
}

// Rows must be non-empty and already in rank order, because the tier is read from the front row
// and the cut drops the tail. The count is taken before the cut, so it still tells the full
// number.
Violation reduce_violation(const Violation& v, std::vector<ViolationEvidence> rows) {
  Violation out;
  out.rule_id = v.rule_id;
  out.rule_kind = v.rule_kind;
  out.decl = v.decl;
  out.severity = v.severity;
  out.count = rows.size();
  out.tier = rows.front().tier;
  if (rows.size() > check::MAX_EVIDENCE) rows.resize(check::MAX_EVIDENCE);
  out.evidence = std::move(rows);
  return out;
}

// Yields what a has and b lacks; swapping the two sides gives the opposite direction. Rules named
// in error_rules are passed over without a violation or an error line.
std::vector<Violation> diff_violations(const ReviewSide& a, const ReviewSide& b, const std::set<std::string>& error_rules,
                                       std::string_view label, std::vector<CheckError>& errors) {
  std::vector<Violation> out;
  for (const Violation& q : a.report.violations) {
    if (error_rules.contains(q.rule_id)) continue;
    // A cycle is kept or dropped whole, with its evidence unchanged, because its identity is the
    // member set and not single rows.
    if (q.rule_kind == "no_cycle") {
      if (!cycle_matched(q, a, b)) out.push_back(q);
      continue;
    }
    KeySet theirs;
    if (auto it = b.findings.forbidden_edges.find(q.rule_id); it != b.findings.forbidden_edges.end())
      insert_keys(theirs, it->second);
    extend_rows(theirs, b.report.violations, q.rule_id);
    if (auto it = a.findings.forbidden_edges.find(q.rule_id);
        q.rule_kind == "forbid_edge" && it != a.findings.forbidden_edges.end()) {
      KeySet ours;
      insert_keys(ours, it->second);
      std::vector<ViolationEvidence> rows = collect_rows_a(it->second, q.evidence, theirs, ours);
      if (rows.empty()) continue;
      // Rows taken from the listed evidence were appended after the complete ones, so the order
      // must be restored before reduce_violation reads the front and cuts the end.
      std::stable_sort(rows.begin(), rows.end(), check::rule_row_less);
      out.push_back(reduce_violation(q, std::move(rows)));
      continue;
    }
    std::vector<ViolationEvidence> rows = collect_rows_b(q.evidence, theirs);
    if (rows.empty()) continue;
    // If b lists 50 of 80 rows, a row of a missing from those 50 may be among the other 30.
    // Nothing can be called new then, so only an error line is written.
    auto cut = std::find_if(b.report.violations.begin(), b.report.violations.end(),
                            [&](const Violation& v) { return v.rule_id == q.rule_id && capped(v); });
    if (cut != b.report.violations.end()) {
      errors.emplace_back(q.rule_id, fmt::format("the {} lists {} of {} {} rows (check::MAX_EVIDENCE); {} {} row(s) "
                                                 "outside that list are not classed {}",
                                                 b.name, cut->evidence.size(), cut->count, q.rule_kind, rows.size(),
                                                 a.name, label));
      continue;
    }
    // Here b's list is not capped, so the surviving rows are real differences. The error line
    // tells that a's own unlisted rows were not compared, and the violation's count covers listed
    // rows only.
    if (capped(q))
      errors.emplace_back(q.rule_id,
                          fmt::format("the {} lists {} of {} {} rows (check::MAX_EVIDENCE); only the listed rows are "
                                      "classed {}",
                                      a.name, q.evidence.size(), q.count, q.rule_kind, label));
    out.push_back(reduce_violation(q, std::move(rows)));
  }
  return out;
}

}  // namespace vesk::engine::review
