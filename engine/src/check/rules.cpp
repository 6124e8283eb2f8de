// Declared rules read back from CONSTRAINT cells, their scopes resolved for entries written
// through the cell interface, and the category names of a rule turned into ids.
#include <algorithm>
#include <map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "sidecar/cells.hpp"
#include "vesk/engine/check.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::check {
namespace {

using parsers::code::RuleComponent;
using parsers::code::RuleForbidEdge;
using parsers::code::RuleNoCycle;

// Tries each id from 1 up to CO_CHANGES and compares names exactly, so a category numbered above
// CO_CHANGES would not be found until this bound is raised.
std::optional<uint32_t> category_id(std::string_view name) {
  for (uint32_t c = 1; c <= uint32_t(graph::EdgeCategory::CO_CHANGES); ++c)
    if (graph::category_name(graph::EdgeCategory(c)) == name) return c;
  return std::nullopt;
}

}  // namespace

// A cell of another payload kind, a text that does not parse and a document that is not an array
// all give an empty list. Within an array, an entry that rule_from_entry rejects is dropped alone,
// and the others keep their order.
std::vector<DeclaredRule> parse_rule(const graph::Cell& cell) {
  std::vector<DeclaredRule> out;
  if (cell.payload.kind != graph::PayloadKind::Json) return out;
  // A document followed by anything but white space does not parse.
  const auto doc = nlohmann::json::parse(cell.payload.data.view(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return out;
  for (const auto& entry : doc)
    if (auto r = parsers::code::rule_from_entry(entry)) out.push_back(std::move(*r));
  return out;
}

std::vector<AnchoredRule> declared_rules(const graph::Graph& g) {
  std::vector<AnchoredRule> out;
  std::unordered_set<graph::NodeId> seen;
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) {
      const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::CONSTRAINT);
      // The id is recorded only once a CONSTRAINT cell is found, so a node without one does not
      // hide a later node of the same id that has it. Of several such nodes with cells, the first
      // one read wins.
      if (!c || !seen.insert(n.id).second) continue;
      for (DeclaredRule& rule : parse_rule(*c)) out.push_back({n.id, std::move(rule)});
    }
  // The sort must be stable: rules under one anchor compare equal and so keep the order of their
  // JSON array.
  std::stable_sort(out.begin(), out.end(), [](const AnchoredRule& x, const AnchoredRule& y) { return x.anchor < y.anchor; });
  return out;
}

std::vector<AnchoredRule> collect_rules(const answers::AnswerGraph& a) { return collect_rules(a.graph); }

std::vector<AnchoredRule> collect_rules(const graph::Graph& g) {
  std::vector<AnchoredRule> out = declared_rules(g);
  // Each distinct text is resolved, and any scope line printed, once per collection.
  std::map<std::string, std::string> memo;
  auto resolve = [&](std::string& text) {
    auto it = memo.find(text);
    if (it == memo.end())
      it = memo.emplace(text, answers::resolve_scope(g, sidecar::normalize_declared_path(text))).first;
    text = it->second;
  };
  for (AnchoredRule& ar : out) {
    // Rules from the overlay keep their scope texts as declared; the others have theirs rewritten
    // in place.
    if (ar.rule.source == "overlay") continue;
    if (auto* f = std::get_if<RuleForbidEdge>(&ar.rule.kind)) resolve(f->from), resolve(f->to);
    else if (auto* c = std::get_if<RuleNoCycle>(&ar.rule.kind); c && c->scope) resolve(*c->scope);
    else if (auto* m = std::get_if<RuleComponent>(&ar.rule.kind))
      for (std::string& p : m->paths) resolve(p);
  }
  return out;
}

// Ids come back in the order of first mention, without repeats. A single unknown name fails the
// whole call, and the error lists all unknown names: `foo` and `bar` give "unknown edge categories
// `foo`, `bar`".
std::expected<std::vector<uint32_t>, std::string> resolve_categories(std::span<const std::string> names) {
  std::vector<uint32_t> ids;
  std::vector<std::string> unknown;
  for (const std::string& n : names) {
    if (auto id = category_id(n)) {
      if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    } else {
      unknown.push_back("`" + n + "`");
    }
  }
  if (unknown.empty()) return ids;
  std::string list;
  for (const auto& u : unknown) list += (list.empty() ? "" : ", ") + u;
  return std::unexpected("unknown edge categor" + std::string(unknown.size() == 1 ? "y" : "ies") + " " + list +
                         " (the rule is skipped; name registered edge categories)");
}

// IMPORTS comes first, then the carry categories in their own order except DOCUMENTS and TESTS.
// The search before each push keeps IMPORTS from appearing twice.
std::vector<uint32_t> default_rule_categories() {
  std::vector<uint32_t> out{graph::id(graph::EdgeCategory::IMPORTS)};
  for (graph::EdgeCategory c : code_domain::CARRY_CATEGORIES) {
    if (c == graph::EdgeCategory::DOCUMENTS || c == graph::EdgeCategory::TESTS) continue;
    if (std::find(out.begin(), out.end(), graph::id(c)) == out.end()) out.push_back(graph::id(c));
  }
  return out;
}

}  // namespace vesk::engine::check
