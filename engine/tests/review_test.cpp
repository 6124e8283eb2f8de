// The review of a change: markdown cells and report, the comparison of violations between the
// two sides, the uncapped rule findings over hand-made graphs, edge rows, and whole reviews on
// small git repositories.
#include <gtest/gtest.h>

#include <fstream>

#include "git_fixture.hpp"
#include "split_fixture.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/review.hpp"

namespace vesk::engine::review {
namespace review_test {

using graph::EdgeCategory;
using graph::NodeKind;
using parsers::code::RuleForbidEdge;
using parsers::code::RuleNoCycle;
using split_testing::SplitFixture;

// ---- cells ----

TEST(ReviewCells, TextCodeAndLocationCells) {
  // Each `got` is computed while the table is built, so the renderers have all run before the
  // first comparison. A new case needs only one more row here.
  struct Case {
    const char* name;
    std::string got, want;
  };
  // Two rules are easy to break here. An underscore stays bare only between two letters or digits,
  // so `a_b/_c.py` keeps its first one and escapes the second, which follows a slash. A code fence
  // is one backtick longer than the longest run inside it, so a run of two gets a fence of three.
  // A pipe is escaped even inside code, because a markdown table would otherwise split the cell
  // there.
  const Case cases[] = {
      {"underscore between letters stays", md_cell("snake_case"), "snake_case"},
      {"underscore between digits stays", md_cell("v1_2"), "v1_2"},
      {"underscore at the start and end", md_cell("_x_"), "\\_x\\_"},
      {"underscore before a space", md_cell("a_ b"), "a\\_ b"},
      {"underscore between non-ascii letters stays", md_cell("\u00e9_\u00e9"), "\u00e9_\u00e9"},
      {"pipes, stars, angle, backslash, backtick", md_cell("a|b*c<d\\e`f"), "a\\|b\\*c\\<d\\\\e\\`f"},
      {"line breaks fold to one space each", md_cell("a\r\nb\nc\rd"), "a b c d"},
      {"code of none", code_cell(std::nullopt), "\u2014"},
      {"code of an empty text", code_cell(std::string()), "\u2014"},
      {"plain code", code_cell(std::string("a::b")), "`a::b`"},
      {"one backtick: two-backtick fence with spaces", code_cell(std::string("a`b")), "`` a`b ``"},
      {"a run of two: three-backtick fence", code_cell(std::string("``x`")), "``` ``x` ```"},
      {"pipe inside code", code_cell(std::string("a|b")), "`a\\|b`"},
      {"underscore inside code stays", code_cell(std::string("_x")), "`_x`"},
      {"no file", at_cell(std::nullopt, 3), "\u2014"},
      {"file and line", at_cell(std::string("a_b/_c.py"), 3), "a_b/\\_c.py:3"},
      {"file alone", at_cell(std::string("x.py"), std::nullopt), "x.py"},
      {"absence of nothing", absence_line(std::nullopt), "_(none)_"},
      {"absence keeps its backtick spans", absence_line(std::string("no `a_b|c` in *x*")), "_(no `a_b|c` in \\*x\\*)_"},
      {"an unclosed backtick is escaped", absence_line(std::string("a ` b")), "_(a \\` b)_"},
      {"a qname holding a backtick stays one span",
       absence_line("no test case reaches " + answers::code_span("a`b") + " or " + answers::code_span("c")),
       "_(no test case reaches `` a`b `` or `c`)_"},
      {"sentence upper-cases and ends with a period", sentence("no graph change vs HEAD"), "No graph change vs HEAD."},
      {"sentence keeps a final period", sentence("done."), "Done."},
      {"sentence of nothing", sentence(""), "."},
      {"full upper-case mapping", sentence("\u00dfe"), "SSe."},
      {"sentence text is escaped", sentence("<b>_x"), "\\<b>\\_x."},
  };
  // EXPECT rather than ASSERT lets the remaining cases report after one fails; the streamed name
  // tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// ---- the markdown report ----

diff_impact::ChangedRow changed_row(std::string qname, std::string change, std::optional<std::string> file) {
  // The line is set only together with a file, so passing no file gives a row with no place at
  // all, as for a removed node whose location cell is a dash.
  diff_impact::ChangedRow r;
  r.node.qname = std::move(qname);
  r.node.kind = "FUNCTION";
  r.node.file = std::move(file);
  if (r.node.file) r.node.line = 4;
  r.change = std::move(change);
  return r;
}

// Site line and emitter follow the site file: without a site both stay unset and their two cells
// render as dashes. The target is the fixed name `t`, so callers tell rows apart by `from`.
EdgeChangeRow edge(std::string change, std::string tier, std::string from, std::optional<std::string> site = "a.py") {
  EdgeChangeRow e;
  e.change = std::move(change), e.tier = std::move(tier), e.from_qname = std::move(from), e.to_qname = "t";
  e.category = "CALLS";
  e.site_file = std::move(site);
  if (e.site_file) e.site_line = 2, e.emitter = "parser:python";
  return e;
}

// The defaults describe a located `fact` call at a.py:1. Passing no file also leaves the line
// unset.
ViolationEvidence evidence(std::string from, std::string to, std::string category = "CALLS",
                           std::optional<std::string> file = "a.py", std::string tier = "fact") {
  ViolationEvidence e;
  e.from_qname = std::move(from), e.to_qname = std::move(to), e.category = std::move(category);
  e.file = std::move(file);
  if (e.file) e.line = 1;
  e.tier = std::move(tier);
  return e;
}

// A `count` of 0 means as many as there are rows. A larger count stands for a list that was cut
// before it got here: two rows with a count of 5 should render as "2 of 5". The tier is taken from
// the first row, so the order of `rows` matters.
Violation violation(std::string id, std::string kind, std::vector<ViolationEvidence> rows, uint64_t count = 0) {
  Violation v;
  v.rule_id = std::move(id), v.rule_kind = std::move(kind);
  v.count = count ? count : rows.size();
  v.tier = rows.empty() ? "derived" : rows.front().tier;
  v.evidence = std::move(rows);
  return v;
}

// A review with `tests` test rows kept of `total` found, and what else each case adds.
ReviewAnswer answer_with_tests(size_t tests, uint64_t total) {
  // `tests` and `total` are independent on purpose: the report has to take its total from
  // `counts`, not from the length of the list it was handed. The one changed node is there so that
  // the report goes past the no-change sentence.
  ReviewAnswer r;
  r.base = "HEAD";
  r.changed.push_back(changed_row("m::f", "modified", "m.py"));
  r.counts.nodes_changed = 1;
  for (size_t i = 0; i < tests; ++i) {
    tests_for::TestRow t;
    t.node.qname = "tests::test_" + std::to_string(i);
    t.tier = "fact", t.reason = "reaches";
    t.covers = {"m::f"};
    r.tests.tests.push_back(std::move(t));
  }
  r.counts.tests = total;
  return r;
}

// Returns 0 when the heading is not followed directly by a table, so a cut note or an absence line
// under it counts as no rows.
size_t table_rows(const std::string& md, const std::string& heading) {
  size_t at = md.find(heading + "\n\n| ");
  if (at == std::string::npos) return 0;
  size_t rows = 0;
  // The scan starts at the newline ending the `|---` line, which leaves out the header and the
  // delimiter row. It counts lines opening with "| " and stops at the first other line, normally
  // the blank one after the table, so rows of later sections are not added.
  for (size_t line = md.find('\n', md.find("|---", at)); line != std::string::npos && md.compare(line + 1, 2, "| ") == 0;
       line = md.find('\n', line + 1))
    ++rows;
  return rows;
}

TEST(ReviewMarkdown, NoChangeIsAHeadlineAndOneSentence) {
  ReviewAnswer r;
  r.base = "HEAD";
  answers::Absence a;
  a.note = "no graph change vs HEAD";
  // With an absence present its note becomes the closing sentence, upper-cased and given a period.
  r.impact.absence = a;
  EXPECT_EQ(render_markdown(r, 20),
            "## vesk review vs `HEAD`\n**0 new violation(s)** | 0 resolved | 0 changed nodes | impact 0 | tests 0 (0 "
            "seeds untested) | edges +0 -0\n\nNo graph change vs HEAD.\n");
  // Without an absence the same sentence has to be built from the base name. `feature_x` also
  // shows that its underscore survives in both the code span and the prose.
  r.impact.absence.reset();
  r.base = "feature_x";
  // A rule that could not be checked must still be reported when nothing changed, so the short
  // form keeps its check error table.
  r.check_errors = {{"r1", "bad _scope"}};
  EXPECT_EQ(render_markdown(r, 20),
            "## vesk review vs `feature_x`\n**0 new violation(s)** | 0 resolved | 0 changed nodes | impact 0 | tests 0 (0 "
            "seeds untested) | edges +0 -0\n\nNo graph change vs feature_x.\n\n### Check errors\n\n| rule | message "
            "|\n|---|---|\n| r1 | bad \\_scope |\n");
}

TEST(ReviewMarkdown, TestsTableIsCutAtTheRowBudgetAndCountsEveryTest) {
  // Three numbers are in play: 30 rows kept, 120 tests found, and the row budget. The table holds
  // the smaller of budget and kept rows, and the note sets that against the found total: 20 of 120
  // for a budget of 20, 30 of 120 for a budget of 50.
  const ReviewAnswer r = answer_with_tests(30, 120);
  const std::string twenty = render_markdown(r, 20), fifty = render_markdown(r, 50);
  EXPECT_EQ(table_rows(twenty, "### Tests to run"), 20u);
  EXPECT_NE(twenty.find("\n\n_(20 of 120)_\n\n### Impact"), std::string::npos);
  EXPECT_EQ(table_rows(fifty, "### Tests to run"), 30u);
  EXPECT_NE(fifty.find("\n\n_(30 of 120)_\n\n### Impact"), std::string::npos);
  // The test node was given no file, hence the dash in the location column.
  EXPECT_NE(twenty.find("| `tests::test_0` | fact | reaches | \u2014 | `m::f` |"), std::string::npos);
}

TEST(ReviewMarkdown, ZeroRowsWritesNoTableButEveryCutNote) {
  // One row is supplied for violations, edges and changed nodes and two for tests, so each of
  // these sections has something to cut when the budget is 0.
  ReviewAnswer r = answer_with_tests(2, 2);
  r.new_violations.push_back(violation("r", "forbid_edge", {evidence("a", "b")}));
  r.edges = {edge("added", "fact", "a")};
  r.counts.edges_by_tier = {{"fact", 1}};
  const std::string md = render_markdown(r, 0);
  // Every table has a `|---` delimiter line, so its absence from the whole text proves that no
  // table was written, not even an empty header.
  EXPECT_EQ(md.find("|---"), std::string::npos);
  EXPECT_NE(md.find("#### r (forbid_edge)\n\n_(0 of 1)_"), std::string::npos);
  EXPECT_NE(md.find("### Tests to run\n\n_(0 of 2)_"), std::string::npos);
  // Impact had nothing to cut, so it says none instead of "0 of 0".
  EXPECT_NE(md.find("### Impact\n\n_(none)_\n\n### Edge changes"), std::string::npos);
  EXPECT_NE(md.find("_by tier: fact 1_\n\n_(0 of 1)_"), std::string::npos);
  EXPECT_NE(md.find("### Changed nodes\n\n_(0 of 1)_\n"), std::string::npos);
}

TEST(ReviewMarkdown, EdgeRunsByTierAndBaseSuffixes) {
  ReviewAnswer r = answer_with_tests(0, 0);
  answers::Absence none;
  none.note = "no test reaches `m::f`";
  r.tests.absence = none;
  r.changed.push_back(changed_row("m::gone", "removed", std::nullopt));
  r.counts.nodes_changed = 2;
  // The tiers are interleaved on purpose. The report regroups them as fact (a, b) and derived (c,
  // d, e), and the budget of 4 runs across both groups: two fact rows, then two derived ones,
  // leaving `e` out. A budget counted per tier would show all five.
  r.edges = {edge("added", "fact", "a"), edge("removed", "fact", "b", std::nullopt), edge("added", "derived", "c"),
             edge("removed", "derived", "d"), edge("reconfidenced", "derived", "e")};
  r.counts.edges_by_tier = {{"derived", 3}, {"fact", 2}};
  const std::string md = render_markdown(r, 4);
  // The absence note keeps its own code span; escaping the backticks would print them literally.
  EXPECT_NE(md.find("### Tests to run\n\n_(no test reaches `m::f`)_\n\n### Impact"), std::string::npos);
  EXPECT_NE(md.find("_by tier: fact 2, derived 3_\n\n#### fact\n\n| +/- | category | from | to | at | emitter |\n"
                    "|---|---|---|---|---|---|\n| + | CALLS | `a` | `t` | a.py:2 | parser:python |\n"
                    "| - | CALLS | `b` | `t` | \u2014 | \u2014 |\n\n#### derived\n\n"),
            std::string::npos);
  // A removed edge's site is a line of the base, so it carries the base label. Row `b` above is
  // removed too but has no site, and its dash stays bare.
  EXPECT_NE(md.find("| - | CALLS | `d` | `t` | a.py:2 (at HEAD) | parser:python |\n\n_(4 of 5)_\n\n### Changed nodes"),
            std::string::npos);
  EXPECT_EQ(md.find("`e`"), std::string::npos);  // the fifth row is past the budget
  // Changed nodes differ from edge rows here: the removed node's cell carries the base label even
  // though there is only a dash to label.
  EXPECT_NE(md.find("| removed | `m::gone` | FUNCTION | \u2014 (at HEAD) | no |"), std::string::npos);
}

TEST(ReviewMarkdown, ViolationBlocks) {
  ReviewAnswer r = answer_with_tests(0, 0);
  // For a cycle the count is the number of members in the component, not of evidence rows. Three
  // rows with a count of 7 therefore give the sentence about 7 members and no "3 of 7" note.
  Violation cycle = violation("loops", "no_cycle", {evidence("a", "b"), evidence("b", "c"), evidence("c", "a")}, 7);
  cycle.decl = ".vesk/overlay.toml:3";
  r.new_violations = {cycle};
  // Two rows with a count of 5, under a budget of 3: the note must read "2 of 5", since the budget
  // is not what shortened the list. The second row has no file, to check that its dash gets no
  // base label.
  r.resolved_violations = {violation("gone", "forbid_edge", {evidence("x", "y"), evidence("x", "z", "CALLS", std::nullopt)}, 5)};
  const std::string md = render_markdown(r, 3);
  EXPECT_NE(md.find("### New violations (blocking)\n\n#### loops (no_cycle, .vesk/overlay.toml:3)\n\n_(one shortest "
                    "cycle through the 7 members of its strongly-connected component)_\n\n| category | from | to | at | "
                    "tier |\n|---|---|---|---|---|\n| CALLS | `a` | `b` | a.py:1 | fact |\n| CALLS | `b` | `c` | a.py:1 "
                    "| fact |\n| CALLS | `c` | `a` | a.py:1 | fact |\n\n### Tests to run"),
            std::string::npos);
  // Resolved rows describe the base: located ones carry its label; the total is the count.
  EXPECT_NE(md.find("### Resolved violations\n\n#### gone (forbid_edge)\n\n| category | from | to | at | tier "
                    "|\n|---|---|---|---|---|\n| CALLS | `x` | `y` | a.py:1 (at HEAD) | fact |\n| CALLS | `x` | `z` | "
                    "\u2014 | fact |\n\n_(2 of 5)_\n"),
            std::string::npos);
  // Resolved violations close this report, so the text ends with their note and a single newline.
  EXPECT_TRUE(md.ends_with("_(2 of 5)_\n"));
}

TEST(ReviewRows, RenderersCutAtTheLimit) {
  // The first message holds a line break and an underscore that needs escaping; either one left
  // raw would damage the table row.
  const std::vector<CheckError> errors{{"a", "line\nbreak _x"}, {"b", "m"}, {"c", "m"}};
  EXPECT_TRUE(render_check_error_rows(errors, 0).empty());
  const Rows two = render_check_error_rows(errors, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (std::vector<std::string>{"a", "line break \\_x"}));
  EXPECT_EQ(render_check_error_rows(errors, 9).size(), 3u);
  tests_for::TestRow t;
  t.node.qname = "t";
  t.covers = {"a", "b`c", "d"};
  // Column 4 is the covers cell. Each name gets its own span, so the one holding a backtick takes
  // a longer fence without affecting its neighbours.
  EXPECT_EQ(render_test_rows(std::span(&t, 1), 1)[0][4], "`a`, `` b`c ``, `d`");
  t.covers.clear();
  EXPECT_EQ(render_test_rows(std::span(&t, 1), 1)[0][4], "\u2014");
  // The first cell is the change mark: `~` for an edge whose confidence changed, beside `+` for
  // added and `-` for removed.
  EXPECT_EQ(render_edge_rows(std::vector{edge("reconfidenced", "fact", "a", std::nullopt)}, 1, "HEAD")[0][0], "~");
}

// ---- the comparison ----

DependencyFindings forbidden(std::string id, std::vector<ViolationEvidence> rows) {
  // The id is entered even when `rows` is empty. That states that the rule was evaluated and found
  // nothing, which is different from a rule with no entry.
  DependencyFindings f;
  f.forbidden_edges[std::move(id)] = std::move(rows);
  return f;
}

// The outcome of both directions, with `errors` holding the report's own check errors followed by
// the notes the two comparisons added.
struct Compared {
  std::vector<Violation> fresh, resolved;
  std::vector<CheckError> errors;
};
// One function serves both directions: new violations are what the working tree has and the base
// lacks, and resolved ones come from the same call with the sides swapped. The "new" call runs
// first, so its notes precede those of the "resolved" call; tests that index `errors` rely on this
// order.
Compared compare(const check::CheckReport& now, const DependencyFindings& now_f, const check::CheckReport& was,
                 const DependencyFindings& was_f) {
  Compared c;
  // Only errors of the `now` side end up in this set; errors in `was` are not consulted by this
  // helper.
  std::set<std::string> error_rules;
  for (const auto& [id, m] : now.errors) error_rules.insert(id);
  c.errors = now.errors;
  const ReviewSide w{now, now_f, "working tree"}, b{was, was_f, "base"};
  c.fresh = diff_violations(w, b, error_rules, "new", c.errors);
  c.resolved = diff_violations(b, w, error_rules, "resolved", c.errors);
  return c;
}

check::CheckReport report(std::vector<Violation> vs) {
  check::CheckReport r;
  r.violations = std::move(vs);
  return r;
}

TEST(ReviewViolations, ForbiddenEdgesCompareByTheirEnds) {
  const ViolationEvidence ab = evidence("a", "b"), ac = evidence("a", "c", "CALLS", "a.py", "derived");
  ViolationEvidence ab_moved = ab;
  // Line and tier both change here while the ends and the category stay, so the moved row must
  // still count as the same edge. Otherwise inserting a line above a call would report it as one
  // new and one resolved violation.
  ab_moved.line = 9, ab_moved.tier = "heuristic";
  ViolationEvidence ab_imports = ab;
  // The category belongs to the identity, so this row is a different edge between the same two
  // ends: one new and one resolved.
  ab_imports.category = "IMPORTS";
  struct Case {
    const char* name;
    std::vector<ViolationEvidence> was, now;
    size_t fresh, resolved;
  };
  const Case cases[] = {
      {"the same edges on both sides", {ab}, {ab}, 0, 0},
      {"a site moved to another line", {ab}, {ab_moved}, 0, 0},
      {"one edge added", {ab}, {ab, ac}, 1, 0},
      {"one edge removed", {ab, ac}, {ab}, 0, 1},
      {"a category changed", {ab}, {ab_imports}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A side without rows gets a report without the violation, not a violation with zero rows.
    const auto now_r = report(c.now.empty() ? std::vector<Violation>{} : std::vector{violation("r", "forbid_edge", c.now)});
    const auto was_r = report(c.was.empty() ? std::vector<Violation>{} : std::vector{violation("r", "forbid_edge", c.was)});
    const Compared got = compare(now_r, forbidden("r", c.now), was_r, forbidden("r", c.was));
    EXPECT_EQ(got.fresh.size(), c.fresh);
    EXPECT_EQ(got.resolved.size(), c.resolved);
    EXPECT_TRUE(got.errors.empty());
  }
  // The working tree violation has two rows and the tier of `ab`, which is fact. After `ab` is
  // taken out as known, count, evidence and tier must all be worked out again from `ac` alone: 1
  // row, derived.
  const auto now_r = report({violation("r", "forbid_edge", {ab, ac})});
  const Compared one = compare(now_r, forbidden("r", {ab, ac}), report({violation("r", "forbid_edge", {ab})}),
                               forbidden("r", {ab}));
  ASSERT_EQ(one.fresh.size(), 1u);
  EXPECT_EQ(one.fresh[0].count, 1u);
  EXPECT_EQ(one.fresh[0].evidence, std::vector{ac});
  EXPECT_EQ(one.fresh[0].tier, "derived");
}

TEST(ReviewViolations, AWorkingTreeOnlyRuleKeepsEveryRowUncapped) {
  std::vector<ViolationEvidence> all;
  // Starting at 1000 keeps the names equally long, so text order matches number order. The five
  // derived rows have the lowest names, so an order by name alone would put one of them first.
  for (int i = 0; i < 250; ++i) all.push_back(evidence("a" + std::to_string(1000 + i), "b", "CALLS", "a.py", i < 5 ? "derived" : "fact"));
  std::stable_sort(all.begin(), all.end(), check::rule_row_less);
  // The report lists 100 rows but counts 250, while the findings passed beside it hold all 250.
  // The cut has to come after the sort, so that the listed rows are the first ones in evidence
  // order.
  std::vector<ViolationEvidence> listed(all.begin(), all.begin() + 100);
  const Compared got = compare(report({violation("r", "forbid_edge", listed, 250)}), forbidden("r", all), report({}),
                               forbidden("r", {}));
  ASSERT_EQ(got.fresh.size(), 1u);
  // The count comes from the complete findings, so it is 250 although the result's own evidence is
  // cut to the cap again.
  EXPECT_EQ(got.fresh[0].count, 250u);
  ASSERT_EQ(got.fresh[0].evidence.size(), check::MAX_EVIDENCE);
  EXPECT_EQ(got.fresh[0].evidence.front(), all.front());
  EXPECT_EQ(got.fresh[0].tier, "fact");
  EXPECT_TRUE(got.resolved.empty());
}

TEST(ReviewViolations, RulesWithCheckErrorsAndCappedListsAreNeverGuessed) {
  // An error on the working tree keeps the rule out of both lists.
  check::CheckReport now = report({});
  now.errors = {{"r", "bad scope"}};
  // Without the error this input would read as a resolved violation, because the working tree
  // report has no row for the rule. The only error left afterwards is the rule's own; no note is
  // added.
  Compared got = compare(now, {}, report({violation("r", "forbid_edge", {evidence("a", "b")})}), forbidden("r", {evidence("a", "b")}));
  EXPECT_TRUE(got.fresh.empty() && got.resolved.empty());
  EXPECT_EQ(got.errors.size(), 1u);

  // A capped divergence on the base: the working tree's unlisted rows are not classed.
  std::vector<ViolationEvidence> base_rows, work_rows;
  // The base lists m0 to m99 of 300 rows, and the working tree has m0 and z. Since z may be among
  // the 200 rows the base did not list, it cannot be called new. The findings are left empty
  // because they hold only forbidden edges and cycles, so a divergence has just its listed rows to
  // compare.
  for (int i = 0; i < 100; ++i) base_rows.push_back(evidence("m" + std::to_string(i), "n"));
  work_rows = {evidence("m0", "n"), evidence("z", "n")};
  got = compare(report({violation("reflexion:a->b", "divergence", work_rows)}), {},
                report({violation("reflexion:a->b", "divergence", base_rows, 300)}), {});
  EXPECT_TRUE(got.fresh.empty());
  ASSERT_EQ(got.errors.size(), 2u);
  EXPECT_EQ(got.errors[0].second,
            "the base lists 100 of 300 divergence rows (check::MAX_EVIDENCE); 1 working tree row(s) outside that list "
            "are not classed new");
  // The other way the base's listed rows the working tree lacks are classed, and only they.
  EXPECT_EQ(got.errors[1].second,
            "the base lists 100 of 300 divergence rows (check::MAX_EVIDENCE); only the listed rows are classed resolved");
  ASSERT_EQ(got.resolved.size(), 1u);
  // m0 is still in the working tree, which leaves m1 to m99 of the 100 listed rows.
  EXPECT_EQ(got.resolved[0].count, 99u);

  // A capped list on the side being compared: only its listed rows are classed, and it says so.
  got = compare(report({violation("d", "divergence", base_rows, 300)}), {}, report({}), {});
  ASSERT_EQ(got.fresh.size(), 1u);
  // The count covers the rows that were classed, not the 300 the violation claims.
  EXPECT_EQ(got.fresh[0].count, 100u);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].second,
            "the working tree lists 100 of 300 divergence rows (check::MAX_EVIDENCE); only the listed rows are classed "
            "new");
}

TEST(ReviewViolations, CyclesCompareByTheirWholeComponent) {
  // Both sides show the same two evidence rows, but the component grows from {a, b} to {a, b, c}.
  // Comparing rows would find no difference; comparing whole components gives one new violation
  // with 3 members and one resolved with 2.
  const std::vector<ViolationEvidence> small{evidence("a", "b"), evidence("b", "a")};
  const std::vector<ViolationEvidence> big{evidence("a", "b"), evidence("b", "a")};  // the same shortest cycle
  DependencyFindings was_f, now_f, same_f;
  was_f.cycles["c"] = {{"a", "b"}};
  now_f.cycles["c"] = {{"a", "b", "c"}};
  same_f.cycles["c"] = {{"a", "b"}};
  Compared got = compare(report({violation("c", "no_cycle", big, 3)}), now_f, report({violation("c", "no_cycle", small)}),
                         was_f);
  ASSERT_EQ(got.fresh.size(), 1u);
  EXPECT_EQ(got.fresh[0].count, 3u);
  EXPECT_EQ(got.fresh[0].evidence, big);
  ASSERT_EQ(got.resolved.size(), 1u);
  EXPECT_EQ(got.resolved[0].count, 2u);
  // Identical components on both sides cancel out in both directions.
  got = compare(report({violation("c", "no_cycle", small)}), same_f, report({violation("c", "no_cycle", small)}), was_f);
  EXPECT_TRUE(got.fresh.empty() && got.resolved.empty());
}

TEST(ReviewViolations, EvidenceKeySets) {
  // `a2` shares only its ends and category with `a`; file, line, tier, emitter and note all
  // differ. If any of those entered the key, the first check below would return a row.
  ViolationEvidence a = evidence("a", "b"), a2 = evidence("a", "b", "CALLS", std::nullopt, "heuristic");
  a2.emitter = "x", a2.note = "n";
  const ViolationEvidence other_cat = evidence("a", "b", "IMPORTS"), c = evidence("c", "d");
  KeySet theirs, ours;
  theirs.insert(evidence_key(a2));
  EXPECT_TRUE(collect_rows_b(std::vector{a}, theirs).empty());
  EXPECT_EQ(collect_rows_b(std::vector{other_cat}, theirs).size(), 1u);
  ours.insert(evidence_key(c));
  // c comes once (from the complete list), a not at all (the other side has it).
  EXPECT_EQ(collect_rows_a(std::vector{a, c}, std::vector{c, a, other_cat}, theirs, ours),
            (std::vector{c, other_cat}));
  KeySet keys;
  // Only violations of the named rule add keys; the row under `s` must not leak into the set for
  // `r`.
  extend_rows(keys, std::vector{violation("r", "forbid_edge", {c}), violation("s", "forbid_edge", {a})}, "r");
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys.contains(evidence_key(c)));
}

// ---- uncapped rule findings ----

check::DeclaredRule rule(std::string id, parsers::code::RuleKind kind, std::vector<std::string> categories = {}) {
  // The category list is empty unless a test gives one.
  return check::DeclaredRule{std::move(id), "api", std::nullopt, std::move(categories), std::move(kind), std::nullopt};
}

TEST(ReviewFindings, ForbiddenEdgesAndCycleComponents) {
  SplitFixture f;
  f.module_fn(10, "ui::a", "ui/a.py");
  f.module_fn(20, "core::b", "core/b.py");
  f.node(30, NodeKind::FUNCTION, "core::loop", "core/b.py", 20);
  // Lines are given 0-based here and reported 1-based, so 4 comes back as 5 and 8 as 9. Five calls
  // lead from `ui` to `core` in this graph; the two at the same site merge, which leaves the four
  // rows expected below.
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", 4);
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", 4);  // the same site: one row
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", 8);
  f.edge(11, 30, EdgeCategory::CALLS);                                        // no evidence
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", std::nullopt);
  f.edge(30, 30, EdgeCategory::CALLS);
  // This call back closes the loop between the two `f` functions. `core::loop` is called from it
  // but has no way back, so it stays a component of its own through its self-call.
  f.edge(21, 11, EdgeCategory::CALLS);
  const answers::AnswerGraph a = f.answer();
  EXPECT_TRUE(dependency_violations(a, {}).forbidden_edges.empty());
  // "nowhere" and "lost" name `lib`, which no node here belongs to, and "typo" mixes a valid
  // category with a misspelt one. These three must drop out entirely. "quiet" is well formed but
  // matches no edge.
  const std::vector<check::DeclaredRule> rules{
      rule("ui-core", RuleForbidEdge{"ui", "core"}, {"CALLS"}),
      rule("nowhere", RuleForbidEdge{"ui", "lib"}),
      rule("quiet", RuleForbidEdge{"core", "core"}, {"IMPORTS"}),
      rule("typo", RuleForbidEdge{"ui", "core"}, {"CALLS", "Calls"}),
      rule("loops", RuleNoCycle{std::nullopt}, {"CALLS"}),
      rule("modules", RuleNoCycle{std::nullopt}),
      rule("lost", RuleNoCycle{std::string("lib")}, {"CALLS"}),
  };
  const DependencyFindings got = dependency_violations(a, rules);
  EXPECT_FALSE(got.forbidden_edges.contains("nowhere"));
  EXPECT_FALSE(got.forbidden_edges.contains("typo"));
  EXPECT_FALSE(got.cycles.contains("lost"));
  // The entry must exist and be empty: it says the rule was evaluated without a hit, while a
  // missing entry says it could not be evaluated.
  ASSERT_TRUE(got.forbidden_edges.contains("quiet"));
  EXPECT_TRUE(got.forbidden_edges.at("quiet").empty());
  const auto& rows = got.forbidden_edges.at("ui-core");
  ASSERT_EQ(rows.size(), 4u);
  // Evidence order: located rows by file and line, a row without a line after them.
  EXPECT_EQ(rows[0].line, 5u);  // 1-based
  EXPECT_EQ(rows[1].line, 9u);
  EXPECT_EQ(rows[2].file, "ui/a.py");
  EXPECT_FALSE(rows[2].line);
  // Without evidence: the from node's place, no emitter, the tier of an edge without evidence.
  EXPECT_EQ(rows[3].to_qname, "core::loop");
  EXPECT_EQ(rows[3].file, "ui/a.py");
  EXPECT_EQ(rows[3].line, 4u);  // the POSITION's start line, 1-based
  EXPECT_FALSE(rows[3].emitter);
  EXPECT_EQ(rows[3].note, "no evidence recorded");
  const auto& loops = got.cycles.at("loops");
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0], (std::set<std::string>{"core::b::f", "ui::a::f"}));
  EXPECT_EQ(loops[1], (std::set<std::string>{"core::loop"}));  // a self-loop
  ASSERT_TRUE(got.cycles.contains("modules"));
  EXPECT_TRUE(got.cycles.at("modules").empty());  // no IMPORTS edge between modules
}

