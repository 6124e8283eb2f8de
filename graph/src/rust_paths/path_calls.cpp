// The Rust strategy of the call binder, asked for the call sites its own strategies leave: a
// bare call through the file's glob imports, `self.m()` through the impl's type, a path call
// `a::b::f()` by walking the path, and `x.m()` through the declared type of the receiver.
#include "rust_paths.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::rust_paths {
namespace {

// Answers only when exactly one impl method of that type and name belongs to the crate. With
// `Conn::open` once in crate 0 and once in crate 1, asking for crate 0 finds the first; two
// entries in crate 0 give nothing. An empty crate matches only entries that have none either.
std::optional<NodeId> impl_method_lookup(const RustModuleTree& t, std::string_view type,
                                         std::string_view method, std::optional<size_t> crate) {
  auto it = t.impl_methods.find({std::string(type), std::string(method)});
  if (it == t.impl_methods.end()) return std::nullopt;
  std::optional<NodeId> hit;
  size_t n = 0;
  for (const ImplMethod& m : it->second) {
    if (m.crate != crate) continue;
    hit = m.method;
    ++n;
  }
  if (n != 1) return std::nullopt;
  return hit;
}

// Whether an impl block of the type in that crate defines the method, once or more: where it
// does, a trait's default of that name is not what a call means.
bool impl_defines(const RustModuleTree& t, std::string_view type, std::string_view method,
                  std::optional<size_t> crate) {
  auto it = t.impl_methods.find({std::string(type), std::string(method)});
  if (it == t.impl_methods.end()) return false;
  for (const ImplMethod& m : it->second)
    if (m.crate == crate) return true;
  return false;
}

// `value`: the call is on a value (`x.m()`, `self.m()`), so a trait target is the value's bound
// and the blanket impls over it count; a path naming a trait (`Trait::m(x)`) means its own method.
std::optional<NodeId> member_of_target(const RustModuleTree& t, const RepoGraph& g,
                                       const UseView& v, const PathTarget& at,
                                       std::string_view name, std::optional<size_t> crate,
                                       bool& unique, bool value) {
  using K = PathTarget::Kind;
  // The target's kind decides where the member is sought, and within a kind the lookups run from
  // the most direct to the loosest, with the first hit winning.
  switch (at.kind) {
    case K::Module: {
      // A module's own symbol comes first, then a name its uses bring in, then its globs. A hit
      // that is not callable does not end the search.
      if (auto s = symbol_entry(g, at.node, name); s && rust_kind_in(g, *s, &is_callable_kind))
        return s;
      if (auto b = view_lookup(v, at.node, name); b && rust_kind_in(g, *b, &is_callable_kind))
        return b;
      if (auto gl = glob_lookup(t, g, v, at.node, name, &is_callable_kind)) return gl;
      // Last resort: the name is not tied to this module, only unique in the crate. The flag tells
      // bind_path_call to record that weaker rule instead of the path's head.
      if (auto u = unique_in_crate(t, g, at.node, name, false)) {
        unique = true;
        return u;
      }
      return std::nullopt;
    }
    case K::Root:
      return std::nullopt;
    case K::Type: {
      const std::string key(name);
      // Methods tied to the type's node are exact, so they go before the name-based impl lookup
      // further down.
      if (auto m = g.type_methods.find(at.node); m != g.type_methods.end())
        if (auto it = m->second.find(key); it != m->second.end()) return it->second;
      if (auto m = g.interface_methods.find(at.node); m != g.interface_methods.end())
        if (auto it = m->second.find(key); it != m->second.end()) return it->second;
      const std::string* short_name = name_of(g.nav, at.node);
      auto module = enclosing_scope(g, at.node, false);
      if (!short_name || !module) return std::nullopt;
      // The crate is that of the type's own module, not the caller's: a type declared in crate 1
      // and used from crate 0 is matched with crate 1's impls.
      const auto type_crate = crate_of_module(t, g, *module);
      // When the impls define the name more than once, the lookup returns nothing and the trait
      // default is not tried, because a default would be the wrong answer.
      if (impl_defines(t, *short_name, name, type_crate)) return impl_method_lookup(t, *short_name, name, type_crate);
      return trait_default_method(t, g, at, name, type_crate, value);
    }
    // With no node there is no declaring module to ask, so the caller's crate stands in.
    case K::TypeName:
      if (impl_defines(t, at.name, name, crate)) return impl_method_lookup(t, at.name, name, crate);
      return trait_default_method(t, g, at, name, crate, value);
  }
  return std::nullopt;
}

// A value bounded by several traits (`G: IntoEdges + NodeIndexable`, recorded as
// "IntoEdges+NodeIndexable"): the one member any of them gives it, their blanket impls included.
std::optional<NodeId> member_of_bounds(const RustModuleTree& t, const RepoGraph& g, const UseView& v,
                                       NodeId from, std::string_view traits, std::string_view name,
                                       std::optional<size_t> crate) {
  std::optional<NodeId> found;
  // In `IntoEdges+NodeIndexable` the plus is at 9, giving the first part and at = 10; the next
  // search finds none, is clamped to the length 23, and at = 24 ends the loop. Empty parts are
  // passed over.
  for (size_t at = 0; at <= traits.size();) {
    size_t plus = std::min(traits.find('+', at), traits.size());
    std::string_view part = traits.substr(at, plus - at);
    at = plus + 1;
    auto target = part.empty() ? std::nullopt : resolve_type_text(t, g, v, from, part);
    if (!target) continue;
    bool unique = false;
    auto n = member_of_target(t, g, v, *target, name, crate, unique, true);
    if (!n) continue;
    // Bounds that agree on one member are fine; two different members leave no way to choose.
    if (found && *found != *n) return std::nullopt;
    found = n;
  }
  return found;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as identifier bytes, so a
// name is not cut inside one. The parameter is unsigned because a signed char could never reach
// that range.
bool access_ident_byte(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c >= 0x80;
}
bool access_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Tells a value `cfg` in `cfg.load()` from a module or type of the same name. The answer is true
// only if the node's code has the dot form and not the `::` form; when both occur it is false and
// the call is treated as a path.
bool source_shows_field_access(RustModuleTree& t, const RepoGraph& g, NodeId node,
                               std::string_view base, std::string_view name) {
  auto key = std::make_tuple(node, std::string(base), std::string(name));
  if (auto it = t.field_access.find(key); it != t.field_access.end()) return it->second;
  bool answer = false;
  if (auto at = t.node_index.find(node); at != t.node_index.end()) {
    for (const Cell& c : g.nodes[at->second].cells) {
      if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
      std::string_view code = c.payload.data.view();
      answer = text_has_access(code, base, ".", name) && !text_has_access(code, base, "::", name);
      // The first code cell holding text decides alone.
      break;
    }
  }
  // Negative answers are remembered too, including those for nodes not in the index, so the text
  // is scanned once for each key.
  t.field_access.emplace(std::move(key), answer);
  return answer;
}


std::optional<std::pair<NodeId, code_domain::Evidence>> answer(NodeId n, std::string_view rule) {
  return std::pair{n, rust_evidence(rule)};
}

}  // namespace

// Found from the module's qualified name; a module without one has no crate.
std::optional<size_t> crate_of_module(const RustModuleTree& t, const RepoGraph& g, NodeId m0) {
  const std::string* q = qname_of(g.nav, m0);
  if (!q) return std::nullopt;
  return crate_index_of(t.crates, *q);
}

// Reads a type as written at node `c`, in that node's scope. The result is a Type when a node is
// found, a TypeName when nothing in the crate has that name, and nothing when several items share
// it.
std::optional<PathTarget> resolve_type_text(const RustModuleTree& t, const RepoGraph& g,
                                            const UseView& v, NodeId c, std::string_view text) {
  auto m1 = enclosing_scope(g, c, true), m0 = enclosing_scope(g, c, false);
  if (!m1 || !m0) return std::nullopt;
  // A type written through a path (`proto::Conn`) is the item the path reaches, through the
  // re-exports on its way, whatever namesake another module declares; a path that reaches no
  // type of the build (an outside crate's, one behind an unread macro) is read by its name.
  if (const size_t sep = text.rfind("::"); sep != std::string_view::npos) {
    if (auto segs = split_rust_path(text); segs && segs->size() > 1)
      if (auto head = resolve_path_head(t, g, v, c, *m1, *m0, segs->front())) {
        bool unique = false;
        auto rest = walk_path_rest(t, g, v, head->first, std::span(*segs).subspan(1), unique);
        // Only a Type is accepted from the walk. Otherwise the last segment is looked up by
        // itself: `proto::Conn` has its separator at 5, so the text becomes `Conn`.
        if (rest && rest->kind == PathTarget::Kind::Type) return rest;
      }
    text = text.substr(sep + 2);
  }
  if (auto head = resolve_path_head(t, g, v, c, *m1, *m0, text);
      head && head->first.kind == PathTarget::Kind::Type)
    return head->first;
  // The crate-wide search must be unambiguous. Keeping the bare name when it finds nothing still
  // lets member_of_target search the impl methods by type name.
  std::vector<NodeId> l = crate_items_named(t, g, *m0, text);
  if (l.size() == 1) return PathTarget::type(l.front());
  if (l.empty()) return PathTarget::type_name(std::string(text));
  return std::nullopt;
}

// Looks for needle, separator and name with optional blanks between them, both names whole. In
// `my_cfg.x; cfg . load()` with `cfg`, `.` and `load`, the hit at 3 fails because an underscore
// precedes it, and the one at 10 succeeds. `cfg.loader()` does not match `load`.
bool text_has_access(std::string_view text, std::string_view needle, std::string_view sep,
                     std::string_view name) {
  // An empty needle would be found at every position.
  if (needle.empty()) return false;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    if (at > 0 && access_ident_byte(static_cast<unsigned char>(text[at - 1]))) continue;
    size_t i = at + needle.size();
    while (i < text.size() && access_blank(text[i])) ++i;
    // `i` never passes the end of the text, so substr cannot throw; at the end it yields an empty
    // view, which fails the comparison.
    if (text.substr(i, sep.size()) != sep) continue;
    i += sep.size();
    while (i < text.size() && access_blank(text[i])) ++i;
    if (text.substr(i, name.size()) != name) continue;
    i += name.size();
    if (i < text.size() && access_ident_byte(static_cast<unsigned char>(text[i]))) continue;
    return true;
  }
  return false;
}

