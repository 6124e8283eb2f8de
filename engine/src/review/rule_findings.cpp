// The forbid_edge and no_cycle rules evaluated once more on one side of a change, without the
// check's row cap: every offending edge, and every cycle component as its members' labels, so
// that the comparison can tell which of them the change brought in or took away.
#include <algorithm>

#include "check/context.hpp"
#include "review/side_rules.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/engine/review.hpp"

namespace vesk::engine::review {
namespace {

using parsers::code::RuleForbidEdge;
using parsers::code::RuleNoCycle;

bool walks_edges(const check::DeclaredRule& r) {
  return std::holds_alternative<RuleForbidEdge>(r.kind) || std::holds_alternative<RuleNoCycle>(r.kind);
}

DependencyFindings findings_in(const answers::AnswerGraph& a, std::span<const check::DeclaredRule> rules,
                               std::optional<check::CheckContext>& context) {
  DependencyFindings out;
  if (std::none_of(rules.begin(), rules.end(), walks_edges)) return out;
  // The check's own tables: located files, project paths, scope and label caches.
  if (!context) context = check::make_context(a);
  check::CheckContext& c = *context;
  for (const check::DeclaredRule& rule : rules) {
    if (!walks_edges(rule)) continue;
    auto cats = check::resolve_categories(rule.categories);
    if (!cats) continue;
    if (const auto* f = std::get_if<RuleForbidEdge>(&rule.kind)) {
      if (auto rows = check::forbidden_rows(c, *f, std::move(*cats)))
        out.forbidden_edges.try_emplace(rule.id, std::move(*rows));
      continue;
    }
    auto projected = check::project_cycles(c, std::get<RuleNoCycle>(rule.kind), *cats);
    if (!projected) continue;
    std::vector<std::set<std::string>> components;
    for (const auto& comp : activation::algo::cycles::strongly_connected(projected->ix)) {
      std::set<std::string> labels;
      for (uint64_t id : comp) labels.insert(check::qname_of(c, id));
      components.push_back(std::move(labels));
    }
    out.cycles.try_emplace(rule.id, std::move(components));
  }
  return out;
}

}  // namespace

DependencyFindings dependency_violations(const answers::AnswerGraph& a, std::span<const check::DeclaredRule> rules) {
  std::optional<check::CheckContext> context;
  return findings_in(a, rules, context);
}

SideRules side_rules(const answers::AnswerGraph& a, std::span<const check::DeclaredRule> rules) {
  std::optional<check::CheckContext> context;
  SideRules out;
  out.report = check::check_in(a, rules, context);
  out.findings = findings_in(a, rules, context);
  return out;
}

}  // namespace vesk::engine::review
