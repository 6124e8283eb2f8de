// The strategy table and the lookups every binder shares: module and member look-ups,
// declared types of locals and fields, the balanced-bracket scanner, and the file of a
// node's position.
#include <algorithm>

#include "vesk/graph/calls.hpp"

namespace vesk::graph::calls {

using S = Strategy;
const std::array<StrategyDef, 10> STRATEGIES = {{
    {S::import_binding, "import_binding", true, true},
    {S::module_symbol, "module_symbol", true, true},
    {S::package_symbol, "package_symbol", true, false},
    {S::attribute, "attribute", true, true},
    {S::self_method, "self_method", true, false},
    {S::receiver_type, "receiver_type", true, false},
    {S::global_unique, "global_unique", false, true},
    {S::enum_member, "enum_member", false, true},
    {S::global_unique_method, "global_unique_method", false, true},
    {S::type_method, "type_method", false, true},
}};
// Ties the number of rows to the enum, with `type_method` as the last value that has a row. It
// checks the count, not the order of the rows.
static_assert(STRATEGIES.size() == size_t(S::type_method) + 1);

// Fills in the emitter and rule only; a caller that knows the call's line or basis sets them
// afterwards.
code_domain::Evidence strategy_evidence(std::string_view emitter, std::string_view rule) {
  code_domain::Evidence ev;
  ev.emitter = std::string(emitter);
  ev.rule = std::string(rule);
  return ev;
}

// Climbs the parents starting with the node itself, so a module is its own answer. The result is
// empty when the chain ends without reaching one.
std::optional<NodeId> module_of(const RepoGraph& g, NodeId node) {
  NodeId cur = node;
  // Bounded by the parent map's size, so a cycle in it ends the walk.
  for (size_t steps = 0;; ++steps) {
    // A recorded home module wins over the node's own kind and over anything further up, so it is
    // asked first at each step.
    if (auto h = g.home_modules.find(cur); h != g.home_modules.end()) return h->second;
    if (kind_of(g.nav, cur) == NodeKind::MODULE) return cur;
    if (steps >= g.nav.parents.size()) return std::nullopt;
    auto p = g.nav.parents.find(cur);
    if (p == g.nav.parents.end()) return std::nullopt;
    cur = p->second;
  }
}

std::optional<NodeId> container_member(const RepoGraph& g, NodeId container, std::string_view name) {
  auto c = g.module_members.find(container);
  if (c == g.module_members.end()) return std::nullopt;
  auto m = c->second.find(std::string(name));
  if (m == c->second.end()) return std::nullopt;
  return m->second;
}

bool imported_from_outside(const RepoGraph& g, NodeId module, std::string_view name) {
  // Leaves before a string is built for the lookup when the graph has no external imports.
  if (g.external_imports.empty()) return false;
  auto it = g.external_imports.find(module);
  return it != g.external_imports.end() && it->second.contains(std::string(name));
}

// The search begins at the parent, so passing a class gives the type around it, never the class
// itself. For a method of A nested in B the answer is A. Interfaces are passed over.
std::optional<NodeId> enclosing_type(const CodeNav& nav, NodeId node) {
  if (nav.parents.empty() || nav.kinds.empty()) return std::nullopt;
  auto p = nav.parents.find(node);
  // The step limit ends the climb if the parent map holds a cycle.
  for (size_t steps = 0; p != nav.parents.end() && steps <= nav.parents.size(); ++steps) {
    NodeId cur = p->second;
    auto k = kind_of(nav, cur);
    if (k == NodeKind::CLASS || k == NodeKind::STRUCT || k == NodeKind::ENUM) return cur;
    p = nav.parents.find(cur);
  }
  return std::nullopt;
}

namespace {
std::optional<NodeId> member_in(const std::unordered_map<NodeId, MemberMap>& index, NodeId owner,
                                std::string_view name) {
  auto t = index.find(owner);
  if (t == index.end()) return std::nullopt;
  auto m = t->second.find(std::string(name));
  if (m == t->second.end()) return std::nullopt;
  return m->second;
}
}  // namespace

// The type's own methods win over interface methods when both maps list the name.
std::optional<NodeId> type_or_interface_member(const RepoGraph& g, NodeId type, std::string_view name) {
  if (auto m = member_in(g.type_methods, type, name)) return m;
  return member_in(g.interface_methods, type, name);
}

// The stored text is returned as it is, so an empty type comes back as an empty string and not as
// no result.
std::optional<std::string> local_type_of(const RepoGraph& g, NodeId caller, std::string_view name) {
  auto f = g.nav.local_types.find(caller);
  if (f == g.nav.local_types.end()) return std::nullopt;
  auto t = f->second.find(std::string(name));
  if (t == f->second.end()) return std::nullopt;
  return t->second;
}

// Only the nearest enclosing type is asked, not the ones around it. An empty declared type counts
// as unknown.
std::optional<std::string> member_type_of(const RepoGraph& g, NodeId caller, std::string_view name) {
  auto e = enclosing_type(g.nav, caller);
  if (!e) return std::nullopt;
  auto f = g.nav.member_types.find(*e);
  if (f == g.nav.member_types.end()) return std::nullopt;
  auto t = f->second.find(std::string(name));
  if (t == f->second.end() || t->second.empty()) return std::nullopt;
  return t->second;
}

// Returns true with the index just past the matching close: "(a,(b))x" from 0 gives 7. On false
// the index may lie beyond the end of the text, so test the flag before using it.
std::pair<bool, size_t> skip_balanced(std::string_view text, size_t start, char open, char close) {
  int depth = 0;
  size_t i = start;
  while (i < text.size()) {
    char c = text[i];
    // Brackets inside quotes do not count. A backslash skips two characters, so an escaped quote
    // does not end the string.
    if (c == '"' || c == '\'' || c == '`') {
      ++i;
      while (i < text.size() && text[i] != c) i += text[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      // Depth 0 is accepted as well as 1, so a scan may start just inside the bracket: "a)b" from
      // 0 gives 2.
      if (depth < 2) return {true, i + 1};
      --depth;
    }
    ++i;
  }
  return {false, i};
}

// Resolves `base.name` in two steps: the binding gives the node for `base`, and that node's kind
// decides where `name` is looked up. Null bindings give no result.
std::optional<NodeId> attribute_target(const RepoGraph& g, const MemberMap* bindings,
                                       std::string_view base, std::string_view name) {
  if (!bindings) return std::nullopt;
  auto b = bindings->find(std::string(base));
  if (b == bindings->end()) return std::nullopt;
  return named_base_member(g, b->second, name);
}

std::optional<NodeId> named_base_member(const RepoGraph& g, NodeId base, std::string_view name) {
  switch (kind_of(g.nav, base).value_or(NodeKind{})) {
    case NodeKind::CLASS:
    case NodeKind::STRUCT:
    case NodeKind::ENUM:
      return member_in(g.type_methods, base, name);
    case NodeKind::MODULE:
      // A module's attribute is also a name its own imports bind (`core.compute` where
      // core's `__init__` imports compute).
      if (auto m = member_in(g.module_members, base, name)) return m;
      return member_in(g.import_bindings, base, name);
    // Unlike a module, a package offers only its members, with no fallback to import bindings.
    case NodeKind::PACKAGE:
      return member_in(g.module_members, base, name);
    case NodeKind::INTERFACE:
      return member_in(g.interface_methods, base, name);
    default:
      return std::nullopt;
  }
}

// The first package fact wins. The pointer leads into the graph's facts, so it must not outlive
// them or a change to them.
const std::string* module_package(const RepoGraph& g, NodeId module) {
  auto f = g.nav.facts.find(module);
  if (f == g.nav.facts.end()) return nullptr;
  for (const NavFact& fact : f->second)
    if (const auto* p = std::get_if<FactPackage>(&fact)) return &p->ns;
  return nullptr;
}

// Merges the members of all modules that name the same package into one table per package.
CallIndexes::PackageMembers package_members_of(const RepoGraph& g) {
  CallIndexes::PackageMembers out;
  for (const auto& [module, facts] : g.nav.facts) {
    const std::string* package = module_package(g, module);
    if (!package || kind_of(g.nav, module) != NodeKind::MODULE) continue;
    auto members = g.module_members.find(module);
    if (members == g.module_members.end()) continue;
    auto& names = out[*package];
    for (const auto& [name, node] : members->second) {
      auto [it, fresh] = names.try_emplace(name, CallIndexes::TypeHit{node, false});
      // The same node listed twice is no conflict. If two modules of one package declare `User` as
      // nodes 4 and 9, the entry is marked and stays so. The id kept depends on map order, so
      // readers test the flag first.
      if (!fresh && it->second.id != node) it->second.ambiguous = true;
    }
  }
  return out;
}

std::optional<NodeId> package_visible_member(const RepoGraph& g, const CallIndexes::PackageMembers& packages,
                                             NodeId module, std::string_view name) {
  // Whether `package` lists the name, and the one declaration it gives it.
  auto listed = [&](const std::string& package, std::optional<NodeId>& hit) {
    auto p = packages.find(package);
    if (p == packages.end()) return false;
    auto it = p->second.find(std::string(name));
    if (it == p->second.end()) return false;
    // An ambiguous name still counts as listed but leaves `hit` empty, which lets the callers
    // below tell it from an absent one.
    if (!it->second.ambiguous) hit = it->second.id;
    return true;
  };
  std::optional<NodeId> hit;
  // The module's own package has the last word once it lists the name: an ambiguous entry there
  // gives no result instead of falling through to the on-demand packages.
  if (const std::string* own = module_package(g, module); own && listed(*own, hit)) return hit;
  auto on_demand = g.on_demand_packages.find(module);
  if (on_demand == g.on_demand_packages.end()) return std::nullopt;
  for (const std::string& package : on_demand->second) {
    std::optional<NodeId> one;
    if (!listed(package, one)) continue;
    // On-demand packages must agree. Two that both give node 5 resolve to 5, while 5 and 8, or one
    // ambiguous entry, give nothing.
    if (!one || (hit && *hit != *one)) return std::nullopt;
    hit = one;
  }
  return hit;
}

std::optional<NodeId> package_qualified_type(const RepoGraph& g, const CallIndexes::PackageMembers& packages,
                                             std::string_view base, std::string_view name) {
  std::vector<std::string_view> segs;
  for (size_t at = 0;;) {
    size_t dot = base.find('.', at);
    segs.push_back(base.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  // With the name appended there are at least two segments, so the loop below starts at a cut of 1
  // or more.
  segs.push_back(name);
  auto is_type = [&](NodeId id) {
    auto k = kind_of(g.nav, id);
    return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::STRUCT || k == NodeKind::ENUM;
  };
  // The longest package that declares the next segment, then nested types by name.
  for (size_t cut = segs.size() - 1; cut >= 1; --cut) {
    std::string package(segs[0]);
    for (size_t i = 1; i < cut; ++i) package.append("::").append(segs[i]);
    auto p = packages.find(package);
    if (p == packages.end()) continue;
    auto top = p->second.find(std::string(segs[cut]));
    if (top == p->second.end() || top->second.ambiguous) return std::nullopt;
    NodeId at = top->second.id;
    for (size_t i = cut + 1; i < segs.size(); ++i) {
      std::optional<NodeId> inner;
      if (auto kids = g.nav.children.find(at); kids != g.nav.children.end())
        for (NodeId kid : kids->second)
          if (const std::string* n = name_of(g.nav, kid); n && *n == segs[i] && is_type(kid)) inner = kid;
      if (!inner) return std::nullopt;
      at = *inner;
    }
    // The last node must itself be a type, since package members can be of other kinds.
    return is_type(at) ? std::optional<NodeId>(at) : std::nullopt;
  }
  return std::nullopt;
}

// The types and modules declaring methods by the name their file declares them under: the
// qname past the file module's ("Admin::UsersController", "AppWeb.UserController"), or the
// short name where the qname is the module's own (a PHP class named like its file).
std::unordered_map<std::string, std::vector<NodeId>> declared_types(const RepoGraph& g) {
  std::unordered_map<std::string, std::vector<NodeId>> out;
  auto add = [&](NodeId type) {
    const std::string* q = qname_of(g.nav, type);
    if (!q) return;
    std::string declared;
    // A type `users::Admin::Page` in module `users` is declared as `Admin::Page`. The "::" test
    // keeps a mere shared prefix, such as `users2::Page`, from being cut.
    if (auto m = module_of(g, type); m && *m != type)
      if (const std::string* mq = qname_of(g.nav, *m);
          mq && q->size() > mq->size() + 2 && q->starts_with(*mq) && q->compare(mq->size(), 2, "::") == 0)
        declared = q->substr(mq->size() + 2);
    if (declared.empty())
      if (const std::string* n = name_of(g.nav, type)) declared = *n;
    if (!declared.empty()) out[declared].push_back(type);
  };
  for (const auto& [type, members] : g.type_methods) {
    auto k = kind_of(g.nav, type);
    if (k == NodeKind::CLASS || k == NodeKind::STRUCT) add(type);
  }
  for (const auto& [owner, members] : g.module_members)
    if (kind_of(g.nav, owner) == NodeKind::PACKAGE) add(owner);
  // The owners come from maps without a fixed order, so sorting keeps each list stable.
  for (auto& [name, types] : out) std::sort(types.begin(), types.end());
  return out;
}

// A target that is a module stands for the file, so the named member inside it is returned, or
// nothing if it has none. Other targets, and graphs without kinds, pass through unchanged.
std::optional<NodeId> heritage_import_target(const RepoGraph& g, NodeId target, std::string_view name) {
  if (g.nav.kinds.empty() || kind_of(g.nav, target) != NodeKind::MODULE) return target;
  return container_member(g, target, name);
}

std::optional<std::string> position_file_of(std::span<const Cell> cells) {
  if (auto file = position_file_view(cells)) return std::string(*file);
  return std::nullopt;
}

// The view points into the cell's payload and is valid only as long as that is. Use
// position_file_of for a copy to keep.
std::optional<std::string_view> position_file_view(std::span<const Cell> cells) {
  // This is a plain text match, not a JSON parse: it needs the key without spaces and returns the
  // text up to the next quote, escapes untouched. {"file":"a.ts","line":3} gives a.ts.
  constexpr std::string_view kKey = "\"file\":\"";
  for (const Cell& c : cells) {
    if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Json) continue;
    std::string_view p = c.payload.data;
    size_t at = p.find(kKey);
    if (at == std::string_view::npos) continue;
    size_t from = at + kKey.size();
    size_t end = p.find('"', from);
    if (end == std::string_view::npos) continue;
    return p.substr(from, end - from);
  }
  return std::nullopt;
}

// A null `only` means every node, and an empty `pool` runs the same parts one after another. Nodes
// without a position get no entry.
std::unordered_map<NodeId, std::string> position_file_index(const RepoGraph& g,
                                                            const std::unordered_set<NodeId>* only,
                                                            RunIndexed pool) {
  // The positions are read in chunks on the pool; the first node of an id with one wins, as
  // a walk in node order would have it.
  // Each chunk keeps the files it read only, not a slot per node: this runs beside the
  // binders' indexes, at the build's largest.
  constexpr size_t kChunk = 4096;
  // Rounds up, so 4097 nodes make two parts and an empty graph makes none.
  const size_t parts = (g.nodes.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<std::pair<NodeId, std::string>>> read(parts);
  // Each part writes only to its own slot, allocated beforehand, so parts need no lock. The pool
  // has to finish all of them before it returns, because the merge follows at once.
  auto read_part = [&](size_t part) {
    size_t end = std::min(g.nodes.size(), (part + 1) * kChunk);
    for (size_t k = part * kChunk; k < end; ++k)
      if (!only || only->contains(g.nodes[k].id))
        if (auto p = node_position(g.nodes[k].cells))
          read[part].emplace_back(g.nodes[k].id, std::move(p->file));
  };
  if (pool) {
    pool(parts, read_part);
  } else {
    for (size_t i = 0; i < parts; ++i) read_part(i);
  }
  std::unordered_map<NodeId, std::string> out;
  out.reserve(only ? only->size() : g.nodes.size());
  for (auto& chunk : read) {
    // Chunks are merged in node order and try_emplace keeps an existing entry, which is what makes
    // the first node win.
    for (auto& [id, file] : chunk) out.try_emplace(id, std::move(file));
    // Swapping with an empty vector releases the chunk's memory right after its merge, where
    // clear() would keep the capacity.
    decltype(read)::value_type().swap(chunk);
  }
  return out;
}

}  // namespace vesk::graph::calls
