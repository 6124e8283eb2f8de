// The generic and Ruby import resolvers: IMPORTS edges plus local-name bindings per module.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/imports.hpp"

namespace vesk::graph {
namespace {

std::optional<NodeId> module_named(const RepoGraph& g, const std::string& q) {
  auto it = g.modules_by_qname.find(q);
  if (it == g.modules_by_qname.end()) return std::nullopt;
  return it->second;
}

// What an import may name: a module or package, or a declaration of code. A node of the
// same short name that stands for data, a store, a setting or infrastructure is no target
// of an import statement, however unique its name.
bool code_target(const RepoGraph& g, NodeId id) {
  const auto kind = kind_of(g.nav, id);
  if (!kind) return false;
  switch (*kind) {
    case NodeKind::MODULE: case NodeKind::PACKAGE: case NodeKind::CLASS: case NodeKind::FUNCTION:
    case NodeKind::METHOD: case NodeKind::INTERFACE: case NodeKind::STRUCT: case NodeKind::ENUM:
    case NodeKind::COMPONENT: case NodeKind::HOOK: case NodeKind::SERVICE: case NodeKind::DIRECTIVE:
    case NodeKind::PIPE: case NodeKind::GUARD: case NodeKind::COMPOSABLE: case NodeKind::STATE_VAR:
      return true;
    default:
      return false;
  }
}

// Replaces every "." (or `sep`) in the text by "::".
std::string dotted_to_qname(std::string_view text) {
  return to_qname_path(text, '.');
}

void add_binding(RepoGraph& g, NodeId importer, const std::string& name, NodeId target) {
  g.import_bindings[importer].insert_or_assign(name, target);
}

// What the resolution of a run of statements gives, in statement order: the IMPORTS edges,
// the local-name bindings and the counters. The graph is only read while it is made.
struct ImportBinding {
  NodeId importer = 0;
  std::string name;
  NodeId target = 0;
};
struct ImportsOut {
  std::vector<Edge> edges;
  std::vector<ImportBinding> bindings;
  StemCounts picks;
  uint64_t unresolved = 0;
};


struct ImportReader {
  const RepoGraph& g;
  const StemIndex& index;
  const SymbolLookup& lookup;
  ImportsOut& out;

