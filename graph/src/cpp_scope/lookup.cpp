// Name lookup over the scope index: the innermost enclosing scope wins, a leading "::" is
// the global namespace, usings bring names in, and several distinct nodes are ambiguous.
#include <algorithm>
#include <shared_mutex>
#include <unordered_set>

#include "vesk/graph/calls.hpp"
#include "vesk/graph/cpp_scope.hpp"

namespace vesk::graph::cpp_scope {
namespace {

// Resolves written class, function and namespace names against the built CppScope, counting only
// what stands in the caller's VisibleSet of modules. A class name goes from resolve_class through
// alias expansion to resolve_written_class, which tries candidate paths with lookup_class. A
// function name is matched to visible definitions first, then through a visible prototype to
// external definitions in other modules. Both routes narrow their candidates with the pick
// functions, which can settle on one node when all candidates belong to one group. The index is
// only read here; the memo it points to is shared between threads and is read under its lock.
bool sees(const VisibleSet& visible, NodeId module) { return visible && visible->contains(module); }

// An unknown argument count rules nothing out.
bool takes_call(const FnDef& d, uint16_t args) { return args == kArgsUnknown || d.args.takes(args); }

std::string_view last_segment(std::string_view name) {
  size_t cut = name.rfind("::");
  return cut == std::string_view::npos ? name : name.substr(cut + 2);
}

// Runs in one of two modes: with `declarations` set it reads only usings that name `last`,
// otherwise only those that open a whole namespace. An ambiguous hit ends the search at once,
// while one class reached through two usings is still Unique, since pick_class merges equal ids.
ScopeOutcome class_via_using(const CppScope& s, const std::vector<const UsingFact*>& in_effect,
                             bool declarations, std::string_view last, std::string_view type_name,
                             const VisibleSet& visible) {
  std::vector<NodeId> found;
  for (const UsingFact* u : in_effect) {
    if (declarations ? (!u->name || *u->name != last) : u->name.has_value()) continue;
    auto hit = lookup_class(s, visible, join_scope(using_namespace(s, visible, *u), type_name));
    if (!hit) continue;
    if (hit->kind == Outcome::Ambiguous) return *hit;
    if (hit->kind == Outcome::Unique) found.push_back(hit->node);
  }
  return pick_class(s, std::move(found));
}

// A class nested in a base of `type` under `name`, level by level through the bases as
// members are sought: `Derived::Iter` names the `Iter` that `Base` declares.
ScopeOutcome nested_in_bases(const CppScope& s, const VisibleSet& visible, NodeId type, std::string_view name) {
  // Starting with the type itself as visited keeps a cycle in the bases from searching any class
  // twice.
  std::unordered_set<NodeId> visited{type};
  std::vector<NodeId> level;
  if (auto b = s.bases.find(type); b != s.bases.end()) level = b->second;
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<NodeId> found, next;
    for (NodeId base : level) {
      if (!visited.insert(base).second) continue;
      if (auto p = s.class_paths.find(base); p != s.class_paths.end())
        if (auto hit = lookup_class(s, visible, join_scope(*p->second, name))) {
          if (hit->kind == Outcome::Ambiguous) return *hit;
          if (hit->kind == Outcome::Unique) found.push_back(hit->node);
        }
      if (auto n = s.bases.find(base); n != s.bases.end()) next.insert(next.end(), n->second.begin(), n->second.end());
    }
    // The whole level is read before choosing, so two different classes from sibling bases are
    // ambiguous, and a hit here hides classes nested in deeper bases.
    if (!found.empty()) return pick_class(s, std::move(found));
    level = std::move(next);
  }
  return {};
}

}  // namespace

// Returns nullopt when no visible module holds the path, which lets a caller go on to the next
// scope. An Ambiguous outcome is a value, so it stops such a search instead.
std::optional<ScopeOutcome> lookup_class(const CppScope& s, const VisibleSet& visible, std::string_view path) {
  auto it = s.classes.find(path);
  if (it == s.classes.end()) return std::nullopt;
  std::vector<NodeId> kept;
  // Walks the smaller side: with 3 visible modules and 500 classes under one path, 3 probes
  // replace 500 checks. Both branches collect the same classes, though not in the same order.
  if (visible && visible->size() < it->second.size()) {
    for (NodeId module : *visible)
      if (auto at = s.classes_by_module.find(ModuleClass{&it->first, module}); at != s.classes_by_module.end())
        kept.insert(kept.end(), at->second.begin(), at->second.end());
  } else {
    for (const auto& [type, module] : it->second)
      if (sees(visible, module)) kept.push_back(type);
  }
  if (kept.empty()) return std::nullopt;
  return pick_class(s, std::move(kept));
}

