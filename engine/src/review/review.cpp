// The review of a change over one graph delta: the impact and the tests seeded by it, the
// edge changes with their tiers, and the working tree's rules checked on both sides and
// compared, with the blocking verdict and the "[review]" line.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "delta/diff_parts.hpp"
#include "review/side_rules.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/review.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::review {
namespace {

using activation::algo::delta::EdgeKey;

// The gained, lost and reconfidenced edges, the lost ones described through the base graph
// under their ends' prior ids; strongest tier first, then added, removed, reconfidenced.
std::vector<EdgeChangeRow> edge_rows(const delta::GraphDelta& d, const answers::AnswerGraph& before,
                                     const answers::AnswerGraph& after) {
  const auto& raw = d.raw;
  // Node ids differ between the two graphs, so a removed edge's key must be translated before it
  // is looked up or labelled in the base graph.
  const delta::PriorEnds in_base(raw);
  // The keys wanted from each graph are gathered first and handed over in one list: added and
  // reconfidenced edges are found in the working graph, removed ones in the base. An edge looked
  // up below must have been put on the matching list here.
  std::vector<EdgeKey> working_wanted = raw.edges_added, base_wanted;
  for (const auto& r : raw.reconfidenced) working_wanted.push_back(std::get<0>(r));
  for (const auto& k : raw.edges_removed) base_wanted.push_back(in_base(k));
  const delta::FirstEdges working_edges(after.graph, std::move(working_wanted));
  const delta::FirstEdges base_edges(before.graph, std::move(base_wanted));
  std::vector<EdgeChangeRow> rows;
  rows.reserve(raw.edges_added.size() + raw.edges_removed.size() + raw.reconfidenced.size());
  for (const auto& k : raw.edges_added) rows.push_back(edge_change_row("added", k, after, working_edges.find(k)));
  for (const auto& k : raw.edges_removed) {
    const EdgeKey prior = in_base(k);
    rows.push_back(edge_change_row("removed", prior, before, base_edges.find(prior)));
  }
  // A reconfidenced edge exists on both sides; its row shows the tier and evidence of the working
  // side.
  for (const auto& r : raw.reconfidenced) {
    const EdgeKey& k = std::get<0>(r);
    rows.push_back(edge_change_row("reconfidenced", k, after, working_edges.find(k)));
  }
  // render_edges opens a new heading whenever the tier changes from one row to the next, so rows
  // of equal tier must end up adjacent.
  std::stable_sort(rows.begin(), rows.end(), [](const EdgeChangeRow& x, const EdgeChangeRow& y) {
    return check::evidence_row_less({x.change, x.from_qname, x.to_qname, x.category, x.tier},
                                    {y.change, y.from_qname, y.to_qname, y.category, y.tier});
  });
  return rows;
}

// The tests answer cut to its first `max` rows, its test files those of the kept rows.
void cut_tests(tests_for::TestsForAnswer& t, uint64_t max) {
  // A list within the limit is left alone together with its `test_files`; those are rebuilt only
  // after a real cut.
  if (t.tests.size() <= max) return;
  t.tests.resize(max);
  // The set drops duplicates, as several tests may share a file, and leaves the names sorted.
  std::set<std::string> files;
  for (const auto& row : t.tests)
    if (row.node.file) files.insert(*row.node.file);
  t.test_files.assign(files.begin(), files.end());
}

}  // namespace

// `lookup` must be the graph that the ids in `key` belong to, or the labels would name other
// nodes. `edge` may be null when no edge was found for the key; the row then says so in its note
// and has no site or emitter.
EdgeChangeRow edge_change_row(std::string_view change, const EdgeKey& key, const answers::AnswerGraph& lookup,
                              const graph::Edge* edge) {
  const auto& [from, to, category] = key;
  EdgeChangeRow row;
  row.change = change;
  row.from_qname = answers::node_label(lookup, from).qname;
  row.to_qname = answers::node_label(lookup, to).qname;
  row.category = graph::category_name(graph::as_category(category));
  if (!edge) {
    row.tier = "derived";
    row.note = "no evidence recorded";
    return row;
  }
  const auto ev = code_domain::evidence_of(edge->cells);
  why::TierNote t = why::explain_tier(ev, *edge);
  row.tier = std::move(t.tier);
  row.note = std::move(t.note);
  if (ev) {
    row.site_file = ev->file;
    // The evidence line counts from 0 and the row from 1, so a stored 11 is shown as 12.
    if (ev->line) row.site_line = uint64_t(*ev->line) + 1;
    row.emitter = ev->emitter;
  }
  return row;
}

