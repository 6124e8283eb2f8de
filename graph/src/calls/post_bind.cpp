// The post-bind pass: references the parsers could not resolve inside one file (extends,
// implements, enum member uses, handlers, injections) bound by the reference strategies.
// The repository-wide look-ups come from indexes built once per run.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <unordered_set>

#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/nav.hpp"

namespace vesk::graph::calls {
namespace {

struct Hit {
  NodeId id = 0;
  bool ambiguous = false;
};

// name -> the one non-enum type declaring a member of that name; a second type makes it
// ambiguous even when it names the same member.
std::unordered_map<std::string, Hit> type_method_index(const RepoGraph& g) {
  std::unordered_map<std::string, Hit> out;
  for (const auto& [type, members] : g.type_methods) {
    if (kind_of(g.nav, type) == NodeKind::ENUM) continue;
    for (const auto& [name, node] : members) {
      auto [it, fresh] = out.try_emplace(name, Hit{node, false});
      if (!fresh) it->second.ambiguous = true;
    }
  }
  return out;
}

// The types declaring methods, grouped by the module that holds them and by the namespace
// their qname names ("Shop::Items" for "Shop::Items::ItemsEndpoints"), with their rows.
struct TypeSpan {
  NodeId type = 0;
  uint32_t start_row = 0, end_row = 0;
};
struct ScopedTypes {
  std::unordered_map<NodeId, std::vector<TypeSpan>> by_module;
  std::unordered_map<std::string, std::vector<NodeId>> by_namespace;
};

ScopedTypes scoped_types(const RepoGraph& g) {
  ScopedTypes out;
  std::unordered_set<NodeId> seen;
  for (const Node& n : g.nodes) {
    if (!g.type_methods.contains(n.id) || kind_of(g.nav, n.id) == NodeKind::ENUM || !seen.insert(n.id).second)
      continue;
    auto span = position_span(n.cells);
    auto p = g.nav.parents.find(n.id);
    for (size_t steps = 0; p != g.nav.parents.end() && steps <= g.nav.parents.size(); ++steps) {
      if (kind_of(g.nav, p->second) == NodeKind::MODULE) {
        if (span) out.by_module[p->second].push_back({n.id, *span->start_row, *span->end_row});
        break;
      }
      p = g.nav.parents.find(p->second);
    }
    auto q = g.nav.qnames.find(n.id);
    if (q == g.nav.qnames.end()) continue;
    size_t cut = q->second.rfind("::");
    if (cut != std::string::npos && cut > 0) out.by_namespace[q->second.substr(0, cut)].push_back(n.id);
  }
  return out;
}

// A handler base written as a type name ("HomeController", "Admin::Users", "AppWeb.Top"),
// not a variable or module alias: a route naming it means that type or none.
bool names_a_type(std::string_view base) {
  return !base.empty() && base.front() >= 'A' && base.front() <= 'Z';
}

bool global_category(EdgeCategory c) {
  return c == EdgeCategory::INJECTS || c == EdgeCategory::HANDLED_BY ||
         c == EdgeCategory::INHERITS_FROM || c == EdgeCategory::IMPLEMENTS;
}

}  // namespace

namespace {

// The repository-wide indexes the reference chunks read, each built at its first use, once.
struct RefIndexes {
  const RepoGraph& g;
  const std::unordered_map<NodeId, std::string>& files;
  std::once_flag symbols_once, type_methods_once, scoped_once, declared_once, imported_once;
  std::optional<SymbolLookup> symbols;
  bool symbols_built = false;  // built before the chunks: none waits on its build
  std::unordered_map<std::string, Hit> type_methods = {};
  ScopedTypes scoped = {};
  std::unordered_map<std::string, std::vector<NodeId>> declared = {};
  std::unordered_map<NodeId, std::vector<NodeId>> imported = {};  // module -> modules it imports
  std::once_flag packages_once = {};
  CallIndexes::PackageMembers package_index = {};

  const std::unordered_map<NodeId, std::vector<NodeId>>& imports() {
    std::call_once(imported_once, [&] {
      for (const Edge& e : g.edges)
        if (e.category == EdgeCategory::IMPORTS && kind_of(g.nav, e.to) == NodeKind::MODULE)
          imported[e.from].push_back(e.to);
    });
    return imported;
  }

  const std::unordered_map<std::string, std::vector<NodeId>>& declared_names() {
    std::call_once(declared_once, [&] { declared = declared_types(g); });
    return declared;
  }

  const CallIndexes::PackageMembers& packages() {
    std::call_once(packages_once, [&] { package_index = package_members_of(g); });
    return package_index;
  }

