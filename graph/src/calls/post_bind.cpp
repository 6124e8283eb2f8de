// The post-bind pass: references the parsers could not resolve inside one file (extends,
// implements, enum member uses, handlers, injections) bound by the reference strategies.
// The repository-wide look-ups come from indexes built once per run.
#include <fmt/format.h>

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

bool global_category(EdgeCategory c) {
  return c == EdgeCategory::INJECTS || c == EdgeCategory::HANDLED_BY ||
         c == EdgeCategory::INHERITS_FROM || c == EdgeCategory::IMPLEMENTS;
}

}  // namespace

void post_bind_pass(RepoGraph& g, std::vector<UnresolvedRef>& refs, CallBindStats& stats,
                    std::vector<std::string>& lines) {
  auto [nav_refs, main_refs] = nav::split_nav_records(refs);
  // The files of the references' modules and sources: the only ids their sites ask for.
  std::unordered_map<NodeId, std::string> files;
  if (!refs.empty()) {
    std::unordered_set<NodeId> wanted;
    for (const UnresolvedRef& r : refs) {
      wanted.insert(r.from_module);
      wanted.insert(r.from);
    }
    files = position_file_index(g, &wanted);
  }
  std::optional<SymbolLookup> symbols;
  std::optional<std::unordered_map<std::string, Hit>> type_methods;
  uint64_t package_base = 0, enum_members = 0, heritage_bound = 0, heritage_unresolved = 0;
  std::vector<NodeId> enums, heritage;
  std::vector<UnresolvedRef> left;
  std::vector<Edge> drawn;
  for (const UnresolvedRef* ref : main_refs) {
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
      } else if (global_category(r.category)) {
        if (!symbols) symbols.emplace(g);
        target = symbols->symbol(q->name), strategy = Strategy::global_unique;
      }
    } else if (const auto* q = std::get_if<QAttribute>(&r.qualifier)) {
      auto base_kind = [&]() -> std::optional<NodeKind> {
        auto n = bound_name(q->base);
        return n ? kind_of(g.nav, *n) : std::nullopt;
      };
      if (auto t = attribute_target(g, bindings, q->base, q->name)) {
        target = t, strategy = Strategy::attribute;
        if (base_kind() == NodeKind::PACKAGE) ++package_base;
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
          ++enum_members;
          enums.push_back(e);
        }
      } else if (r.category == EdgeCategory::HANDLED_BY) {
        if (auto c = container_member(g, r.from_module, q->base)) {
          auto k = kind_of(g.nav, *c);
          if (k == NodeKind::STRUCT || k == NodeKind::CLASS)
            if (auto tm = g.type_methods.find(*c); tm != g.type_methods.end())
              if (auto m = tm->second.find(q->name); m != tm->second.end())
                target = m->second, strategy = Strategy::type_method;
        }
        if (!target) {
          if (!type_methods) type_methods = type_method_index(g);
          auto it = type_methods->find(q->name);
          if (it != type_methods->end() && !it->second.ambiguous)
            target = it->second.id, strategy = Strategy::global_unique_method;
        }
      }
    }
    if (heritage_ref) {
      (target ? heritage_bound : heritage_unresolved) += 1;
      heritage.push_back(r.from);
    }
    if (!target) {
      left.push_back(r);
      continue;
    }
    stats.counts[kRefCounterBase + size_t(strategy)] += 1;
    Edge e{r.from, *target, r.category, Confidence::Strong, {}};
    code_domain::set_evidence(
        e, evidence_with_site(strategy_evidence("graph:refs", strategy_name(strategy)), r, files));
    drawn.push_back(std::move(e));
  }
  g.edges.insert(g.edges.end(), std::make_move_iterator(drawn.begin()),
                 std::make_move_iterator(drawn.end()));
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
  refs = std::move(left);
}

}  // namespace vesk::graph::calls