// Fails only when the tests walk fails. The builds stay held in `d` on return; releasing them is
// left to the caller.
std::expected<ReviewAnswer, std::string> review(delta::GraphDelta& d, const ReviewOptions& o) {
  ReviewAnswer r;
  r.base = d.base;
  ReviewCounts& n = r.counts;

  // Both builds must be present in `d`, as they are dereferenced without a test.
  delta::HeldBuild& w = *d.working_build;
  delta::HeldBuild& b = *d.base_build;
  // The working graph's rules are applied to both sides. With each side's own rules, an edited
  // rule could not be told from a change in the code it judges.
  std::vector<check::DeclaredRule> rules;
  for (check::AnchoredRule& ar : check::collect_rules(w.build.graph)) rules.push_back(std::move(ar.rule));

  // The base side's rules beside the working side's answer inputs; once those are built, the
  // impact (the one user of the working side's activation scratch), the tests walk and the
  // working side's rules side by side. Each only reads the builds, views and indexes.
  std::optional<answers::AnswerGraph> after, before;
  // Each of these results is written by exactly one task and read on this thread after the outer
  // run_indexed call, so they need no lock. That relies on the call returning after its tasks have
  // finished.
  std::optional<answers::AnswerIndex> base_index;
  std::optional<diff_impact::DiffImpact> impact;
  std::optional<vesk::Result<tests_for::TestsForAnswer>> tests;
  std::optional<SideRules> now, was;
  parallel::run_indexed(2, [&](size_t side) {
    if (side == 1) {
      // The base side is only labelled and checked: no name index, no projection.
      base_index.emplace(answers::label_index(b.build.graph, b.view));
      before.emplace(answers::AnswerGraph{b.build.graph, b.view, *base_index, answers::no_projection(), nullptr});
      was = side_rules(*before, rules);
      return;
    }
    // Must be filled before the inner tasks start, since the rules task reads it.
    after.emplace(answers::answer_graph(w.build.graph, w.view, w.answers));
    parallel::run_indexed(3, [&](size_t i) {
      if (i == 0) {
        answers::BlastOptions impact_options;
        impact_options.depth = o.depth;
        impact = diff_impact::diff_impact_delta(d, impact_options);
      } else if (i == 1) {
        // A failure is only stored here, because a return inside the lambda would leave the task
        // and not review(); it is tested below.
        tests = tests_for::tests_for_delta(d, tests_for::TestsForOptions{});
      } else {
        now = side_rules(*after, rules);
      }
    });
  });

  r.changed = std::move(impact->changed);
  r.impact = std::move(impact->impact);
  // Counts are taken before the list is cut. With 900 results and a `max_impact` of 200, the count
  // stays 900 while 200 rows are kept.
  n.nodes_changed = r.changed.size();
  n.seeds = r.impact.seeds.size();
  n.impact = r.impact.results.size();
  if (r.impact.results.size() > o.max_impact) r.impact.results.resize(o.max_impact);

  if (!*tests) return std::unexpected(tests->error().message);
  r.tests = std::move(**tests);
  // `omitted` adds the tests that the walk found but left out of its list: 160 listed and 40
  // omitted count as 200. This must come before cut_tests, which shortens the list.
  n.tests = r.tests.tests.size() + r.tests.omitted;
  n.untested_seeds = r.tests.untested.size();
  cut_tests(r.tests, o.max_tests);

  r.edges = edge_rows(d, *before, *after);
  for (const EdgeChangeRow& e : r.edges) {
    // A comparison adds 0 or 1. Reconfidenced edges enter neither sum but do count by tier, so 2
    // added, 1 removed and 3 reconfidenced give +2 -1 and tier counts that sum to 6.
    n.edges_added += e.change == "added";
    n.edges_removed += e.change == "removed";
    ++n.edges_by_tier[e.tier];
  }

  // Copied and not moved, because the working report is read again just below.
  r.check_errors = now->report.errors;
  std::set<std::string> error_rules;
  for (const auto& [id, message] : now->report.errors) error_rules.insert(id);
  const ReviewSide working_side{now->report, now->findings, "working tree"};
  const ReviewSide base_side{was->report, was->findings, "base"};
  // The same comparison runs in both directions: what the working side has beyond the base is new,
  // and with the sides swapped the result is what was resolved. Both calls get the rules that
  // failed on the working side and the shared error list.
  r.new_violations = diff_violations(working_side, base_side, error_rules, "new", r.check_errors);
  r.resolved_violations = diff_violations(base_side, working_side, error_rules, "resolved", r.check_errors);
  n.new_violations = r.new_violations.size();
  n.resolved_violations = r.resolved_violations.size();
  r.rules_unread = std::ranges::any_of(rules, [](const check::DeclaredRule& x) { return x.unread; });
  // A rule file that could not be read blocks even with no new violation, since its rules were not
  // checked. Other check errors do not block by themselves.
  r.blocking = !r.new_violations.empty() || r.rules_unread;
  r.unread = d.unread;
  // Written to stderr, which keeps stdout free for the report. A review that failed above prints
  // no such line.
  std::fprintf(stderr, "%s\n", review_line(r).c_str());
  return r;
}

