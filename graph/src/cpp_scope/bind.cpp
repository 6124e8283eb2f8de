// The C/C++ call-binding hook and the implicit-this rewrite that runs before call binding.
#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "vesk/graph/calls.hpp"
#include "vesk/graph/cpp_scope.hpp"

namespace vesk::graph::cpp_scope {
namespace {

constexpr std::string_view kEmitter = "graph:cpp_scope";

HookResult hit(NodeId node, std::string_view rule) {
  return std::pair{node, calls::strategy_evidence(kEmitter, rule)};
}

struct Context {
  VisibleSet visible;
  std::string scope;
  NodeId module = 0;
};

std::optional<Context> context_of(const CppScope& s, const RepoGraph& g, NodeId from) {
  std::optional<NodeId> module;
  if (auto o = s.caller_modules.find(from); o != s.caller_modules.end()) module = o->second;
  else if (auto h = g.home_modules.find(from); h != g.home_modules.end()) module = h->second;
  else module = enclosing_module(g.nav, from);
  if (!module) return std::nullopt;
  return Context{include_closure(s, *module), scope_path(g.nav, from), *module};
}

bool has_entry(const std::unordered_map<NodeId, std::unordered_map<std::string, std::string>>& table,
               NodeId owner, const std::string& name) {
  auto t = table.find(owner);
  return t != table.end() && t->second.contains(name);
}

// The type whose member a caller is: its enclosing class, else the fixture a test body is
// a member of a class derived from.
std::optional<NodeId> member_type_of_caller(const CppScope& s, const RepoGraph& g, NodeId from) {
  if (auto t = calls::enclosing_type(g.nav, from)) return t;
  if (auto f = s.fixtures.find(from); f != s.fixtures.end()) return f->second;
  return std::nullopt;
}

// The declared type of a fixture's field `name` (its own, else a base's up to four levels),
// for a call on it from a test body.
std::optional<std::string> fixture_field_type(const CppScope& s, const RepoGraph& g, NodeId fixture,
                                              const std::string& name) {
  std::vector<NodeId> level{fixture}, next, seen{fixture};
  for (int depth = 0; depth < 5 && !level.empty(); ++depth) {
    for (NodeId t : level)
      if (auto m = g.nav.member_types.find(t); m != g.nav.member_types.end())
        if (auto f = m->second.find(name); f != m->second.end() && !f->second.empty()) return f->second;
    next.clear();
    for (NodeId t : level)
      if (auto b = s.bases.find(t); b != s.bases.end())
        for (NodeId base : b->second)
          if (std::find(seen.begin(), seen.end(), base) == seen.end()) seen.push_back(base), next.push_back(base);
    level.swap(next);
  }
  return std::nullopt;
}

// Ambiguous ends with nothing; otherwise the unique definition wins.
HookResult decide_using(ScopeCounts& n, const std::vector<ScopeOutcome>& outcomes) {
  std::vector<NodeId> ids;
  for (const ScopeOutcome& o : outcomes) {
    if (o.kind == Outcome::Ambiguous) {
      ++n.ambiguous;
      return std::nullopt;
    }
    if (o.kind == Outcome::Unique) ids.push_back(o.node);
  }
  ScopeOutcome pick = pick_unique(std::move(ids));
  if (pick.kind == Outcome::Unique) {
    ++n.using_;
    return hit(pick.node, "using");
  }
  if (pick.kind == Outcome::Ambiguous) ++n.ambiguous;
  return std::nullopt;
}

// The classes of one path (a key of `classes`) among every class of the repository, or with
// `only` those of the modules it holds; none: not found. Several classes of one path are
// copies of one declaration (a tree held twice): the one nearest `module` is meant.
std::optional<ScopeOutcome> classes_at(const CppScope& s, const RepoGraph& g, std::string_view key, NodeId module,
                                       const VisibleSet* only) {
  auto it = s.classes.find(key);
  if (it == s.classes.end()) return std::nullopt;
  std::vector<std::pair<NodeId, NodeId>> kept;
  for (const auto& entry : it->second)
    if (!only || (*only && (*only)->contains(entry.second))) kept.push_back(entry);
  if (kept.empty()) return std::nullopt;
  std::vector<NodeId> ids;
  for (const auto& [type, from] : kept) ids.push_back(type);
  ScopeOutcome one = pick_unique(std::move(ids));
  return one.kind == Outcome::Ambiguous ? nearest_class_copy(s, g, kept, module) : one;
}

// The class a path names from `scope` among every class of the repository, whatever the
// caller includes: the innermost enclosing scope holding any class of that path decides.
// With `named_scopes_only`, a class found only at the top level is none: there a bare name
// is any library's class of that name (a `using` the walk cannot follow may mean another).
// With `only`, the classes of the modules it holds alone count.
ScopeOutcome class_in_repository(const CppScope& s, const RepoGraph& g, std::string_view scope, std::string_view path,
                                 NodeId module, bool named_scopes_only = false, const VisibleSet* only = nullptr) {
  auto by_key = [&](std::string_view key) { return classes_at(s, g, key, module, only); };
  if (path.starts_with("::")) return named_scopes_only ? ScopeOutcome{} : by_key(path.substr(2)).value_or(ScopeOutcome{});
  for (const std::string& c : enclosing_scopes(scope)) {
    if (named_scopes_only && c.empty()) break;
    if (auto hit = by_key(join_scope(c, path))) return *hit;
  }
  return {};
}

// The segments of a scope path, a leading "::" left out.
std::vector<std::string_view> path_segments(std::string_view path) {
  if (path.starts_with("::")) path.remove_prefix(2);
  std::vector<std::string_view> out;
  for (size_t cut = path.find("::");; cut = path.find("::")) {
    out.push_back(path.substr(0, cut));
    if (cut == std::string_view::npos) return out;
    path.remove_prefix(cut + 2);
  }
}

// Whether a file the caller's includes reach opens the namespace `path` (a leading "::" left
// out).
bool namespace_seen(const CppScope& s, const Context& ctx, std::string_view path) {
  if (path.starts_with("::")) path.remove_prefix(2);
  auto it = s.namespace_modules.find(std::string(path));
  if (it == s.namespace_modules.end() || !ctx.visible) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](NodeId m) { return ctx.visible->contains(m); });
}

