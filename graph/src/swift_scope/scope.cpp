// Swift scope binding over the directory modules of one repository graph.
#include "vesk/graph/swift_scope.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vesk/graph/build/merge_nodes.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/ids.hpp"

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
  // The file's module, also for a member an extension elsewhere lent its type.
  auto m = calls::module_of(g, node);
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
    const bool is_genuine = genuine(n, *k);
    s.groups[dir][*name].ids.push_back(n.id);
    genuine_flags[dir][*name].push_back(is_genuine);
    s.homes.emplace(n.id, std::pair{dir, *name});
    // A type that extensions in other folders joined is a type of those folders too.
    auto kids = g.nav.children.find(n.id);
    if (kids == g.nav.children.end()) continue;
    for (NodeId kid : kids->second) {
      auto home = g.home_modules.find(kid);
      const std::string* hq = home == g.home_modules.end() ? nullptr : qname_of(g.nav, home->second);
      if (!hq || module_dir(*hq) == dir) continue;
      std::string other(module_dir(*hq));
      auto& ids = s.groups[other][*name].ids;
      if (std::find(ids.begin(), ids.end(), n.id) != ids.end()) continue;
      ids.push_back(n.id);
      genuine_flags[other][*name].push_back(is_genuine);
    }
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

namespace {

// Folder segments two directory modules share from the start.
size_t shared_segments(std::string_view a, std::string_view b) {
  size_t shared = 0, i = 0;
  while (true) {
    size_t ea = a.find("::", i), eb = b.find("::", i);
    std::string_view sa = a.substr(i, ea == std::string_view::npos ? std::string_view::npos : ea - i);
    std::string_view sb = b.substr(i, eb == std::string_view::npos ? std::string_view::npos : eb - i);
    if (sa.empty() || sa != sb) return shared;
    ++shared;
    if (ea == std::string_view::npos || eb == std::string_view::npos || ea != eb) return shared;
    i = ea + 2;
  }
}

struct ModuleType {
  NodeId id = 0, module = 0;
  std::string_view dir;
};

}  // namespace

uint64_t join_extensions(RepoGraph& g, std::vector<CallSite>& calls, std::vector<UnresolvedRef>& unresolved) {
  CodeNav& nav = g.nav;
  std::unordered_map<std::string_view, std::vector<ModuleType>> declared;  // by short name
  std::vector<std::pair<std::string_view, ModuleType>> extensions;        // name, extension
  for (const Node& n : g.nodes) {
    auto k = kind_of(nav, n.id);
    if (!k || (*k != NodeKind::CLASS && *k != NodeKind::STRUCT && *k != NodeKind::ENUM &&
               *k != NodeKind::INTERFACE))
      continue;
    const std::string* q = qname_of(nav, n.id);
    const std::string* name = name_of(nav, n.id);
    auto parent = nav.parents.find(n.id);
    if (!q || !name || parent == nav.parents.end() || kind_of(nav, parent->second) != NodeKind::MODULE) continue;
    const std::string* pq = qname_of(nav, parent->second);
    if (!pq || module_dir(*q) != module_dir(*pq)) continue;
    // Protocols stay apart: their extensions' members have no enclosing type to call through.
    ModuleType t{n.id, parent->second, module_dir(*q)};
    if (genuine(n, *k)) {
      declared[*name].push_back(t);
    } else if (*k == NodeKind::CLASS && std::any_of(n.cells.begin(), n.cells.end(), opens_extension)) {
      extensions.emplace_back(*name, t);
    }
  }
  struct Move {
    NodeId from = 0, to = 0, home = 0;
    std::string qname;
  };
  std::vector<Move> moves;
  std::unordered_set<NodeId> dropped_defines;  // extension nodes whose module's DEFINES goes
  uint64_t joined = 0;
  for (const auto& [name, ext] : extensions) {
    auto d = declared.find(name);
    if (d == declared.end()) continue;
    const ModuleType* best = nullptr;
    size_t best_shared = 0;
    bool tie = false;
    for (const ModuleType& t : d->second) {
      size_t shared = shared_segments(t.dir, ext.dir) + (t.dir == ext.dir);  // its own folder first
      if (!best || shared > best_shared) {
        best = &t, best_shared = shared, tie = false;
      } else if (shared == best_shared) {
        tie = true;
      }
    }
    if (!best || tie) continue;
    const std::string ext_q = *qname_of(nav, ext.id);
    const std::string to_q = *qname_of(nav, best->id);
    ++joined;
    dropped_defines.insert(ext.id);
    moves.push_back({ext.id, best->id, 0, to_q});
    // Its members and nested types, under the type's qname, at home in the extension's file.
    std::vector<NodeId> pending{ext.id};
    while (!pending.empty()) {
      NodeId cur = pending.back();
      pending.pop_back();
      auto kids = nav.children.find(cur);
      if (kids == nav.children.end()) continue;
      for (NodeId kid : kids->second) {
        const std::string* kq = qname_of(nav, kid);
        auto kk = kind_of(nav, kid);
        if (!kq || !kk || *kk == NodeKind::MODULE || !kq->starts_with(ext_q + "::")) continue;
        std::string nq = to_q + kq->substr(ext_q.size());
        moves.push_back({kid, node_id(g.repo, *kk, nq), ext.module, std::move(nq)});
        pending.push_back(kid);
      }
    }
  }
  if (moves.empty()) return 0;
  // The extension's file no longer defines the type: it stays placed at its declaration.
  std::unordered_map<NodeId, NodeId> ext_module;
  for (const auto& [name, ext] : extensions)
    if (dropped_defines.contains(ext.id)) ext_module.emplace(ext.id, ext.module);
  std::erase_if(g.edges, [&](const Edge& e) {
    if (e.category != EdgeCategory::DEFINES) return false;
    auto m = ext_module.find(e.to);
    return m != ext_module.end() && m->second == e.from;
  });
  for (const auto& [ext, module] : ext_module) {
    auto kids = nav.children.find(module);
    if (kids != nav.children.end()) std::erase(kids->second, ext);
  }
  std::vector<std::pair<NodeId, NodeId>> pairs;
  pairs.reserve(moves.size());
  for (const Move& m : moves) pairs.emplace_back(m.from, m.to);
  std::unordered_set<NodeId> merged = merge_nodes(g, calls, unresolved, pairs);
  for (const Move& m : moves) {
    // The type itself, or a member the type declares already (an overload): as they are.
    if (m.home == 0 || merged.contains(m.from)) continue;
    nav.qnames[m.to] = m.qname;
    g.home_modules.insert_or_assign(m.to, m.home);
  }
  return joined;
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
