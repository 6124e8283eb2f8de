// Handlers written as a struct type and a method (`Handlers.Serve`) of the package, the type
// maybe in another file and the method maybe promoted: bound to the method with a
// HANDLED_BY edge of rule "package_type_method". Handlers written as a method value on a
// variable (`users.List`, `s.api.List`): the variable is typed where the route is
// registered as a call's receiver is, and the route binds to that type's method whatever
// other type has one of the name. Handlers written as a package-level function
// (`listItems`, `api.GetAuth`) defined in another file of its package: bound to it as a
// call to it is.
#include <algorithm>

#include "go/pass.hpp"

namespace vesk::graph::go_packages {
namespace {

struct FunctionSpan {
  uint32_t start = 0, end = 0;
  NodeId fn = 0;
};

// The functions and methods of each file with their rows, for the registering function of
// a route: its locals and parameters type the handler's receiver.
std::unordered_map<NodeId, std::vector<FunctionSpan>> function_spans(const RepoGraph& g,
                                                                     const GoPackageIndex& index) {
  std::unordered_map<NodeId, std::vector<FunctionSpan>> out;
  for (const Node& n : g.nodes) {
    if (!is_kind(g.nav, n.id, NodeKind::FUNCTION) && !is_kind(g.nav, n.id, NodeKind::METHOD)) continue;
    auto span = position_span(n.cells);
    if (!span) continue;
    std::optional<NodeId> m;
    if (auto d = index.defining_module.find(n.id); d != index.defining_module.end()) m = d->second;
    else m = enclosing_module(g.nav, n.id);
    if (m) out[*m].push_back({*span->start_row, *span->end_row, n.id});
  }
  for (auto& [m, list] : out)
    std::sort(list.begin(), list.end(), [](const FunctionSpan& a, const FunctionSpan& b) {
      return std::pair{a.start, a.fn} < std::pair{b.start, b.fn};
    });
  return out;
}

// The function of `module` whose rows hold `row`, else the module itself. Go declares no
// function inside another, so the last one to start at or before the row is the only one.
NodeId registering_scope(const std::unordered_map<NodeId, std::vector<FunctionSpan>>& spans,
                         NodeId module, uint32_t row) {
  auto it = spans.find(module);
  if (it == spans.end()) return module;
  const auto& list = it->second;
  auto after = std::upper_bound(list.begin(), list.end(), row,
                                [](uint32_t r, const FunctionSpan& f) { return r < f.start; });
  if (after == list.begin()) return module;
  const FunctionSpan& f = *std::prev(after);
  return row <= f.end ? f.fn : module;
}

bool declares_local(const RepoGraph& g, NodeId scope, const std::string& name) {
  auto it = g.nav.local_types.find(scope);
  return it != g.nav.local_types.end() && it->second.contains(name);
}

}  // namespace

std::vector<UnresolvedRef> bind_package_type_handlers(RepoGraph& graph, GoPackageIndex& index,
                                                      std::vector<UnresolvedRef>&& refs,
                                                      HandlerStats& stats) {
  std::optional<std::unordered_map<NodeId, std::string>> files;  // built on the first binding
  std::optional<std::unordered_map<NodeId, std::vector<FunctionSpan>>> spans;  // likewise
  std::vector<UnresolvedRef> left;
  auto bind = [&](const UnresolvedRef& r, NodeId to, std::string_view rule) {
    if (!files) files = module_files(graph);
    Edge e{r.from, to, EdgeCategory::HANDLED_BY, Confidence::Strong, {}};
    code_domain::set_evidence(e, evidence_with_site(pass_evidence(rule), r, *files));
    graph.edges.push_back(std::move(e));
  };
  // The method a variable's type has under the handler's name, the variable typed in the
  // function that registers the route; none where the type is not known or no struct's.
  auto typed_method = [&](const QAttribute& a, NodeId scope, bool& typed)
      -> std::optional<std::pair<Member, std::string_view>> {
    TypedReceiver tr = type_receiver(index, graph, scope, a.base);
    typed = tr.type.has_value();
    if (!tr.type || !is_kind(graph.nav, *tr.type, NodeKind::STRUCT)) return std::nullopt;
    auto m = type_member(index, graph, *tr.type, a.name);
    auto parent = m ? parent_of(graph.nav, m->id) : std::nullopt;
    if (!m || !parent || !is_kind(graph.nav, *parent, NodeKind::STRUCT)) return std::nullopt;
    return std::pair{*m, tr.rule};
  };
  for (UnresolvedRef& r : refs) {
    const auto* a = std::get_if<QAttribute>(&r.qualifier);
    if (r.category != EdgeCategory::HANDLED_BY || !a) {
      left.push_back(std::move(r));
      continue;
    }
    const NodeId M = r.from_module;
    // A field chain (`s.api.List`, the method's own receiver written "self") binds only by
    // its type: no other rule reads a chain, so one left untyped is counted here.
    const bool chain = a->base.find_first_of(".()") != std::string::npos;
    if (!spans) spans = function_spans(graph, index);
    const NodeId scope = registering_scope(*spans, M, r.line);
    // A local or parameter of the registering function hides an import of its name.
    const bool local = !chain && declares_local(graph, scope, a->base);
    auto imp = index.imports.find(M);
    auto ib = graph.import_bindings.find(M);
    if (!chain && !local &&
        ((imp != index.imports.end() && imp->second.contains(a->base)) ||
         (ib != graph.import_bindings.end() && ib->second.contains(a->base)))) {
      left.push_back(std::move(r));
      continue;
    }
    std::optional<NodeId> T;
    bool same_file = false;
    if (!chain && !local) {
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
    }
    if (!T) {
      bool typed = false;
      if (auto hit = typed_method(*a, scope, typed)) {
        bind(r, hit->first.id, hit->second);
        ++stats.typed;
        if (hit->first.promoted) ++stats.typed_promoted;
      } else if (chain) {
        ++stats.untyped_chains;
      } else {
        // Left for the binders after this one; counted, since none of them reads its type.
        if (!typed) ++stats.untyped_values;
        left.push_back(std::move(r));
      }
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
    bind(r, m->id, "package_type_method");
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