// Whether every segment of `part` stands in `whole`, in order, the last ones together.
bool held_in_order(std::span<const std::string_view> part, std::span<const std::string_view> whole) {
  if (part.empty() || whole.empty() || part.back() != whole.back()) return false;
  size_t at = 0;
  for (std::string_view seg : whole)
    if (at < part.size() && seg == part[at]) ++at;
  return at == part.size();
}

// The class a qualified path names where no scope lookup finds it, among the classes of its
// last name: one whose own path holds the written one in order (a namespace the writer left
// implicit, as an inline `v1`), or whose path the written one holds with only namespaces the
// build never saw opened between (a macro such as fmt's `FMT_BEGIN_NAMESPACE`, never a class
// the repository declares, never the standard library's). A class of another scope is none.
// With `visible_only`, only the classes the caller's includes show count, and a qualifier
// counts as opened only where they show it opened (a copy of the library in a test folder
// opening the namespace its macro hides from the build is no other scope of the caller's).
ScopeOutcome class_along_path(const CppScope& s, const RepoGraph& g, const Context& ctx, std::string_view path,
                              bool visible_only = false) {
  const std::vector<std::string_view> written = path_segments(path);
  if (written.size() < 2) return {};
  auto named = s.classes_by_name.find(std::string(written.back()));
  if (named == s.classes_by_name.end()) return {};
  // A qualifier the build saw opened as a namespace holds its own classes: one elsewhere is
  // another scope's.
  const std::string_view qualifier = path.substr(0, path.rfind("::"));
  const bool seen_qualifier = visible_only ? namespace_seen(s, ctx, qualifier) : s.namespaces.contains(qualifier);
  auto only_unseen_namespaces = [&](std::span<const std::string_view> own) {
    if (seen_qualifier || (written.front() == "std" && own.front() != "std")) return false;
    for (std::string_view seg : written)
      if (std::find(own.begin(), own.end(), seg) == own.end() && s.classes_by_name.contains(std::string(seg)))
        return false;
    return true;
  };
  std::vector<std::pair<NodeId, NodeId>> fits, seen;
  for (const auto& entry : named->second) {
    auto at = s.class_paths.find(entry.first);
    if (at == s.class_paths.end()) continue;
    const std::vector<std::string_view> own = path_segments(*at->second);
    if (!held_in_order(written, own) && !(held_in_order(own, written) && only_unseen_namespaces(own))) continue;
    fits.push_back(entry);
    if (ctx.visible && ctx.visible->contains(entry.second)) seen.push_back(entry);
  }
  if (visible_only && seen.empty()) return {};
  const auto& pool = seen.empty() ? fits : seen;
  std::vector<NodeId> ids;
  for (const auto& entry : pool) ids.push_back(entry.first);
  ScopeOutcome one = pick_unique(std::move(ids));
  return one.kind == Outcome::Ambiguous ? nearest_class_copy(s, g, pool, ctx.module) : one;
}

// The member a type declares, else the one it inherits: a call on a receiver or through the
// type's name reaches a base's member as a call inside the type does.
// A class that several visible files hold (a template and its specialisations, a header
// held in two trees) stands for all of those copies: a member one of them lacks is another
// visible copy's, and the copies step then takes the definitions nearest the caller. A copy
// the caller's includes do not show is never asked.
ScopeOutcome member_or_inherited(const CppScope& s, const RepoGraph& g, ScopeOutcome type, std::string_view name,
                                 const VisibleSet* visible = nullptr) {
  ScopeOutcome own = member_of(g, type, name);
  if (type.kind != Outcome::Unique || own.kind != Outcome::Missing) return own;
  if (visible && *visible)
    if (auto group = s.class_copy_group.find(type.node); group != s.class_copy_group.end())
      if (auto path = s.class_paths.find(type.node); path != s.class_paths.end())
        if (auto held = s.classes.find(*path->second); held != s.classes.end()) {
          std::vector<NodeId> found;
          for (const auto& [copy, module] : held->second) {
            if (copy == type.node || !(*visible)->contains(module)) continue;
            if (auto g2 = s.class_copy_group.find(copy); g2 == s.class_copy_group.end() || g2->second != group->second)
              continue;
            if (ScopeOutcome m = member_of(g, ScopeOutcome{Outcome::Unique, copy}, name); m.kind == Outcome::Unique)
              found.push_back(m.node);
          }
          if (!found.empty()) return {Outcome::Unique, *std::min_element(found.begin(), found.end())};
        }
  return inherited_member(s, g, type.node, name);
}

