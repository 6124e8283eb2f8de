// Trait impls across files: each `impl Trait for Type` the parser kept is resolved to the trait
// its path names where the impl is written, so a call on the type reaches the trait's default
// methods that its own impls leave out, and the type implements the trait wherever the impl
// stands. A blanket impl (`impl<R: Rng> Ext for R`) gives its methods and its trait's defaults
// to the types its bound admits. A trait path that resolves to no trait of the repository
// (`fmt::Display`, `From<T>`) gives the type nothing.
#include <algorithm>
#include <set>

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

// A path's last segment without its type arguments (`fmt::Display<T>` gives Display).
std::string_view bare_tail(std::string_view path) {
  return rust_last_segment(path.substr(0, path.find('<')));
}

void add_once(std::vector<NodeId>& list, NodeId n) {
  if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
}

// The bound of a blanket impl, as a local typed by that bound resolves: a trait of the
// repository its path names, else the name's trait as the impl's scope reads it.
std::optional<PathTarget> blanket_bound(const RustModuleTree& t, const RepoGraph& g,
                                        const UseView& v, NodeId from, NodeId m1, NodeId m0,
                                        std::string_view path) {
  if (auto trait = trait_of_path(t, g, v, from, m1, m0, path)) return PathTarget::type(*trait);
  std::string_view tail = rust_last_segment(path);
  if (!is_rust_ident_text(tail)) return std::nullopt;
  auto at = resolve_type_text(t, g, v, from, tail);
  if (!at || (at->kind == PathTarget::Kind::Type && rust_kind(g, at->node) != NodeKind::INTERFACE))
    return std::nullopt;
  return at;
}

// An integration test (`<crate>/tests/x.rs`) is a crate of its own: a trait's name it bounds is
// no name the rest of the package shares.
bool own_test_crate(const RustModuleTree& t, const RepoGraph& g, NodeId module) {
  const std::string* q = qname_of(g.nav, module);
  if (!q) return false;
  std::string_view rest = *q;
  if (auto ci = crate_of_module(t, g, module); ci && !t.crates[*ci].prefix.empty())
    rest.remove_prefix(t.crates[*ci].prefix.size() + 2);
  return rest.starts_with("tests::") && rest.substr(7).find("::") == std::string_view::npos;
}

// The parser's blanket references, tied to their impl by the file and row they share: the
// container's first, then its methods'.
void resolve_blankets(RustModuleTree& t, const RepoGraph& g, const UseView& v,
                      std::span<const UnresolvedRef> refs) {
  std::map<std::pair<NodeId, uint32_t>, size_t> at_row;
  for (const UnresolvedRef& r : refs) {
    const auto& q = std::get<QComplexReceiver>(r.qualifier);
    auto key = std::make_pair(r.from_module, r.line);
    if (rust_kind(g, r.from) == NodeKind::METHOD) {
      auto b = at_row.find(key);
      const std::string* name = name_of(g.nav, r.from);
      if (b != at_row.end() && name) t.blankets[b->second].methods.try_emplace(*name, r.from);
      continue;
    }
    auto m1 = enclosing_scope(g, r.from, true), m0 = enclosing_scope(g, r.from, false);
    if (!m1 || !m0 || at_row.contains(key)) continue;
    // The bound that counts, then "+" and those beside it (`IntoResponse+Clone+Send`), then
    // "|Assoc:Trait" for each bound on its associated types.
    const std::string_view receiver = std::string_view(q.receiver).substr(0, q.receiver.find('|'));
    const size_t plus = receiver.find('+');
    const std::string_view path = receiver.substr(0, plus);
    auto bound = blanket_bound(t, g, v, r.from, *m1, *m0, path);
    if (!bound) continue;
    const NodeId trait = trait_of_path(t, g, v, r.from, *m1, *m0, q.name).value_or(0);
    // An impl of the bound's own trait for a reference or a wrapper (`impl<G: Graph> Graph for
    // &G`) forwards: a value of the bound has its own impl, which is what its calls mean.
    if ((bound->kind == PathTarget::Kind::Type && bound->node == trait) || bare_tail(q.name) == bare_tail(path))
      continue;
    const size_t index = t.blankets.size();
    t.blankets.push_back({trait, {}, r.from_module, r.line, plus == std::string::npos, r.from, false, {}});
    for (std::string_view rest = std::string_view(q.receiver).substr(receiver.size()); !rest.empty();) {
      rest.remove_prefix(1);  // the '|'
      const std::string_view part = rest.substr(0, rest.find('|'));
      rest.remove_prefix(part.size());
      const size_t colon = part.find(':');
      const std::string_view bound_path = part.substr(colon + 1);
      t.blankets.back().projections.push_back(
          {std::string(bare_tail(path)) + "::" + std::string(part.substr(0, colon)),
           trait_of_path(t, g, v, r.from, *m1, *m0, bound_path).value_or(0), std::string(bare_tail(bound_path))});
    }
    at_row.emplace(key, index);
    if (bound->kind == PathTarget::Kind::Type)
      t.blankets_by_trait[bound->node].push_back(index);
    else if (!own_test_crate(t, g, *m0))
      t.blankets_by_name[{bound->name, crate_of_module(t, g, *m0)}].push_back(index);
  }
}

