// The rule check over hand-made graphs: declared rules read from CONSTRAINT cells, forbidden
// edges and cycles with their evidence rows, category names, row orders and the reflexion
// model of components, layers and allows.
#include <gtest/gtest.h>

#include "check/context.hpp"
#include "split_fixture.hpp"
#include "vesk/engine/check.hpp"

namespace vesk::engine::check {
namespace check_test {

using graph::EdgeCategory;
using graph::NodeKind;
using parsers::code::RuleAllow;
using parsers::code::RuleComponent;
using parsers::code::RuleForbidEdge;
using parsers::code::RuleInvariant;
using parsers::code::RuleLayer;
using parsers::code::RuleNoCycle;
using split_testing::SplitFixture;

// An empty category list stands for the default categories, so a rule without names is not a rule
// that matches nothing.
DeclaredRule rule(std::string id, parsers::code::RuleKind kind, std::vector<std::string> categories = {}) {
  return DeclaredRule{std::move(id), "api", std::nullopt, std::move(categories), std::move(kind), std::nullopt};
}

// ui/a.py calls core/b.py twice at one site and once more at another; core imports ui back.
SplitFixture layered() {
  SplitFixture f;
  f.module_fn(10, "ui::a", "ui/a.py");
  f.module_fn(20, "core::b", "core/b.py");
  f.module_fn(30, "db::c", "db/c.py");
  // Evidence lines count from 0 here and from 1 in the report: 4 comes out as 5, and 8 as 9.
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", 4);
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", 4);
  SplitFixture::evidence(f.edge(11, 21, EdgeCategory::CALLS), "ui/a.py", 8);
  SplitFixture::evidence(f.edge(11, 31, EdgeCategory::CALLS), "ui/a.py", 9);
  // These two imports close the loop between ids 10 and 20. The calls run one way, from ui to core
  // and db, and form no cycle by themselves.
  SplitFixture::evidence(f.edge(20, 10, EdgeCategory::IMPORTS), "core/b.py", 0);
  SplitFixture::evidence(f.edge(10, 20, EdgeCategory::IMPORTS), "ui/a.py", 0);
  return f;
}

TEST(Check, ForbiddenEdgesAndCycles) {
  SplitFixture f = layered();
  const std::vector<DeclaredRule> rules{
      rule("ui-not-core", RuleForbidEdge{"ui", "core"}, {"CALLS"}),
      rule("loops", RuleNoCycle{std::nullopt}),
      rule("db-free", RuleForbidEdge{"db", "ui"}),
      rule("said", RuleInvariant{"no globals"}, {"Nope"}),
      rule("typo", RuleForbidEdge{"ui", "core"}, {"IMPORTS", "Calls"}),
      rule("nowhere", RuleForbidEdge{"ui", "lib"}),
  };
  const CheckReport r = check(f.answer(), rules);
  // The six rules split without overlap: three checked, one unchecked and two with errors.
  // "db-free" is checked and simply finds no edge.
  EXPECT_EQ(r.rules, 6u);
  EXPECT_EQ(r.checked, 3u);
  // An invariant is prose that can't be tested on a graph. It is listed as unchecked before its
  // categories matter, so its unknown "Nope" raises no error.
  EXPECT_EQ(r.unchecked, (std::vector<std::string>{"said"}));
  ASSERT_EQ(r.errors.size(), 2u);
  // One unknown name skips the whole rule, although "IMPORTS" beside it is valid; otherwise the
  // rule would quietly run on fewer categories than declared.
  EXPECT_EQ(r.errors[0], (std::pair<std::string, std::string>{
                             "typo", "unknown edge category `Calls` (the rule is skipped; name registered edge categories)"}));
  EXPECT_EQ(r.errors[1].second,
            "to scope `lib` matches no located node (no file sits under it and no PROJECT is at it)");
  ASSERT_EQ(r.violations.size(), 2u);
  // Violations do not follow the order of declaration: "loops" was declared second and comes
  // first.
  const Violation& cyc = r.violations[0];
  EXPECT_EQ(cyc.rule_id, "loops");
  EXPECT_EQ(cyc.rule_kind, "no_cycle");
  // Here the count is the number of edges in the loop, the two imports.
  EXPECT_EQ(cyc.count, 2u);
  ASSERT_EQ(cyc.evidence.size(), 2u);
  EXPECT_EQ(cyc.evidence[0].from_qname, "core::b");  // the start sorts first by qname
  EXPECT_EQ(cyc.evidence[0].line, 1u);
  const Violation& fe = r.violations[1];
  EXPECT_EQ(fe.rule_id, "ui-not-core");
  // The import from ui to core is not counted either, since the rule names CALLS alone.
  EXPECT_EQ(fe.count, 2u);  // the two edges at one site count once
  EXPECT_EQ(fe.evidence[0].line, 5u);
  EXPECT_EQ(fe.evidence[1].line, 9u);
  EXPECT_EQ(fe.evidence[0].emitter, "parser:python");
  // The searched text is 17 characters long, so finding it 17 before the end proves that it closes
  // the JSON and that "reflexion" is the last key.
  EXPECT_EQ(check_json(r).find("\"reflexion\":null}"), check_json(r).size() - 17);
}

// Names resolve all together or not at all. Repeats fold into the first, declared order is kept,
// and a failure lists each unknown name in one message, with the wording switching to the plural.
TEST(Check, CategoryNames) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<uint32_t> ids;
    std::string error;
  };
  const uint32_t imports = graph::id(EdgeCategory::IMPORTS), calls = graph::id(EdgeCategory::CALLS);
  const Case cases[] = {
      {"repeat", {"IMPORTS", "IMPORTS"}, {imports}, ""},
      {"empty", {}, {}, ""},
      {"case matters", {"Imports"}, {}, "unknown edge category `Imports` (the rule is skipped; name registered edge categories)"},
      {"two unknown", {"a", "CALLS", "b"}, {}, "unknown edge categories `a`, `b` (the rule is skipped; name registered edge categories)"},
      {"order kept", {"CALLS", "IMPORTS"}, {calls, imports}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_categories(c.names);
    if (c.error.empty()) EXPECT_EQ(*r, c.ids);
    else EXPECT_EQ(r.error(), c.error);
  }
  const auto d = default_rule_categories();
  // This pins the size of the default set, so adding or removing a default category means changing
  // the number here as well.
  EXPECT_EQ(d.size(), 25u);
  EXPECT_EQ(d.front(), imports);
  EXPECT_EQ(std::count(d.begin(), d.end(), graph::id(EdgeCategory::TESTS)), 0);
}

TEST(Check, ReadsRulesFromCells) {
  SplitFixture f;
  f.node(5, NodeKind::MODULE, "p", "p/x.py");
  f.node(3, NodeKind::MODULE, "q", "q/x.py");
  // `at` is the position in the node list, not the node id: 0 is the node with id 5, and 1 the
  // node with id 3.
  auto constraint = [&](size_t at, std::string json) {
    f.g.repos[0].nodes[at].cells.push_back(graph::json_cell(graph::CellType::CONSTRAINT, std::move(json)));
  };
  // One of these three rows survives. "Layer" fails because kinds match by case, and the rank
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. A bad row does not take the good
  // one with it.
  constraint(0, R"([{"kind":"no_cycle","id":" late ","source":"api","scope":"./p/"},)"
                R"({"kind":"Layer","id":"x","source":"api"},)"
                R"({"kind":"layer","id":"l","source":"overlay","name":"n","components":["a"],"rank":4294967296}])");
  // A second CONSTRAINT cell on the same node contributes no rule, so this valid row is absent
  // from the result.
  constraint(0, R"([{"kind":"invariant","id":"second cell","source":"api","text":"t"}])");
  constraint(1, R"([{"kind":"forbid_edge","id":"early","source":"overlay","from":"./q/","to":"p"}])");
  const auto rules = collect_rules(f.answer());
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].anchor, 3u);  // ordered by anchor id
  EXPECT_EQ(std::get<RuleForbidEdge>(rules[0].rule.kind).from, "./q/");  // overlay texts as written
  EXPECT_EQ(rules[1].rule.id, "late");
  EXPECT_EQ(std::get<RuleNoCycle>(rules[1].rule.kind).scope, "p");  // normalised and resolved
  // The cell must be a JSON array: a lone object yields no rules, and neither does a text cell,
  // even if its text reads "[]".
  EXPECT_TRUE(parse_rule(graph::json_cell(graph::CellType::CONSTRAINT, R"({"kind":"invariant"})")).empty());
  EXPECT_TRUE(parse_rule(graph::text_cell(graph::CellType::CONSTRAINT, "[]")).empty());
}