// ---- edge rows ----

TEST(ReviewEdges, RowsFromTheSideThatHoldsTheEdge) {
  SplitFixture f;
  f.module_fn(10, "m", "m.py");
  f.edge(11, 10, EdgeCategory::CALLS);
  f.edge(10, 11, EdgeCategory::CALLS);
  // Taken once both are in: adding an edge may move the ones before it.
  graph::Edge& bare = f.g.repos[0].edges[0];
  graph::Edge& seen = f.g.repos[0].edges[1];
  SplitFixture::evidence(seen, "m.py", 6);
  const answers::AnswerGraph a = f.answer();
  const uint32_t calls = graph::id(EdgeCategory::CALLS);
  const EdgeChangeRow with = edge_change_row("added", {10, 11, calls}, a, &seen);
  EXPECT_EQ(with, (EdgeChangeRow{"added", "m", "m::f", "CALLS", "fact", std::nullopt, "m.py", 7, "parser:python"}));
  const EdgeChangeRow without = edge_change_row("added", {11, 10, calls}, a, &bare);
  EXPECT_EQ(without.tier, "derived");
  EXPECT_EQ(without.note, "no evidence recorded");
  EXPECT_FALSE(without.site_file || without.emitter);
  // Node 99 is not in the graph and no edge is passed. The row is still produced, with a
  // placeholder that keeps the id, instead of failing the review.
  const EdgeChangeRow missing = edge_change_row("removed", {99, 10, calls}, a, nullptr);
  EXPECT_EQ(missing.from_qname, "(unknown:99)");
  EXPECT_EQ(missing.tier, "derived");
  EXPECT_EQ(missing.note, "no evidence recorded");
}

