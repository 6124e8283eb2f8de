// Rust path machinery: splitting a path, the head of a path in the scope it is written in,
// the walk of the remaining segments from module to module, glob imports, and the moves
// over the module tree (parent, child, Self type) every walk shares.
#include <algorithm>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "rust_paths.hpp"

namespace vesk::graph::rust_paths {
namespace {

// Cuts ASCII whitespace from both ends without copying, so the result points into the caller's
// text and lives only as long as that does.
std::string_view trim_rust_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}


// Narrows a node to something a path can pass through or end on. A function or state variable
// gives nothing, which lets a caller go on to its next source for the name.
std::optional<PathTarget> module_or_type(const RepoGraph& g, NodeId n) {
  auto k = rust_kind(g, n);
  if (!k) return std::nullopt;
  if (is_module_kind(*k)) return PathTarget::module(n);
  if (is_type_kind(*k)) return PathTarget::type(n);
  return std::nullopt;
}

}  // namespace

bool is_rust_ident_text(std::string_view s) {
  if (s.empty()) return false;
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c = 0;
    // U8_NEXT moves i past a whole code point and yields a negative value for ill-formed UTF-8, so
    // one bad byte rejects the text. A leading digit is not refused: "9a" passes.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    if (c < 0) return false;
    if (c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
        u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
      continue;
    return false;
  }
  return true;
}

bool is_use_target_kind(NodeKind k) {
  return k == NodeKind::MODULE || k == NodeKind::CLASS || k == NodeKind::FUNCTION ||
         k == NodeKind::PACKAGE || k == NodeKind::INTERFACE || k == NodeKind::STRUCT ||
         k == NodeKind::ENUM || k == NodeKind::STATE_VAR;
}
// CLASS and STRUCT count because a tuple struct's name is called like a function. METHOD is left
// out here and in the use-target kinds above.
bool is_callable_kind(NodeKind k) {
  return k == NodeKind::CLASS || k == NodeKind::FUNCTION || k == NodeKind::STRUCT;
}
bool is_scope_kind(NodeKind k) {
  return k == NodeKind::MODULE || k == NodeKind::CLASS || k == NodeKind::PACKAGE ||
         k == NodeKind::INTERFACE || k == NodeKind::STRUCT || k == NodeKind::ENUM;
}
bool is_type_kind(NodeKind k) {
  return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::STRUCT ||
         k == NodeKind::ENUM;
}
bool is_module_kind(NodeKind k) { return k == NodeKind::MODULE || k == NodeKind::PACKAGE; }

std::optional<NodeKind> rust_kind(const RepoGraph& g, NodeId n) { return kind_of(g.nav, n); }
bool rust_kind_in(const RepoGraph& g, NodeId n, KindFilter f) {
  auto k = rust_kind(g, n);
  return k && f(*k);
}

std::optional<NodeId> symbol_entry(const RepoGraph& g, NodeId scope, std::string_view name) {
  auto m = g.module_members.find(scope);
  if (m == g.module_members.end()) return std::nullopt;
  auto it = m->second.find(std::string(name));
  if (it == m->second.end()) return std::nullopt;
  return it->second;
}

// Reads either the finished table or the tables of a resolution still under way, depending on
// whether `table` is set. In the finished form, function and method scopes are answered from the
// table and other scopes from the graph's import index.
std::optional<NodeId> view_lookup(const UseView& v, NodeId scope, std::string_view name) {
  if (v.table) {
    auto b = v.table->bindings.find(scope);
    if (b != v.table->bindings.end()) {
      auto it = b->second.find(std::string(name));
      // A scope present in the table is answered by it alone; a miss here does not fall through to
      // the import index.
      if (it == b->second.end()) return std::nullopt;
      return it->second;
    }
    auto m = v.graph->import_bindings.find(scope);
    if (m == v.graph->import_bindings.end()) return std::nullopt;
    auto it = m->second.find(std::string(name));
    if (it == m->second.end()) return std::nullopt;
    return it->second;
  }
  // The use being resolved must not answer its own question: for `use a::a`, the head `a` would
  // otherwise find the binding this same use made in the previous iteration.
  if (v.skipping && scope == v.skip_scope && name == v.skip_name) return std::nullopt;
  if (!v.bindings) return std::nullopt;
  auto b = v.bindings->find(scope);
  if (b == v.bindings->end()) return std::nullopt;
  auto it = b->second.find(std::string(name));
  if (it == b->second.end()) return std::nullopt;
  return it->second;
}

