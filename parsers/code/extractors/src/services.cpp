// The service-role driver: class index, rule dispatch by language label, SERVICE nodes with
// their CONTAINS edges, and the "[services]" summary line of the role languages.
#include "vesk/parsers/code/extractors/services.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "vesk/graph/ids.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

using graph::NodeKind;

// One rule row for up to four language labels. Exactly one of the two functions is set: roles
// yields names with a role, markers yields names alone. extract() calls markers unchecked when
// roles is null, so a row with neither would crash.
struct Family {
  std::string_view labels[4];
  std::vector<RoleHit> (*roles)(std::string_view) = nullptr;
  std::vector<std::string> (*markers)(std::string_view) = nullptr;
};

const Family kFamilies[] = {
    {{"php"}, php_roles},
    {{"scala"}, scala_roles},
    {{"csharp"}, csharp_roles},
    {{"dart"}, dart_roles},
    {{"ruby"}, ruby_roles},
    {{"elixir"}, elixir_roles},
    {{"go"}, nullptr, go_service_types},
    {{"typescript", "angular", "vue", "react"}, nullptr, injectable_classes},
    {{"java", "kotlin"}, nullptr, stereotype_classes},
    {{"rust"}, nullptr, rust_service_impls},
    {{"python"}, nullptr, python_service_classes},
};

const Family* family_of(std::string_view label) {
  // Unused label slots are empty views and are skipped, otherwise an empty language label would
  // match the first row.
  for (const auto& f : kFamilies)
    for (auto l : f.labels)
      if (!l.empty() && l == label) return &f;
  return nullptr;
}

// Only "::" separates pieces, so the dotted Elixir name in "lib::Shop.Worker" stays whole as
// "Shop.Worker".
std::string_view last_piece(std::string_view qname) {
  size_t cut = qname.rfind("::");
  return cut == std::string_view::npos ? qname : qname.substr(cut + 2);
}

}  // namespace

// Elixir counts PACKAGE nodes as classes too. When several nodes share a qualified name the lowest
// id wins, so the result does not depend on the order of nav.qnames.
ClassIndex class_name_index(const graph::CodeNav& nav, bool elixir) {
  ClassIndex index;
  for (const auto& [id, qname] : nav.qnames) {
    auto k = graph::kind_of(nav, id);
    if (!k) continue;
    if (*k != NodeKind::CLASS && *k != NodeKind::STRUCT && !(elixir && *k == NodeKind::PACKAGE))
      continue;
    auto [it, fresh] = index.try_emplace(qname, id);
    if (!fresh && id < it->second) it->second = id;
  }
  return index;
}

// A linear scan that returns every class whose last piece equals the name, since a role rule sees
// the bare name only. The views borrow key text, so the index and its nav must outlive the result.
std::vector<std::pair<std::string_view, graph::NodeId>> classes_named(const ClassIndex& index,
                                                                      std::string_view name) {
  std::vector<std::pair<std::string_view, graph::NodeId>> out;
  for (const auto& [q, id] : index)
    if (last_piece(q) == name) out.emplace_back(q, id);
  return out;
}

// Turns the names found in the text into SERVICE nodes for the classes already known to nav; a
// name without a class there adds nothing. An unknown language gives an empty fragment.
ServiceFragment extract(std::string_view source, std::string_view language,
                        const graph::CodeNav& nav, graph::NodeId module, graph::RepoId repo) {
  ServiceFragment out;
  const Family* fam = family_of(language);
  if (!fam) return out;
  std::vector<RoleHit> hits;
  std::vector<std::string> names;
  if (fam->roles) {
    hits = fam->roles(source);
    for (const auto& h : hits) names.push_back(h.name);
  } else {
    names = fam->markers(source);
  }
  if (names.empty()) return out;
  // One class may be hit more than once, by two roles or by being reopened; hits keeps those,
  // while names needs each class once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  ClassIndex index = class_name_index(nav, language == "elixir");
  std::map<std::string, uint64_t, std::less<>> matched;
  std::set<graph::NodeId> emitted;
  std::set<std::pair<graph::NodeId, graph::NodeId>> contained;
  for (const auto& name : names) {
    auto candidates = classes_named(index, name);
    // Marker families have no hits, so matched stays empty for them and they return below with
    // nodes and edges but without a summary line.
    if (!hits.empty() && !candidates.empty()) matched[name] = candidates.size();
    for (const auto& [qname, class_id] : candidates) {
      graph::NodeId sid = graph::node_id(repo, NodeKind::SERVICE, qname);
      if (emitted.insert(sid).second) {
        out.nodes.push_back({sid, repo, graph::Confidence::Medium, {}});
        // The service gets the class's own parent, so it stands beside the class and not under it.
        graph::define(out.nav, sid, name, qname, NodeKind::SERVICE, graph::parent_of(nav, class_id));
      }
      auto ch = nav.children.find(class_id);
      // A class without children still keeps its service node; it just has no edges.
      if (ch == nav.children.end()) continue;
      for (graph::NodeId child : ch->second) {
        auto k = graph::kind_of(nav, child);
        if (!k || (*k != NodeKind::FUNCTION && *k != NodeKind::METHOD)) continue;
        if (!contained.insert({sid, child}).second) continue;
        out.edges.push_back(
            {sid, child, graph::EdgeCategory::CONTAINS, graph::Confidence::Medium, {}});
      }
    }
  }
  if (matched.empty()) return out;
  // A vector keeps the roles in the order of their first counted hit, which is the order they have
  // in the line.
  std::vector<std::pair<std::string_view, uint64_t>> totals;
  std::set<std::pair<std::string_view, std::string_view>> counted;
  for (const auto& h : hits) {
    auto m = matched.find(h.name);
    // Each pair of name and role counts once, however often the file repeats it.
    if (m == matched.end() || !counted.insert({m->first, h.role}).second) continue;
    auto t = std::find_if(totals.begin(), totals.end(), [&](auto& p) { return p.first == h.role; });
    // Adds the number of classes with that name. One class with two roles counts under both, so
    // classified=1 can stand beside rules=otp_process:1,oban_worker:1.
    if (t == totals.end()) totals.emplace_back(h.role, m->second);
    else t->second += m->second;
  }
  std::string rules;
  for (const auto& [role, n] : totals) {
    if (!rules.empty()) rules += ',';
    rules += fmt::format("{}:{}", role, n);
  }
  const std::string* mq = graph::qname_of(nav, module);
  out.line = fmt::format("[services] {} classified={} rules={} module={}", language,
                         out.nodes.size(), rules, mq ? std::string_view(*mq) : "");
  return out;
}

}  // namespace vesk::parsers::code::extractors::services
