// Unique-name lookups over the name indexes: a member name any module lists, and a module by
// the last segment of its qname. SymbolLookup inverts both once per run, because the
// resolvers ask once per import and a scan per ask is O(imports x modules).
#include "vesk/graph/build/imports.hpp"

namespace vesk::graph {
namespace {

std::string_view last_segment(std::string_view key) {
  size_t cut = key.rfind("::");
  return cut == std::string_view::npos ? key : key.substr(cut + 2);
}

}  // namespace

std::optional<NodeId> lookup_symbol(const RepoGraph& g, std::string_view name) {
  std::optional<NodeId> hit;
  const std::string key(name);
  for (const auto& [module, members] : g.module_members) {
    if (members.empty()) continue;
    auto it = members.find(key);
    if (it == members.end()) continue;
    if (hit && *hit != it->second) return std::nullopt;
    hit = it->second;
  }
  return hit;
}

std::optional<NodeId> unique_module_by_tail(const RepoGraph& g, std::string_view name) {
  std::optional<NodeId> hit;
  for (const auto& [key, module] : g.modules_by_qname) {
    if (last_segment(key) != name) continue;
    if (hit && *hit != module) return std::nullopt;
    hit = module;
  }
  return hit;
}

SymbolLookup::SymbolLookup(const RepoGraph& g) {
  auto add = [](Index& map, std::string_view name, NodeId nid) {
    auto [it, fresh] = map.try_emplace(std::string(name), Hit{nid, false});
    if (!fresh && it->second.id != nid) it->second.ambiguous = true;
  };
  // Sized once: grown by doubling, the tables would be re-bucketed a dozen times.
  size_t listed = 0;
  for (const auto& [module, members] : g.module_members) listed += members.size();
  symbols_.reserve(listed);
  tails_.reserve(g.modules_by_qname.size());
  for (const auto& [module, members] : g.module_members)
    for (const auto& [name, nid] : members) add(symbols_, name, nid);
  for (const auto& [key, module] : g.modules_by_qname) add(tails_, last_segment(key), module);
}

std::optional<NodeId> SymbolLookup::symbol(std::string_view name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end() || it->second.ambiguous) return std::nullopt;
  return it->second.id;
}

std::optional<NodeId> SymbolLookup::module_by_tail(std::string_view name) const {
  auto it = tails_.find(name);
  if (it == tails_.end() || it->second.ambiguous) return std::nullopt;
  return it->second.id;
}

}  // namespace vesk::graph