template <class Map, class Key>
const auto* find_in(const Map& m, const Key& k) {
  auto it = m.find(k);
  return it == m.end() ? nullptr : &it->second;
}

// What the blanket impls over one bound give a call of `name`: an impl's own method, else its
// trait's default.
void blanket_candidates(const RustModuleTree& t, const RepoGraph& g, const std::vector<size_t>* impls,
                        const std::string& name, std::vector<NodeId>& out) {
  if (!impls) return;
  for (size_t i : *impls) {
    const RustModuleTree::Blanket& b = t.blankets[i];
    if (auto m = b.methods.find(name); m != b.methods.end()) {
      add_once(out, m->second);
      continue;
    }
    auto d = g.interface_methods.find(b.trait);
    if (d == g.interface_methods.end()) continue;
    if (auto it = d->second.find(name); it != d->second.end()) add_once(out, it->second);
  }
}

// A node's CODE text; empty without one.
std::string_view code_of(const RustModuleTree& t, const RepoGraph& g, NodeId n) {
  auto at = t.node_index.find(n);
  if (at == t.node_index.end()) return {};
  for (const Cell& c : g.nodes[at->second].cells)
    if (c.kind == CellType::CODE && c.payload.kind == PayloadKind::Text) return c.payload.data.view();
  return {};
}

// The names a trait declares, signatures included, as its code shows them: a signature is no
// node, so the trait's own text is read.
void note_bound_declares(RustModuleTree& t, const RepoGraph& g) {
  for (const auto& [bound, impls] : t.blankets_by_trait) {
    if (!t.node_index.contains(bound)) continue;
    const std::string_view code = code_of(t, g, bound);
    auto note = [&](const std::string& name) {
      if (text_has_access(code, "fn", "", name)) t.bound_declares.emplace(bound, name);
    };
    for (size_t i : impls) {
      const RustModuleTree::Blanket& b = t.blankets[i];
      for (const auto& [name, m] : b.methods) note(name);
      if (auto d = g.interface_methods.find(b.trait); d != g.interface_methods.end())
        for (const auto& [name, m] : d->second) note(name);
    }
  }
}

// What the blanket impls over one bound give a call of `name`: an impl's own method, else its
// trait's default; nothing where the bound declares the name itself.
void blanket_candidates(const RustModuleTree& t, const RepoGraph& g, NodeId bound,
                        const std::string& name, std::vector<NodeId>& out) {
  const auto* impls = find_in(t.blankets_by_trait, bound);
  if (!impls || t.bound_declares.contains({bound, name})) return;
  blanket_candidates(t, g, impls, name, out);
}

// The type an impl whose file declares no node of it is for, as the impl's scope names it. A
// name found only as the crate's one item of it elsewhere is that item unless the impl's own
// file writes a type of that name, as a macro does (`pin_project! { pub struct Select .. }`):
// the impl is then for the file's own type, which has no node, and the namesake implements
// nothing through it.
std::optional<PathTarget> impl_self_type(const RustModuleTree& t, const RepoGraph& g, const UseView& v,
                                         const UnresolvedRef& r, std::string_view text) {
  std::optional<PathTarget> type = resolve_type_text(t, g, v, r.from, text);
  if (!type || type->kind != PathTarget::Kind::Type) return type;
  auto m1 = enclosing_scope(g, r.from, true), m0 = enclosing_scope(g, r.from, false);
  if (!m1 || !m0 || enclosing_scope(g, type->node, false) == m0) return type;
  if (auto head = resolve_path_head(t, g, v, r.from, *m1, *m0, text); head && head->first.kind == PathTarget::Kind::Type)
    return type;
  const std::string_view code = code_of(t, g, r.from_module);
  for (std::string_view word : {"struct", "enum", "union", "type"})
    if (text_has_access(code, word, "", text)) return PathTarget::type_name(std::string(text));
  return type;
}

