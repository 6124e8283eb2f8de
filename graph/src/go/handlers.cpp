// Handlers written as a struct type and a method (`Handlers.Serve`) of the package, the type
// maybe in another file and the method maybe promoted: bound to the method with a
// HANDLED_BY edge of rule "package_type_method". Handlers written as a package-level
// function (`listItems`, `api.GetAuth`) defined in another file of its package: bound to it
// as a call to it is.
#include "go/pass.hpp"

namespace vesk::graph::go_packages {

std::vector<UnresolvedRef> bind_package_type_handlers(RepoGraph& graph, GoPackageIndex& index,
                                                      std::vector<UnresolvedRef>&& refs,
                                                      HandlerStats& stats) {
  std::optional<std::unordered_map<NodeId, std::string>> files;  // built on the first binding
  std::vector<UnresolvedRef> left;
  for (UnresolvedRef& r : refs) {
    const auto* a = std::get_if<QAttribute>(&r.qualifier);
    if (r.category != EdgeCategory::HANDLED_BY || !a) {
      left.push_back(std::move(r));
      continue;
    }
    const NodeId M = r.from_module;
    auto imp = index.imports.find(M);
    auto ib = graph.import_bindings.find(M);
    if ((imp != index.imports.end() && imp->second.contains(a->base)) ||
        (ib != graph.import_bindings.end() && ib->second.contains(a->base))) {
      left.push_back(std::move(r));
      continue;
    }
    std::optional<NodeId> T;
    bool same_file = false;
    if (auto mm = graph.module_members.find(M); mm != graph.module_members.end())
      if (auto e = mm->second.find(a->base);
          e != mm->second.end() && is_kind(graph.nav, e->second, NodeKind::STRUCT)) {
        T = e->second;
        same_file = true;
      }
    if (!T) {
      auto d = index.module_dir.find(M);
      if (d != index.module_dir.end()) {
        auto t = find_type_in_package(index, graph, d->second, a->base, index.test_modules.contains(M));
        if (t && is_kind(graph.nav, *t, NodeKind::STRUCT)) T = t;
      }
    }
    if (!T) {
      left.push_back(std::move(r));
      continue;
    }
    if (same_file) {
      auto tm = graph.type_methods.find(*T);
      if (tm != graph.type_methods.end() && tm->second.contains(a->name)) {
        left.push_back(std::move(r));
        continue;
      }
    }
    auto m = type_member(index, graph, *T, a->name);
    auto parent = m ? parent_of(graph.nav, m->id) : std::nullopt;
    if (!m || !parent || !is_kind(graph.nav, *parent, NodeKind::STRUCT)) {
      ++stats.unbound;
      left.push_back(std::move(r));
      continue;
    }
    if (!files) files = module_files(graph);
    Edge e{r.from, m->id, EdgeCategory::HANDLED_BY, Confidence::Strong, {}};
    code_domain::set_evidence(e, evidence_with_site(pass_evidence("package_type_method"), r, *files));
    graph.edges.push_back(std::move(e));
    ++stats.bound;
    if (!same_file) ++stats.other_file;
    if (m->promoted) ++stats.promoted;
  }
  return left;
}

std::vector<UnresolvedRef> bind_package_function_handlers(RepoGraph& graph,
                                                          const GoPackageIndex& index,
                                                          std::vector<UnresolvedRef>&& refs,
                                                          HandlerStats& stats) {
  std::optional<std::unordered_map<NodeId, std::string>> files;  // built on the first binding
  std::vector<UnresolvedRef> left;
  auto member = [&](const auto& table, NodeId owner, const std::string& name) -> std::optional<NodeId> {
    auto t = table.find(owner);
    if (t == table.end()) return std::nullopt;
    auto m = t->second.find(name);
    if (m == t->second.end()) return std::nullopt;
    return m->second;
  };
  for (UnresolvedRef& r : refs) {
    const NodeId M = r.from_module;
    std::optional<std::pair<NodeId, std::string_view>> f;
    if (r.category == EdgeCategory::HANDLED_BY) {
      // What the binder finds in the registering file, or in the file the import is bound
      // to, it binds as it always has; only the rest of the package is looked up here.
      if (const auto* b = std::get_if<QBare>(&r.qualifier)) {
        if (!member(graph.module_members, M, b->name) && !member(graph.import_bindings, M, b->name))
          f = package_function(index, graph, M, r.qualifier);
      } else if (const auto* a = std::get_if<QAttribute>(&r.qualifier)) {
        f = package_function(index, graph, M, r.qualifier);
        if (f)
          if (auto bound = member(graph.import_bindings, M, a->base))
            if (member(graph.module_members, *bound, a->name) == f->first) f.reset();
      }
    }
    if (!f) {
      left.push_back(std::move(r));
      continue;
    }
    if (!files) files = module_files(graph);
    Edge e{r.from, f->first, EdgeCategory::HANDLED_BY, Confidence::Strong, {}};
    code_domain::set_evidence(e, evidence_with_site(pass_evidence(f->second), r, *files));
    graph.edges.push_back(std::move(e));
    ++stats.functions;
  }
  return left;
}

}  // namespace vesk::graph::go_packages