// ---- whole reviews on git repositories ----

using test_git::commit_all;
using test_git::init_repo;
using test_git::TempDir;
using test_git::write_file;
namespace fs = std::filesystem;

constexpr const char* kLib =
    "def g():\n"
    "    return 2\n"
    "\n"
    "\n"
    "def f():\n"
    "    return g()\n";

// A repository with one commit, which is HEAD for the reviews below; anything written afterwards
// stays an uncommitted change. `dir` must be declared before `path`, because members are
// initialised in declaration order and `path` is built from `dir.path`.
struct Repo {
  TempDir dir;
  std::string path;
  explicit Repo(std::initializer_list<std::pair<std::string, std::string>> files) : path((dir.path / "repo").string()) {
    fs::create_directories(path);
    init_repo(path);
    for (const auto& [name, text] : files) write_file(fs::path(path) / name, text);
    commit_all(path, "one");
  }
  // Changes the disk but no member, so tests can keep their `Repo` const.
  void write(const std::string& name, const std::string& text) const { write_file(fs::path(path) / name, text); }
};

ReviewAnswer review_of(const Repo& r, ReviewOptions o = {}) {
  auto a = review_vs_rev(r.path, "HEAD", o);
  // ASSERT needs a function returning void, so a failed review is recorded here and an empty
  // answer handed back. The caller then runs on, and its later failures may only be a consequence
  // of this one.
  EXPECT_TRUE(a) << (a ? "" : a.error());
  return a ? std::move(*a) : ReviewAnswer{};
}

