// The Go package index (directories of file modules, primary and test files, per-file
// import tables, defining modules of moved methods) and import path resolution: an import
// of the repository binds to the package folder its path names (rule "package_dir"); one
// no go.mod module holds binds nothing.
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
      // The root package of a module at the repository's top has the empty path: it is the
      // top folder, all its files, like any other package (its name comes as the alias).
      if (!m) continue;
      std::string local = m->alias ? *m->alias : std::string(file_stem_of(m->path));
      if (local == "." || local == "_" || local.empty()) continue;
      auto mod = graph.modules_by_qname.find(s.from_module);
      if (mod == graph.modules_by_qname.end()) continue;
      index.imports[mod->second][local] = ImportedPackage{m->path, m->outside};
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
  for (const ImportStmt& s : imports) {
    auto from = graph.modules_by_qname.find(s.from_module);
    if (from == graph.modules_by_qname.end()) continue;
    const auto* m = std::get_if<ImportModule>(&s.target);
    // A package outside the repository's modules is no folder of it, whatever its last name
    // ("errors" is not errors.go, "log" not the folder log/).
    if (!m || m->outside) continue;
    NodeId importer = from->second;
    // A Go package is a folder: the path names one (the module's root for an empty path),
    // never a file, so trace/noop is the folder trace/noop/, not trace/noop.go.
    if (m->path.empty()) ++stats.root_imports;
    auto [a, t] = import_package_dir(index, m->path, importer);
    if (a != DirAnswer::Target) continue;
    ++stats.dir_bound_imports;
    if (m->path.empty()) ++stats.root_bound;
    import_edge(graph, importer, t, "package_dir", s.line);
    std::string local = m->alias ? *m->alias : std::string(file_stem_of(m->path));
    if (!local.empty()) graph.import_bindings[importer][local] = t;
  }
  return stats;
}

}  // namespace vesk::graph::go_packages