  void edge(NodeId importer, NodeId target, std::string_view rule, uint32_t line) {
    out.edges.push_back(import_edge_of(importer, target, rule, line));
  }
  void bind(NodeId importer, std::string name, NodeId target) {
    out.bindings.push_back({importer, std::move(name), target});
  }
  StemPick find(std::string_view path, NodeId importer) {
    return find_module(index, out.picks, g, path, importer);
  }
};

void resolve_module_import(ImportReader& r, NodeId importer, const ImportModule& m,
                           uint32_t line) {
  const RepoGraph& g = r.g;
  const std::string q = dotted_to_qname(m.path);
  std::optional<NodeId> target;
  const char* rule = nullptr;
  bool tail_binding = false;
  StemPick pick;
  if (auto t = module_named(g, q)) {
    target = t;
    rule = "module";
  } else if (pick = r.find(q, importer); pick.kind == PickKind::Picked) {
    target = pick.module;
    rule = "same_stem";
  }
  std::string tail;
  if (!target) {
    size_t cut = q.find_last_of("./:");
    tail = cut == std::string::npos ? q : q.substr(cut + 1);
    if (auto t = r.lookup.symbol(tail); t && code_target(g, *t)) {
      target = t;
      rule = "tail_unique";
      tail_binding = true;
    } else if (pick.kind == PickKind::Unresolved) {
      ++r.out.unresolved;
      return;
    } else if (auto u = r.lookup.module_by_tail(tail)) {
      target = u;
      rule = "tail_unique";
      tail_binding = true;
    } else {
      return;
    }
  }
  std::string name;
  if (m.alias) {
    name = *m.alias;
  } else if (tail_binding) {
    name = tail;
  } else {
    name = m.path.substr(0, m.path.find('.'));  // "os.path" binds os
  }
  r.edge(importer, *target, rule, line);
  r.bind(importer, std::move(name), *target);
}

void resolve_symbol_import(ImportReader& r, NodeId importer, const std::string& from_module,
                           const ImportSymbol& s, uint32_t line) {
  const RepoGraph& g = r.g;
  const std::string m = dotted_to_qname(s.module);
  std::string y;
  if (s.level == 0) {
    y = m;
  } else {
    // Drop the last `level` segments of the importing module: the relative base.
    std::vector<std::string_view> segs;
    std::string_view rest = from_module;
    while (true) {
      size_t cut = rest.find("::");
      segs.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
    size_t keep = segs.size() > s.level ? segs.size() - s.level : 0;
    std::string base;
    for (size_t i = 0; i < keep; ++i) {
      if (i) base += "::";
      base += segs[i];
    }
    if (!base.empty() && !m.empty()) {
      y = base + "::" + m;
    } else {
      y = base.empty() ? m : base;
    }
  }
  const std::string u = y.empty() ? s.name : y + "::" + s.name;
  const std::string w = s.alias ? *s.alias : s.name;

  auto bind_member = [&](NodeId module) {
    auto mm = g.module_members.find(module);
    if (mm == g.module_members.end()) return;
    auto member = mm->second.find(s.name);
    if (member != mm->second.end()) r.bind(importer, w, member->second);
  };
  if (auto t = module_named(g, u)) {
    r.edge(importer, *t, "submodule", line);
    r.bind(importer, w, *t);
    return;
  }
  if (auto t = module_named(g, y)) {
    r.edge(importer, *t, "symbol", line);
    bind_member(*t);
    return;
  }
  // `from app import crud` in a tree rooted above the package: the name is the package's
  // submodule, the one module so named whose qname ends with the package's path. A module
  // declaring a member of its own name (a Java class's file) is imported for that member.
  if (auto sub = r.lookup.module_by_tail(s.name))
    if (const std::string* q = qname_of(g.nav, *sub);
        q && q->ends_with("::" + u) &&
        !(g.module_members.contains(*sub) && g.module_members.at(*sub).contains(s.name))) {
      r.edge(importer, *sub, "submodule", line);
      r.bind(importer, w, *sub);
      return;
    }
  StemPick pick = r.find(y, importer);
  if (pick.kind == PickKind::Picked) {
    r.edge(importer, pick.module, "same_stem", line);
    bind_member(pick.module);
    return;
  }
  if (auto t = r.lookup.symbol(s.name); t && code_target(g, *t)) {
    r.edge(importer, *t, "tail_unique", line);
    r.bind(importer, w, *t);
    return;
  }
  if (pick.kind == PickKind::Unresolved) ++r.out.unresolved;
}

void resolve_statements(ImportReader& r, std::span<const ImportStmt> imports) {
  for (const ImportStmt& st : imports) {
    auto importer = module_named(r.g, st.from_module);
    if (!importer) continue;
    if (const auto* m = std::get_if<ImportModule>(&st.target)) {
      resolve_module_import(r, *importer, *m, st.line);
    } else {
      resolve_symbol_import(r, *importer, st.from_module, std::get<ImportSymbol>(st.target),
                            st.line);
    }
  }
}

}  // namespace

std::string to_qname_path(std::string_view text, char sep) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == sep) {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

Edge import_edge_of(NodeId from, NodeId to, std::string_view rule, uint32_t line) {
  Edge e{from, to, EdgeCategory::IMPORTS, Confidence::Strong, {}};
  code_domain::Evidence ev;
  ev.emitter = "graph:imports";
  ev.rule = std::string(rule);
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  code_domain::set_evidence(e, ev);
  return e;
}

void import_edge(RepoGraph& g, NodeId from, NodeId to, std::string_view rule, uint32_t line) {
  g.edges.push_back(import_edge_of(from, to, rule, line));
}

void resolve_imports(RepoGraph& g, const std::vector<ImportStmt>& imports, StemIndex& index,
                     RunIndexed run) {
  if (g.modules_by_qname.empty()) return;
  // Built once: the fallbacks would otherwise scan every module for every import.
  const SymbolLookup lookup(g, run);
  prepare_stem_picks(index, g);
  // Each statement is resolved against tables the run does not change (it writes edges and
  // bindings only), so chunks resolve side by side and are applied in statement order.
  constexpr size_t kChunk = 1024;
  const size_t parts = std::max<size_t>(1, (imports.size() + kChunk - 1) / kChunk);
  std::vector<ImportsOut> outs(parts);
  auto part = [&](size_t k) {
    size_t begin = k * kChunk, end = std::min(imports.size(), begin + kChunk);
    ImportReader reader{g, index, lookup, outs[k]};
    resolve_statements(reader, std::span(imports).subspan(begin, end - begin));
  };
  if (run && parts > 1) {
    run(parts, part);
  } else {
    for (size_t k = 0; k < parts; ++k) part(k);
  }
  size_t drawn = 0;
  for (const ImportsOut& o : outs) drawn += o.edges.size();
  g.edges.reserve(g.edges.size() + drawn);
  for (ImportsOut& o : outs) {
    g.edges.insert(g.edges.end(), std::make_move_iterator(o.edges.begin()),
                   std::make_move_iterator(o.edges.end()));
    for (const ImportBinding& b : o.bindings) add_binding(g, b.importer, b.name, b.target);
    index.explicit_picks += o.picks.explicit_picks;
    index.importer_picks += o.picks.importer_picks;
    index.unresolved += o.unresolved;
    o = ImportsOut();
  }
  // What a file imports by name and nothing bound stays that import's name.
  for (const ImportStmt& st : imports) {
    const auto* s = std::get_if<ImportSymbol>(&st.target);
    if (!s || s->level != 0 || s->name == "*") continue;
    auto importer = module_named(g, st.from_module);
    if (!importer) continue;
    const std::string& w = s->alias ? *s->alias : s->name;
    auto b = g.import_bindings.find(*importer);
    if (b == g.import_bindings.end() || !b->second.contains(w)) g.unbound_imports[*importer].insert(w);
  }
}

void resolve_ruby_imports(RepoGraph& g, const std::vector<ImportStmt>& imports) {
  if (g.modules_by_qname.empty()) return;
  for (const ImportStmt& st : imports) {
    auto importer = module_named(g, st.from_module);
    if (!importer) continue;
    const auto* m = std::get_if<ImportModule>(&st.target);
    if (!m) continue;
    const std::string q = to_qname_path(m->path, '/');
    auto t = module_named(g, q);
    if (!t) continue;
    std::string name;
    if (m->alias) {
      name = *m->alias;
    } else {
      size_t cut = q.rfind("::");
      name = cut == std::string::npos ? q : q.substr(cut + 2);
    }
    import_edge(g, *importer, *t, "module", st.line);
    add_binding(g, *importer, name, *t);
  }
}

}  // namespace vesk::graph