TEST(Review, CleanTreeHasNothingAndDoesNotBlock) {
  const Repo r({{"lib/mod.py", kLib}});
  const ReviewAnswer a = review_of(r);
  EXPECT_TRUE(a.changed.empty() && a.edges.empty() && a.new_violations.empty() && a.resolved_violations.empty());
  EXPECT_TRUE(a.counts.edges_by_tier.empty());
  EXPECT_FALSE(a.blocking);
  ASSERT_TRUE(a.impact.absence);
  EXPECT_EQ(a.impact.absence->note, "no graph change vs HEAD");
  EXPECT_EQ(review_line(a), "[review] base=HEAD changed=0 seeds=0 impact=0 tests=0 untested=0 edges +0 -0 (fact=0 "
                            "derived=0 heuristic=0) violations new=0 resolved=0 blocking=false");
  // A revision that starts with a dash gives an error instead of an answer.
  EXPECT_FALSE(review_vs_rev(r.path, "-x", {}));
}

TEST(Review, CapsCutTheListsButNotTheCountsAndDepthMovesOnlyTheImpact) {
  std::string tests = "from lib.mod import f\n";
  for (int i = 0; i < 3; ++i) tests += "\n\ndef test_f" + std::to_string(i) + "():\n    assert f() == 2\n";
  const Repo r({{"lib/mod.py", kLib}, {"tests/test_mod.py", tests}, {"app.py", "from lib.mod import f\n\n\ndef h():\n    return f()\n\n\ndef k():\n    return h()\n"}});
  // The added comment line changes `f` but none of its calls. Three tests call `f` directly, `h`
  // calls it too, and `k` reaches it only through `h`.
  r.write("lib/mod.py", std::string(kLib) + "    # edited\n");
  ReviewOptions zero;
  zero.max_tests = 0, zero.max_impact = 0;
  const ReviewAnswer cut = review_of(r, zero);
  EXPECT_TRUE(cut.tests.tests.empty() && cut.tests.test_files.empty() && cut.impact.results.empty());
  // With both caps at 0 the lists are empty, yet the counts still give what was found before the
  // cut.
  EXPECT_GE(cut.counts.tests, 3u);
  EXPECT_GT(cut.counts.impact, 0u);
  ReviewOptions shallow;
  shallow.depth = 1;
  const ReviewAnswer near = review_of(r, shallow), far = review_of(r);
  // Depth 1 stops at the direct callers and misses `k`, which is two calls away; the default depth
  // goes on to it. The tests found must not depend on this setting.
  EXPECT_LT(near.counts.impact, far.counts.impact);
  EXPECT_EQ(near.counts.tests, far.counts.tests);
  EXPECT_EQ(near.tests.tests.size(), far.tests.tests.size());
  EXPECT_EQ(far.counts.tests, cut.counts.tests);
}