// The class a receiver's type names by its own name alone (the declared type text keeps no
// qualifier): the one the caller's includes see; of several, the nearest copy.
ScopeOutcome class_by_name(const CppScope& s, const RepoGraph& g, const Context& ctx, const std::string& name) {
  auto it = s.classes_by_name.find(name);
  if (name.find("::") != std::string::npos || it == s.classes_by_name.end() || !ctx.visible) return {};
  std::vector<std::pair<NodeId, NodeId>> seen;
  std::vector<NodeId> ids;
  for (const auto& entry : it->second)
    if (ctx.visible->contains(entry.second)) seen.push_back(entry), ids.push_back(entry.first);
  ScopeOutcome one = pick_unique(std::move(ids));
  return one.kind == Outcome::Ambiguous ? nearest_class_copy(s, g, seen, ctx.module) : one;
}

// The class a qualified path names by its last name alone, where no class of the repository
// stands along the path: the build's namespaces are not always the source's (a macro opens
// one, a header read after a syntax error nests its classes in one they do not stand in), so
// the repository's one class of that name stands. Never where the path names the standard
// library, nor where a segment of its qualifier names a class of the repository: that class
// declares the nested type, and a namesake elsewhere is another; nor where several classes
// bear the name.
ScopeOutcome class_of_last_name(const CppScope& s, std::string_view path) {
  const std::vector<std::string_view> written = path_segments(path);
  if (written.size() < 2 || written.front() == "std") return {};
  for (size_t i = 0; i + 1 < written.size(); ++i)
    if (s.classes_by_name.contains(std::string(written[i]))) return {};
  auto named = s.classes_by_name.find(std::string(written.back()));
  if (named == s.classes_by_name.end()) return {};
  std::vector<NodeId> ids;
  for (const auto& entry : named->second) ids.push_back(entry.first);
  ScopeOutcome one = pick_class(s, std::move(ids));
  return one.kind == Outcome::Unique ? one : ScopeOutcome{};
}

// The class a path names where no lookup through the caller's includes finds it by scope:
// first the classes those includes show (the library's header a caller includes wins over a
// copy of it in a test folder, whose explicit namespaces would match the path better), then
// every class of the repository.
ScopeOutcome class_beyond_includes(const CppScope& s, const RepoGraph& g, const Context& ctx, std::string_view path,
                                   bool named_scopes_only) {
  for (bool visible_only : {true, false}) {
    ScopeOutcome o = class_in_repository(s, g, ctx.scope, path, ctx.module, named_scopes_only,
                                         visible_only ? &ctx.visible : nullptr);
    if (o.kind == Outcome::Missing) o = class_along_path(s, g, ctx, path, visible_only);
    if (o.kind != Outcome::Missing) return o;
  }
  return {};
}

// The class a qualified type binds to where its qualifier cannot be followed: the class its
// last name names among those the caller sees. Template arguments (`basic_json<>::x`),
// an alias (`using List = Skip<Cmp>; List::Iterator`) or a member alias (`using parse_error =
// detail::parse_error;` inside the class) leave the path without a class along it, though
// the type is one the caller sees by that name. Never where the qualifier is a namespace the
// caller's includes show opened: that namespace declares the name as something else (a
// `typedef`), and a namesake of another scope is not it; nor for the standard library's; nor
// a class the caller stands in or one nested in it: `Bucket::Iterator` written in a class
// with its own `Iterator` names another class's, which the caller's own scope would hide.
ScopeOutcome class_of_unfollowed_path(const CppScope& s, const RepoGraph& g, const Context& ctx, NodeId from,
                                      std::string_view path) {
  const std::vector<std::string_view> written = path_segments(path);
  if (written.size() < 2 || written.front() == "std") return {};
  if (namespace_seen(s, ctx, path.substr(0, path.rfind("::")))) return {};
  // The last name is no name of the caller's scopes (C++ never looks a qualified name's last
  // segment up there): the classes of that name the caller's includes show decide.
  const std::string last(written.back());
  ScopeOutcome type = class_by_name(s, g, ctx, last);
  if (type.kind != Outcome::Unique) return type;
  auto types_around = [&](NodeId node, bool itself) {
    std::vector<NodeId> out;
    if (itself) out.push_back(node);
    for (auto outer = calls::enclosing_type(g.nav, node); outer && out.size() <= g.nav.parents.size();
         outer = calls::enclosing_type(g.nav, *outer))
      out.push_back(*outer);
    return out;
  };
  const std::vector<NodeId> caller_types = types_around(from, false);
  for (NodeId t : types_around(type.node, true))
    if (std::find(caller_types.begin(), caller_types.end(), t) != caller_types.end()) return {};
  return type;
}