namespace {
// Declared ahead because the two functions call each other: resolve_written_class goes back to
// resolve_class for the outer part of a qualified name.
ScopeOutcome resolve_written_class(const CppScope& s, const VisibleSet& visible, std::string_view scope,
                                   std::string_view type_name);
}  // namespace

ScopeOutcome resolve_class(const CppScope& s, const VisibleSet& visible, std::string_view scope,
                           std::string_view type_name) {
  // Only a qualified name can begin with a namespace alias, so a plain type name skips the
  // expansion.
  if (!s.namespace_aliases.empty() && type_name.find("::") != std::string_view::npos)
    return resolve_written_class(s, visible, scope, expand_namespace_alias(s, visible, scope, type_name));
  return resolve_written_class(s, visible, scope, type_name);
}

namespace {
// A type name with no alias left to expand at its head.
ScopeOutcome resolve_written_class(const CppScope& s, const VisibleSet& visible, std::string_view scope,
                                   std::string_view type_name) {
  // Order decides here: enclosing scopes from the innermost, then using declarations, then opened
  // namespaces, then classes inherited by the named outer class. The first step that gives
  // anything but Missing wins, Ambiguous included, so swapping steps changes which class a name
  // means. A leading "::" is looked up as a global path with no fallback.
  if (type_name.empty()) return {};
  if (type_name.starts_with("::")) return lookup_class(s, visible, type_name.substr(2)).value_or(ScopeOutcome{});
  for (const std::string& c : enclosing_scopes(scope))
    if (auto hit = lookup_class(s, visible, join_scope(c, type_name))) return *hit;
  auto in_effect = usings_in_effect(s, visible, scope);
  std::string_view last = last_segment(type_name);
  ScopeOutcome decl = class_via_using(s, in_effect, true, last, type_name, visible);
  if (decl.kind != Outcome::Missing) return decl;
  ScopeOutcome direct = class_via_using(s, in_effect, false, last, type_name, visible);
  // Equal sizes mean the name has no "::", so there is no outer class to search. For
  // "Derived::Iter" the next step cuts 4 + 2 characters from 13, resolves "Derived" and seeks
  // "Iter" in its bases.
  if (direct.kind != Outcome::Missing || last.size() == type_name.size()) return direct;
  // A nested type the named class inherits.
  ScopeOutcome outer = resolve_class(s, visible, scope, type_name.substr(0, type_name.size() - last.size() - 2));
  if (outer.kind != Outcome::Unique) return {};
  return nested_in_bases(s, visible, outer.node, last);
}
}  // namespace

std::optional<std::string> first_known_namespace(const std::vector<std::string>& scopes,
                                                 const CppScope& s, std::string_view name) {
  return first_declared_in_scopes(scopes, name, s.namespaces);
}

// Checks the namespaces of the whole index, whatever modules are visible. A name with a leading
// "::" is checked once as a global path and never against the enclosing scopes.
std::optional<std::string> resolve_namespace(const CppScope& s, std::string_view scope, std::string_view name) {
  if (name.size() >= 2 && name.starts_with("::")) {
    std::string_view rest = name.substr(2);
    if (s.namespaces.contains(rest)) return std::string(rest);
    return std::nullopt;
  }
  return first_known_namespace(enclosing_scopes(scope), s, name);
}

// Searches `ns` alone and doesn't move to outer scopes. The prototype route is taken only when no
// visible definition accepts the argument count, so a visible body wins over one that is merely
// declared.
ScopeOutcome lookup_function(const CppScope& s, const VisibleSet& visible, std::string_view ns,
                             std::string_view name, uint16_t args) {
  std::vector<NodeId> hits;
  if (auto it = s.functions.find(name); it != s.functions.end())
    for (const FnDef& d : it->second)
      if (d.ns == ns && sees(visible, d.module) && takes_call(d, args)) hits.push_back(d.node);
  if (!hits.empty()) return pick_function(s, std::move(hits));
  if (prototype_visible(s, visible, ns, name)) return resolve_prototype(s, visible, ns, name, args);
  return {};
}

// The index records ranges for free functions only, so a target without an entry, such as a
// method, is accepted rather than ruled out.
bool may_take(const CppScope& s, NodeId target, uint16_t args) {
  if (args == kArgsUnknown) return true;
  auto it = s.takes.find(target);
  return it == s.takes.end() || it->second.takes(args);
}