TEST(Review, ALostEdgeWithAMovedEndIsDescribedThroughTheBase) {
  const Repo r({{"app.py", kLib}});
  fs::create_directories(fs::path(r.path) / "lib");
  fs::rename(fs::path(r.path) / "app.py", fs::path(r.path) / "lib/app.py");
  // The file moves and `f` stops calling `g` in the same change. The lost call therefore has both
  // ends under new names in the working tree, while its evidence exists only in the base.
  r.write("lib/app.py", "def g():\n    return 2\n\n\ndef f():\n    return 2\n");
  const ReviewAnswer a = review_of(r);
  const EdgeChangeRow* lost = nullptr;
  for (const EdgeChangeRow& e : a.edges)
    if (e.change == "removed" && e.category == "CALLS") lost = &e;
  // Must be fatal, since the pointer is dereferenced right after.
  ASSERT_NE(lost, nullptr);
  // Names and site are those from before the move. Looking the edge up in the working tree would
  // lose its site and emitter.
  EXPECT_EQ(lost->from_qname, "app::f");
  EXPECT_EQ(lost->to_qname, "app::g");
  EXPECT_EQ(lost->site_file, "app.py");
  EXPECT_NE(lost->note, "no evidence recorded");
  EXPECT_TRUE(lost->emitter);
}

