// The scope index of one C/C++ language graph: built once, then read by every lookup.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <mutex>
#include <shared_mutex>

#include "vesk/graph/cpp_scope.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::cpp_scope {
namespace {

void push_unique(std::vector<NodeId>& list, NodeId id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

bool is_type(const CodeNav& nav, NodeId id) {
  auto k = kind_of(nav, id);
  return k == NodeKind::CLASS || k == NodeKind::STRUCT;
}

// The lower-cased extension of a module's file name, or empty.
std::string file_extension(const CodeNav& nav, NodeId module) {
  const std::string* q = qname_of(nav, module);
  if (!q) return {};
  std::string_view file = *q;
  if (size_t cut = file.rfind("::"); cut != std::string_view::npos) file.remove_prefix(cut + 2);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(file.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

bool is_header(std::string_view ext) {
  return ext == "h" || ext == "hh" || ext == "hpp" || ext == "hxx" || ext == "h++" || ext == "inl" || ext == "ipp" ||
         ext == "tpp" || ext == "tcc";
}

// Defined in a source file (not a header) and not file-local.
bool is_external(const CodeNav& nav, NodeId module, const std::string& name,
                 const std::unordered_map<NodeId, std::unordered_set<std::string>>& file_local) {
  const std::string ext = file_extension(nav, module);
  if (ext != "c" && ext != "cc" && ext != "cpp" && ext != "cxx") return false;
  auto local = file_local.find(module);
  return local == file_local.end() || !local->second.contains(name);
}

// The argument counts a call may pass a free function, read from its definition's list. C
// says nothing of them: a C source's definition, or an empty list a header C reads may write
// (`int f()`), takes any count. Any earlier declaration may give defaults the definition
// does not write (one in an unnamed namespace, one behind a macro the build misreads), so no
// count is too few: only one past the most a list takes rules the function out.
copies::ArgumentRange arguments_taken(const CodeNav& nav, const Node& n, NodeId module, const std::string& name) {
  const std::string ext = file_extension(nav, module);
  if (ext == "c") return {};
  copies::ArgumentRange r = copies::argument_range(n, name);
  if (r.most == 0 && ext == "h") return {};
  r.least = 0;
  return r;
}

}  // namespace

void add_namespace_path(std::set<std::string, std::less<>>& set, std::string_view path) {
  while (!path.empty()) {
    if (!set.emplace(path).second) return;
    size_t cut = path.rfind("::");
    if (cut == std::string_view::npos) return;
    path = path.substr(0, cut);
  }
}

std::string module_dir(const CodeNav& nav, NodeId module) {
  const std::string* q = qname_of(nav, module);
  if (!q) return {};
  size_t cut = q->rfind("::");
  return cut == std::string::npos ? std::string() : q->substr(0, cut);
}

std::string scope_path(const CodeNav& nav, NodeId node) {
  auto parent = parent_of(nav, node);
  if (!parent) return {};
  auto pk = kind_of(nav, *parent);
  std::string base = (pk == NodeKind::CLASS || pk == NodeKind::STRUCT || pk == NodeKind::PACKAGE)
                         ? type_path(nav, *parent)
                         : std::string();
  const std::string* q = qname_of(nav, node);
  const std::string* pq = qname_of(nav, *parent);
  const std::string* n = name_of(nav, node);
  if (!q || !pq || !n) return base;
  std::string_view qv = *q;
  if (!qv.starts_with(*pq)) return base;
  qv.remove_prefix(pq->size());
  std::string tail = "::" + *n;
  if (!qv.starts_with("::") || !qv.ends_with(tail) || qv.size() < 2 + tail.size()) return base;
  std::string_view middle = qv.substr(2, qv.size() - 2 - tail.size());
  if (middle.empty()) return base;
  return join_scope(base, middle);
}

void definition_modules(const std::unordered_map<NodeId, NodeId>& out_of_line, const CodeNav& nav,
                        std::unordered_map<NodeId, NodeId>& target) {
  for (const auto& [member, body] : out_of_line)
    if (auto m = enclosing_module(nav, body)) target[member] = *m;
}

CppScope build_scope_index(const RepoGraph& g, const std::unordered_map<NodeId, NodeId>& out_of_line,
                           RunIndexed run) {
  CppScope s;
  const CodeNav& nav = g.nav;
  definition_modules(out_of_line, nav, s.caller_modules);
  for (const Edge& e : g.edges) {
    if (e.category == EdgeCategory::IMPORTS) {
      push_unique(s.includes[e.from], e.to);
    } else if (e.category == EdgeCategory::INHERITS_FROM && !nav.kinds.empty() && is_type(nav, e.from) &&
               is_type(nav, e.to)) {
      push_unique(s.bases[e.from], e.to);
    }
  }
  if (nav.kinds.empty()) return s;
  std::unordered_map<NodeId, std::unordered_set<std::string>> file_local;
  for (const Node& n : g.nodes) {
    if (kind_of(nav, n.id) != NodeKind::MODULE) continue;
    auto facts = nav.facts.find(n.id);
    if (facts == nav.facts.end()) continue;
    for (const NavFact& f : facts->second) {
      if (const auto* d = std::get_if<FactDeclaresFn>(&f)) {
        add_namespace_path(s.namespaces, d->ns);
        s.prototypes[d->name].push_back({d->ns, module_dir(nav, n.id), n.id});
      } else if (const auto* u = std::get_if<FactUsingNamespace>(&f)) {
        s.usings.push_back({u->within, u->ns, std::nullopt, n.id});
      } else if (const auto* un = std::get_if<FactUsingName>(&f)) {
        s.usings.push_back({un->within, un->ns, un->name, n.id});
      } else if (const auto* a = std::get_if<FactNamespaceAlias>(&f)) {
        s.namespace_aliases[a->name].push_back({a->within, a->ns, n.id});
      } else if (const auto* st = std::get_if<FactInternalFn>(&f)) {
        file_local[n.id].insert(st->name);
      }
    }
  }
  // Aliases stand on the node of the scope that holds them: a file, a namespace or a class.
  std::vector<std::pair<size_t, std::pair<std::string, AliasDef>>> found_aliases;
  for (const auto& [holder, facts] : nav.facts) {
    const auto k = kind_of(nav, holder);
    if (k != NodeKind::MODULE && k != NodeKind::PACKAGE && k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
    for (const NavFact& f : facts) {
      const auto* a = std::get_if<FactTypeAlias>(&f);
      if (!a || a->name.empty()) continue;
      const std::string scope = k == NodeKind::MODULE ? std::string() : type_path(nav, holder);
      const NodeId module = k == NodeKind::MODULE ? holder : enclosing_module(nav, holder).value_or(0);
      found_aliases.push_back({holder, {join_scope(scope, a->name), AliasDef{a->shape, scope, module}}});
    }
  }
  // The facts map keeps no order: node order makes the lists the same on every run.
  std::stable_sort(found_aliases.begin(), found_aliases.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [holder, entry] : found_aliases) s.aliases[entry.first].push_back(std::move(entry.second));
  // What each node adds reads the tables only: chunks of nodes find their entries on the
  // pool, and the entries go into the index in node order.
  struct Entry {
    NodeKind kind{};  // PACKAGE: a namespace path; CLASS: a class; FUNCTION: a free function
    std::string key;  // the path, or the function's name
    NodeId node = 0, module = 0;
    std::string dir, ns;
    bool external = false;
    copies::ArgumentRange args;
  };
  constexpr size_t kChunk = 4096;
  std::vector<std::vector<Entry>> entries((g.nodes.size() + kChunk - 1) / kChunk);
  auto find_entries = [&](size_t part) {
    const size_t end = std::min(g.nodes.size(), (part + 1) * kChunk);
    for (size_t i = part * kChunk; i < end; ++i) {
      const Node& n = g.nodes[i];
      auto k = kind_of(nav, n.id);
      if (k == NodeKind::PACKAGE) {
        auto module = enclosing_module(nav, n.id);
        entries[part].push_back({NodeKind::PACKAGE, type_path(nav, n.id), n.id, module.value_or(0), {}, {}, false, {}});
        continue;
      }
      auto module = enclosing_module(nav, n.id);
      if (!module) continue;
      if (k == NodeKind::CLASS || k == NodeKind::STRUCT) {
        entries[part].push_back({NodeKind::CLASS, type_path(nav, n.id), n.id, *module, {}, {}, false, {}});
      } else if (k == NodeKind::FUNCTION) {
        auto parent = parent_of(nav, n.id);
        bool top_level = false;
        if (parent) {
          auto pk = kind_of(nav, *parent);
          top_level = pk && (*pk == NodeKind::PACKAGE || *pk == NodeKind::MODULE);
        }
        const std::string* name = name_of(nav, n.id);
        // A test case's name is its title, which no call names.
        if (!top_level || !name || name->find("::") != std::string::npos || is_titled_test(nav, n.id))
          continue;
        entries[part].push_back({NodeKind::FUNCTION, *name, n.id, *module, module_dir(nav, *module),
                                 scope_path(nav, n.id), is_external(nav, *module, *name, file_local),
                                 arguments_taken(nav, n, *module, *name)});
      }
    }
  };
  if (run && entries.size() > 1) {
    run(entries.size(), find_entries);
  } else {
    for (size_t part = 0; part < entries.size(); ++part) find_entries(part);
  }
  for (auto& part : entries)
    for (Entry& e : part) {
      if (e.kind == NodeKind::PACKAGE) {
        add_namespace_path(s.namespaces, e.key);
        if (e.module) {
          auto& opened = s.namespace_modules[e.key];
          if (opened.empty() || opened.back() != e.module) opened.push_back(e.module);
        }
      } else if (e.kind == NodeKind::CLASS) {
        s.classes[e.key].emplace_back(e.node, e.module);
      } else {
        add_namespace_path(s.namespaces, e.ns);
        s.takes.try_emplace(e.node, e.args);
        s.functions[e.key].push_back({std::move(e.dir), std::move(e.ns), e.node, e.module, e.external, e.args});
      }
    }
  for (const auto& [name, defs] : s.functions) {
    auto protos = s.prototypes.find(name);
    if (protos == s.prototypes.end()) continue;
    std::map<std::string_view, std::vector<const FnDef*>> by_ns;
    for (const FnDef& d : defs)
      if (d.external) by_ns[d.ns].push_back(&d);
    for (const auto& [ns, list] : by_ns) {
      if (list.size() < 2) continue;
      std::set<std::string_view> dirs;
      for (const FnProto& p : protos->second)
        if (p.ns == ns) dirs.insert(p.dir);
      if (dirs.empty()) continue;
      size_t beside = 0;
      std::vector<NodeId> ids;
      std::unordered_set<NodeId> listed;
      for (const FnDef* d : list) {
        beside += dirs.contains(d->dir) ? 1 : 0;
        if (listed.insert(d->node).second) ids.push_back(d->node);
      }
      if (beside == 1 || ids.size() < 2) continue;
      s.spread_of.emplace(join_scope(ns, name), s.spread_groups.size());
      s.spread_groups.push_back(std::move(ids));
    }
  }
  for (const auto& [name, defs] : s.functions) {
    std::map<std::string_view, std::vector<std::pair<NodeId, NodeId>>> by_ns;
    for (const FnDef& d : defs)
      if (!d.ns.empty() && is_header(file_extension(nav, d.module))) {
        std::vector<std::pair<NodeId, NodeId>>& ids = by_ns[d.ns];
        if (std::none_of(ids.begin(), ids.end(), [&](const auto& e) { return e.first == d.node; }))
          ids.emplace_back(d.node, d.module);
      }
    for (auto& [ns, ids] : by_ns) {
      if (ids.size() < 2) continue;
      auto& by_module = s.header_group_modules.emplace_back();
      for (const auto& [id, module] : ids) {
        s.header_group_of.emplace(id, uint32_t(s.header_groups.size()));
        by_module[module].push_back(id);
      }
      s.header_groups.push_back(std::move(ids));
    }
  }
  // A class node placed in several files (the build keeps each file's copy of a class a
  // node of its own, so only a graph built without that step has one): each of those files'
  // modules declares it, so each includer of either sees it.
  std::unordered_map<std::string, NodeId> module_of_file;
  std::vector<size_t> shared_rows;
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& n = g.nodes[i];
    auto k = kind_of(nav, n.id);
    if (k == NodeKind::MODULE) {
      if (auto pos = position_span(n.cells)) module_of_file.try_emplace(std::move(pos->file), n.id);
    } else if (k == NodeKind::CLASS || k == NodeKind::STRUCT) {
      size_t positions = 0;
      for (const Cell& c : n.cells) positions += c.kind == CellType::POSITION ? 1 : 0;
      if (positions > 1) shared_rows.push_back(i);
    }
  }
  for (size_t i : shared_rows) {
    const Node& n = g.nodes[i];
    auto home = enclosing_module(nav, n.id);
    auto at = s.classes.find(type_path(nav, n.id));
    if (!home || at == s.classes.end()) continue;
    std::unordered_set<NodeId> listed{*home};
    for (const Cell& c : n.cells) {
      if (c.kind != CellType::POSITION) continue;
      auto pos = decode_position(c);
      auto m = pos ? module_of_file.find(pos->file) : module_of_file.end();
      if (m != module_of_file.end() && listed.insert(m->second).second) at->second.emplace_back(n.id, m->second);
    }
  }
  // Copies of a class: grouped by the qname the first kept.
  std::unordered_map<std::string_view, uint32_t> group_of_base;
  for (const Node& n : g.nodes) {
    auto k = kind_of(nav, n.id);
    if (k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
    const std::string* q = qname_of(nav, n.id);
    auto base = q ? copies::copy_base(*q, n) : std::nullopt;
    if (!base) continue;
    auto [at, fresh] = group_of_base.try_emplace(*base, static_cast<uint32_t>(s.copy_group_first.size()));
    if (fresh) s.copy_group_first.push_back(0);
    s.class_copy_group.emplace(n.id, at->second);
  }
  if (!group_of_base.empty())
    for (const Node& n : g.nodes) {
      auto k = kind_of(nav, n.id);
      if (k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
      const std::string* q = qname_of(nav, n.id);
      if (!q) continue;
      if (auto at = group_of_base.find(*q); at != group_of_base.end() && !s.class_copy_group.contains(n.id)) {
        s.class_copy_group.emplace(n.id, at->second);
        s.copy_group_first[at->second] = n.id;
      }
    }
  for (const auto& [path, types] : s.classes)
    for (const auto& [type, module] : types) {
      s.classes_by_module[ModuleClass{&path, module}].push_back(type);
      s.class_paths.try_emplace(type, &path);
      const size_t cut = path.rfind("::");
      s.classes_by_name[cut == std::string::npos ? path : path.substr(cut + 2)].emplace_back(type, module);
    }
  return s;
}

namespace {

// A function whose declarator names another scope (`a::b::f` at file scope) stands in that
// scope, not in the file or namespace its text sits in.
bool names_another_scope(const CodeNav& nav, NodeId holder, NodeId kid) {
  if (kind_of(nav, kid) != NodeKind::FUNCTION) return false;
  const std::string* q = qname_of(nav, kid);
  const std::string* hq = qname_of(nav, holder);
  const std::string* n = name_of(nav, kid);
  if (!q || !hq || !n || n->find("::") != std::string::npos) return false;
  const std::string tail = "::" + *n;
  return q->size() > hq->size() + tail.size() + 2 && q->starts_with(*hq) && q->compare(hq->size(), 2, "::") == 0 &&
         q->ends_with(tail);
}

}  // namespace

// A bare call in the holder reaches such a function only as its own scope's lookup finds it:
// its name in the holder's table falls back to the last other child of that name, as the
// table would hold without it.
void drop_foreign_scope_members(RepoGraph& g) {
  const CodeNav& nav = g.nav;
  for (auto& [holder, table] : g.module_members) {
    const NodeId h = holder;
    if (std::none_of(table.begin(), table.end(), [&](const auto& e) { return names_another_scope(nav, h, e.second); }))
      continue;
    std::unordered_map<std::string_view, NodeId> others;
    if (auto kids = nav.children.find(holder); kids != nav.children.end())
      for (NodeId kid : kids->second)
        if (const std::string* n = name_of(nav, kid); n && !is_titled_test(nav, kid) && !names_another_scope(nav, h, kid))
          others.insert_or_assign(*n, kid);
    for (auto it = table.begin(); it != table.end();) {
      if (!names_another_scope(nav, holder, it->second)) {
        ++it;
      } else if (auto other = others.find(it->first); other != others.end()) {
        it->second = other->second;
        ++it;
      } else {
        it = table.erase(it);
      }
    }
  }
}

VisibleSet include_closure(const CppScope& scope, NodeId module) {
  ClosureMemo& memo = *scope.memo;
  {
    std::shared_lock lock(memo.mu);
    if (auto hit = memo.closures.find(module); hit != memo.closures.end()) return hit->second;
  }
  // Found outside the lock: a closure depends on the includes only, so a thread that finds
  // one another thread stored meanwhile takes the stored one.
  auto visited = std::make_shared<std::unordered_set<NodeId>>();
  visited->insert(module);
  std::vector<NodeId> frontier{module};
  for (int round = 0; round < 8 && !frontier.empty(); ++round) {
    std::vector<NodeId> next;
    for (NodeId m : frontier)
      if (auto inc = scope.includes.find(m); inc != scope.includes.end())
        for (NodeId to : inc->second)
          if (visited->insert(to).second) next.push_back(to);
    frontier = std::move(next);
  }
  std::vector<uint32_t> usings;
  for (size_t i = 0; i < scope.usings.size(); ++i)
    if (visited->contains(scope.usings[i].module)) usings.push_back(static_cast<uint32_t>(i));
  std::unique_lock lock(memo.mu);
  auto [at, fresh] = memo.closures.try_emplace(module, VisibleSet(visited));
  if (fresh) memo.closure_usings.emplace(visited.get(), std::move(usings));
  return at->second;
}

}  // namespace vesk::graph::cpp_scope