std::expected<ReviewAnswer, std::string> review_vs_rev(const std::string& repo_path, std::string_view base,
                                                       const ReviewOptions& o) {
  auto d = delta::graph_delta_vs_rev(repo_path, base);
  if (!d) return std::unexpected(d.error());
  auto r = review(*d, o);
  // Runs whether the review succeeded or not, and only after it, since review() reads both builds.
  delta::release_builds(*d);
  return r;
}

std::string review_line(const ReviewAnswer& r) {
  const ReviewCounts& n = r.counts;
  // A tier with no edges has no entry and prints as 0; find() is used because the counts are const
  // and operator[] would insert.
  auto tier = [&](const char* t) {
    auto it = n.edges_by_tier.find(t);
    return it == n.edges_by_tier.end() ? uint64_t(0) : it->second;
  };
  return fmt::format("[review] base={} changed={} seeds={} impact={} tests={} untested={} edges +{} -{} (fact={} "
                     "derived={} heuristic={}) violations new={} resolved={} blocking={}",
                     r.base, n.nodes_changed, n.seeds, n.impact, n.tests, n.untested_seeds, n.edges_added,
                     n.edges_removed, tier("fact"), tier("derived"), tier("heuristic"), n.new_violations,
                     n.resolved_violations, r.blocking ? "true" : "false");
}

// The counts are those of the full result, while the impact and tests lists may have been cut, so
// a reader must not expect array lengths to match them.
std::string review_json(const ReviewAnswer& r) {
  json::Writer w;
  w.begin_object().field("base", r.base);
  const ReviewCounts& n = r.counts;
  w.key("counts").begin_object();
  w.field("nodes_changed", n.nodes_changed).field("seeds", n.seeds).field("edges_added", n.edges_added);
  w.field("edges_removed", n.edges_removed).field("impact", n.impact).field("tests", n.tests);
  w.field("untested_seeds", n.untested_seeds).field("new_violations", n.new_violations);
  w.field("resolved_violations", n.resolved_violations);
  w.key("edges_by_tier").begin_object();
  for (const auto& [tier, count] : n.edges_by_tier) w.field(tier, count);
  // The first call closes "edges_by_tier", the second "counts".
  w.end_object().end_object();
  w.key("changed").begin_array();
  for (const auto& c : r.changed) w.raw(diff_impact::changed_row_json(c));
  w.end_array();
  w.key("impact").raw(answers::blast_json(r.impact));
  w.key("tests").raw(tests_for::tests_for_json(r.tests));
  w.key("edges").begin_array();
  for (const EdgeChangeRow& e : r.edges) {
    w.begin_object().field("change", e.change).field("from_qname", e.from_qname).field("to_qname", e.to_qname);
    w.field("category", e.category).field("tier", e.tier);
    w.optional_field("note", e.note);
    w.optional_field("site_file", e.site_file);
    w.optional_field("site_line", e.site_line);
    w.optional_field("emitter", e.emitter);
    w.end_object();
  }
  w.end_array();
  for (const auto* list : {&r.new_violations, &r.resolved_violations}) {
    // The list's address tells which of the two is being written and so picks its key; both keys
    // appear even when their lists are empty.
    w.key(list == &r.new_violations ? "new_violations" : "resolved_violations").begin_array();
    for (const Violation& v : *list) w.raw(check::violation_json(v));
    w.end_array();
  }
  w.key("check_errors").begin_array();
  // Each error is a two-element array, the rule id and then the message, not an object.
  for (const auto& [id, message] : r.check_errors) w.begin_array().value(id).value(message).end_array();
  w.end_array();
  w.field("blocking", r.blocking);
  delta::unread_field(w, r.unread);
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::review