bool calls_a_variable(const RepoGraph& g, const CallSite& call) {
  const auto* bare = std::get_if<QBare>(&call.qualifier);
  if (!bare) return false;
  // The parser tells which locals are in scope where the call stands: the caller's locals of
  // that name elsewhere (further down, in a block the call is outside of) hide nothing.
  if (call.names_local) return true;
  // Inside a type, a bare name listed among its member types is taken as a variable too; a call
  // outside any type can't match this way.
  auto t = calls::enclosing_type(g.nav, call.from);
  if (!t) return false;
  auto m = g.nav.member_types.find(*t);
  return m != g.nav.member_types.end() && m->second.contains(bare->name);
}

bool prototype_visible(const CppScope& s, const VisibleSet& visible, std::string_view ns, std::string_view name) {
  auto it = s.prototypes.find(name);
  if (it == s.prototypes.end()) return false;
  for (const FnProto& p : it->second)
    if (p.ns == ns && sees(visible, p.module)) return true;
  return false;
}

// Finds a body that the declaring file itself brings in, such as a header that includes its
// ".inl". The definition must be visible to the caller and also lie in the include closure of a
// visible module that declares the function; that closure contains the declaring module too.
ScopeOutcome included_body(const CppScope& s, const VisibleSet& visible, std::string_view ns, std::string_view name,
                           uint16_t args) {
  auto protos = s.prototypes.find(name);
  auto defs = s.functions.find(name);
  if (protos == s.prototypes.end() || defs == s.functions.end()) return {};
  std::vector<VisibleSet> reached;
  for (const FnProto& p : protos->second)
    if (p.ns == ns && sees(visible, p.module)) reached.push_back(include_closure(s, p.module));
  std::vector<NodeId> ids;
  for (const FnDef& d : defs->second)
    if (d.ns == ns && sees(visible, d.module) && takes_call(d, args) &&
        std::any_of(reached.begin(), reached.end(), [&](const VisibleSet& r) { return sees(r, d.module); }))
      ids.push_back(d.node);
  return pick_function(s, std::move(ids));
}

// Goes from a declaration to its definitions without asking that their modules be visible, because
// a source file's body is rarely included by its callers. Being external takes the place of that
// test.
ScopeOutcome resolve_prototype(const CppScope& s, const VisibleSet& visible, std::string_view ns,
                               std::string_view name, uint16_t args) {
  auto it = s.functions.find(name);
  if (it == s.functions.end()) return {};
  std::vector<const FnDef*> candidates;
  for (const FnDef& d : it->second)
    if (d.ns == ns && d.external && takes_call(d, args)) candidates.push_back(&d);
  std::vector<NodeId> ids;
  for (const FnDef* d : candidates) ids.push_back(d->node);
  ScopeOutcome all = pick_unique(std::move(ids));
  // Missing and Unique are both final; the steps below only narrow down several definitions.
  if (all.kind != Outcome::Ambiguous) return all;
  // Keep the definitions beside a visible declaring header.
  std::set<std::string, std::less<>> dirs;
  if (auto p = s.prototypes.find(name); p != s.prototypes.end())
    for (const FnProto& proto : p->second)
      if (proto.ns == ns && sees(visible, proto.module)) dirs.insert(proto.dir);
  // With a visible header in "net" and definitions in "net" and "os", only the first is kept and
  // the result is Unique. If none or several stand beside a header, the spread group is tried
  // next.
  std::vector<NodeId> beside;
  for (const FnDef* d : candidates)
    if (dirs.contains(d->dir)) beside.push_back(d->node);
  ScopeOutcome near = pick_unique(std::move(beside));
  if (near.kind == Outcome::Unique) return near;
  // One declaration defined per platform: any definition stands for the group, whose
  // nearest definitions the copies step picks.
  if (auto group = s.spread_of.find(join_scope(ns, name)); group != s.spread_of.end())
    return {Outcome::Unique, s.spread_groups[group->second].front()};
  return {Outcome::Ambiguous, 0};
}

// Passes a Missing or Ambiguous type through unchanged and looks only at the type's own methods;
// inherited_member covers the bases.
ScopeOutcome member_of(const RepoGraph& g, ScopeOutcome type, std::string_view name) {
  if (type.kind != Outcome::Unique) return type;
  auto t = g.type_methods.find(type.node);
  if (t == g.type_methods.end()) return {};
  auto m = t->second.find(std::string(name));
  if (m == t->second.end()) return {};
  return {Outcome::Unique, m->second};
}