// What a type path names through a `typedef` or `using X = …;`: no alias, a class of the
// repository, or no class of it (an alias of a built-in, a standard or an outside type).
enum class AliasEnd : uint8_t { NotAlias, Class, NoClass };
struct AliasHit {
  AliasEnd end = AliasEnd::NotAlias;
  ScopeOutcome type;
};

constexpr int kAliasDepth = 4;

bool standard_path(std::string_view path) {
  if (path.starts_with("::")) path.remove_prefix(2);
  return path == "std" || path.starts_with("std::");
}

AliasHit follow_alias(const CppScope& s, const RepoGraph& g, const Context& ctx, std::string_view scope,
                      std::string_view path, int depth);

// The class or no class an alias's declarations name, each target looked up from the scope
// holding the alias. Declarations naming other classes (one per branch) name none for sure.
AliasHit alias_end(const CppScope& s, const RepoGraph& g, const Context& ctx, const std::vector<AliasDef>& defs,
                   int depth) {
  std::vector<const AliasDef*> seen, all;
  for (const AliasDef& d : defs) {
    all.push_back(&d);
    if (ctx.visible && ctx.visible->contains(d.module)) seen.push_back(&d);
  }
  std::vector<NodeId> ids;
  bool unread = false, none = false;
  // The copies of one alias (a header held in several trees) read alike from one caller:
  // each scope and target is followed once.
  std::vector<std::pair<std::string_view, std::string_view>> followed;
  for (const AliasDef* d : seen.empty() ? all : seen) {
    const std::pair<std::string_view, std::string_view> key{d->scope, d->target};
    if (std::find(followed.begin(), followed.end(), key) != followed.end()) continue;
    followed.push_back(key);
    if (d->target.empty()) {
      unread = true;
      continue;
    }
    if (standard_path(d->target)) {
      none = true;
      continue;
    }
    Context at = ctx;
    at.scope = d->scope;
    ScopeOutcome o = resolve_class(s, ctx.visible, d->scope, d->target);
    if (o.kind == Outcome::Missing) {
      AliasHit next = follow_alias(s, g, at, d->scope, d->target, depth + 1);
      if (next.end == AliasEnd::NoClass) {
        none = true;
        continue;
      }
      if (next.end == AliasEnd::Class) o = next.type;
    }
    if (o.kind == Outcome::Missing) o = class_beyond_includes(s, g, at, d->target, d->target.find("::") == std::string::npos);
    if (o.kind == Outcome::Ambiguous) return {AliasEnd::Class, o};
    if (o.kind == Outcome::Unique) ids.push_back(o.node);
    else none = true;  // no class of the repository by that path: an outside library's type
  }
  if (!ids.empty()) {
    ScopeOutcome one = pick_class(s, std::move(ids));
    return {AliasEnd::Class, none || unread ? ScopeOutcome{Outcome::Ambiguous, 0} : one};
  }
  if (none) return {AliasEnd::NoClass, {}};
  return {};  // a target the parser could not read: the path cannot be followed
}