TEST(Check, RowOrder) {
  auto row = [](std::string tier, std::optional<std::string> file, std::optional<uint64_t> line, std::string cat = "CALLS") {
    ViolationEvidence r;
    r.tier = std::move(tier), r.file = std::move(file), r.line = line, r.category = std::move(cat);
    return r;
  };
  // The tier decides first, in the order fact, derived, heuristic, then any other text. Within a
  // tier a known file precedes a missing one, and within a file a known line precedes a missing
  // one, so a row without a file comes last even if it has a line.
  EXPECT_TRUE(rule_row_less(row("fact", std::nullopt, std::nullopt), row("derived", "a", 1)));
  EXPECT_TRUE(rule_row_less(row("derived", "b", std::nullopt), row("derived", std::nullopt, 1)));
  EXPECT_TRUE(rule_row_less(row("derived", "b", 3), row("derived", "b", std::nullopt)));
  EXPECT_TRUE(rule_row_less(row("heuristic", "z", 1), row("odd", "a", 1)));
  // Changes rank added, removed, moved. That is not alphabetical, so a plain text comparison would
  // put "moved" before "removed".
  EXPECT_TRUE(evidence_row_less({"added", "a", "b", "CALLS", "fact"}, {"removed", "a", "b", "CALLS", "fact"}));
  EXPECT_TRUE(evidence_row_less({"removed", "a", "b", "CALLS", "fact"}, {"moved", "a", "b", "CALLS", "fact"}));
}

