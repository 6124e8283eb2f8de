// The Rust module tree: which files are crate roots, where a module keeps its child modules,
// which root a module belongs to, and the crate-wide item and impl-method indexes.
#include <algorithm>

#include "rust_paths.hpp"

namespace vesk::graph::rust_paths {
namespace {

// Whether q lies below the prefix as whole segments: prefix "core" covers "core::a" but neither
// "core" itself nor "core2::a". An empty prefix, a crate at the top of the repository, covers
// every name.
bool crate_covers(std::string_view prefix, std::string_view q) {
  if (prefix.empty()) return true;
  return q.size() >= prefix.size() + 2 && q.starts_with(prefix) &&
         q.substr(prefix.size(), 2) == "::";
}

// Drops a trailing "mod" segment, so that "a::b::mod" is treated as module "a::b"; a bare "mod"
// becomes the empty name. The result is a view into q and lives no longer than q's text.
std::string_view normalised_mod(std::string_view q) {
  if (q == "mod") return {};
  if (q.ends_with("::mod")) return q.substr(0, q.size() - 5);
  return q;
}

// A name of one segment has no parent, which is kept apart from an empty one: crate_root_of ends
// its climb on that difference.
std::optional<std::string_view> rust_parent_opt(std::string_view q) {
  size_t cut = q.rfind("::");
  if (cut == std::string_view::npos) return std::nullopt;
  return q.substr(0, cut);
}

}  // namespace

std::string_view rust_parent_path(std::string_view q) { return rust_parent_opt(q).value_or(""); }

std::string_view rust_last_segment(std::string_view q) {
  size_t cut = q.rfind("::");
  return cut == std::string_view::npos ? q : q.substr(cut + 2);
}

std::optional<NodeId> module_node(const RepoGraph& g, std::string_view qname) {
  auto it = g.modules_by_qname.find(std::string(qname));
  if (it == g.modules_by_qname.end()) return std::nullopt;
  return it->second;
}

// A root listed by a crate counts first. Any other name below a known crate is no root, even if it
// ends in "lib" or "main", since that crate's own list decides. The two names count by themselves
// only where no crate covers q.
bool RustModuleTree::is_crate_root(std::string_view q) const {
  if (root_crate.contains(std::string(q))) return true;
  for (const CrateRoots& c : crates)
    if (crate_covers(c.prefix, q)) return false;
  std::string_view last = rust_last_segment(q);
  return last == "lib" || last == "main";
}

// The path under which a module's children are named: "a::mod" and a root "a::lib" both give "a",
// while a plain "a::b" gives itself. The answer depends on is_crate_root, so root_crate and crates
// must be filled before this is called.
std::string module_dir(const RustModuleTree& t, std::string_view q) {
  if (rust_last_segment(q) == "mod" || t.is_crate_root(q)) return std::string(rust_parent_path(q));
  return std::string(q);
}

// The longest covering prefix wins, so a crate nested in another takes its own modules: with
// prefixes "a" and "a::b", the name "a::b::c" goes to the second. Equal prefixes keep the earlier
// index.
std::optional<size_t> crate_index_of(std::span<const CrateRoots> crates, std::string_view q) {
  std::optional<size_t> best;
  for (size_t i = 0; i < crates.size(); ++i) {
    if (!crate_covers(crates[i].prefix, q)) continue;
    if (!best || crates[i].prefix.size() > crates[*best].prefix.size()) best = i;
  }
  return best;
}

// Climbs from q's parent to the nearest directory that holds a root. Inside a known crate only its
// listed roots count, and the climb never passes the crate's prefix; elsewhere any module named
// lib or main will do.
CrateRootLookup crate_root_of(const RustModuleTree& t, const RepoGraph& g, std::string_view q) {
  if (t.is_crate_root(q)) return {RootLookup::Found, std::string(q)};
  std::optional<std::string_view> level = rust_parent_opt(normalised_mod(q));
  if (auto ci = crate_index_of(t.crates, q)) {
    const CrateRoots& c = t.crates[*ci];
    std::string_view lvl = level.value_or("");
    while (true) {
      auto it = c.roots_by_dir.find(std::string(lvl));
      if (it != c.roots_by_dir.end()) {
        const auto& roots = it->second;
        // A library and a binary often share a directory, and their modules then go to the
        // library. Several binaries without a library cannot be told apart, so the answer is
        // ambiguous rather than a pick.
        if (c.lib && std::find(roots.begin(), roots.end(), *c.lib) != roots.end())
          return {RootLookup::Found, *c.lib};
        if (roots.size() == 1) return {RootLookup::Found, roots.front()};
        return {RootLookup::Ambiguous, {}};
      }
      // Tested after the lookup, so the prefix's own directory is still searched. Comparing
      // lengths is enough because both the level and the prefix are leading parts of q.
      if (lvl.size() <= c.prefix.size()) return {RootLookup::Ambiguous, {}};
      lvl = rust_parent_path(lvl);
    }
  }
  // For "a::b" this tries "a::lib", "a::main", then plain "lib" and "main". The level without a
  // value is the top of the repository, tried once before giving up.
  while (true) {
    for (std::string_view stem : {"lib", "main"}) {
      std::string cand = level ? std::string(*level) + "::" + std::string(stem) : std::string(stem);
      if (g.modules_by_qname.contains(cand)) return {RootLookup::Found, std::move(cand)};
    }
    if (!level) return {RootLookup::NoRoot, {}};
    level = rust_parent_opt(*level);
  }
}

RustModuleTree build_module_tree(const RepoGraph& g, std::span<const CargoCrate> crates) {
  RustModuleTree t;
  std::vector<const CargoCrate*> sorted;
  for (const CargoCrate& c : crates) sorted.push_back(&c);
  // Sorted by prefix, then name, so that crate indexes do not hang on the order the crates were
  // handed in. Position i in this list is the same crate in root_crate and in t.crates.
  std::stable_sort(sorted.begin(), sorted.end(), [](const CargoCrate* a, const CargoCrate* b) {
    return std::tie(a->prefix, a->name) < std::tie(b->prefix, b->name);
  });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const CargoCrate& c = *sorted[i];
    if (c.lib) t.root_crate.try_emplace(*c.lib, i);
    for (const std::string& b : c.bins) t.root_crate.try_emplace(b, i);
    // The directories stay empty here: module_dir asks is_crate_root, so they are worked out in a
    // later loop, once the roots are registered.
    t.crates.push_back(CrateRoots{c.name, c.prefix, c.lib, {}});
  }
  for (size_t i = 0; i < g.nodes.size(); ++i) t.node_index[g.nodes[i].id] = i;
  for (const auto& [parent, kids] : g.nav.children)
    for (NodeId c : kids) {
      if (rust_kind(g, c) != NodeKind::PACKAGE) continue;
      const std::string* n = name_of(g.nav, c);
      const std::string* q = qname_of(g.nav, c);
      if (!n || !q) continue;
      auto [it, fresh] = t.inline_modules[parent].try_emplace(*n, c);
      // Of two inline modules with one name under one parent, the smaller qualified name is kept,
      // whatever order the children come in. The stored node surely has a qualified name, as nodes
      // without one were skipped above.
      if (!fresh && *q < *qname_of(g.nav, it->second)) it->second = c;
    }
  for (size_t i = 0; i < sorted.size(); ++i) {
    const CargoCrate& c = *sorted[i];
    std::map<std::string, std::vector<std::string>> dirs;
    if (c.lib) dirs[module_dir(t, *c.lib)].push_back(*c.lib);
    for (const std::string& b : c.bins) dirs[module_dir(t, b)].push_back(b);
    for (auto& [dir, roots] : dirs) {
      std::sort(roots.begin(), roots.end());
      roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    }
    t.crates[i].roots_by_dir = std::move(dirs);
  }
  // Crate items: the declared items of every module, under the module's crate root.
  std::vector<std::pair<std::string_view, NodeId>> modules(g.modules_by_qname.begin(),
                                                          g.modules_by_qname.end());
  std::sort(modules.begin(), modules.end());
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::pair<std::string_view, NodeId>>>> items;
  // Needs roots_by_dir, which crate_root_of reads. A module whose root is ambiguous or missing
  // adds its items to no crate.
  for (const auto& [q, m] : modules) {
    CrateRootLookup root = crate_root_of(t, g, q);
    if (root.kind != RootLookup::Found) continue;
    auto kids = g.nav.children.find(m);
    if (kids == g.nav.children.end()) continue;
    for (NodeId c : kids->second) {
      auto k = rust_kind(g, c);
      if (!k || !(*k == NodeKind::CLASS || *k == NodeKind::FUNCTION || *k == NodeKind::INTERFACE ||
                  *k == NodeKind::STRUCT || *k == NodeKind::ENUM))
        continue;
      const std::string* name = name_of(g.nav, c);
      const std::string* cq = qname_of(g.nav, c);
      if (!name || !cq) continue;
      items[root.root][*name].emplace_back(*cq, c);
    }
  }
  for (auto& [root, names] : items) {
    auto& out = t.crate_items[root];
    for (auto& [name, list] : names) {
      // Ordering by qualified name makes each list the same from run to run, and an id next to
      // itself is then dropped.
      std::stable_sort(list.begin(), list.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<NodeId> ids;
      for (const auto& [q, id] : list)
        if (ids.empty() || ids.back() != id) ids.push_back(id);
      out[name] = std::move(ids);
    }
  }
  // Methods the parser registered under their module as module::Type::method.
  for (const Node& n : g.nodes) {
    if (rust_kind(g, n.id) != NodeKind::METHOD) continue;
    auto p = parent_of(g.nav, n.id);
    if (!p || !rust_kind_in(g, *p, &is_module_kind)) continue;
    const std::string* qm = qname_of(g.nav, n.id);
    const std::string* qp = qname_of(g.nav, *p);
    // The length test leaves at least one character after the "::" and keeps the compare in range.
    // For parent "m" and method "m::Type::run" the rest is "Type::run"; a rest with fewer or more
    // than two segments is passed over.
    if (!qm || !qp || qm->size() <= qp->size() + 2 || !qm->starts_with(*qp) ||
        qm->compare(qp->size(), 2, "::") != 0)
      continue;
    std::string_view rest = std::string_view(*qm).substr(qp->size() + 2);
    size_t cut = rest.find("::");
    if (cut == std::string_view::npos) continue;
    std::string_view type = rest.substr(0, cut), method = rest.substr(cut + 2);
    if (method.find("::") != std::string_view::npos) continue;
    t.impl_methods[{std::string(type), std::string(method)}].push_back(
        ImplMethod{*qm, n.id, crate_index_of(t.crates, *qp)});
  }
  // The list of one type and method name may span several modules and crates; it is sorted by
  // qualified name, and neighbouring entries for the same node become one.
  for (auto& [key, list] : t.impl_methods) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ImplMethod& a, const ImplMethod& b) { return a.qname < b.qname; });
    std::vector<ImplMethod> kept;
    for (ImplMethod& m : list)
      if (kept.empty() || kept.back().method != m.method) kept.push_back(std::move(m));
    list = std::move(kept);
  }
  t.crate_count = crates.size();
  return t;
}

}  // namespace vesk::graph::rust_paths