// Follows `path` from `scope` where it names an alias (`Plain::Iterator` with `struct Plain {
// using Iterator = std::vector<int>::iterator; }`) or runs through one (`List::Iterator` with
// `using List = SkipList<Cmp>;`), up to a few aliases deep.
AliasHit follow_alias(const CppScope& s, const RepoGraph& g, const Context& ctx, std::string_view scope,
                      std::string_view path, int depth) {
  if (depth > kAliasDepth || path.empty() || s.aliases.empty()) return {};
  auto defs_at = [&](std::string_view key) -> const std::vector<AliasDef>* {
    auto it = s.aliases.find(key);
    return it == s.aliases.end() ? nullptr : &it->second;
  };
  // An alias of a type outside the repository beside the repository's own class of that path
  // (`using X = std::x;` in one `#if` branch, `class X { … };` in the other) is one branch of
  // two: the class is the type the repository's calls can be bound to.
  auto ended = [&](std::string_view key, const std::vector<AliasDef>& defs) -> AliasHit {
    AliasHit end = alias_end(s, g, ctx, defs, depth);
    if (end.end == AliasEnd::Class) return end;
    // The one the caller's includes show, else any.
    std::optional<ScopeOutcome> beside = classes_at(s, g, key, ctx.module, &ctx.visible);
    if (!beside) beside = classes_at(s, g, key, ctx.module, nullptr);
    return beside ? AliasHit{AliasEnd::Class, *beside} : end;
  };
  if (path.starts_with("::")) {
    if (const auto* defs = defs_at(path.substr(2))) return ended(path.substr(2), *defs);
  } else {
    for (const std::string& c : enclosing_scopes(scope)) {
      const std::string key = join_scope(c, path);
      if (const auto* defs = defs_at(key)) return ended(key, *defs);
    }
    // The usings in effect show a namespace's aliases as they show its classes (`using
    // namespace rj;` then `Reader r;` with `typedef GenericReader<UTF8> Reader;` in rj): the
    // declarations first, then the directives; two namespaces that both hold one follow none.
    if (!s.usings.empty()) {
      const std::string_view head = path.substr(0, path.find("::"));
      const auto in_effect = usings_in_effect(s, ctx.visible, scope);
      for (bool declarations : {true, false}) {
        const std::vector<AliasDef>* found = nullptr;
        std::string found_key;
        bool split = false;
        for (const UsingFact* u : in_effect) {
          if (declarations ? (!u->name || *u->name != head) : u->name.has_value()) continue;
          std::string key = join_scope(using_namespace(s, ctx.visible, *u), path);
          const auto* defs = defs_at(key);
          if (defs == nullptr || defs == found) continue;
          split = found != nullptr;
          if (split) break;
          found = defs;
          found_key = std::move(key);
        }
        if (split) return {};
        if (found != nullptr) return ended(found_key, *found);
      }
    }
  }
  const size_t cut = path.rfind("::");
  if (cut == std::string_view::npos || cut == 0) return {};
  const std::string_view qualifier = path.substr(0, cut), last = path.substr(cut + 2);
  // The qualifier a class or an alias of one: its member of that name.
  ScopeOutcome owner = resolve_class(s, ctx.visible, scope, qualifier);
  if (owner.kind == Outcome::Missing) {
    AliasHit q = follow_alias(s, g, ctx, scope, qualifier, depth + 1);
    if (q.end == AliasEnd::NoClass) return q;  // a member of an outside type is outside too
    owner = q.type;
  }
  if (owner.kind == Outcome::Missing)
    owner = class_beyond_includes(s, g, ctx, qualifier, qualifier.find("::") == std::string_view::npos);
  if (owner.kind != Outcome::Unique) return {};
  auto at = s.class_paths.find(owner.node);
  if (at == s.class_paths.end()) return {};
  const std::string member = join_scope(*at->second, last);
  if (auto nested = lookup_class(s, ctx.visible, member)) return {AliasEnd::Class, *nested};
  if (auto nested = s.classes.find(member); nested != s.classes.end()) {
    std::vector<NodeId> ids;
    for (const auto& [type, module] : nested->second) ids.push_back(type);
    return {AliasEnd::Class, pick_class(s, std::move(ids))};
  }
  if (const auto* defs = defs_at(member)) return alias_end(s, g, ctx, *defs, depth);
  return {};
}

