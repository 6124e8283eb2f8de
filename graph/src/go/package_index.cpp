// The Go package index (directories of file modules, primary and test files, per-file
// import tables, defining modules of moved methods) and import path resolution: each
// import bound to one module by rule "module", "package_dir" or "tail_unique".
#include <algorithm>

#include "go/pass.hpp"
#include "vesk/graph/build/imports.hpp"

namespace vesk::graph::go_packages {
namespace {

// The module-index entries whose key is the module's own qname, by key then id.
std::vector<std::pair<std::string, NodeId>> module_listing(const RepoGraph& graph) {
  std::vector<std::pair<std::string, NodeId>> out;
  for (const auto& [key, id] : graph.modules_by_qname) {
    const std::string* q = qname_of(graph.nav, id);
    if (q && *q == key) out.emplace_back(key, id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

enum class DirAnswer : uint8_t { NoDir, OnlySelf, Target };

std::pair<DirAnswer, NodeId> import_package_dir(const GoPackageIndex& index, std::string_view d,
                                                NodeId m) {
  auto it = index.dirs.find(std::string(d));
  if (it == index.dirs.end()) return {DirAnswer::NoDir, 0};
  if (auto p = index.primary.find(std::string(d)); p != index.primary.end() && p->second != m)
    return {DirAnswer::Target, p->second};
  for (NodeId f : it->second)
    if (f != m && !index.test_modules.contains(f)) return {DirAnswer::Target, f};
  for (NodeId f : it->second)
    if (f != m) return {DirAnswer::Target, f};
  return {DirAnswer::OnlySelf, 0};
}

// A path that still names a host ("github.com::other::config") is one no go.mod module of
// the repository holds: the parser rewrites the paths of those to their folders. It is
// another module's package, so a local package of the same last name is not it.
bool outside_module(std::string_view path) {
  const size_t cut = path.find("::");
  return path.substr(0, cut).find('.') != std::string_view::npos;
}

}  // namespace

GoPackageIndex build_package_index(const RepoGraph& graph, const std::vector<ImportStmt>& imports,
                                   RunIndexed run) {
  GoPackageIndex index;
  // Three parts, each filling its own tables from the graph: directories and their members,
  // import tables, defining modules.
  auto directories = [&] {
    for (const auto& [key, id] : module_listing(graph)) {
      std::string dir(package_dir_of(key));
      std::string_view stem = file_stem_of(key);
      index.dirs[dir].push_back(id);
      index.module_dir[id] = dir;
      if (stem.size() >= 5 && stem.ends_with("_test")) index.test_modules.insert(id);
      else if (!dir.empty() && stem == file_stem_of(dir)) index.primary[dir] = id;
    }
    for (const auto& [dir, modules] : index.dirs)
      for (NodeId f : modules)
        if (auto mm = graph.module_members.find(f); mm != graph.module_members.end())
          for (const auto& [name, node] : mm->second)
            index.dir_members[dir_member_key(dir, name)].push_back(DirMember{
                f, node, index.test_modules.contains(f), is_kind(graph.nav, node, NodeKind::METHOD),
                is_kind(graph.nav, node, NodeKind::STRUCT) ||
                    is_kind(graph.nav, node, NodeKind::INTERFACE)});
  };
  auto import_tables = [&] {
    for (const ImportStmt& s : imports) {
      const auto* m = std::get_if<ImportModule>(&s.target);
      if (!m || m->path.empty()) continue;
      std::string local = m->alias ? *m->alias : std::string(file_stem_of(m->path));
      if (local == "." || local == "_" || local.empty()) continue;
      auto mod = graph.modules_by_qname.find(s.from_module);
      if (mod == graph.modules_by_qname.end()) continue;
      index.imports[mod->second][local] = m->path;
    }
  };
  auto defining_modules = [&] {
    for (const Edge& e : graph.edges) {
      if (e.category != EdgeCategory::DEFINES || !is_kind(graph.nav, e.from, NodeKind::MODULE) ||
          !is_kind(graph.nav, e.to, NodeKind::METHOD))
        continue;
      auto p = parent_of(graph.nav, e.to);
      if (!p || *p != e.from) index.defining_module[e.to] = e.from;
    }
  };
  auto part = [&](size_t i) {
    if (i == 0) directories();
    if (i == 1) import_tables();
    if (i == 2) defining_modules();
  };
  if (run) {
    run(3, part);
  } else {
    for (size_t i = 0; i < 3; ++i) part(i);
  }
  return index;
}

ImportPathStats resolve_import_paths(RepoGraph& graph, const std::vector<ImportStmt>& imports,
                                     const GoPackageIndex& index) {
  ImportPathStats stats;
  // Last qname segment -> the one module with it (0 when several): built once per pass.
  std::unordered_map<std::string, NodeId> by_tail;
  for (const auto& [key, id] : graph.modules_by_qname) {
    auto [it, fresh] = by_tail.emplace(std::string(file_stem_of(key)), id);
    if (!fresh && it->second != id) it->second = 0;
  }
  for (const ImportStmt& s : imports) {
    auto from = graph.modules_by_qname.find(s.from_module);
    if (from == graph.modules_by_qname.end()) continue;
    const auto* m = std::get_if<ImportModule>(&s.target);
    if (!m) continue;
    NodeId importer = from->second;
    std::optional<std::pair<NodeId, std::string_view>> bound;
    if (m->path.empty()) {
      ++stats.root_imports;
      auto [a, t] = import_package_dir(index, "", importer);
      if (a != DirAnswer::Target) continue;
      bound = {t, "package_dir"};
      ++stats.dir_bound_imports;
      ++stats.root_bound;
    } else if (auto exact = graph.modules_by_qname.find(m->path); exact != graph.modules_by_qname.end()) {
      bound = {exact->second, "module"};
    } else {
      auto [a, t] = import_package_dir(index, m->path, importer);
      if (a == DirAnswer::OnlySelf) continue;
      if (a == DirAnswer::Target) {
        bound = {t, "package_dir"};
        ++stats.dir_bound_imports;
      } else {
        if (outside_module(m->path)) continue;
        auto it = by_tail.find(std::string(file_stem_of(m->path)));
        if (it == by_tail.end() || it->second == 0) continue;
        bound = {it->second, "tail_unique"};
      }
    }
    import_edge(graph, importer, bound->first, bound->second, s.line);
    std::string local = m->alias ? *m->alias : std::string(file_stem_of(m->path));
    if (!local.empty()) graph.import_bindings[importer][local] = bound->first;
  }
  return stats;
}

}  // namespace vesk::graph::go_packages