const std::vector<NodeId>& view_glob_sources(const UseView& v, NodeId scope) {
  // A static empty vector gives the reference something to point at when there are no globs.
  // Otherwise the reference is into the table itself, so it must not be held across a change to
  // that table.
  static const std::vector<NodeId> kNone;
  const Globs* globs = v.table ? &v.table->globs : v.globs;
  if (!globs) return kNone;
  auto it = globs->find(scope);
  return it == globs->end() ? kNone : it->second;
}

// Drops generic arguments first, then cuts at "::". "Vec::<u8>::new" becomes "Vec::::new", whose
// pieces are "Vec", an empty one that is skipped, and "new". A qualified path such as `<T as
// Tr>::f` is refused, since its head is no plain segment.
std::optional<std::vector<std::string>> split_rust_path(std::string_view text) {
  text = trim_rust_ws(text);
  if (text.empty() || text.front() == '<' || text == "::" || text.starts_with("::<"))
    return std::nullopt;
  if (text.starts_with("::")) text.remove_prefix(2);
  std::string bare;
  bare.reserve(text.size());
  size_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The '>' of "->" closes no bracket, so `Foo<fn(u8) -> u8>::new` still balances. Outside
    // brackets it is kept in `bare` and the identifier test then rejects the piece.
    bool arrow = c == '>' && i > 0 && text[i - 1] == '-';
    if (c == '<') {
      ++depth;
    } else if (c == '>' && !arrow) {
      // `depth` is unsigned, so a stray '>' has to be refused before the decrement, which would
      // wrap around.
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (depth == 0) {
      bare += c;
    }
  }
  if (depth != 0) return std::nullopt;
  std::vector<std::string> out;
  std::string_view rest = bare;
  while (true) {
    size_t cut = rest.find("::");
    std::string_view piece = trim_rust_ws(rest.substr(0, cut));
    // A raw identifier is looked up by its bare name: `r#type` becomes "type".
    if (piece.starts_with("r#")) piece.remove_prefix(2);
    if (!piece.empty()) {
      if (!is_rust_ident_text(piece)) return std::nullopt;
      out.emplace_back(piece);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 2);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Climbs from `n`, which may itself be the answer, to the nearest file module, or to the nearest
// inline module (PACKAGE) too when `allow_inline` is set. The step limit ends the climb even if
// the parent links form a loop.
std::optional<NodeId> enclosing_scope(const RepoGraph& g, NodeId n, bool allow_inline) {
  if (g.nav.kinds.empty()) return std::nullopt;
  std::optional<NodeId> cur = n;
  for (size_t steps = 0; cur && steps <= g.nav.parents.size(); ++steps) {
    auto k = rust_kind(g, *cur);
    if (k && (*k == NodeKind::MODULE || (allow_inline && *k == NodeKind::PACKAGE))) return cur;
    cur = parent_of(g.nav, *cur);
  }
  return std::nullopt;
}

// An inline module's parent comes from the node tree; a file module's is worked out from its
// qualified name, because files are not nested in each other there. A crate root has no parent, so
// `super` fails on it.
std::optional<PathTarget> parent_module(const RustModuleTree& t, const RepoGraph& g, NodeId n) {
  if (rust_kind(g, n) == NodeKind::PACKAGE) {
    auto p = parent_of(g.nav, n);
    if (!p) return std::nullopt;
    auto m = enclosing_scope(g, *p, true);
    if (!m) return std::nullopt;
    return PathTarget::module(*m);
  }
  const std::string* q = qname_of(g.nav, n);
  if (!q || t.is_crate_root(*q)) return std::nullopt;
  // A "mod" file stands for its directory, so the suffix goes before the parent is taken:
  // "a::b::mod" becomes "a::b", whose parent is "a", just as for a file named "a::b".
  std::string_view norm = *q == "mod" ? std::string_view()
                          : std::string_view(*q).ends_with("::mod")
                              ? std::string_view(*q).substr(0, q->size() - 5)
                              : std::string_view(*q);
  std::string parent(rust_parent_path(norm));
  CrateRootLookup root = crate_root_of(t, g, *q);
  if (root.kind == RootLookup::Found) {
    // When the crate root keeps its children in the directory `parent` names, the root file is the
    // parent. If module_dir gives "src" for a root "src::lib", then `super` from "src::foo" lands
    // on "src::lib".
    if (root.root != *q && module_dir(t, root.root) == parent) {
      auto m = module_node(g, root.root);
      if (!m) return std::nullopt;
      return PathTarget::module(*m);
    }
  } else if (root.kind == RootLookup::NoRoot && parent.empty()) {
    // With no crate root known, a top-level file hangs from the virtual root, which has no node.
    return PathTarget::root();
  }
  std::vector<std::string> cands;
  if (parent.empty()) {
    cands.push_back("mod");
  } else {
    cands.push_back(parent + "::mod");
    cands.push_back(parent);
  }
  for (const std::string& c : cands) {
    auto m = module_node(g, c);
    // The name alone is not enough: the candidate must also keep its child modules in `parent`, or
    // it is not the file that owns this module.
    if (m && module_dir(t, c) == parent) return PathTarget::module(*m);
  }
  return std::nullopt;
}

// Tries files before inline modules. The virtual root has only files beneath it, and a type has no
// child modules at all.
std::optional<PathTarget> child_module(const RustModuleTree& t, const RepoGraph& g,
                                       const PathTarget& at, std::string_view name) {
  using K = PathTarget::Kind;
  if (at.kind == K::Type || at.kind == K::TypeName) return std::nullopt;
  std::string x(name);
  if (at.kind == K::Root) {
    if (auto m = module_node(g, x)) return PathTarget::module(*m);
    if (auto m = module_node(g, x + "::mod")) return PathTarget::module(*m);
    return std::nullopt;
  }
  auto k = rust_kind(g, at.node);
  if (!k) return std::nullopt;
  if (*k == NodeKind::MODULE) {
    const std::string* q = qname_of(g.nav, at.node);
    if (!q) return std::nullopt;
    std::string d = module_dir(t, *q);
    std::string base = d.empty() ? x : d + "::" + x;
    if (auto m = module_node(g, base)) return PathTarget::module(*m);
    if (auto m = module_node(g, base + "::mod")) return PathTarget::module(*m);
  }
  // The inline modules are the last resort for a file module and the only source for an inline
  // one, under which no file is looked up.
  auto scope = t.inline_modules.find(at.node);
  if (scope == t.inline_modules.end()) return std::nullopt;
  auto it = scope->second.find(x);
  if (it == scope->second.end()) return std::nullopt;
  return PathTarget::module(it->second);
}

// Climbs until a type encloses the node, and answers with that type's node. The type may have no
// node above the method, as when the method hangs directly from a module; then only its name can
// be given.
std::optional<PathTarget> self_type_of(const RepoGraph& g, NodeId n) {
  if (g.nav.kinds.empty()) return std::nullopt;
  NodeId cur = n;
  for (size_t steps = 0; steps <= g.nav.parents.size(); ++steps) {
    auto p = parent_of(g.nav, cur);
    if (!p) return std::nullopt;
    auto k = rust_kind(g, *p);
    if (!k) return std::nullopt;
    if (is_type_kind(*k)) return PathTarget::type(*p);
    if (is_module_kind(*k)) {
      // Only a method carries its type in its qualified name: "m::Foo::bar" loses "bar" and yields
      // the type name "Foo". A free function reaching its module this way has no Self.
      if (rust_kind(g, cur) != NodeKind::METHOD) return std::nullopt;
      const std::string* q = qname_of(g.nav, cur);
      if (!q) return std::nullopt;
      size_t cut = q->rfind("::");
      if (cut == std::string::npos) return std::nullopt;
      std::string_view type = rust_last_segment(std::string_view(*q).substr(0, cut));
      if (type.empty()) return std::nullopt;
      return PathTarget::type_name(std::string(type));
    }
    cur = *p;
  }
  return std::nullopt;
}

std::optional<PathTarget> target_via_uses(const RepoGraph& g, const UseView& v, NodeId scope,
                                          std::string_view name) {
  auto m = view_lookup(v, scope, name);
  if (!m) return std::nullopt;
  auto t = module_or_type(g, *m);
  // A hop counts only when the binding leads to a module or type; an import of a function leaves
  // the count alone.
  if (t) note_hop(v);
  return t;
}

std::optional<PathTarget> type_in_module(const RepoGraph& g, NodeId module, std::string_view name) {
  auto e = symbol_entry(g, module, name);
  if (e && rust_kind_in(g, *e, &is_type_kind)) return PathTarget::type(*e);
  return std::nullopt;
}

// Answers only when `module` is itself a crate root. The name must have exactly one entry in that
// crate before its kind is tested, so a type and a function sharing a name give nothing.
std::optional<NodeId> unique_in_crate(const RustModuleTree& t, const RepoGraph& g, NodeId module,
                                      std::string_view name, bool types_only) {
  const std::string* q = qname_of(g.nav, module);
  if (!q || rust_kind(g, module) != NodeKind::MODULE || !t.is_crate_root(*q)) return std::nullopt;
  auto root = t.crate_items.find(*q);
  if (root == t.crate_items.end()) return std::nullopt;
  auto it = root->second.find(std::string(name));
  if (it == root->second.end() || it->second.size() != 1) return std::nullopt;
  NodeId x = it->second.front();
  if (!rust_kind_in(g, x, types_only ? &is_type_kind : &is_callable_kind)) return std::nullopt;
  return x;
}

// Accepts any module and finds its crate root first. Unlike unique_in_crate it filters by kind
// before anyone counts, so a function of the same name does not hide a type.
std::vector<NodeId> crate_items_named(const RustModuleTree& t, const RepoGraph& g, NodeId module,
                                      std::string_view name) {
  std::vector<NodeId> out;
  const std::string* q = qname_of(g.nav, module);
  if (!q) return out;
  CrateRootLookup root = crate_root_of(t, g, *q);
  if (root.kind != RootLookup::Found) return out;
  auto r = t.crate_items.find(root.root);
  if (r == t.crate_items.end()) return out;
  auto it = r->second.find(std::string(name));
  if (it == r->second.end()) return out;
  for (NodeId x : it->second)
    if (rust_kind_in(g, x, &is_type_kind)) out.push_back(x);
  return out;
}

// Turns a bare type name into a node only when one type in the crate has it; with none or several
// the name is kept as it was.
PathTarget pin_type_name(const RustModuleTree& t, const RepoGraph& g, PathTarget at,
                         NodeId module) {
  if (at.kind != PathTarget::Kind::TypeName) return at;
  std::vector<NodeId> l = crate_items_named(t, g, module, at.name);
  if (l.size() == 1) return PathTarget::type(l.front());
  return at;
}

// Searches glob imports breadth first, through globs of globs. The `visited` set stops modules
// that glob each other from being searched twice, and the search goes at most eight levels deep.
std::optional<NodeId> glob_lookup(const RustModuleTree& t, const RepoGraph& g, const UseView& v,
                                  NodeId scope, std::string_view name, KindFilter filter) {
  std::vector<NodeId> frontier = view_glob_sources(v, scope);
  if (frontier.empty()) return std::nullopt;
  std::set<NodeId> visited;
  std::optional<NodeId> found;
  auto passes = [&](NodeId n) {
    auto k = rust_kind(g, n);
    return k && is_use_target_kind(*k) && filter(*k);
  };
  for (int level = 0; level < 8 && !frontier.empty(); ++level) {
    std::vector<NodeId> next;
    for (NodeId src : frontier) {
      if (!visited.insert(src).second) continue;
      std::optional<NodeId> cand;
      // Within one source its own item comes first, then a named import, then a child module. An
      // entry the filter turns down does not block the next kind of entry.
      if (auto e = symbol_entry(g, src, name); e && passes(*e)) {
        cand = e;
      } else if (auto b = view_lookup(v, src, name); b && passes(*b)) {
        cand = b;
      } else if (auto c = child_module(t, g, PathTarget::module(src), name); c && passes(c->node)) {
        cand = c->node;
      }
      // Only a source without an answer of its own has its globs followed, so a name it provides
      // shadows what it globs in.
      if (!cand) {
        const auto& more = view_glob_sources(v, src);
        next.insert(next.end(), more.begin(), more.end());
        continue;
      }
      // Two sources may agree on one node, as when one re-exports the other's item. Two different
      // nodes make the name ambiguous and end the search, even if they were found at different
      // levels.
      if (found && *found != *cand) return std::nullopt;
      found = cand;
    }
    frontier = std::move(next);
  }
  if (found) note_hop(v);
  return found;
}

// Resolves the first segment, keywords before names. `self` and `super` start from `m1`, the
// module around the caller, while `crate` starts from `m0`, where the outward climb from `m1`
// stops. The returned kind tells which rule answered.
std::optional<std::pair<PathTarget, HeadKind>> resolve_path_head(
    const RustModuleTree& t, const RepoGraph& g, const UseView& v, NodeId caller, NodeId m1,
    NodeId m0, std::string_view s) {
  using R = std::pair<PathTarget, HeadKind>;
  if (s == "self") return R{PathTarget::module(m1), HeadKind::Self};
  if (s == "Self") {
    auto st = self_type_of(g, caller);
    if (!st) return std::nullopt;
    return R{*st, HeadKind::SelfType};
  }
  if (s == "crate") {
    const std::string* q = qname_of(g.nav, m0);
    if (!q) return std::nullopt;
    CrateRootLookup root = crate_root_of(t, g, *q);
    if (root.kind == RootLookup::Ambiguous) return std::nullopt;
    if (root.kind == RootLookup::NoRoot) return R{PathTarget::root(), HeadKind::Crate};
    auto m = module_node(g, root.root);
    if (!m) return std::nullopt;
    return R{PathTarget::module(*m), HeadKind::Crate};
  }
  if (s == "super") {
    auto p = parent_module(t, g, m1);
    if (!p) return std::nullopt;
    return R{*p, HeadKind::Super};
  }
  // Lists the modules from `m1` outwards to `m0`, innermost first, so nearer scopes are asked
  // before farther ones in the loops below.
  std::vector<NodeId> chain{m1};
  for (size_t steps = 0; chain.back() != m0 && steps <= g.nav.parents.size(); ++steps) {
    auto p = parent_of(g.nav, chain.back());
    if (!p) break;
    auto e = enclosing_scope(g, *p, true);
    if (!e) break;
    chain.push_back(*e);
  }
  // Uses written inside the function are asked before those of its modules. When the caller is
  // `m1` the chain already covers it.
  if (caller != m1)
    if (auto hit = target_via_uses(g, v, caller, s)) return R{*hit, HeadKind::Import};
  for (NodeId sc : chain)
    if (auto hit = target_via_uses(g, v, sc, s)) return R{*hit, HeadKind::Import};
  for (NodeId sc : chain) {
    if (auto c = child_module(t, g, PathTarget::module(sc), s)) return R{*c, HeadKind::Child};
    if (auto ty = type_in_module(g, sc, s)) return R{*ty, HeadKind::Type};
  }
  // Globs come after named imports, child modules and types because in Rust an explicit name
  // shadows a glob-imported one.
  auto glob_hit = [&](NodeId sc) -> std::optional<PathTarget> {
    auto n = glob_lookup(t, g, v, sc, s, &is_scope_kind);
    if (!n) return std::nullopt;
    return module_or_type(g, *n);
  };
  if (caller != m1)
    if (auto hit = glob_hit(caller)) return R{*hit, HeadKind::Import};
  for (NodeId sc : chain)
    if (auto hit = glob_hit(sc)) return R{*hit, HeadKind::Import};
  const std::string* q0 = qname_of(g.nav, m0);
  if (!q0) return std::nullopt;
  // Counts the leading segments a crate's prefix shares with the file's name, comparing whole
  // segments: for "crates::net::src::lib", the prefix "crates::net" scores 2 and "crates::new"
  // scores 1.
  auto shared_segments = [&](std::string_view prefix) {
    if (prefix.empty()) return size_t{0};
    size_t n = 0;
    std::string_view a = prefix, b = *q0;
    while (!a.empty() && !b.empty()) {
      size_t ca = a.find("::"), cb = b.find("::");
      if (a.substr(0, ca) != b.substr(0, cb)) break;
      ++n;
      if (ca == std::string_view::npos || cb == std::string_view::npos) break;
      a.remove_prefix(ca + 2);
      b.remove_prefix(cb + 2);
    }
    return n;
  };
  std::optional<size_t> best;
  size_t best_count = 0;
  bool tie = false;
  for (size_t i = 0; i < t.crates.size(); ++i) {
    const CrateRoots& c = t.crates[i];
    // A crate without a library target cannot be named in a path, so it is no candidate.
    if (c.name != s || !c.lib) continue;
    size_t n = shared_segments(c.prefix);
    // Among crates of the same name the nearest wins. Scores 1, 1, 2 set `tie` at the second and
    // clear it at the third, which is chosen; 1, 2, 2 stay tied and give nothing.
    if (!best || n > best_count) {
      best = i;
      best_count = n;
      tie = false;
    } else if (n == best_count) {
      tie = true;
    }
  }
  if (!best || tie) return std::nullopt;
  auto m = module_node(g, *t.crates[*best].lib);
  if (!m) return std::nullopt;
  return R{PathTarget::module(*m), HeadKind::CrateName};
}

// Moves `at` one segment at a time, and any segment that cannot be placed fails the whole walk.
// With no segments left the head itself is returned.
std::optional<PathTarget> walk_path_rest(const RustModuleTree& t, const RepoGraph& g,
                                         const UseView& v, PathTarget at,
                                         std::span<const std::string> segments, bool& unique) {
  for (const std::string& s : segments) {
    if (at.kind == PathTarget::Kind::Root) {
      auto c = child_module(t, g, at, s);
      if (!c) return std::nullopt;
      at = *c;
      continue;
    }
    // A type ends the walk: it may be the last thing reached, but a further segment after it
    // fails.
    if (at.kind != PathTarget::Kind::Module) return std::nullopt;
    const NodeId m = at.node;
    std::optional<PathTarget> next;
    if (s == "super") {
      next = parent_module(t, g, m);
    } else if (auto c = child_module(t, g, at, s)) {
      // Here the module's own children and types come before its imports, the reverse of the order
      // used for a path's head.
      next = c;
    } else if (auto ty = type_in_module(g, m, s)) {
      next = ty;
    } else if (auto u = target_via_uses(g, v, m, s)) {
      next = u;
    } else if (auto gl = glob_lookup(t, g, v, m, s, &is_scope_kind)) {
      next = module_or_type(g, *gl);
    } else if (auto x = unique_in_crate(t, g, m, s, true)) {
      next = PathTarget::type(*x);
      // `unique` is only ever set here, so the caller must start it at false. It stays set if a
      // later segment fails, and then means nothing without a result.
      unique = true;
    }
    if (!next) return std::nullopt;
    at = std::move(*next);
  }
  return at;
}

}  // namespace vesk::graph::rust_paths
