// Trait impls across files: each `impl Trait for Type` the parser kept is resolved to the trait
// its path names where the impl is written, so a call on the type reaches the trait's default
// methods that its own impls leave out. A trait path that resolves to no trait of the
// repository (`fmt::Display`, `From<T>`) gives the type nothing.
#include <algorithm>

#include "rust_paths.hpp"

namespace vesk::graph::rust_paths {
namespace {

std::optional<NodeId> trait_of_path(const RustModuleTree& t, const RepoGraph& g, const UseView& v,
                                    NodeId from, NodeId m1, NodeId m0, std::string_view path) {
  auto segs = split_rust_path(path);
  if (!segs) return std::nullopt;
  auto head = resolve_path_head(t, g, v, from, m1, m0, segs->front());
  if (!head) return std::nullopt;
  bool unique = false;
  auto at = walk_path_rest(t, g, v, head->first, std::span(*segs).subspan(1), unique);
  if (!at) return std::nullopt;
  PathTarget pinned = pin_type_name(t, g, *at, m0);
  if (pinned.kind != PathTarget::Kind::Type || rust_kind(g, pinned.node) != NodeKind::INTERFACE)
    return std::nullopt;
  return pinned.node;
}

void add_trait(std::vector<NodeId>& traits, NodeId trait) {
  if (std::find(traits.begin(), traits.end(), trait) == traits.end()) traits.push_back(trait);
}

}  // namespace

void resolve_trait_impls(RustModuleTree& t, const RepoGraph& g, const UseTable& table,
                         std::vector<UnresolvedRef>& refs) {
  const UseView v = table_view(g, table);
  std::vector<UnresolvedRef> kept;
  kept.reserve(refs.size());
  for (UnresolvedRef& r : refs) {
    const auto* a = std::get_if<QAttribute>(&r.qualifier);
    if (r.category != EdgeCategory::IMPLEMENTS || !a) {
      kept.push_back(std::move(r));
      continue;
    }
    auto m1 = enclosing_scope(g, r.from, true), m0 = enclosing_scope(g, r.from, false);
    if (!m1 || !m0) continue;
    auto trait = trait_of_path(t, g, v, r.from, *m1, *m0, a->name);
    if (!trait) continue;
    // The impl's owner is the type where the file declares it; else the type is the one its
    // name gives in the impl's scope, or only that name within the crate.
    std::optional<PathTarget> type;
    auto owner_kind = rust_kind(g, r.from);
    if (owner_kind == NodeKind::STRUCT || owner_kind == NodeKind::ENUM) {
      type = PathTarget::type(r.from);
    } else {
      type = resolve_type_text(t, g, v, r.from, a->base);
    }
    if (!type) continue;
    if (type->kind == PathTarget::Kind::Type) {
      add_trait(t.type_traits[type->node], *trait);
    } else if (type->kind == PathTarget::Kind::TypeName) {
      add_trait(t.named_traits[{type->name, crate_of_module(t, g, *m0)}], *trait);
    }
  }
  refs = std::move(kept);
}

std::optional<NodeId> trait_default_method(const RustModuleTree& t, const RepoGraph& g,
                                           const PathTarget& at, std::string_view name,
                                           std::optional<size_t> crate) {
  const std::vector<NodeId>* traits = nullptr;
  if (at.kind == PathTarget::Kind::Type) {
    if (auto it = t.type_traits.find(at.node); it != t.type_traits.end()) traits = &it->second;
  } else if (at.kind == PathTarget::Kind::TypeName) {
    if (auto it = t.named_traits.find({at.name, crate}); it != t.named_traits.end()) traits = &it->second;
  }
  if (!traits) return std::nullopt;
  const std::string key(name);
  std::optional<NodeId> found;
  for (NodeId trait : *traits) {
    auto m = g.interface_methods.find(trait);
    if (m == g.interface_methods.end()) continue;
    auto it = m->second.find(key);
    if (it == m->second.end()) continue;
    // Two traits of the type giving the name: the call must name its trait.
    if (found && *found != it->second) return std::nullopt;
    found = it->second;
  }
  return found;
}

}  // namespace vesk::graph::rust_paths