// Whether a type implements a trait, as the build reads its impls: by the trait's node, or by
// its name where the trait is outside the repository.
bool type_implements(const RustModuleTree& t, NodeId type, NodeId trait, std::string_view name) {
  if (trait != 0) {
    const auto* traits = find_in(t.type_traits, type);
    return traits && std::find(traits->begin(), traits->end(), trait) != traits->end();
  }
  const auto* named = find_in(t.type_named_traits, type);
  return named && std::any_of(named->begin(), named->end(), [&](const auto& k) { return k.first == name; });
}

// The std traits a primitive or `()` may implement: whether it does is not read, so a bound
// of one of them admits it.
bool std_trait_name(std::string_view name) {
  constexpr std::string_view kStd[] = {"Clone",   "Copy",   "Debug",    "Default", "PartialEq", "Eq",
                                       "PartialOrd", "Ord", "Hash",     "Display", "Send",      "Sync",
                                       "Unpin",   "Sized",  "Into",     "From",    "TryFrom",   "TryInto",
                                       "AsRef",   "Borrow", "ToString", "FromStr", "Any",       "ToOwned"};
  return std::find(std::begin(kStd), std::end(kStd), name) != std::end(kStd);
}

bool primitive_type_text(std::string_view text) {
  constexpr std::string_view kPrimitive[] = {"()",  "bool", "char", "str",  "i8",    "i16",  "i32",
                                             "i64", "i128", "isize", "u8",  "u16",   "u32",  "u64",
                                             "u128", "usize", "f32", "f64"};
  return std::find(std::begin(kPrimitive), std::end(kPrimitive), text) != std::end(kPrimitive);
}

// Whether a type the blanket impl's bound admits fails one of its bounds on the bound's
// associated types: the type's impl fixes that associated type (one of its member types) to a
// type of the repository that does not implement the trait, or to a primitive or `()` while the
// trait is the repository's and no impl of it gives it, or is neither the repository's nor a
// std trait (`AsyncRead`: whether its own crate implements it for a primitive is not read, and
// a stream is no `()` or `u8`). An associated type the impl leaves to a parameter, or names
// outside the repository, cannot tell and fails nothing.
bool fails_projection(const RustModuleTree& t, const RepoGraph& g, const UseView& v, NodeId type,
                      const RustModuleTree::Blanket& b) {
  if (b.projections.empty()) return false;
  auto members = g.nav.member_types.find(type);
  if (members == g.nav.member_types.end()) return false;
  for (const auto& p : b.projections) {
    auto m = members->second.find(p.member);
    if (m == members->second.end()) continue;
    if (primitive_type_text(m->second)) {
      if (p.trait == 0) {
        if (!std_trait_name(p.name)) return true;
        continue;
      }
      // A trait of the repository: a primitive implements it by an impl of the repository only.
      bool given = false;
      for (auto it = t.named_traits.lower_bound({m->second, std::nullopt});
           !given && it != t.named_traits.end() && it->first.first == m->second; ++it)
        given = std::find(it->second.begin(), it->second.end(), p.trait) != it->second.end();
      if (!given) return true;
      continue;
    }
    auto at = resolve_type_text(t, g, v, type, m->second);
    if (!at || at->kind != PathTarget::Kind::Type) continue;
    const auto k = rust_kind(g, at->node);
    if ((k == NodeKind::STRUCT || k == NodeKind::ENUM) && !type_implements(t, at->node, p.trait, p.name))
      return true;
  }
  return false;
}

}  // namespace