std::vector<const UsingFact*> usings_in_effect(const CppScope& s, const VisibleSet& visible,
                                               std::string_view scope) {
  std::vector<const UsingFact*> out;
  // A using written within "a::b" holds in "a::b" and in "a::b::c" but not in "a::bcde": the "::"
  // test after the prefix keeps a longer name from passing as a nested scope.
  auto consider = [&](const UsingFact& u) {
    const std::string& w = u.within;
    if (w.empty() || w == scope ||
        (scope.size() > w.size() + 2 && scope.starts_with(w) && scope.substr(w.size(), 2) == "::"))
      out.push_back(&u);
  };
  if (!visible) return out;
  const std::vector<uint32_t>* held = nullptr;
  {
    // A stored list is never changed, and its entry stays where it is as others are added.
    std::shared_lock lock(s.memo->mu);
    // The key is the address of the set, so only a set that include_closure stored is found;
    // another set with equal contents takes the full scan below.
    if (auto it = s.memo->closure_usings.find(visible.get()); it != s.memo->closure_usings.end())
      held = &it->second;
  }
  if (held) {
    // The stored list is filtered by visibility alone, so the scope test still runs. Its indexes
    // rise, which gives the same order as the full scan.
    for (uint32_t i : *held) consider(s.usings[i]);
    return out;
  }
  for (const UsingFact& u : s.usings)
    if (sees(visible, u.module)) consider(u);
  return out;
}

std::string using_namespace(const CppScope& s, const VisibleSet& visible, const UsingFact& u) {
  // `namespace sml = boost::sml; using namespace sml;` opens what the alias names.
  const std::string ns = expand_namespace_alias(s, visible, u.within, u.ns);
  // A namespace the index doesn't know keeps its written name, so the caller still has a path to
  // try.
  return resolve_namespace(s, u.within, ns).value_or(ns);
}

std::string expand_namespace_alias(const CppScope& s, const VisibleSet& visible, std::string_view scope,
                                   std::string_view path) {
  std::string out(path);
  // A path with a leading "::" is returned as written, its head never read as an alias.
  if (s.namespace_aliases.empty() || path.starts_with("::")) return out;
  // An alias may name another (`namespace a = b; namespace c = a::x;`); a cycle stops here.
  for (int round = 0; round < 4; ++round) {
    const size_t cut = out.find("::");
    auto list = s.namespace_aliases.find(out.substr(0, cut));
    if (list == s.namespace_aliases.end()) break;
    // The visible alias in the innermost scope around `scope` wins, judged by the longest
    // `within`. Two at the same depth with different targets set `split`, and the path then stays
    // as it is instead of following either; a deeper alias clears the flag.
    const NamespaceAlias* best = nullptr;
    bool split = false;
    for (const NamespaceAlias& a : list->second) {
      const std::string& w = a.within;
      if (!sees(visible, a.module)) continue;
      if (!(w.empty() || w == scope || (scope.size() > w.size() + 2 && scope.starts_with(w) && scope.substr(w.size(), 2) == "::")))
        continue;
      if (best == nullptr || w.size() > best->within.size()) {
        best = &a;
        split = false;
      } else if (w.size() == best->within.size() && a.ns != best->ns) {
        split = true;
      }
    }
    if (best == nullptr || split) break;
    // The target is resolved from the scope that holds the alias, not from the caller's, where the
    // same words could name another namespace.
    std::string target = resolve_namespace(s, best->within, best->ns).value_or(best->ns);
    // With the aliases above, "c::T" becomes "a::x::T" in the first round and "b::x::T" in the
    // second.
    out = cut == std::string::npos ? std::move(target) : target + out.substr(cut);
  }
  return out;
}

// Counts the leading segments two paths share: "a::b" and "a::b::c" share 2, while "a::bc" and
// "a::bd" share 1, since a partly equal segment doesn't count.
size_t shared_scope_segments(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0;
  // One pass over the common prefix: each "::" in it ends a segment both hold; the segment
  // the prefix ends in is shared when both paths end or go on with "::" there. A prefix
  // ending in ':' may split a "::" between the two: those are read segment by segment.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // "a::b::c" and "a::b::d" come here, their common prefix "a::b::" ending in a colon; the loop
  // counts "a" and "b", stops at the third segment and returns 2.
  if (i > 0 && a[i - 1] == ':') {
    size_t shared = 0;
    while (!a.empty() && !b.empty()) {
      const size_t ea = a.find("::"), eb = b.find("::");
      if (a.substr(0, ea) != b.substr(0, eb)) break;
      ++shared;
      if (ea == std::string_view::npos || eb == std::string_view::npos) break;
      a.remove_prefix(ea + 2), b.remove_prefix(eb + 2);
    }
    return shared;
  }
  size_t shared = 0;
  for (size_t j = 0; j + 1 < i; ++j)
    if (a[j] == ':' && a[j + 1] == ':') ++shared, ++j;
  auto ends_at = [i](std::string_view t) { return i == t.size() || t.substr(i, 2) == "::"; };
  if (ends_at(a) && ends_at(b)) ++shared;
  return shared;
}

