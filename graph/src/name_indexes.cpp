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

void build_name_indexes(RepoGraph& g) {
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

  for (const auto& [parent, kids] : nav.children) {
    auto pk = nav.kinds.find(parent);
    if (pk == nav.kinds.end()) continue;
    auto kind_is = [&](NodeId x, NodeKind want) {
      auto k = nav.kinds.find(x);
      return k != nav.kinds.end() && k->second == want;
    };
    switch (pk->second) {
      case NodeKind::CLASS:
      case NodeKind::STRUCT:
      case NodeKind::ENUM: {
        auto& m = g.type_methods[parent];
        for (NodeId kid : kids) {
          auto n = nav.names.find(kid);
          if (n != nav.names.end() && kind_is(kid, NodeKind::METHOD))
            m.insert_or_assign(n->second, kid);
        }
        break;
      }
      case NodeKind::MODULE:
      case NodeKind::PACKAGE: {
        auto& m = g.module_members[parent];
        for (NodeId kid : kids) {
          auto n = nav.names.find(kid);
          if (n != nav.names.end()) m.insert_or_assign(n->second, kid);
        }
        break;
      }
      case NodeKind::INTERFACE:
        for (NodeId kid : kids) {
          auto n = nav.names.find(kid);
          if (n != nav.names.end() && kind_is(kid, NodeKind::METHOD))
            g.interface_methods[parent].insert_or_assign(n->second, kid);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace vesk::graph
