// The name side indexes of a RepoGraph, derived from its CodeNav in one pass.
#include "vesk/graph/build/name_indexes.hpp"

#include <algorithm>
#include <map>

namespace vesk::graph {

std::optional<std::string> strip_stem_suffix(std::string_view qname, std::string_view name) {
  size_t cut = qname.rfind("::");
  std::string_view parent =
      cut == std::string_view::npos ? std::string_view{} : qname.substr(0, cut);
  std::string_view last = cut == std::string_view::npos ? qname : qname.substr(cut + 2);
  if (last.size() < name.size() + 2 || !last.starts_with(name) || last[name.size()] != '.')
    return std::nullopt;
  std::string_view ext = last.substr(name.size() + 1);
  if (ext.empty() || ext.find_first_of(".:") != std::string_view::npos) return std::nullopt;
  if (cut == std::string_view::npos) return std::string(name);
  std::string key(parent);
  key += "::";
  key += name;
  return key;
}

namespace {

void index_modules(RepoGraph& g) {
  const CodeNav& nav = g.nav;
  const auto kModule = NodeKind::MODULE;

  // Modules in ascending id order, so two ids claiming one qname settle the same way on
  // every run.
  std::vector<std::pair<NodeId, const std::string*>> modules;
  for (const auto& [nid, q] : nav.qnames) {
    auto k = nav.kinds.find(nid);
    if (k != nav.kinds.end() && k->second == kModule) modules.emplace_back(nid, &q);
  }
  std::sort(modules.begin(), modules.end());
  g.modules_by_qname.reserve(g.modules_by_qname.size() + modules.size() * 2);
  for (auto [nid, q] : modules) g.modules_by_qname.insert_or_assign(*q, nid);

  // Stem aliases: a stem that exactly one module claims, and no module is named.
  std::map<std::string, std::vector<NodeId>> stems;
  for (const auto& [q, nid] : g.modules_by_qname) {
    auto n = nav.names.find(nid);
    if (n == nav.names.end()) continue;
    if (auto key = strip_stem_suffix(q, n->second)) stems[*key].push_back(nid);
  }
  for (auto& [key, ids] : stems) {
    if (ids.size() == 1 && !g.modules_by_qname.contains(key))
      g.modules_by_qname.emplace(key, ids.front());
  }
}

bool kind_is(const CodeNav& nav, NodeId x, NodeKind want) {
  auto k = nav.kinds.find(x);
  return k != nav.kinds.end() && k->second == want;
}

// Every named child of a module or package.
void index_module_members(RepoGraph& g) {
  const CodeNav& nav = g.nav;
  for (const auto& [parent, kids] : nav.children) {
    if (!kind_is(nav, parent, NodeKind::MODULE) && !kind_is(nav, parent, NodeKind::PACKAGE))
      continue;
    auto& m = g.module_members[parent];
    for (NodeId kid : kids)
      if (auto n = nav.names.find(kid); n != nav.names.end()) m.insert_or_assign(n->second, kid);
  }
}

// The methods of a class, struct or enum (each of them listed, methods or not).
void index_type_methods(RepoGraph& g) {
  const CodeNav& nav = g.nav;
  for (const auto& [parent, kids] : nav.children) {
    if (!kind_is(nav, parent, NodeKind::CLASS) && !kind_is(nav, parent, NodeKind::STRUCT) &&
        !kind_is(nav, parent, NodeKind::ENUM))
      continue;
    auto& m = g.type_methods[parent];
    for (NodeId kid : kids) {
      auto n = nav.names.find(kid);
      if (n != nav.names.end() && kind_is(nav, kid, NodeKind::METHOD))
        m.insert_or_assign(n->second, kid);
    }
  }
}

// The methods of an interface (listed only when it has one).
void index_interface_methods(RepoGraph& g) {
  const CodeNav& nav = g.nav;
  for (const auto& [parent, kids] : nav.children) {
    if (!kind_is(nav, parent, NodeKind::INTERFACE)) continue;
    for (NodeId kid : kids) {
      auto n = nav.names.find(kid);
      if (n != nav.names.end() && kind_is(nav, kid, NodeKind::METHOD))
        g.interface_methods[parent].insert_or_assign(n->second, kid);
    }
  }
}

}  // namespace

void build_name_indexes(RepoGraph& g, RunIndexed run) {
  // One job per table; each reads the navigation maps only.
  auto part = [&](size_t i) {
    if (i == 0) index_modules(g);
    if (i == 1) index_module_members(g);
    if (i == 2) index_type_methods(g);
    if (i == 3) index_interface_methods(g);
  };
  if (run) {
    run(4, part);
  } else {
    for (size_t i = 0; i < 4; ++i) part(i);
  }
}

}  // namespace vesk::graph