HookResult bare_call(const CppScope& s, ScopeCounts& n, const RepoGraph& g, const CallSite& call,
                     const std::string& name) {
  if (s.usings.empty() && !s.prototypes.contains(name) && !s.functions.contains(name)) return std::nullopt;
  // A local, a parameter or a field of that name (a callable held in a variable) is what the
  // call calls.
  if (calls_a_variable(g, call)) return std::nullopt;
  auto ctx = context_of(s, g, call.from);
  if (!ctx) return std::nullopt;
  for (const std::string& c : enclosing_scopes(ctx->scope)) {
    if (!prototype_visible(s, ctx->visible, c, name)) continue;
    ScopeOutcome o = included_body(s, ctx->visible, c, name, call.args);
    if (o.kind == Outcome::Missing) o = resolve_prototype(s, ctx->visible, c, name, call.args);
    // A body in a header the caller sees that the declaring header does not include (the
    // definitions header including the declarations one) is the declaration's body.
    if (o.kind == Outcome::Missing) o = lookup_function(s, ctx->visible, c, name, call.args);
    if (o.kind == Outcome::Unique) {
      ++n.prototype;
      return hit(o.node, "prototype");
    }
    if (o.kind == Outcome::Ambiguous) ++n.ambiguous;
    return std::nullopt;
  }
  auto in_effect = usings_in_effect(s, ctx->visible, ctx->scope);
  for (bool declarations : {true, false}) {
    std::vector<ScopeOutcome> outcomes;
    bool any = false;
    for (const UsingFact* u : in_effect) {
      if (declarations ? (!u->name || *u->name != name) : u->name.has_value()) continue;
      outcomes.push_back(lookup_function(s, ctx->visible, using_namespace(s, ctx->visible, *u), name, call.args));
      any = any || outcomes.back().kind != Outcome::Missing;
    }
    if (any) return decide_using(n, outcomes);
  }
  // An unqualified name is looked up in the enclosing namespaces outward, as C++ does: a
  // function of `a` is called from `a::b::f` by its name alone. The first namespace holding
  // one the caller sees decides; the global one is the file's and its includes', read before.
  // A using-declaration of the name in effect (`using std::begin;`) names the function meant,
  // outside the repository when it was not found above.
  for (const UsingFact* u : in_effect)
    if (u->name && *u->name == name) return std::nullopt;
  for (const std::string& c : enclosing_scopes(ctx->scope)) {
    if (c.empty()) break;
    ScopeOutcome o = lookup_function(s, ctx->visible, c, name, call.args);
    if (o.kind == Outcome::Unique) return hit(o.node, "enclosing_namespace");
    if (o.kind == Outcome::Ambiguous) {
      ++n.ambiguous;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

HookResult receiver_call(const CppScope& s, ScopeCounts& n, const RepoGraph& g, const CallSite& call,
                         const std::string* base, const std::string& name) {
  if (name.empty()) return std::nullopt;
  auto ctx = context_of(s, g, call.from);
  if (!ctx) return std::nullopt;
  std::optional<std::string> type_text = calls::field_receiver_type(g, call);
  // A test body's call on a field of its fixture, which no local of the body hides.
  if (!type_text && base && !base->empty() && !has_entry(g.nav.local_types, call.from, *base))
    if (auto f = s.fixtures.find(call.from); f != s.fixtures.end()) type_text = fixture_field_type(s, g, f->second, *base);
  if (type_text) {
    const bool qualified = type_text->find("::") != std::string::npos;
    ScopeOutcome type = resolve_class(s, ctx->visible, ctx->scope, *type_text);
    // An alias is followed to what it names; one of a type outside the repository binds
    // nothing, never a namesake class.
    if (type.kind == Outcome::Missing) {
      AliasHit alias = follow_alias(s, g, *ctx, ctx->scope, *type_text, 0);
      if (alias.end == AliasEnd::NoClass) return std::nullopt;
      if (alias.end == AliasEnd::Class) type = alias.type;
    }
    if (type.kind == Outcome::Missing) type = class_by_name(s, g, *ctx, *type_text);
    // Includes the build could not follow hide the type, as they hide a base: the class by
    // that path in the caller's own enclosing namespaces, innermost first (from Poco::XML,
    // Poco::XML::Document, not Poco::PDF's). A qualified path is itself scoped, so the top
    // level counts for it.
    if (type.kind == Outcome::Missing) type = class_beyond_includes(s, g, *ctx, *type_text, !qualified);
    // The last name alone, where the path could not be followed: a guess by name, never
    // told as a fact.
    bool by_last_name = false;
    if (type.kind == Outcome::Missing && qualified) type = class_of_last_name(s, *type_text), by_last_name = true;
    if (type.kind == Outcome::Missing && qualified) type = class_of_unfollowed_path(s, g, *ctx, call.from, *type_text);
    ScopeOutcome o = member_or_inherited(s, g, type, name, &ctx->visible);
    if (o.kind == Outcome::Unique) {
      ++n.receiver_using;
      return hit(o.node, by_last_name ? "receiver_last_name" : "receiver_using");
    }
    if (o.kind == Outcome::Ambiguous) ++n.ambiguous;
    return std::nullopt;
  }
  if (!base) return std::nullopt;
  // A local or a field of that name is a variable, never a type or namespace to guess at.
  if (has_entry(g.nav.local_types, call.from, *base)) return std::nullopt;
  if (auto t = calls::enclosing_type(g.nav, call.from); t && has_entry(g.nav.member_types, *t, *base))
    return std::nullopt;
  if (base->empty()) return record_qualified(n, lookup_function(s, ctx->visible, "", name, call.args));
  ScopeOutcome type = resolve_class(s, ctx->visible, ctx->scope, *base);
  if (type.kind != Outcome::Missing) return record_qualified(n, member_or_inherited(s, g, type, name, &ctx->visible));
  const std::string path = expand_namespace_alias(s, ctx->visible, ctx->scope, *base);
  auto ns = resolve_namespace(s, ctx->scope, path);
  // A namespace a using-directive in effect opens holds it (`using namespace rapidjson;`
  // then `internal::i32toa(…)`): one such namespace, or none.
  if (!ns && !s.usings.empty() && !path.starts_with("::")) {
    for (const UsingFact* u : usings_in_effect(s, ctx->visible, ctx->scope)) {
      if (u->name) continue;
      std::string inside = join_scope(using_namespace(s, ctx->visible, *u), path);
      if (!s.namespaces.contains(inside) || ns == inside) continue;
      if (ns) return std::nullopt;
      ns = std::move(inside);
    }
  }
  if (!ns) return std::nullopt;
  return record_qualified(n, lookup_function(s, ctx->visible, *ns, name, call.args));
}

}  // namespace

bool member_of_unseen_copy(const CppScope& s, const RepoGraph& g, const CallSite& call, NodeId target) {
  if (s.class_copy_group.empty()) return false;
  auto type = parent_of(g.nav, target);
  if (!type) return false;
  auto group = s.class_copy_group.find(*type);
  auto path = s.class_paths.find(*type);
  if (group == s.class_copy_group.end() || path == s.class_paths.end()) return false;
  auto held = s.classes.find(*path->second);
  auto ctx = held == s.classes.end() ? std::nullopt : context_of(s, g, call.from);
  if (!ctx || !ctx->visible) return false;
  bool other_shown = false;
  for (const auto& [copy, module] : held->second) {
    if (!ctx->visible->contains(module)) continue;
    if (copy == *type) return false;
    if (auto gc = s.class_copy_group.find(copy); gc != s.class_copy_group.end() && gc->second == group->second)
      other_shown = true;
  }
  return other_shown;
}

std::vector<std::string> header_group_names(const CppScope& s, const RepoGraph& g) {
  std::vector<std::string> out;
  for (const auto& group : s.header_groups)
    if (const std::string* name = name_of(g.nav, group.front().first)) out.push_back(*name);
  return out;
}

uint64_t widen_header_calls(const CppScope& s, RepoGraph& g, const copies::CallArgs& args) {
  if (s.header_groups.empty()) return 0;
  std::vector<Edge> added;
  for (const Edge& e : g.edges) {
    if (e.category != EdgeCategory::CALLS) continue;
    auto group = s.header_group_of.find(e.to);
    if (group == s.header_group_of.end()) continue;
    auto ctx = context_of(s, g, e.from);
    if (!ctx || !ctx->visible) continue;
    uint16_t count = kArgsUnknown;
    if (auto ev = code_domain::evidence_of(e.cells); ev && ev->line)
      if (const std::string* name = name_of(g.nav, e.to)) count = args.at(e.from, *ev->line, *name);
    // A namesake is far more often an overload than the caller recursing through another
    // list: the caller itself is reached only where the binder found it.
    auto reach = [&](NodeId def) {
      if (def == e.to || def == e.from || !may_take(s, def, count)) return;
      Edge wide = e;
      wide.to = def;
      added.push_back(std::move(wide));
    };
    const auto& members = s.header_groups[group->second];
    if (ctx->visible->size() < members.size()) {
      const auto& by_module = s.header_group_modules[group->second];
      std::vector<NodeId> seen;
      for (NodeId module : *ctx->visible)
        if (auto at = by_module.find(module); at != by_module.end()) seen.insert(seen.end(), at->second.begin(), at->second.end());
      std::sort(seen.begin(), seen.end());  // the closure keeps no order
      for (NodeId def : seen) reach(def);
    } else {
      for (const auto& [def, module] : members)
        if (ctx->visible->contains(module)) reach(def);
    }
  }
  const uint64_t n = added.size();
  g.edges.insert(g.edges.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return n;
}

HookResult record_qualified(ScopeCounts& n, ScopeOutcome outcome) {
  if (outcome.kind == Outcome::Unique) {
    ++n.qualified;
    return hit(outcome.node, "qualified");
  }
  if (outcome.kind == Outcome::Ambiguous) ++n.ambiguous;
  return std::nullopt;
}

HookResult resolve_call(const CppScope& s, const RepoGraph& g, const CallSite& call, ScopeCounts& n) {
  if (const auto* self = std::get_if<QSelfMethod>(&call.qualifier)) {
    auto type = calls::enclosing_type(g.nav, call.from);
    // A test body's own class is its fixture's heir: the fixture's members come first.
    auto fixture = type ? s.fixtures.end() : s.fixtures.find(call.from);
    if (fixture != s.fixtures.end()) {
      type = fixture->second;
      if (ScopeOutcome own = member_of(g, ScopeOutcome{Outcome::Unique, *type}, self->name); own.kind == Outcome::Unique)
        return hit(own.node, "implicit_this");
    }
    if (!type) return std::nullopt;
    ScopeOutcome o = inherited_member(s, g, *type, self->name);
    if (o.kind == Outcome::Unique) return hit(o.node, "implicit_this");
    if (o.kind == Outcome::Ambiguous) ++n.ambiguous;
    return std::nullopt;
  }
  if (const auto* a = std::get_if<QAttribute>(&call.qualifier))
    return receiver_call(s, n, g, call, &a->base, a->name);
  if (const auto* r = std::get_if<QComplexReceiver>(&call.qualifier))
    return receiver_call(s, n, g, call, nullptr, r->name);
  if (const auto* b = std::get_if<QBare>(&call.qualifier)) return bare_call(s, n, g, call, b->name);
  return std::nullopt;
}

HookResult resolve_call(CppScope& s, const RepoGraph& g, const CallSite& call) {
  ScopeCounts n;
  HookResult r = resolve_call(std::as_const(s), g, call, n);
  add_counts(s, n);
  return r;
}

void add_counts(CppScope& s, const ScopeCounts& n) {
  s.qualified += n.qualified;
  s.receiver_using += n.receiver_using;
  s.prototype += n.prototype;
  s.using_ += n.using_;
  s.ambiguous += n.ambiguous;
}

std::unordered_set<std::string> template_names(const RepoGraph& g) {
  std::unordered_set<std::string> out;
  for (const auto& [node, facts] : g.nav.facts)
    if (std::any_of(facts.begin(), facts.end(), [](const NavFact& f) { return std::holds_alternative<FactTemplate>(f); }))
      if (const std::string* n = name_of(g.nav, node)) out.insert(*n);
  return out;
}

uint64_t name_template_calls(const std::unordered_set<std::string>& templates, std::span<CallSite> calls) {
  uint64_t named = 0;
  for (CallSite& c : calls) {
    const auto* r = std::get_if<QComplexReceiver>(&c.qualifier);
    if (!r || r->name.empty() || !r->receiver.starts_with(r->name)) continue;
    // Calls aligned in columns put blanks before the arguments (`ParseNull  <F>(s)`).
    const size_t open = r->receiver.find_first_not_of(" \t\r\n\f\v", r->name.size());
    if (open == std::string::npos || r->receiver[open] != '<' || !templates.contains(r->name)) continue;
    c.qualifier = QBare{r->name};
    ++named;
  }
  return named;
}

uint64_t rewrite_implicit_this(const RepoGraph& g, const CppScope& scope, std::span<CallSite> calls) {
  if (g.nav.kinds.empty() || calls.empty()) return 0;
  uint64_t rewritten = 0;
  for (CallSite& c : calls) {
    const auto* bare = std::get_if<QBare>(&c.qualifier);
    if (!bare) continue;
    const auto kind = kind_of(g.nav, c.from);
    if (kind != NodeKind::METHOD && !(kind == NodeKind::FUNCTION && scope.fixtures.contains(c.from))) continue;
    auto type = member_type_of_caller(scope, g, c.from);
    if (!type) continue;
    const std::string* type_name = name_of(g.nav, *type);
    if (type_name && *type_name == bare->name) continue;  // constructor-style call
    bool own = false;
    if (auto m = g.type_methods.find(*type); m != g.type_methods.end()) own = m->second.contains(bare->name);
    if (!own && inherited_member(scope, g, *type, bare->name).kind != Outcome::Unique) continue;
    c.qualifier = QSelfMethod{bare->name};
    ++rewritten;
  }
  return rewritten;
}

BaseCounts bind_bases(CppScope& s, RepoGraph& g, std::vector<UnresolvedRef>& refs) {
  BaseCounts n;
  if (g.nav.kinds.empty()) return n;
  std::vector<UnresolvedRef> kept;
  for (UnresolvedRef& r : refs) {
    auto from_kind = kind_of(g.nav, r.from);
    // A test body names its fixture so (`TEST_F(Fixture, Name)`).
    const bool test_body = from_kind == NodeKind::FUNCTION;
    if (r.category != EdgeCategory::INHERITS_FROM ||
        (from_kind != NodeKind::CLASS && from_kind != NodeKind::STRUCT && !test_body)) {
      kept.push_back(std::move(r));
      continue;
    }
    std::string path;
    if (const auto* b = std::get_if<QBare>(&r.qualifier)) path = b->name;
    else if (const auto* a = std::get_if<QAttribute>(&r.qualifier)) path = a->base + "::" + a->name;
    auto ctx = path.empty() ? std::nullopt : context_of(s, g, r.from);
    ScopeOutcome o = ctx ? resolve_class(s, ctx->visible, ctx->scope, path) : ScopeOutcome{};
    std::string_view rule = "base";
    if (ctx && o.kind == Outcome::Missing) {
      // Includes the build could not follow (an angle include with no search root) hide the
      // base: the one class of the repository by that path from the class's scope, by name.
      o = class_beyond_includes(s, g, *ctx, path, false);
      rule = "unique_in_repo";
    }
    if (test_body) {
      if (o.kind == Outcome::Unique) {
        s.fixtures.insert_or_assign(r.from, o.node);
        ++n.fixtures;
      }
      continue;
    }
    if (o.kind == Outcome::Ambiguous) {
      ++n.ambiguous;
      continue;
    }
    // A base no class of the repository declares where the class sees it: a library's.
    if (o.kind != Outcome::Unique || o.node == r.from) {
      ++n.outside;
      continue;
    }
    std::vector<NodeId>& list = s.bases[r.from];
    if (std::find(list.begin(), list.end(), o.node) != list.end()) continue;
    list.push_back(o.node);
    code_domain::Evidence ev = calls::strategy_evidence(kEmitter, rule);
    ev.line = r.line;
    ev.basis = code_domain::EvidenceBasis::site;
    Edge e{r.from, o.node, EdgeCategory::INHERITS_FROM, Confidence::Strong, {}};
    code_domain::set_evidence(e, ev);
    g.edges.push_back(std::move(e));
    ++(rule == "base" ? n.bound : n.by_name);
  }
  refs = std::move(kept);
  return n;
}

std::optional<std::string> bases_report(const BaseCounts& n) {
  if (n.bound + n.by_name + n.outside + n.ambiguous + n.fixtures == 0) return std::nullopt;
  std::string out = fmt::format("[cpp-bases] bound={} by_name={} outside={} ambiguous={}", n.bound, n.by_name,
                                n.outside, n.ambiguous);
  if (n.fixtures > 0) out += fmt::format(" test_fixtures={}", n.fixtures);
  return out;
}

std::string report(const CppScope& s, uint64_t implicit_this) {
  return fmt::format("[cpp-scope] implicit_this={} qualified={} receiver_using={} prototype={} using={} ambiguous={}",
                     implicit_this, s.qualified, s.receiver_using, s.prototype, s.using_, s.ambiguous);
}

}  // namespace vesk::graph::cpp_scope