// Dispatches on the qualifier's form and returns the target with the rule that found it, or
// nothing to leave the site open. The caller adds the line. The tree is mutable for its counters
// and memo only; the graph is not changed.
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_path_call(RustModuleTree& t,
                                                                       const RepoGraph& g,
                                                                       const CallSite& c,
                                                                       const UseTable& table) {
  const UseView v = table_view(g, table);
  auto m1 = enclosing_scope(g, c.from, true), m0 = enclosing_scope(g, c.from, false);
  if (!m1 || !m0) return std::nullopt;
  if (const auto* b = std::get_if<QBare>(&c.qualifier)) {
    if (auto n = glob_lookup(t, g, v, *m0, b->name, &is_callable_kind)) return answer(*n, "glob");
    return std::nullopt;
  }
  if (const auto* s = std::get_if<QSelfMethod>(&c.qualifier)) {
    if (s->name.empty()) return std::nullopt;
    auto st = self_type_of(g, c.from);
    if (!st) return std::nullopt;
    // The Self type may be known just by name; pinning it first gives the more exact node-based
    // lookups a chance.
    PathTarget target = pin_type_name(t, g, *st, *m0);
    bool unique = false;
    if (auto n = member_of_target(t, g, v, target, s->name, crate_of_module(t, g, *m0), unique, true))
      return answer(*n, "self_method");
    return std::nullopt;
  }
  if (const auto* a = std::get_if<QAttribute>(&c.qualifier)) {
    if (a->name.empty()) return std::nullopt;
    auto segs = split_rust_path(a->base);
    if (!segs) return std::nullopt;
    auto head = resolve_path_head(t, g, v, c.from, *m1, *m0, segs->front());
    if (!head) return std::nullopt;
    HeadKind hk = head->second;
    // These heads are names that a local variable may also carry, so a one-segment base needs the
    // source check below. The other head kinds skip it.
    bool value_like = hk == HeadKind::Import || hk == HeadKind::Child || hk == HeadKind::Type ||
                      hk == HeadKind::CrateName;
    if (value_like && segs->size() == 1 &&
        source_shows_field_access(t, g, c.from, a->base, a->name)) {
      // Returning before the heads counter keeps a skipped receiver out of the attempted total.
      ++t.receiver_skipped;
      return std::nullopt;
    }
    // Counted as soon as the head is known, so a path that fails later shows up as attempted but
    // not resolved.
    ++t.heads[static_cast<size_t>(hk)];
    bool unique = false;
    auto rest = walk_path_rest(t, g, v, head->first, std::span(*segs).subspan(1), unique);
    if (!rest) return std::nullopt;
    PathTarget target = pin_type_name(t, g, *rest, *m0);
    auto n = member_of_target(t, g, v, target, a->name, crate_of_module(t, g, *m0), unique, false);
    if (!n) return std::nullopt;
    ++t.resolved;
    // Either the walk or the final member lookup can set this, and it then replaces the head's
    // word as the rule.
    if (unique) {
      ++t.unique_in_crate;
      return answer(*n, "unique_in_crate");
    }
    return answer(*n, head_word(hk));
  }
  if (const auto* r = std::get_if<QComplexReceiver>(&c.qualifier)) {
    if (r->name.empty()) return std::nullopt;
    std::optional<PathTarget> target;
    std::optional<RecvHook> hook;
    std::optional<NodeId> n;
    // Three cases follow: a receiver with several bounds, one with a single declared type, and one
    // with no recorded type, which is traced through a field of self.
    if (auto u = calls::field_receiver_type(g, c); u && u->find('+') != std::string::npos) {
      n = member_of_bounds(t, g, v, c.from, *u, r->name, crate_of_module(t, g, *m0));
      if (!n) return std::nullopt;
    } else if (u) {
      target = resolve_type_text(t, g, v, c.from, *u);
      if (!target) return std::nullopt;
    } else {
      std::string recv = r->receiver;
      // The receiver is either written as `self.conn` or is a local whose recorded type text is
      // `self.conn`; both end up in `recv` in the same form. Anything else stops here.
      if (!(recv.size() > 4 && recv.starts_with("self."))) {
        auto fn = g.nav.local_types.find(c.from);
        if (fn == g.nav.local_types.end()) return std::nullopt;
        auto it = fn->second.find(recv);
        if (it == fn->second.end() || it->second.size() < 5 || !it->second.starts_with("self."))
          return std::nullopt;
        recv = it->second;
      }
      // Dropping the five characters of `self.` leaves `conn`. The rest must be a plain
      // identifier, as it is used as a field name below.
      std::string_view field = std::string_view(recv).substr(5);
      if (!is_rust_ident_text(field)) return std::nullopt;
      auto st = self_type_of(g, c.from);
      // This route serves a Self type known by name alone, whose declaration is then sought across
      // the crate.
      if (!st || st->kind != PathTarget::Kind::TypeName) return std::nullopt;
      std::optional<NodeId> owner;
      size_t owners = 0;
      for (NodeId x : crate_items_named(t, g, *m0, st->name)) {
        auto k = rust_kind(g, x);
        if (k != NodeKind::STRUCT && k != NodeKind::ENUM) continue;
        owner = x;
        ++owners;
      }
      // Other items may share the name, but exactly one struct or enum must, or the field's owner
      // is uncertain.
      if (owners != 1) return std::nullopt;
      auto mt = g.nav.member_types.find(*owner);
      if (mt == g.nav.member_types.end()) return std::nullopt;
      auto ft = mt->second.find(std::string(field));
      if (ft == mt->second.end()) return std::nullopt;
      // Resolved from the owner and not the call site, because the field's type was written in the
      // owner's scope and its names have their meaning there.
      target = resolve_type_text(t, g, v, *owner, ft->second);
      if (!target) return std::nullopt;
      hook = kCrossFileSelfField;
    }
    // The bounds case already has its member and leaves `target` empty; each other route that gets
    // here has set `target`, so the dereference holds.
    if (!n) {
      bool unique = false;
      n = member_of_target(t, g, v, *target, r->name, crate_of_module(t, g, *m0), unique, true);
    }
    if (!n) return std::nullopt;
    // Sorts the hit for the report: an enum target first, then a method whose parent is a module
    // rather than a type, then the remainder. A field found through self was already labelled
    // above.
    if (!hook) {
      auto parent = parent_of(g.nav, *n);
      if (target && target->kind == PathTarget::Kind::Type && rust_kind(g, target->node) == NodeKind::ENUM)
        hook = kEnumMember;
      else if (parent && rust_kind_in(g, *parent, &is_module_kind))
        hook = kImplElsewhere;
      else
        hook = kScopedType;
    }
    ++t.recv_hooks[*hook];
    // build_rust_graph later adds this total to the binder's receiver_type count.
    ++t.receiver_calls;
    return answer(*n, "receiver_type");
  }
  return std::nullopt;
}

}  // namespace vesk::graph::rust_paths