std::vector<TraitImplEdge> resolve_trait_impls(RustModuleTree& t, const RepoGraph& g,
                                               const UseTable& table,
                                               std::vector<UnresolvedRef>& refs) {
  const UseView v = table_view(g, table);
  std::vector<UnresolvedRef> kept, blankets;
  std::vector<TraitImplEdge> edges;
  std::set<std::pair<NodeId, NodeId>> drawn;
  kept.reserve(refs.size());
  for (UnresolvedRef& r : refs) {
    if (r.category == EdgeCategory::IMPLEMENTS && std::holds_alternative<QComplexReceiver>(r.qualifier)) {
      blankets.push_back(std::move(r));
      continue;
    }
    const auto* a = std::get_if<QAttribute>(&r.qualifier);
    if (r.category != EdgeCategory::IMPLEMENTS || !a) {
      kept.push_back(std::move(r));
      continue;
    }
    auto m1 = enclosing_scope(g, r.from, true), m0 = enclosing_scope(g, r.from, false);
    if (!m1 || !m0) continue;
    auto trait = trait_of_path(t, g, v, r.from, *m1, *m0, a->name);
    // The impl's owner is the type where the file declares it; else the type is the one its
    // name gives in the impl's scope, or only that name within the crate.
    std::optional<PathTarget> type;
    auto owner_kind = rust_kind(g, r.from);
    if (owner_kind == NodeKind::STRUCT || owner_kind == NodeKind::ENUM) {
      type = PathTarget::type(r.from);
    } else {
      type = impl_self_type(t, g, v, r, a->base);
    }
    if (!type) continue;
    if (!trait) {
      // A trait with no node (from outside the repository, or written by a macro) is known by
      // its name within the crate, as a blanket impl's bound of that name is.
      std::string_view name = bare_tail(a->name);
      if (type->kind == PathTarget::Kind::Type && is_rust_ident_text(name)) {
        auto key = std::make_pair(std::string(name), crate_of_module(t, g, *m0));
        auto& named = t.type_named_traits[type->node];
        if (std::find(named.begin(), named.end(), key) == named.end()) named.push_back(std::move(key));
      }
      continue;
    }
    if (type->kind == PathTarget::Kind::Type) {
      add_once(t.type_traits[type->node], *trait);
      auto k = rust_kind(g, type->node);
      if ((k == NodeKind::STRUCT || k == NodeKind::ENUM) && drawn.emplace(type->node, *trait).second)
        edges.push_back({type->node, *trait, r.from_module, r.line});
    } else if (type->kind == PathTarget::Kind::TypeName) {
      add_once(t.named_traits[{type->name, crate_of_module(t, g, *m0)}], *trait);
    }
  }
  resolve_blankets(t, g, v, blankets);
  note_bound_declares(t, g);
  // A type implementing a blanket impl's bound implements its trait too, as the build infers,
  // where that bound is all the impl asks (whether a type is `Clone` or `Send` is not read).
  std::set<NodeId> types;
  for (const auto& [type, traits] : t.type_traits) types.insert(type);
  for (const auto& [type, traits] : t.type_named_traits) types.insert(type);
  for (NodeId type : types) {
    auto k = rust_kind(g, type);
    if (k != NodeKind::STRUCT && k != NodeKind::ENUM) continue;
    auto admit = [&](const std::vector<size_t>* impls) {
      if (!impls) return;
      for (size_t i : *impls) {
        RustModuleTree::Blanket& b = t.blankets[i];
        if (b.trait == 0 || !b.bound_alone || fails_projection(t, g, v, type, b)) continue;
        b.admitted = true;
        if (drawn.emplace(type, b.trait).second) edges.push_back({type, b.trait, b.module, b.line, true});
      }
    };
    if (const auto* traits = find_in(t.type_traits, type))
      for (NodeId bound : *traits) admit(find_in(t.blankets_by_trait, bound));
    if (const auto* named = find_in(t.type_named_traits, type))
      for (const auto& key : *named) admit(find_in(t.blankets_by_name, key));
  }
  // A blanket impl that admits no type of the build (its bound is implemented outside it, or
  // by nothing here) still gives its trait to some: its container answers for it, as inferred,
  // so the trait is never read as implemented by nothing.
  for (const auto& b : t.blankets)
    if (b.trait != 0 && !b.admitted && drawn.emplace(b.container, b.trait).second)
      edges.push_back({b.container, b.trait, b.module, b.line, true});
  refs = std::move(kept);
  return edges;
}

std::optional<NodeId> trait_default_method(const RustModuleTree& t, const RepoGraph& g,
                                           const PathTarget& at, std::string_view name,
                                           std::optional<size_t> crate, bool value) {
  const std::vector<NodeId>* traits = nullptr;
  std::vector<NodeId> found;
  const std::string key(name);
  if (at.kind == PathTarget::Kind::Type) {
    traits = find_in(t.type_traits, at.node);
    if (const auto* named = find_in(t.type_named_traits, at.node))
      for (const auto& bound : *named) blanket_candidates(t, g, find_in(t.blankets_by_name, bound), key, found);
    // A value known by its trait bound gets what the blanket impls over that trait give.
    if (value && rust_kind(g, at.node) == NodeKind::INTERFACE)
      blanket_candidates(t, g, at.node, key, found);
  } else if (at.kind == PathTarget::Kind::TypeName) {
    traits = find_in(t.named_traits, std::make_pair(at.name, crate));
    if (value) blanket_candidates(t, g, find_in(t.blankets_by_name, std::make_pair(at.name, crate)), key, found);
  }
  if (traits)
    for (NodeId trait : *traits) {
      if (auto m = g.interface_methods.find(trait); m != g.interface_methods.end())
        if (auto it = m->second.find(key); it != m->second.end()) add_once(found, it->second);
      blanket_candidates(t, g, trait, key, found);
    }
  // Two traits of the type giving the name: the call must name its trait.
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

}  // namespace vesk::graph::rust_paths
