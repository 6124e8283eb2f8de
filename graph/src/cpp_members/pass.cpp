// Out-of-line member definitions resolved to their classes or namespaces.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/merge_nodes.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/cpp_members.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/cpp_scope.hpp"

namespace vesk::graph::cpp_members {
namespace {

struct ClassRecord {
  std::string qname, dir;
  NodeId cls = 0;
};

std::string dir_of(const std::string* qname) {
  if (!qname) return {};
  size_t cut = qname->rfind("::");
  return cut == std::string::npos ? std::string() : qname->substr(0, cut);
}

using ClassEntry = std::pair<const std::string, std::vector<ClassRecord>>;

std::string_view last_scope_segment(std::string_view path) {
  size_t cut = path.rfind("::");
  return cut == std::string_view::npos ? path : path.substr(cut + 2);
}

struct Tables {
  std::map<std::string, std::vector<ClassRecord>, std::less<>> classes;
  std::set<std::string, std::less<>> namespaces;
  // The entries of `classes` by the last segment of their key, in key order: the lookup by
  // name reads the few keys ending in that name instead of every class.
  std::unordered_map<std::string_view, std::vector<const ClassEntry*>> by_last;
};

Tables build_tables(const RepoGraph& g) {
  Tables t;
  const CodeNav& nav = g.nav;
  for (const Node& n : g.nodes) {
    auto k = kind_of(nav, n.id);
    if (k == NodeKind::PACKAGE) t.namespaces.insert(cpp_scope::namespace_path(nav, n.id));
    if (k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
    const std::string* q = qname_of(nav, n.id);
    auto m = enclosing_module(nav, n.id);
    const std::string* mq = m ? qname_of(nav, *m) : nullptr;
    if (!q || !mq) continue;
    // Declared in its own file's scope: not reachable from another file by qualifier.
    if (q->size() > mq->size() + 2 && q->starts_with(*mq) && q->compare(mq->size(), 2, "::") == 0) continue;
    t.classes[cpp_scope::namespace_path(nav, n.id)].push_back({*q, dir_of(mq), n.id});
  }
  for (const ClassEntry& e : t.classes) t.by_last[last_scope_segment(e.first)].push_back(&e);
  return t;
}

enum class Found : uint8_t { Class, ByName, Namespace, Ambiguous, Unbound };

std::pair<Found, const ClassRecord*> resolve(const Tables& t, std::string_view ns, std::string_view dir,
                                             std::string_view q) {
  for (const std::string& scope : cpp_scope::scope_chain(ns)) {
    std::string key = cpp_scope::join_scope(scope, q);
    if (auto it = t.classes.find(key); it != t.classes.end()) {
      if (it->second.size() == 1) return {Found::Class, &it->second.front()};
      const ClassRecord* pick = nullptr;
      size_t hits = 0;
      for (const ClassRecord& r : it->second)
        if (r.dir == dir) pick = &r, ++hits;
      return hits == 1 ? std::pair{Found::Class, pick} : std::pair{Found::Ambiguous, nullptr};
    }
    if (t.namespaces.contains(key)) return {Found::Namespace, nullptr};
  }
  std::string tail = "::" + std::string(q);
  const ClassRecord* pick = nullptr;
  size_t hits = 0;
  if (auto named = t.by_last.find(last_scope_segment(q)); named != t.by_last.end())
    for (const ClassEntry* e : named->second)
      if (e->first.ends_with(tail))
        for (const ClassRecord& r : e->second) pick = &r, ++hits;
  return hits == 1 ? std::pair{Found::ByName, pick} : std::pair{Found::Unbound, nullptr};
}

using ParentLists = std::unordered_map<NodeId, std::vector<NodeId>>;

// Child -> its parents of the wanted kinds, sorted by qualified name, then id.
ParentLists parents_of_methods(const CodeNav& nav, NodeKind a, NodeKind b) {
  ParentLists out;
  for (const auto& [parent, kids] : nav.children) {
    auto pk = kind_of(nav, parent);
    if (pk != a && pk != b) continue;
    for (NodeId kid : kids) {
      if (kind_of(nav, kid) != NodeKind::METHOD) continue;
      auto& list = out[kid];
      if (std::find(list.begin(), list.end(), parent) == list.end()) list.push_back(parent);
    }
  }
  for (auto& [kid, list] : out)
    std::sort(list.begin(), list.end(), [&](NodeId x, NodeId y) { return qname_order(nav, x, y); });
  return out;
}

}  // namespace

bool qname_order(const CodeNav& nav, NodeId a, NodeId b) {
  static const std::string kEmpty;
  const std::string* qa = qname_of(nav, a);
  const std::string* qb = qname_of(nav, b);
  const std::string& ta = qa ? *qa : kEmpty;
  const std::string& tb = qb ? *qb : kEmpty;
  if (ta != tb) return ta < tb;
  return a < b;
}

std::vector<std::pair<NodeId, NodeId>> reidentify_pairs(const std::vector<OutOfLineRecord>& records, RepoId repo) {
  std::vector<std::pair<NodeId, NodeId>> out;
  for (const OutOfLineRecord& r : records) {
    NodeId id = node_id(kCodeDomain, repo, r.kind, r.qname);
    if (id != r.node) out.emplace_back(r.node, id);
  }
  return out;
}

MemberPass cpp_graph_pass(RepoGraph& g, std::vector<CallSite>& calls, std::vector<UnresolvedRef>& unresolved) {
  MemberPass out;
  CodeNav& nav = g.nav;
  if (std::none_of(g.nodes.begin(), g.nodes.end(),
                   [&](const Node& n) { return kind_of(nav, n.id) == NodeKind::METHOD; }))
    return out;
  ParentLists by_module = parents_of_methods(nav, NodeKind::MODULE, NodeKind::PACKAGE);
  ParentLists by_class = parents_of_methods(nav, NodeKind::CLASS, NodeKind::STRUCT);
  std::optional<Tables> tables;
  std::vector<OutOfLineRecord> records;
  CppMemberCounts& c = out.counts;
  for (const Node& n : g.nodes) {
    auto mods = by_module.find(n.id);
    const std::string* s = name_of(nav, n.id);
    const std::string* q = qname_of(nav, n.id);
    if (mods == by_module.end() || !s || !q) continue;
    const std::vector<NodeId>& list = mods->second;
    auto parent = parent_of(nav, n.id);
    NodeId module = parent && std::find(list.begin(), list.end(), *parent) != list.end() ? *parent : list.front();
    size_t cut = s->rfind("::");
    std::string qual = cut == std::string::npos ? std::string() : s->substr(0, cut);
    std::string member = cut == std::string::npos ? *s : s->substr(cut + 2);
    std::optional<NodeId> cls;
    auto pk = parent ? kind_of(nav, *parent) : std::nullopt;
    if (pk == NodeKind::CLASS || pk == NodeKind::STRUCT) {
      cls = *parent;
    } else if (auto k = by_class.find(n.id); k != by_class.end() && !k->second.empty()) {
      cls = k->second.front();
    }
    if (cls) {
      records.push_back({cls, list, *q, member, n.id, module, *cls, NodeKind::METHOD});
      ++c.bound;
      continue;
    }
    if (qual.empty()) continue;
    if (!tables) tables = build_tables(g);
    std::string ns = kind_of(nav, module) == NodeKind::PACKAGE ? cpp_scope::namespace_path(nav, module) : "";
    auto file = enclosing_module(nav, module);
    std::string dir = dir_of(file ? qname_of(nav, *file) : nullptr);
    const std::string* mq = qname_of(nav, module);
    std::string free_qname = fmt::format("{}::{}::{}", mq ? *mq : "", qual, member);
    auto [found, rec] = resolve(*tables, ns, dir, qual);
    if (found == Found::Class || found == Found::ByName) {
      std::string nq = fmt::format("{}::{}", rec->qname, member);
      ++c.bound;
      c.by_name += found == Found::ByName;
      c.renamed += nq != *q;
      records.push_back({rec->cls, list, std::move(nq), member, n.id, module, rec->cls, NodeKind::METHOD});
    } else if (found == Found::Namespace) {
      ++c.namespace_fns;
      records.push_back({std::nullopt, list, std::move(free_qname), member, n.id, module, module, NodeKind::FUNCTION});
    } else {
      ++(found == Found::Ambiguous ? c.ambiguous : c.unbound);
      records.push_back({std::nullopt, list, std::move(free_qname), *s, n.id, module, module, NodeKind::FUNCTION});
    }
  }
  if (records.empty()) return out;
  auto pairs = reidentify_pairs(records, g.repo);
  std::unordered_map<NodeId, NodeId> new_id(pairs.begin(), pairs.end());
  std::unordered_set<NodeId> merged = merge_nodes(g, calls, unresolved, pairs);
  std::set<std::pair<NodeId, NodeId>> defines;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::DEFINES) defines.emplace(e.from, e.to);
  for (const OutOfLineRecord& r : records) {
    auto moved = new_id.find(r.node);
    NodeId id = moved == new_id.end() ? r.node : moved->second;
    if (!merged.contains(r.node)) {
      nav.names[id] = r.name;
      nav.qnames[id] = r.qname;
      nav.kinds[id] = r.kind;
      nav.parents[id] = r.parent;
    }
    if (!r.cls) continue;
    for (NodeId m : r.modules) {
      auto kids = nav.children.find(m);
      if (kids == nav.children.end()) continue;
      std::erase(kids->second, id);
      if (kids->second.empty()) nav.children.erase(kids);
    }
    auto& kids = nav.children[*r.cls];
    if (std::find(kids.begin(), kids.end(), id) == kids.end()) kids.push_back(id);
    if (defines.emplace(*r.cls, id).second) {
      Edge e{*r.cls, id, EdgeCategory::DEFINES, Confidence::Strong, {}};
      code_domain::set_evidence(e, calls::strategy_evidence("graph:cpp_members", "out_of_line"));
      g.edges.push_back(std::move(e));
    }
    out.defining_modules.try_emplace(id, r.module);
  }
  return out;
}

std::optional<std::string> report(const CppMemberCounts& c) {
  if (c.bound + c.namespace_fns + c.ambiguous + c.unbound == 0) return std::nullopt;
  return fmt::format(
      "[cpp-members] out-of-line members bound: {} (by_name={} renamed={} namespace_fns={} ambiguous={} unbound={})",
      c.bound, c.by_name, c.renamed, c.namespace_fns, c.ambiguous, c.unbound);
}

}  // namespace vesk::graph::cpp_members
