// Swift scope binding over the directory modules of one repository graph.
#include "vesk/graph/swift_scope.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vesk/graph/calls.hpp"

namespace vesk::graph::swift_scope {
namespace {

std::string_view module_dir(std::string_view q) {
  size_t cut = q.rfind("::");
  return cut == std::string_view::npos ? std::string_view{} : q.substr(0, cut);
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first declaration keyword at depth zero, outside quotes, before the first brace.
std::optional<std::string_view> opening_keyword(std::string_view text) {
  static constexpr std::string_view kKeywords[] = {"class", "struct", "enum", "actor", "protocol", "extension"};
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      quoted = !quoted, ++i;
      continue;
    }
    if (quoted) {
      ++i;
      continue;
    }
    if (c == '(') {
      ++depth, ++i;
    } else if (c == ')') {
      depth = depth > 0 ? depth - 1 : 0, ++i;
    } else if (c == '{' && depth == 0) {
      return std::nullopt;
    } else if (word_char(c)) {
      size_t start = i;
      while (i < text.size() && word_char(text[i])) ++i;
      if (depth > 0) continue;
      std::string_view w = text.substr(start, i - start);
      for (std::string_view k : kKeywords)
        if (w == k) return k;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

bool opens_extension(const Cell& c) {
  if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) return false;
  auto kw = opening_keyword(c.payload.data);
  return kw && *kw == "extension";
}

bool opens_declaration(const Cell& c) {
  if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) return false;
  auto kw = opening_keyword(c.payload.data);
  return kw && *kw != "extension";
}

bool genuine(const Node& n, NodeKind k) {
  if (k == NodeKind::STRUCT || k == NodeKind::ENUM) return true;
  if (k != NodeKind::CLASS) return false;
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
    auto kw = opening_keyword(c.payload.data);
    if (kw && *kw != "extension") return true;
  }
  return false;
}

std::optional<NodeId> unique_group_member(const RepoGraph& g, const std::vector<NodeId>& ids,
                                          const std::string& name) {
  std::optional<NodeId> hit;
  for (NodeId id : ids) {
    const MemberMap* members = nullptr;
    if (auto t = g.type_methods.find(id); t != g.type_methods.end()) {
      members = &t->second;
    } else if (auto i = g.interface_methods.find(id); i != g.interface_methods.end()) {
      members = &i->second;
    }
    if (!members) continue;
    auto m = members->find(name);
    if (m == members->end()) continue;
    if (hit && *hit != m->second) return std::nullopt;
    hit = m->second;
  }
  return hit;
}

const TypeGroup* group_of(const SwiftScope& s, std::string_view dir, const std::string& name) {
  auto d = s.groups.find(std::string(dir));
  if (d == s.groups.end()) return nullptr;
  auto t = d->second.find(name);
  return t == d->second.end() ? nullptr : &t->second;
}

std::optional<NodeId> find_extension_member(const SwiftScope& s, const RepoGraph& g, NodeId caller,
                                            const std::string& name) {
  auto e = calls::enclosing_type(g.nav, caller);
  if (!e) return std::nullopt;
  auto home = s.homes.find(*e);
  if (home == s.homes.end()) return std::nullopt;
  const TypeGroup* group = group_of(s, home->second.first, home->second.second);
  if (!group) return std::nullopt;
  return unique_group_member(g, group->ids, name);
}

std::optional<std::string> module_dir_of(const RepoGraph& g, NodeId node) {
  auto m = enclosing_module(g.nav, node);
  if (!m) return std::nullopt;
  const std::string* q = qname_of(g.nav, *m);
  if (!q) return std::nullopt;
  return std::string(module_dir(*q));
}

}  // namespace

