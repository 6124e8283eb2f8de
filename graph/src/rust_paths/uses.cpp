// Use declarations resolved over the whole repository: each statement's path is walked from
// the scope it is written in, re-exports settle over repeated rounds (at most nine), a name
// bound to two different items is bound to none, and the bindings become the scopes' import
// tables with one IMPORTS edge per importing and imported module.
#include <fmt/format.h>

#include <set>

#include "rust_paths.hpp"
#include "vesk/graph/build/imports.hpp"

namespace vesk::graph::rust_paths {
namespace {

// One use statement made ready for the rounds. It has no segments when its path could not be
// split, no symbol when it is a glob or names a whole path, and no binding when it is a glob or
// renamed to "_".
struct UseEntry {
  NodeId scope = 0;
  std::optional<std::vector<std::string>> segments;
  std::optional<std::string> symbol;
  std::optional<std::string> binding;
  uint32_t line = 0;
  bool is_glob = false, has_alias = false, crate_or_super_head = false;
};

// PathOnly means the leading path was walked but its end gave nothing to bind. Such a statement
// counts as unresolved in the summary, yet it can still draw an IMPORTS edge to the module it
// reached.
enum class UseStatus : uint8_t { Bound, PathOnly, Unresolved };

// The target is what the name is bound to, while import_module is where the edge points: for an
// item in a module the two differ. The edge is drawn only when imports_module is set.
struct UseOutcome {
  UseStatus status = UseStatus::Unresolved;
  NodeId target = 0;
  bool imports_module = false;
  NodeId import_module = 0;
  std::string_view rule;
};

using ScopeByQname = std::unordered_map<std::string, std::optional<NodeId>>;

// The scopes other than file modules that a use can stand in. A qualified name shared by different
// functions maps to no node, since the statement's owner cannot be told; an inline module of that
// name takes the entry over from the functions.
ScopeByQname scopes_by_qname(const RepoGraph& g) {
  std::unordered_map<std::string, std::pair<std::optional<NodeId>, size_t>> fns;  // node, count
  std::unordered_map<std::string, NodeId> packages;
  for (const Node& n : g.nodes) {
    auto k = rust_kind(g, n.id);
    if (!k || !(*k == NodeKind::FUNCTION || *k == NodeKind::METHOD || *k == NodeKind::PACKAGE))
      continue;
    const std::string* q = qname_of(g.nav, n.id);
    if (!q) continue;
    if (*k == NodeKind::PACKAGE) {
      packages.try_emplace(*q, n.id);
      continue;
    }
    auto& [node, count] = fns[*q];
    if (!node || *node != n.id) ++count;
    node = n.id;
  }
  ScopeByQname out;
  for (const auto& [q, fc] : fns) out[q] = fc.second == 1 ? fc.first : std::nullopt;
  for (const auto& [q, p] : packages) out[q] = p;
  return out;
}

// The scope is looked up as a module first, then as a function or inline module. A statement whose
// scope is unknown or shared is dropped, so it appears in no count either.
std::optional<UseEntry> use_entry_of(const RepoGraph& g, const ScopeByQname& scopes,
                                     const ImportStmt& s) {
  UseEntry e;
  if (auto m = module_node(g, s.from_module)) {
    e.scope = *m;
  } else {
    auto it = scopes.find(s.from_module);
    if (it == scopes.end() || !it->second) return std::nullopt;
    e.scope = *it->second;
  }
  if (const auto* m = std::get_if<ImportModule>(&s.target)) {
    e.segments = split_rust_path(m->path);
    // Without an alias the whole path binds its last segment: "a::b" binds b.
    e.binding = m->alias ? *m->alias : std::string(rust_last_segment(m->path));
    e.has_alias = m->alias.has_value();
  } else {
    const auto& y = std::get<ImportSymbol>(s.target);
    e.segments = split_rust_path(y.module);
    e.is_glob = y.name == "*";
    e.has_alias = y.alias.has_value();
    if (!e.is_glob) {
      e.symbol = y.name;
      e.binding = y.alias ? *y.alias : y.name;
      e.crate_or_super_head =
          e.segments && !e.segments->empty() &&
          (e.segments->front() == "crate" || e.segments->front() == "super");
    }
  }
  // A use renamed to "_" brings in no name, but the entry stays so that its import edge can still
  // be drawn.
  if (e.binding && *e.binding == "_") e.binding.reset();
  e.line = s.line;
  return e;
}

// Walks the path up to the symbol, then looks for the symbol in what was reached. It changes
// neither the graph nor the bindings, so a round can run it for each entry against the same state.
UseOutcome resolve_entry(const RustModuleTree& t, const RepoGraph& g, const UseEntry& e,
                         const UseView& v) {
  UseOutcome out;
  if (!e.segments) return out;
  auto m1 = enclosing_scope(g, e.scope, true), m0 = enclosing_scope(g, e.scope, false);
  if (!m1 || !m0) return out;
  const auto& segs = *e.segments;
  auto head = resolve_path_head(t, g, v, e.scope, *m1, *m0, segs.front());
  if (!head) return out;
  bool unique = false;
  auto target = walk_path_rest(t, g, v, head->first, std::span(segs).subspan(1), unique);
  if (!target) return out;
  out.rule = unique ? std::string_view("unique_in_crate") : head_word(head->second);
  using K = PathTarget::Kind;
  if (e.is_glob) {
    if (target->kind == K::Module) {
      out.status = UseStatus::Bound;
      out.target = out.import_module = target->node;
      out.imports_module = true;
    } else {
      out.status = UseStatus::PathOnly;
    }
    return out;
  }
  if (!e.symbol) {
    // A whole path may end at a type as well as a module, but only a module gets an import edge.
    if (target->kind == K::Module || target->kind == K::Type) {
      out.status = UseStatus::Bound;
      out.target = out.import_module = target->node;
      out.imports_module = target->kind == K::Module;
    } else {
      out.status = UseStatus::PathOnly;
    }
    return out;
  }
  const std::string& n = *e.symbol;
  if (target->kind == K::Module) {
    const NodeId m = target->node;
    out.imports_module = true;
    out.import_module = m;
    std::optional<NodeId> x;
    // The order decides which meaning wins: the module's own item, a name it imports, a child
    // module, its globs, and last the lookups across the crate. A find of the wrong kind does not
    // stop the search. Only the imported name is noted here as a re-export hop.
    if (auto s = symbol_entry(g, m, n); s && rust_kind_in(g, *s, &is_use_target_kind)) {
      x = s;
    } else if (auto b = view_lookup(v, m, n); b && rust_kind_in(g, *b, &is_use_target_kind)) {
      note_hop(v);
      x = b;
    } else if (auto c = child_module(t, g, *target, n)) {
      x = c->node;
    } else if (auto gl = glob_lookup(t, g, v, m, n, &is_use_target_kind)) {
      x = gl;
    } else if (auto u = unique_in_crate(t, g, m, n, false)) {
      x = u;
    } else if (auto u2 = unique_in_crate(t, g, m, n, true)) {
      x = u2;
    }
    if (x) {
      out.status = UseStatus::Bound;
      out.target = *x;
      // If the symbol is itself a module, the edge goes to it; otherwise it goes to the module
      // that holds or re-exports the symbol.
      if (rust_kind_in(g, *x, &is_module_kind)) out.import_module = *x;
    } else {
      out.status = UseStatus::PathOnly;
    }
    return out;
  }
  // For a target of kind Root only child modules are tried for the symbol.
  if (target->kind == K::Root) {
    if (auto c = child_module(t, g, *target, n)) {
      out.status = UseStatus::Bound;
      out.target = out.import_module = c->node;
      out.imports_module = true;
    } else {
      out.status = UseStatus::PathOnly;
    }
    return out;
  }
  // A symbol under any other target, such as a type, binds nothing and draws no edge.
  out.status = UseStatus::PathOnly;
  return out;
}

// A node without a qualified name sorts as the empty string, ahead of the named ones.
bool qname_less(const RepoGraph& g, NodeId a, NodeId b) {
  const std::string* qa = qname_of(g.nav, a);
  const std::string* qb = qname_of(g.nav, b);
  std::string_view va = qa ? std::string_view(*qa) : std::string_view();
  std::string_view vb = qb ? std::string_view(*qb) : std::string_view();
  return va < vb;
}

}  // namespace

UseTable resolve_uses(RepoGraph& g, const std::vector<ImportStmt>& imports,
                      const RustModuleTree& t, std::vector<std::string>& lines) {
  UseTable table;
  std::vector<UseEntry> entries;
  {
    ScopeByQname scopes = scopes_by_qname(g);
    for (const ImportStmt& s : imports)
      if (auto e = use_entry_of(g, scopes, s)) entries.push_back(std::move(*e));
  }
  // With no usable statement the graph is left alone and no summary line is added.
  if (entries.empty()) return table;
  Bindings bindings;
  Globs globs;
  std::vector<UseOutcome> outcomes(entries.size());
  std::vector<uint64_t> hops(entries.size(), 0);
  // Each round resolves all statements against the bindings of the round before, so their order
  // does not matter. If a re-exports X from b, the first round can bind X in a, and the second can
  // then find it for a statement that goes through a. The hop counts restart each round, so only
  // the last one is reported.
  for (int iteration = 0; iteration <= 8; ++iteration) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const UseEntry& e = entries[i];
      hops[i] = 0;
      UseView v;
      v.graph = &g;
      v.bindings = &bindings;
      v.globs = &globs;
      v.hops = &hops[i];
      // The view is told to pass over the name this statement itself binds; otherwise its result
      // from the last round could answer for its own path, as in "use foo::foo".
      if (e.binding) {
        v.skipping = true;
        v.skip_scope = e.scope;
        v.skip_name = *e.binding;
      }
      outcomes[i] = resolve_entry(t, g, e, v);
    }
    Bindings next_bindings;
    Globs next_globs;
    // Conflicts are gathered first and erased after the loop. Erasing at once would let a third
    // statement bind the name again: targets 1, 2, 1 would end up bound to 1.
    std::set<std::pair<NodeId, std::string>> conflicts;
    for (size_t i = 0; i < entries.size(); ++i) {
      const UseEntry& e = entries[i];
      const UseOutcome& o = outcomes[i];
      if (o.status != UseStatus::Bound) continue;
      if (e.is_glob) {
        next_globs[e.scope].push_back(o.target);
      } else if (e.binding) {
        auto [it, fresh] = next_bindings[e.scope].try_emplace(*e.binding, o.target);
        if (!fresh && it->second != o.target) conflicts.emplace(e.scope, *e.binding);
      }
    }
    for (const auto& [scope, name] : conflicts) next_bindings[scope].erase(name);
    // Sorting brings repeated targets together so that a module globbed twice in a scope is listed
    // once.
    for (auto& [scope, list] : next_globs) {
      std::stable_sort(list.begin(), list.end(),
                       [&](NodeId a, NodeId b) { return qname_less(g, a, b); });
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // Compared before the moves below. An unchanged result means another round would give the same
    // outcomes, so the loop stops early.
    bool same = next_bindings == bindings && next_globs == globs;
    bindings = std::move(next_bindings);
    globs = std::move(next_globs);
    if (same) break;
  }
  // A crate-relative path that failed outside any known crate falls back to a name that only
  // one item or module of the repository has.
  std::optional<SymbolLookup> unique;
  for (size_t i = 0; i < entries.size(); ++i) {
    const UseEntry& e = entries[i];
    UseOutcome& o = outcomes[i];
    if (o.status == UseStatus::Bound || !e.crate_or_super_head || !e.symbol) continue;
    auto m = enclosing_scope(g, e.scope, false);
    if (m) {
      const std::string* q = qname_of(g.nav, *m);
      // Inside a crate whose root is known, the failure stands. The fallback is for places where
      // "crate" or "super" had no sure root to start from.
      if (q && crate_index_of(t.crates, *q) &&
          crate_root_of(t, g, *q).kind == RootLookup::Found)
        continue;
    }
    // Built on first need, then shared by the remaining entries.
    if (!unique) unique.emplace(g);
    std::optional<NodeId> x = unique->symbol(*e.symbol);
    if (!x) x = unique->module_by_tail(*e.symbol);
    if (!x) continue;
    o.status = UseStatus::Bound;
    o.target = o.import_module = *x;
    o.imports_module = true;
    o.rule = "tail_unique";
    // A binding the rounds settled is kept. As the rounds are over, no other statement's path is
    // resolved again through a name added here.
    if (e.binding) bindings[e.scope].try_emplace(*e.binding, *x);
  }
  uint64_t reexport_hops = 0, alias = 0, fn_scoped = 0, glob = 0, unresolved = 0;
  std::set<NodeId> scopes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const UseEntry& e = entries[i];
    scopes.insert(e.scope);
    if (outcomes[i].status != UseStatus::Bound) {
      ++unresolved;
      continue;
    }
    reexport_hops += hops[i];
    if (e.is_glob) {
      ++glob;
    } else if (e.binding) {
      // An optional kind without a value equals neither constant, so a scope of unknown kind adds
      // nothing. A statement renamed to "_" is counted neither here nor as a glob.
      alias += e.has_alias;
      auto k = rust_kind(g, e.scope);
      fn_scoped += k == NodeKind::FUNCTION || k == NodeKind::METHOD;
    }
  }
  // Counted now because the next loop moves the names out.
  uint64_t binding_count = 0;
  for (const auto& [scope, names] : bindings) binding_count += names.size();
  // A function's imports hold only inside it and go into the returned table; those of other scopes
  // go into the graph's import index, replacing an entry of the same name.
  for (auto& [scope, names] : bindings) {
    auto k = rust_kind(g, scope);
    if (k == NodeKind::FUNCTION || k == NodeKind::METHOD) {
      table.bindings[scope] = std::move(names);
    } else {
      auto& index = g.import_bindings[scope];
      for (auto& [name, node] : names) index.insert_or_assign(name, node);
    }
  }
  uint64_t edges = 0;
  std::set<std::pair<NodeId, NodeId>> drawn;
  for (size_t i = 0; i < entries.size(); ++i) {
    const UseOutcome& o = outcomes[i];
    // PathOnly outcomes pass this test if they reached a module. An import inside a function is
    // charged to its enclosing module, a module gets no edge to itself, and of several statements
    // for one pair the first gives the edge its line and rule.
    if (o.status == UseStatus::Unresolved || !o.imports_module) continue;
    auto importer = enclosing_scope(g, entries[i].scope, false);
    if (!importer || *importer == o.import_module) continue;
    if (!drawn.emplace(*importer, o.import_module).second) continue;
    Edge edge{*importer, o.import_module, EdgeCategory::IMPORTS, Confidence::Strong, {}};
    code_domain::Evidence ev = rust_evidence(o.rule);
    ev.line = entries[i].line;
    ev.basis = code_domain::EvidenceBasis::site;
    code_domain::set_evidence(edge, ev);
    g.edges.push_back(std::move(edge));
    ++edges;
  }
  lines.push_back(fmt::format(
      "[rust-uses] scopes={} bindings={} (reexport_hops={} alias={} fn_scoped={} glob={}) "
      "unresolved={} imports_edges={}",
      scopes.size(), binding_count, reexport_hops, alias, fn_scoped, glob, unresolved, edges));
  table.globs = std::move(globs);
  return table;
}

