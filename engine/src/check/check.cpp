// The rule check: declarations read, rules evaluated in order, the reflexion model built,
// violations ordered by rule id, and the "[check]" lines.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "check/context.hpp"

namespace vesk::engine::check {
namespace {

using parsers::code::RuleAllow;
using parsers::code::RuleComponent;
using parsers::code::RuleLayer;

bool is_declaration(const DeclaredRule& r) {
  return std::holds_alternative<RuleComponent>(r.kind) || std::holds_alternative<RuleLayer>(r.kind);
}

void summary_lines(const CheckReport& r) {
  uint64_t forbid = 0, cycles = 0, tiers[3] = {};
  for (const Violation& v : r.violations) {
    forbid += v.rule_kind == "forbid_edge";
    cycles += v.rule_kind == "no_cycle";
    if (int t = tier_rank(v.tier); t < 3) ++tiers[t];
  }
  std::fprintf(stderr, "[check] rules=%llu checked=%llu violations=%zu (forbid_edge=%llu no_cycle=%llu) unchecked=%zu errors=%zu\n",
               (unsigned long long)r.rules, (unsigned long long)r.checked, r.violations.size(),
               (unsigned long long)forbid, (unsigned long long)cycles, r.unchecked.size(), r.errors.size());
  if (!r.violations.empty())
    std::fprintf(stderr, "[check] tiers fact=%llu derived=%llu heuristic=%llu\n", (unsigned long long)tiers[0],
                 (unsigned long long)tiers[1], (unsigned long long)tiers[2]);
}

}  // namespace

CheckContext make_context(const answers::AnswerGraph& a) {
  CheckContext c;
  c.a = &a;
  std::unordered_set<graph::NodeId> seen;
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const graph::Node& n : r.nodes)
      if (seen.insert(n.id).second) c.files.emplace_back(n.id, answers::file_of(a, n.id));
  const std::vector<answers::ProjectRoot> roots = answers::project_roots(a.graph);
  for (uint32_t row = 0; row < a.view.graph_rows; ++row) {
    if (a.view.kind[row] != graph::NodeKind::PROJECT) continue;
    for (const answers::ProjectRoot& p : roots)
      if (p.qname == a.view.qname[row]) {
        c.project_paths.emplace(a.view.ids[row], p.path);
        break;
      }
  }
  return c;
}

CheckReport check(const answers::AnswerGraph& a, std::span<const DeclaredRule> rules) {
  std::optional<CheckContext> c;
  return check_in(a, rules, c);
}

CheckReport check_in(const answers::AnswerGraph& a, std::span<const DeclaredRule> rules, std::optional<CheckContext>& context) {
  CheckReport r;
  std::vector<const DeclaredRule*> decls, group;
  for (const DeclaredRule& d : rules) (is_declaration(d) ? decls : group).push_back(&d);
  r.rules = group.size();
  if (!decls.empty() || !group.empty()) {
    if (!context) context = make_context(a);
    CheckContext& c = *context;
    ReflexionState model = read_declarations(decls);
    for (const DeclaredRule* rule : group) {
      if (rule->ignored) {
        r.errors.emplace_back(rule->id, *rule->ignored);
        continue;
      }
      if (std::holds_alternative<RuleAllow>(rule->kind)) {
        if (auto err = judge_allow(model, *rule)) r.errors.emplace_back(rule->id, std::move(*err));
        else ++r.checked;
        continue;
      }
      Outcome o = evaluate_rules(c, *rule);
      if (std::holds_alternative<NotEvaluated>(o)) {
        r.unchecked.push_back(rule->id);
      } else if (auto* msg = std::get_if<std::string>(&o)) {
        r.errors.emplace_back(rule->id, std::move(*msg));
      } else {
        ++r.checked;
        for (Violation& v : std::get<std::vector<Violation>>(o)) r.violations.push_back(std::move(v));
      }
    }
    for (auto& e : model.errors) r.errors.push_back(std::move(e));
    if (!model.components.empty()) r.reflexion = build_model(c, model, r.violations);
  }
  std::stable_sort(r.violations.begin(), r.violations.end(),
                   [](const Violation& x, const Violation& y) { return x.rule_id < y.rule_id; });
  summary_lines(r);
  return r;
}

CheckReport check_graph(const answers::AnswerGraph& a) {
  std::vector<DeclaredRule> rules;
  for (AnchoredRule& ar : collect_rules(a)) rules.push_back(std::move(ar.rule));
  return check(a, rules);
}

}  // namespace vesk::engine::check