TEST(Check, ReflexionModel) {
  SplitFixture f = layered();
  // This file belongs to no component. Its call into ui must be counted as unmapped and stay out
  // of the matrix.
  f.node(40, NodeKind::FUNCTION, "tools::t", "tools/t.py");
  f.edge(40, 11, EdgeCategory::CALLS);
  const std::vector<DeclaredRule> rules{
      rule("c-ui", RuleComponent{"ui", {"ui"}}),
      rule("c-core", RuleComponent{"core", {"./core/"}}),
      rule("c-db", RuleComponent{"db", {"db", "core"}}),
      rule("top", RuleLayer{"top", {"ui"}, 1, true}),
      rule("mid", RuleLayer{"mid", {"core", "ghost"}, 2, false}),
      rule("low", RuleLayer{"low", {"db"}, 3, false}),
      rule("a1", RuleAllow{"db", "ui"}),
      rule("a2", RuleAllow{"ghost", "ghost"}),
      rule("a3", RuleAllow{"ui", "ui"}),
  };
  const CheckReport r = check(f.answer(), rules);
  // Component and layer rules describe the model and are not counted as checked; "a2" and "a3" are
  // skipped with an error.
  EXPECT_EQ(r.checked, 1u);  // a1 only
  std::vector<std::string> errors;
  for (const auto& [id, msg] : r.errors) errors.push_back(id + ": " + msg);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "a2: allow names undeclared component `ghost` (rejected or orphaned at build, or never written); "
                        "the allow is skipped",
                        "a3: allow lets component `ui` use itself; a use within one component is no dependency (the "
                        "allow is skipped)",
                        "c-db: path `core` is also claimed by component `core`, which keeps it (an equal path goes to "
                        "the smaller name)",
                        "mid: component `ghost` is not declared (rejected or orphaned at build, or never written); the "
                        "layer leaves it out"}));
  ASSERT_TRUE(r.reflexion);
  const ReflexionModel& m = *r.reflexion;
  EXPECT_TRUE(m.closed);
  ASSERT_EQ(m.components.size(), 3u);
  EXPECT_EQ(m.components[0].name, "core");
  EXPECT_EQ(m.components[0].layer, "mid");
  // ui (strict rank 1) may use core (rank 2) but not db (rank 3); core imports ui back.
  ASSERT_EQ(m.matrix.size(), 3u);
  // The single edge is the import back from core. Core has rank 2 and ui rank 1, so the use points
  // up the layers and diverges.
  EXPECT_EQ(m.matrix[0], (MatrixRow{"core", "ui", 1, "divergence", "fact", std::nullopt}));
  EXPECT_EQ(m.matrix[1].from + ">" + m.matrix[1].to, "ui>core");
  EXPECT_EQ(m.matrix[1].status, "convergence");
  EXPECT_EQ(m.matrix[1].allowed_by, "layer:top>mid");
  // Two call sites and one import make 3; the repeated call at one site counts once here too.
  EXPECT_EQ(m.matrix[1].edges, 3u);
  // "top" is strict, so it may use just the next rank: 1 to 2 is allowed, 1 to 3 skips a layer and
  // diverges.
  EXPECT_EQ(m.matrix[2].status, "divergence");
  EXPECT_EQ((std::pair{m.convergences, m.divergences}), (std::pair{uint64_t(1), uint64_t(2)}));
  // An absence is an allowed use that nobody makes: "a1" lets db use ui, but no such edge exists.
  ASSERT_EQ(m.absences.size(), 1u);
  EXPECT_EQ(m.absences[0].rule_id, "a1");
  EXPECT_EQ(m.unmapped.files, 1u);
  EXPECT_EQ(m.unmapped.sample, (std::vector<std::string>{"tools/t.py"}));
  EXPECT_EQ(m.unmapped.edges_to_mapped, 1u);
  std::vector<std::string> ids;
  for (const Violation& v : r.violations) ids.push_back(v.rule_id);
  // A diverging pair also becomes a violation, with an id built from the pair because no single
  // declared rule stands behind it.
  EXPECT_EQ(ids, (std::vector<std::string>{"reflexion:core->ui", "reflexion:ui->db"}));
  EXPECT_EQ(r.violations[1].rule_kind, "divergence");
  // Components alone: every pair observed, no divergence.
  const std::vector<DeclaredRule> open{rules[0], rules[1]};
  const CheckReport o = check(f.answer(), open);
  ASSERT_TRUE(o.reflexion);
  // Without a layer or an allow there is nothing to compare the edges with, so the model stays
  // open and the same core to ui import is no longer a divergence.
  EXPECT_FALSE(o.reflexion->closed);
  EXPECT_EQ(o.reflexion->matrix[0].status, "observed");
  EXPECT_TRUE(o.violations.empty());
}

TEST(Check, NoRules) {
  SplitFixture f = layered();
  const CheckReport r = check(f.answer(), {});
  // The graph does contain a cycle, but without a declared rule nothing is reported.
  EXPECT_EQ(r, CheckReport{});
  EXPECT_EQ(check_json(r), R"({"rules":0,"checked":0,"unchecked":[],"errors":[],"violations":[],"reflexion":null})");
}

}  // namespace
}  // namespace vesk::engine::check
