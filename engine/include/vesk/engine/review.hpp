// The review of a change: what the working tree's change against a git revision does, in one
// answer a CI gate can fail on. The changed nodes, their impact and the tests to run come from
// the graph delta; every gained, lost and reconfidenced edge is described with its tier; the
// working tree's declared rules are checked on both sides, and only what the change brings in
// is new (blocking) while what it takes away is resolved. The markdown report renders the
// answer for a pull request comment.
//
// Lifetime. A review holds the delta (both builds) for the call and keeps nothing after it;
// the answer owns all its texts.
//
// Thread-safety. Runs on the calling thread (the builds inside the delta use the worker pool)
// and prints its "[review]" line, and the lines of the answers it calls, to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/activation/delta.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/check.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/engine/tests_for.hpp"

namespace vesk::engine::delta {
struct GraphDelta;
}

namespace vesk::engine::review {

using check::Violation;
using check::ViolationEvidence;

struct ReviewOptions {
  uint64_t depth = 4;        // hops of the impact only; the tests walk keeps its own depth
  uint64_t max_tests = 50;   // test rows kept
  uint64_t max_impact = 50;  // impact rows kept
};

// Uncut by the row caps.
struct ReviewCounts {
  uint64_t nodes_changed = 0, seeds = 0, edges_added = 0, edges_removed = 0, impact = 0, tests = 0,
           untested_seeds = 0, new_violations = 0, resolved_violations = 0;
  std::map<std::string, uint64_t> edges_by_tier;  // only tiers that occur
};

struct EdgeChangeRow {
  std::string change;  // "added", "removed", "reconfidenced"
  std::string from_qname, to_qname, category;
  std::string tier;  // "fact", "derived", "heuristic"
  std::optional<std::string> note;
  std::optional<std::string> site_file;
  std::optional<uint64_t> site_line;  // 1-based
  std::optional<std::string> emitter;
  bool operator==(const EdgeChangeRow&) const = default;
};

using CheckError = std::pair<std::string, std::string>;  // (rule id, message)

struct ReviewAnswer {
  std::string base;  // the revision as the caller wrote it
  ReviewCounts counts;
  std::vector<diff_impact::ChangedRow> changed;
  answers::BlastRadius impact;        // results cut to max_impact
  tests_for::TestsForAnswer tests;    // rows cut to max_tests
  std::vector<EdgeChangeRow> edges;
  std::vector<Violation> new_violations, resolved_violations;
  std::vector<CheckError> check_errors;
  // The working tree's rule file was ignored whole: its rules went unchecked, so the review
  // blocks (a gate never passes on rules it could not read). Shown by the markdown, not a field.
  bool rules_unread = false;
  bool blocking = false;
  // Revision files left out of both sides of the comparison: what the review could not see.
  std::vector<git_rev::UnreadFile> unread;
};

// ---- the answer ----

// graph_delta_vs_rev, then review; the delta's failure comes back unchanged.
std::expected<ReviewAnswer, std::string> review_vs_rev(const std::string& repo_path, std::string_view base,
                                                       const ReviewOptions& o);
// Over a finished delta. Fails only when the tests answer fails, with its message.
std::expected<ReviewAnswer, std::string> review(delta::GraphDelta& d, const ReviewOptions& o);

// The row of one edge key on one side: ends labelled through `lookup` ("(unknown:{id})" for an
// id it does not hold); tier, note, site and emitter from `edge` and its evidence, or
// "derived" / "no evidence recorded" when the side holds no edge of the key.
EdgeChangeRow edge_change_row(std::string_view change, const activation::algo::delta::EdgeKey& key,
                              const answers::AnswerGraph& lookup, const graph::Edge* edge);
// The "[review] ..." line, without its line feed.
std::string review_line(const ReviewAnswer& r);
std::string review_json(const ReviewAnswer& r);

// ---- rules on one side, uncapped ----

struct DependencyFindings {
  // forbid_edge rule id -> every offending edge as an evidence row, in evidence order.
  std::unordered_map<std::string, std::vector<ViolationEvidence>> forbidden_edges;
  // no_cycle rule id -> the member labels of each cycle component.
  std::unordered_map<std::string, std::vector<std::set<std::string>>> cycles;
};
// The forbid_edge and no_cycle rules evaluated without a row cap; a rule the check refuses (an
// unknown category, a scope that matches nothing) has no entry. Never fails.
DependencyFindings dependency_violations(const answers::AnswerGraph& a, std::span<const check::DeclaredRule> rules);

// ---- the comparison of two sides ----

struct ReviewSide {
  const check::CheckReport& report;
  const DependencyFindings& findings;
  std::string_view name;  // "working tree", "base"
};
// The violations of side `a` that side `b` lacks, in a's order, each reduced to the rows b
// lacks; rules in `error_rules` are left out. A row a capped list cannot class is never
// guessed: a check error line says so.
std::vector<Violation> diff_violations(const ReviewSide& a, const ReviewSide& b, const std::set<std::string>& error_rules,
                                       std::string_view label, std::vector<CheckError>& errors);
// `v`'s rule, kind, decl and severity over `rows` (not empty): count, the first
// check::MAX_EVIDENCE rows, the first row's tier.
Violation reduce_violation(const Violation& v, std::vector<ViolationEvidence> rows);

// Evidence rows match by (from_qname, to_qname, category), whatever their site or tier.
struct EvidenceKey {
  std::string from_qname, to_qname, category;
  bool operator==(const EvidenceKey&) const = default;
};
struct EvidenceKeyHash {
  size_t operator()(const EvidenceKey& k) const;
};
using KeySet = std::unordered_set<EvidenceKey, EvidenceKeyHash>;
EvidenceKey evidence_key(const ViolationEvidence& r);
// Adds the keys of the evidence of every violation of `rule_id` in `violations`.
void extend_rows(KeySet& keys, std::span<const Violation> violations, std::string_view rule_id);
// The rows whose key is not in `other`, in order.
std::vector<ViolationEvidence> collect_rows_b(std::span<const ViolationEvidence> rows, const KeySet& other);
// The rows of `complete` whose key is not in `other`, then the rows of `listed` whose key is in
// neither `other` nor `own`.
std::vector<ViolationEvidence> collect_rows_a(std::span<const ViolationEvidence> complete,
                                              std::span<const ViolationEvidence> listed, const KeySet& other,
                                              const KeySet& own);

// ---- the markdown report ----

// Every table cut at `markdown_rows` rows; never fails.
std::string render_markdown(const ReviewAnswer& r, uint64_t markdown_rows);

// Cells. Line breaks fold to spaces in all of them.
std::string md_cell(std::string_view text);               // markdown's specials escaped
std::string code_cell(const std::optional<std::string>& text);  // fenced; "—" for none or ""
std::string at_cell(const std::optional<std::string>& file, std::optional<uint64_t> line);
// Repository text in running prose: escaped like a text cell outside its own backtick spans.
std::string md_prose(std::string_view text);
std::string absence_line(const std::optional<std::string>& note);  // "_({})_"
std::string sentence(std::string_view text);  // first letter upper-cased, a final "."

// Row writers: the cells of the first `limit` rows of each table, in list order. `base` is the
// revision label of the rows that describe the base side.
using Rows = std::vector<std::vector<std::string>>;
Rows render_changed_rows(std::span<const diff_impact::ChangedRow> rows, uint64_t limit, std::string_view base);
Rows render_evidence_rows(std::span<const ViolationEvidence> rows, uint64_t limit,
                          std::optional<std::string_view> base);
Rows render_edge_rows(std::span<const EdgeChangeRow> rows, uint64_t limit, std::string_view base);
Rows render_impact_rows(std::span<const answers::BlastResultRow> rows, uint64_t limit);
Rows render_test_rows(std::span<const tests_for::TestRow> rows, uint64_t limit);
Rows render_check_error_rows(std::span<const CheckError> rows, uint64_t limit);
Rows render_unread_rows(std::span<const git_rev::UnreadFile> rows, uint64_t limit);

}  // namespace vesk::engine::review