TEST(Review, ForbiddenEdgesOnlyTheWorkingTreeHasAreNewAndUncapped) {
  const std::string overlay =
      "version = 1\n\n[[constraint]]\nid = \"ui-not-core\"\nkind = \"forbid_edge\"\nfrom = \"ui\"\nto = \"core\"\n"
      "categories = [\"CALLS\"]\n";
  const Repo r({{".vesk/overlay.toml", overlay},
                {"core/pyproject.toml", "[project]\nname = \"core\"\n"},
                {"ui/pyproject.toml", "[project]\nname = \"ui\"\n"},
                {"core/lib.py", kLib},
                {"ui/app.py", "def main():\n    return 1\n"}});
  std::string app = "from core.lib import f\n\n\ndef main():\n";
  for (int i = 0; i < 250; ++i) app += "    f()\n";
  r.write("ui/app.py", app);
  const ReviewAnswer a = review_of(r);
  ASSERT_EQ(a.new_violations.size(), 1u) << review_json(a);
  const Violation& v = a.new_violations[0];
  EXPECT_EQ(v.rule_id, "ui-not-core");
  // The full number has to survive although the evidence below is cut to the cap.
  EXPECT_EQ(v.count, 250u);
  ASSERT_EQ(v.evidence.size(), check::MAX_EVIDENCE);
  EXPECT_EQ(v.tier, v.evidence.front().tier);
  EXPECT_EQ(v.evidence.front().line, 5u);
  // A new violation is what makes a review blocking; the clean tree test above expects false.
  EXPECT_TRUE(a.blocking);
  EXPECT_TRUE(a.resolved_violations.empty());
  EXPECT_TRUE(a.check_errors.empty());
}

}  // namespace
}  // namespace vesk::engine::review