SwiftScope build_swift_scope(const RepoGraph& g) {
  SwiftScope s;
  std::map<std::string, std::map<std::string, std::vector<bool>>> genuine_flags;
  for (const Node& n : g.nodes) {
    auto k = kind_of(g.nav, n.id);
    if (k != NodeKind::CLASS && k != NodeKind::INTERFACE && k != NodeKind::STRUCT && k != NodeKind::ENUM)
      continue;
    if (s.homes.contains(n.id)) continue;
    const std::string* q = qname_of(g.nav, n.id);
    const std::string* name = name_of(g.nav, n.id);
    auto p = parent_of(g.nav, n.id);
    if (!q || !name || !p || kind_of(g.nav, *p) != NodeKind::MODULE) continue;
    const std::string* pq = qname_of(g.nav, *p);
    if (!pq || module_dir(*q) != module_dir(*pq)) continue;
    std::string dir(module_dir(*q));
    s.groups[dir][*name].ids.push_back(n.id);
    genuine_flags[dir][*name].push_back(genuine(n, *k));
    s.homes.emplace(n.id, std::pair{dir, *name});
  }
  for (auto& [dir, types] : s.groups)
    for (auto& [name, group] : types) {
      const auto& flags = genuine_flags[dir][name];
      size_t count = 0;
      for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) ++count, group.primary = group.ids[i];
      if (count != 1) group.primary.reset();
    }
  return s;
}

uint64_t lead_with_declarations(RepoGraph& g) {
  uint64_t moved = 0;
  for (Node& n : g.nodes) {
    std::vector<Cell>& cells = n.cells;
    auto first = std::find_if(cells.begin(), cells.end(), [](const Cell& c) { return c.kind == CellType::CODE; });
    if (first == cells.end() || !opens_extension(*first)) continue;
    auto decl = std::find_if(first + 1, cells.end(), opens_declaration);
    if (decl == cells.end()) continue;
    // The declaration's own cells: its CODE and the POSITION and DOC cells made with it.
    auto end = decl + 1;
    while (end != cells.end() && (end->kind == CellType::POSITION || end->kind == CellType::DOC)) ++end;
    std::rotate(first, decl, end);
    ++moved;
  }
  return moved;
}

uint64_t bind_receivers(const RepoGraph& g, const SwiftScope& scope, std::vector<CallSite>& sites) {
  uint64_t rewritten = 0;
  for (CallSite& c : sites) {
    const auto* b = std::get_if<QBare>(&c.qualifier);
    if (!b || b->name.empty()) continue;
    auto e = calls::enclosing_type(g.nav, c.from);
    if (!e) continue;
    bool own = false;
    if (auto t = g.type_methods.find(*e); t != g.type_methods.end()) own = t->second.contains(b->name);
    if (own || find_extension_member(scope, g, c.from, b->name)) {
      c.qualifier = QSelfMethod{b->name};
      ++rewritten;
    }
  }
  return rewritten;
}

std::optional<std::pair<NodeId, code_domain::Evidence>> bind_hook(const SwiftScope& s, const RepoGraph& g,
                                                                  const CallSite& c, SwiftCounts& n) {
  auto hit = [](NodeId to, std::string_view rule, uint64_t& counter)
      -> std::optional<std::pair<NodeId, code_domain::Evidence>> {
    ++counter;
    return std::pair{to, calls::strategy_evidence("graph:swift_scope", rule)};
  };
  if (const auto* b = std::get_if<QBare>(&c.qualifier)) {
    auto dir = module_dir_of(g, c.from);
    if (!dir) return std::nullopt;
    const TypeGroup* group = group_of(s, *dir, b->name);
    if (group && group->primary) return hit(*group->primary, "same_module_type", n.same_module_type);
  } else if (const auto* m = std::get_if<QSelfMethod>(&c.qualifier)) {
    if (auto t = find_extension_member(s, g, c.from, m->name)) return hit(*t, "extension_member", n.extension_member);
  } else if (const auto* a = std::get_if<QAttribute>(&c.qualifier)) {
    auto dir = module_dir_of(g, c.from);
    if (!dir) return std::nullopt;
    if (const TypeGroup* group = group_of(s, *dir, a->base))
      if (auto t = unique_group_member(g, group->ids, a->name)) return hit(*t, "same_module_static", n.same_module_static);
  }
  return std::nullopt;
}

void add_counts(SwiftScope& s, const SwiftCounts& n) {
  s.same_module_static += n.same_module_static;
  s.same_module_type += n.same_module_type;
  s.extension_member += n.extension_member;
}

std::string report(const SwiftScope& s, uint64_t implicit_self) {
  return fmt::format(
      "[swift-scope] implicit_self={} same_module_static={} same_module_type={} extension_member={}",
      implicit_self, s.same_module_static, s.same_module_type, s.extension_member);
}

}  // namespace vesk::graph::swift_scope