  const ScopedTypes& types() {
    std::call_once(scoped_once, [&] { scoped = scoped_types(g); });
    return scoped;
  }
  const SymbolLookup& symbol_lookup() {
    if (!symbols_built) std::call_once(symbols_once, [&] { symbols.emplace(g); });
    return *symbols;
  }
  const std::unordered_map<std::string, Hit>& methods() {
    std::call_once(type_methods_once, [&] { type_methods = type_method_index(g); });
    return type_methods;
  }
};

// What one chunk of references binds and counts; chunks are joined in order.
struct RefRun {
  uint64_t package_base = 0, enum_members = 0, heritage_bound = 0, heritage_unresolved = 0;
  std::vector<NodeId> enums, heritage;
  std::vector<UnresolvedRef> left;
  std::vector<Edge> drawn;
  CallBindStats stats;

  // Adds a later chunk's counts after this one's (its edges and leftovers stay with it).
  void absorb(const RefRun& later) {
    package_base += later.package_base, enum_members += later.enum_members;
    heritage_bound += later.heritage_bound, heritage_unresolved += later.heritage_unresolved;
    enums.insert(enums.end(), later.enums.begin(), later.enums.end());
    heritage.insert(heritage.end(), later.heritage.begin(), later.heritage.end());
    for (size_t i = 0; i < stats.counts.size(); ++i) stats.counts[i] += later.stats.counts[i];
  }
};

std::optional<NodeId> method_of(const RepoGraph& g, NodeId type, std::string_view name) {
  auto tm = g.type_methods.find(type);
  if (tm == g.type_methods.end()) return std::nullopt;
  auto m = tm->second.find(std::string(name));
  if (m == tm->second.end()) return std::nullopt;
  return m->second;
}

// The one member `name` among the modules a file imports.
std::optional<NodeId> imported_member(RefIndexes& idx, NodeId module, std::string_view name) {
  const auto& imports = idx.imports();
  auto it = imports.find(module);
  if (it == imports.end()) return std::nullopt;
  std::optional<NodeId> hit;
  for (NodeId m : it->second)
    if (auto c = container_member(idx.g, m, name)) {
      if (hit && *hit != *c) return std::nullopt;
      hit = c;
    }
  return hit;
}

// The action of the controller a route names: the method of that name of the type declared
// under the base's name; none when no such type holds it, or two do.
std::optional<NodeId> named_type_method(RefIndexes& idx, std::string_view base, std::string_view name) {
  const auto& declared = idx.declared_names();
  auto it = declared.find(std::string(base));
  if (it == declared.end()) return std::nullopt;
  std::optional<NodeId> hit;
  for (NodeId t : it->second) {
    auto m = method_of(idx.g, t, name);
    if (!m) m = container_member(idx.g, t, name);
    if (!m) continue;
    if (hit && *hit != *m) return std::nullopt;
    hit = m;
  }
  return hit;
}

// A handler named bare where it is registered: a method of the type around the line, else
// of the one type of the file declaring it, else of the one type of that type's namespace.
std::optional<NodeId> scoped_handler(RefIndexes& idx, const UnresolvedRef& r, std::string_view name) {
  const RepoGraph& g = idx.g;
  const ScopedTypes& types = idx.types();
  auto in_file = types.by_module.find(r.from_module);
  if (in_file == types.by_module.end()) return std::nullopt;
  const TypeSpan* around = nullptr;
  for (const TypeSpan& t : in_file->second)
    if (t.start_row <= r.line && r.line <= t.end_row &&
        (!around || t.end_row - t.start_row < around->end_row - around->start_row))
      around = &t;
  if (around)
    if (auto m = method_of(g, around->type, name)) return m;
  auto unique = [&](std::span<const NodeId> candidates) -> std::optional<NodeId> {
    std::optional<NodeId> hit;
    for (NodeId t : candidates)
      if (auto m = method_of(g, t, name)) {
        if (hit && *hit != *m) return std::nullopt;
        hit = m;
      }
    return hit;
  };
  std::vector<NodeId> file_types;
  for (const TypeSpan& t : in_file->second) file_types.push_back(t.type);
  if (auto m = unique(file_types)) return m;
  if (!around) return std::nullopt;
  auto q = g.nav.qnames.find(around->type);
  size_t cut = q == g.nav.qnames.end() ? std::string::npos : q->second.rfind("::");
  if (cut == std::string::npos || cut == 0) return std::nullopt;
  auto ns = types.by_namespace.find(q->second.substr(0, cut));
  if (ns == types.by_namespace.end()) return std::nullopt;
  return unique(ns->second);
}

void bind_refs(RefRun& run, RefIndexes& idx, std::span<const UnresolvedRef* const> refs) {
  const RepoGraph& g = idx.g;
  for (const UnresolvedRef* ref : refs) {
    const UnresolvedRef& r = *ref;
    bool heritage_ref = r.category == EdgeCategory::INHERITS_FROM && !g.nav.kinds.empty() &&
                        kind_of(g.nav, r.from) == NodeKind::INTERFACE;
    auto b = g.import_bindings.find(r.from_module);
    const MemberMap* bindings = b == g.import_bindings.end() ? nullptr : &b->second;
    auto bound_name = [&](std::string_view n) -> std::optional<NodeId> {
      if (!bindings) return std::nullopt;
      auto it = bindings->find(std::string(n));
      if (it == bindings->end()) return std::nullopt;
      return it->second;
    };
    std::optional<NodeId> target;
    Strategy strategy{};
    if (const auto* q = std::get_if<QBare>(&r.qualifier)) {
      if (auto t = bound_name(q->name)) {
        if (r.category == EdgeCategory::IMPLEMENTS || r.category == EdgeCategory::INHERITS_FROM)
          target = heritage_import_target(g, *t, q->name);
        else
          target = t;
        strategy = Strategy::import_binding;
      } else if (auto m = container_member(g, r.from_module, q->name)) {
        target = m, strategy = Strategy::module_symbol;
      } else if (imported_from_outside(g, r.from_module, q->name)) {
        // A name the file imports from outside the repository is no namesake of it.
      } else if (auto h = r.category == EdgeCategory::HANDLED_BY ? scoped_handler(idx, r, q->name)
                                                                 : std::nullopt) {
        target = h, strategy = Strategy::type_method;
      } else if (auto m = global_category(r.category) && g.on_demand_packages.contains(r.from_module)
                              ? package_visible_member(g, idx.packages(), r.from_module, q->name)
                              : std::nullopt) {
        // A type of a package the file imports on demand, its own package's first.
        target = m, strategy = Strategy::package_symbol;
      } else if (auto m = global_category(r.category) ? imported_member(idx, r.from_module, q->name)
                                                      : std::nullopt) {
        // A name declared in several files is the one of the file the importer imports.
        target = m, strategy = Strategy::import_binding;
      } else if (global_category(r.category)) {
        target = idx.symbol_lookup().symbol(q->name), strategy = Strategy::global_unique;
      }
    } else if (const auto* q = std::get_if<QAttribute>(&r.qualifier)) {
      auto base_kind = [&]() -> std::optional<NodeKind> {
        auto n = bound_name(q->base);
        return n ? kind_of(g.nav, *n) : std::nullopt;
      };
      if (auto t = attribute_target(g, bindings, q->base, q->name)) {
        target = t, strategy = Strategy::attribute;
        if (base_kind() == NodeKind::PACKAGE) ++run.package_base;
      } else if ((r.category == EdgeCategory::INHERITS_FROM || r.category == EdgeCategory::IMPLEMENTS) &&
                 !bound_name(q->base)) {
        // A supertype written with its package ("okhttp3.Authenticator").
        target = package_qualified_type(g, idx.packages(), q->base, q->name), strategy = Strategy::attribute;
      } else if (r.category == EdgeCategory::USES && base_kind() == NodeKind::ENUM) {
        NodeId e = *bound_name(q->base);
        std::optional<NodeId> hit;
        bool two = false;
        if (auto kids = g.nav.children.find(e);
            kids != g.nav.children.end() && !g.nav.names.empty())
          for (NodeId k : kids->second) {
            if (kind_of(g.nav, k) != NodeKind::ATTRIBUTE) continue;
            const std::string* n = name_of(g.nav, k);
            if (!n || *n != q->name) continue;
            if (hit && *hit != k) two = true;
            hit = k;
          }
        if (hit && !two) {
          target = hit, strategy = Strategy::enum_member;
          ++run.enum_members;
          run.enums.push_back(e);
        }
      } else if (r.category == EdgeCategory::HANDLED_BY) {
        if (auto c = container_member(g, r.from_module, q->base)) {
          auto k = kind_of(g.nav, *c);
          if (k == NodeKind::STRUCT || k == NodeKind::CLASS)
            if (auto tm = g.type_methods.find(*c); tm != g.type_methods.end())
              if (auto m = tm->second.find(q->name); m != tm->second.end())
                target = m->second, strategy = Strategy::type_method;
        }
        if (!target && names_a_type(q->base)) {
          // The repository's one method of that name, when it is the named type's, keeps the
          // rule it was always bound by.
          if (auto m = named_type_method(idx, q->base, q->name)) {
            const auto& methods = idx.methods();
            auto it = methods.find(q->name);
            const bool same = it != methods.end() && !it->second.ambiguous && it->second.id == *m;
            target = m, strategy = same ? Strategy::global_unique_method : Strategy::type_method;
          }
        } else if (!target) {
          const auto& methods = idx.methods();
          auto it = methods.find(q->name);
          if (it != methods.end() && !it->second.ambiguous)
            target = it->second.id, strategy = Strategy::global_unique_method;
        }
      }
    }
    if (heritage_ref) {
      (target ? run.heritage_bound : run.heritage_unresolved) += 1;
      run.heritage.push_back(r.from);
    }
    if (!target) {
      run.left.push_back(r);
      continue;
    }
    run.stats.counts[kRefCounterBase + size_t(strategy)] += 1;
    Edge e{r.from, *target, r.category, Confidence::Strong, {}};
    code_domain::set_evidence(
        e, evidence_with_site(strategy_evidence("graph:refs", strategy_name(strategy)), r, idx.files));
    run.drawn.push_back(std::move(e));
  }
}

// Emits of an event no file declares where the emitter stands: the event a base of the
// emitting contract declares, nearest bases first, read once the heritage edges are drawn.
void bind_inherited_events(RepoGraph& g, std::vector<UnresolvedRef>& left, CallBindStats& stats,
                           const std::unordered_map<NodeId, std::string>& files) {
  if (std::none_of(left.begin(), left.end(), [](const UnresolvedRef& r) {
        return r.category == EdgeCategory::EVENT_FLOWS && std::holds_alternative<QBare>(r.qualifier);
      }))
    return;
  std::unordered_map<NodeId, std::vector<NodeId>> bases;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::INHERITS_FROM || e.category == EdgeCategory::IMPLEMENTS) {
      auto k = kind_of(g.nav, e.from);
      if (k == NodeKind::CLASS || k == NodeKind::INTERFACE) bases[e.from].push_back(e.to);
    }
  auto event_of = [&](NodeId type, std::string_view name) -> std::optional<NodeId> {
    auto kids = g.nav.children.find(type);
    if (kids == g.nav.children.end()) return std::nullopt;
    std::optional<NodeId> hit;
    for (NodeId k : kids->second)
      if (kind_of(g.nav, k) == NodeKind::EVENT_EMITTER)
        if (const std::string* n = name_of(g.nav, k); n && *n == name) {
          if (hit && *hit != k) return std::nullopt;
          hit = k;
        }
    return hit;
  };
  std::vector<UnresolvedRef> still;
  for (UnresolvedRef& r : left) {
    const auto* q = std::get_if<QBare>(&r.qualifier);
    auto contract = q && r.category == EdgeCategory::EVENT_FLOWS ? enclosing_type(g.nav, r.from) : std::nullopt;
    std::optional<NodeId> target;
    if (contract) {
      std::vector<NodeId> level = {*contract};
      std::unordered_set<NodeId> seen = {*contract};
      while (!level.empty() && !target) {
        std::vector<NodeId> next;
        bool two = false;
        for (NodeId t : level) {
          if (auto b = bases.find(t); b != bases.end())
            for (NodeId base : b->second)
              if (seen.insert(base).second) next.push_back(base);
        }
        for (NodeId base : next)
          if (auto ev = event_of(base, q->name)) {
            if (target && *target != *ev) two = true;
            target = ev;
          }
        if (two) target.reset();
        if (two) break;
        level = std::move(next);
      }
    }
    if (!target) {
      still.push_back(std::move(r));
      continue;
    }
    stats.counts[kRefCounterBase + size_t(Strategy::type_method)] += 1;
    Edge e{r.from, *target, r.category, Confidence::Strong, {}};
    code_domain::set_evidence(
        e, evidence_with_site(strategy_evidence("graph:refs", strategy_name(Strategy::type_method)), r, files));
    g.edges.push_back(std::move(e));
  }
  left = std::move(still);
}

}  // namespace