// Resolves an unqualified call through use declarations, from the inside out: the caller's own
// imports, its globs, then each inline module around it. The word returned with the node names the
// step that found it. Names bound to something that cannot be called are passed over.
std::optional<std::pair<NodeId, std::string_view>> bind_use_kind(const RustModuleTree& t,
                                                                  const RepoGraph& g,
                                                                  const CallSite& c,
                                                                  const UseTable& table) {
  const auto* bare = std::get_if<QBare>(&c.qualifier);
  if (!bare) return std::nullopt;
  const std::string& name = bare->name;
  const UseView v = table_view(g, table);
  if (auto b = table.bindings.find(c.from); b != table.bindings.end()) {
    auto it = b->second.find(name);
    if (it != b->second.end() && rust_kind_in(g, it->second, &is_callable_kind))
      return std::pair{it->second, std::string_view("fn_use")};
  }
  if (auto gl = glob_lookup(t, g, v, c.from, name, &is_callable_kind))
    return std::pair{*gl, std::string_view("glob")};
  std::optional<NodeId> cur = parent_of(g.nav, c.from);
  // The step limit ends the climb even if the parent links form a loop.
  for (size_t steps = 0; cur && steps <= g.nav.parents.size(); ++steps) {
    auto k = rust_kind(g, *cur);
    // The climb stops at the file's module without looking in it, so a name known only there gives
    // no answer here.
    if (k == NodeKind::MODULE) return std::nullopt;
    if (k == NodeKind::PACKAGE) {
      // Within an inline module its own item comes before an imported name, and that before a
      // glob.
      if (auto s = symbol_entry(g, *cur, name); s && rust_kind_in(g, *s, &is_callable_kind))
        return std::pair{*s, std::string_view("mod_item")};
      if (auto b = view_lookup(v, *cur, name); b && rust_kind_in(g, *b, &is_callable_kind))
        return std::pair{*b, std::string_view("mod_use")};
      if (auto gl = glob_lookup(t, g, v, *cur, name, &is_callable_kind))
        return std::pair{*gl, std::string_view("glob")};
    }
    cur = parent_of(g.nav, *cur);
  }
  return std::nullopt;
}

}  // namespace vesk::graph::rust_paths