// Ranks candidates by how many leading segments their module's qname shares with the caller's.
// From "src::net::a.cpp", "src::net::b.h" scores 2 and "src::ui::b.h" scores 1, so the first wins.
// A caller module without a qname gives Missing.
ScopeOutcome nearest_class(const RepoGraph& g, const std::vector<std::pair<NodeId, NodeId>>& candidates,
                           NodeId from_module) {
  const std::string* from = qname_of(g.nav, from_module);
  if (!from) return pick_unique({});
  size_t best = 0;
  std::vector<NodeId> nearest;
  for (const auto& [type, module] : candidates) {
    const std::string* q = qname_of(g.nav, module);
    const size_t shared = q ? shared_scope_segments(*from, *q) : 0;
    // A better score drops the candidates gathered so far; those with an equal score stay
    // together, and different types among them are ambiguous.
    if (shared > best) nearest.clear(), best = shared;
    if (shared == best) nearest.push_back(type);
  }
  ScopeOutcome out = pick_unique(std::move(nearest));
  return out.kind == Outcome::Missing && !candidates.empty() ? ScopeOutcome{Outcome::Ambiguous, 0} : out;
}

namespace {
// The one group of `group_of` every id stands in, or none.
std::optional<uint32_t> one_group(const std::unordered_map<NodeId, uint32_t>& group_of, const std::vector<NodeId>& ids) {
  // `ids` must not be empty, as front() is read at once. The pick functions keep to this by asking
  // only after an Ambiguous result, which needs two distinct ids.
  auto group = group_of.find(ids.front());
  if (group == group_of.end()) return std::nullopt;
  for (NodeId id : ids)
    if (auto g = group_of.find(id); g == group_of.end() || g->second != group->second) return std::nullopt;
  return group->second;
}
}  // namespace

ScopeOutcome pick_class(const CppScope& s, std::vector<NodeId> ids) {
  // pick_unique gets a copy, because the full list is needed again for the group test.
  ScopeOutcome found = pick_unique(ids);
  if (found.kind != Outcome::Ambiguous || s.class_copy_group.empty()) return found;
  const auto group = one_group(s.class_copy_group, ids);
  if (!group) return found;
  // The copy that kept the plain qname is preferred, but only if it is a candidate itself. It is 0
  // when no such node was found, and then the lowest id is taken, so {12, 7} gives 7 in any order.
  const NodeId first = s.copy_group_first[*group];
  if (first && std::find(ids.begin(), ids.end(), first) != ids.end()) return {Outcome::Unique, first};
  return {Outcome::Unique, *std::min_element(ids.begin(), ids.end())};
}

// Definitions of one name and namespace in several headers form a group, and its lowest candidate
// id stands for them. One id outside the group leaves the result Ambiguous.
ScopeOutcome pick_function(const CppScope& s, std::vector<NodeId> ids) {
  ScopeOutcome found = pick_unique(ids);
  if (found.kind != Outcome::Ambiguous || !one_group(s.header_group_of, ids)) return found;
  return {Outcome::Unique, *std::min_element(ids.begin(), ids.end())};
}

ScopeOutcome nearest_class_copy(const CppScope& s, const RepoGraph& g,
                                const std::vector<std::pair<NodeId, NodeId>>& candidates, NodeId from_module) {
  // Nearness is tried first. On a tie, every candidate goes to pick_class, not just the nearest,
  // so a distant class that is no copy of the others keeps the result ambiguous.
  ScopeOutcome near = nearest_class(g, candidates, from_module);
  if (near.kind != Outcome::Ambiguous) return near;
  std::vector<NodeId> ids;
  for (const auto& [type, module] : candidates) ids.push_back(type);
  return pick_class(s, std::move(ids));
}

// Starts at the direct bases, so a method that the type declares itself isn't found here;
// member_of is the lookup for that.
ScopeOutcome inherited_member(const CppScope& s, const RepoGraph& g, NodeId type, std::string_view name) {
  BaseHit hit = find_in_bases(s.bases, g, type, name);
  if (hit.kind == BaseFind::Found) return {Outcome::Unique, hit.member};
  if (hit.kind == BaseFind::Ambiguous) return {Outcome::Ambiguous, 0};
  return {};
}

}  // namespace vesk::graph::cpp_scope