void post_bind_pass(RepoGraph& g, std::vector<UnresolvedRef>& refs, CallBindStats& stats,
                    std::vector<std::string>& lines, RunIndexed pool) {
  auto [nav_refs, main_refs] = nav::split_nav_records(refs);
  std::unordered_map<NodeId, std::string> files;
  RefIndexes idx{g, files, {}, {}, {}, {}, {}, {}};
  auto index_files = [&] {
    if (refs.empty()) return;
    // The files of the references' modules and sources: the only ids their sites ask for.
    std::unordered_set<NodeId> wanted;
    for (const UnresolvedRef& r : refs) {
      wanted.insert(r.from_module);
      wanted.insert(r.from);
    }
    files = position_file_index(g, &wanted, pool);
  };
  // A bare name of a global category is asked of every module's members: that index is then
  // built beside the file index, not by the first chunk to ask while the others wait.
  if (pool && std::any_of(main_refs.begin(), main_refs.end(), [](const UnresolvedRef* r) {
        return std::holds_alternative<QBare>(r->qualifier) && global_category(r->category);
      })) {
    pool(2, [&](size_t i) {
      if (i == 0) index_files();
      else idx.symbols.emplace(g, pool);
    });
    idx.symbols_built = true;
  } else {
    index_files();
  }
  // Each reference binds on its own against the graph as it stands, so chunks bind side by
  // side and are joined in order.
  constexpr size_t kChunk = 2048;
  const size_t n = pool && main_refs.size() > kChunk ? (main_refs.size() + kChunk - 1) / kChunk : 1;
  const size_t per = n == 1 ? main_refs.size() : kChunk;
  std::vector<RefRun> parts(n);
  auto bind_part = [&](size_t i) {
    size_t begin = i * per, end = std::min(main_refs.size(), begin + per);
    bind_refs(parts[i], idx, std::span<const UnresolvedRef* const>(main_refs).subspan(begin, end - begin));
  };
  if (n == 1) {
    bind_part(0);
  } else {
    pool(n, bind_part);
  }
  RefRun& run = parts.front();
  for (size_t i = 1; i < n; ++i) run.absorb(parts[i]);
  for (size_t i = 0; i < stats.counts.size(); ++i) stats.counts[i] += run.stats.counts[i];
  uint64_t package_base = run.package_base, enum_members = run.enum_members;
  uint64_t heritage_bound = run.heritage_bound, heritage_unresolved = run.heritage_unresolved;
  std::vector<NodeId>& enums = run.enums;
  std::vector<NodeId>& heritage = run.heritage;
  std::vector<UnresolvedRef> left;
  size_t n_left = 0, n_drawn = 0;
  for (const RefRun& part : parts) n_left += part.left.size(), n_drawn += part.drawn.size();
  left.reserve(n_left);
  g.edges.reserve(g.edges.size() + n_drawn);
  for (RefRun& part : parts) {
    left.insert(left.end(), std::make_move_iterator(part.left.begin()),
                std::make_move_iterator(part.left.end()));
    g.edges.insert(g.edges.end(), std::make_move_iterator(part.drawn.begin()),
                   std::make_move_iterator(part.drawn.end()));
  }
  bind_inherited_events(g, left, stats, files);
  if (package_base > 0)
    lines.push_back(fmt::format("[resolve] package-base attribute calls bound: {}", package_base));
  if (enum_members > 0)
    lines.push_back(fmt::format("[resolve] enum member uses bound: {} ext={}", enum_members,
                                representative_extension(g, enums)));
  if (heritage_bound + heritage_unresolved > 0)
    lines.push_back(fmt::format("[heritage] interface-extends bound={} unresolved={} ext={}",
                                heritage_bound, heritage_unresolved,
                                representative_extension(g, heritage)));
  // Navigation links go to the page linker, which keeps the dead ones in the graph's own
  // unresolved list; they never come back to `refs`.
  nav::NavLinkStats nav_stats;
  nav::link_navigation(nav_stats, g, nav_refs, files);
  nav_stats.lifted = nav::expand_page_flows(g);
  if (nav_stats.links > 0 || nav_stats.lifted > 0) lines.push_back(nav::nav_summary_line(nav_stats));
  // The indexes, the file map and the chunks' husks have had their last reader: large tables
  // of small entries, freed side by side on the pool rather than one after another here.
  if (pool) {
    pool(8, [&](size_t i) {
      switch (i) {
        case 0: decltype(files)().swap(files); break;
        case 1: idx.symbols.reset(); break;
        case 2: decltype(idx.type_methods)().swap(idx.type_methods); break;
        case 3: decltype(idx.scoped.by_module)().swap(idx.scoped.by_module); break;
        case 4: decltype(idx.scoped.by_namespace)().swap(idx.scoped.by_namespace); break;
        case 5: decltype(idx.declared)().swap(idx.declared); break;
        case 6: decltype(idx.imported)().swap(idx.imported); break;
        default: decltype(parts)().swap(parts); break;
      }
    });
  }
  refs = std::move(left);
}

}  // namespace vesk::graph::calls
