// The generic and Ruby import resolvers: IMPORTS edges plus local-name bindings per module.
#include <algorithm>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/imports.hpp"

namespace vesk::graph {
namespace {

std::optional<NodeId> module_named(const RepoGraph& g, const std::string& q) {
  auto it = g.modules_by_qname.find(q);
  if (it == g.modules_by_qname.end()) return std::nullopt;
  return it->second;
}

// Replaces every "." (or `sep`) in the text by "::".
std::string dotted_to_qname(std::string_view text) {
  return to_qname_path(text, '.');
}

void bind(RepoGraph& g, NodeId importer, const std::string& name, NodeId target) {
  g.import_bindings[importer].insert_or_assign(name, target);
}

void resolve_module_import(RepoGraph& g, StemIndex& index, const SymbolLookup& lookup,
                           NodeId importer, const ImportModule& m, uint32_t line) {
  const std::string q = dotted_to_qname(m.path);
  std::optional<NodeId> target;
  const char* rule = nullptr;
  bool tail_binding = false;
  StemPick pick;
  if (auto t = module_named(g, q)) {
    target = t;
    rule = "module";
  } else if (pick = find_module(index, g, q, importer); pick.kind == PickKind::Picked) {
    target = pick.module;
    rule = "same_stem";
  }
  std::string tail;
  if (!target) {
    size_t cut = q.find_last_of("./:");
    tail = cut == std::string::npos ? q : q.substr(cut + 1);
    if (auto t = lookup.symbol(tail)) {
      target = t;
      rule = "tail_unique";
      tail_binding = true;
    } else if (pick.kind == PickKind::Unresolved) {
      ++index.unresolved;
      return;
    } else if (auto u = lookup.module_by_tail(tail)) {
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
  import_edge(g, importer, *target, rule, line);
  bind(g, importer, name, *target);
}

void resolve_symbol_import(RepoGraph& g, StemIndex& index, const SymbolLookup& lookup,
                           NodeId importer, const std::string& from_module, const ImportSymbol& s,
                           uint32_t line) {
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

  if (auto t = module_named(g, u)) {
    import_edge(g, importer, *t, "submodule", line);
    bind(g, importer, w, *t);
    return;
  }
  auto bind_member = [&](NodeId module) {
    auto mm = g.module_members.find(module);
    if (mm == g.module_members.end()) return;
    auto member = mm->second.find(s.name);
    if (member != mm->second.end()) bind(g, importer, w, member->second);
  };
  if (auto t = module_named(g, y)) {
    import_edge(g, importer, *t, "symbol", line);
    bind_member(*t);
    return;
  }
  StemPick pick = find_module(index, g, y, importer);
  if (pick.kind == PickKind::Picked) {
    import_edge(g, importer, pick.module, "same_stem", line);
    bind_member(pick.module);
    return;
  }
  if (auto t = lookup.symbol(s.name)) {
    import_edge(g, importer, *t, "tail_unique", line);
    bind(g, importer, w, *t);
    return;
  }
  if (pick.kind == PickKind::Unresolved) ++index.unresolved;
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

void import_edge(RepoGraph& g, NodeId from, NodeId to, std::string_view rule, uint32_t line) {
  Edge e{from, to, EdgeCategory::IMPORTS, Confidence::Strong, {}};
  code_domain::Evidence ev;
  ev.emitter = "graph:imports";
  ev.rule = std::string(rule);
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  code_domain::set_evidence(e, ev);
  g.edges.push_back(std::move(e));
}

void resolve_imports(RepoGraph& g, const std::vector<ImportStmt>& imports, StemIndex& index) {
  if (g.modules_by_qname.empty()) return;
  // Built once: the fallbacks would otherwise scan every module for every import.
  const SymbolLookup lookup(g);
  for (const ImportStmt& st : imports) {
    auto importer = module_named(g, st.from_module);
    if (!importer) continue;
    if (const auto* m = std::get_if<ImportModule>(&st.target)) {
      resolve_module_import(g, index, lookup, *importer, *m, st.line);
    } else {
      resolve_symbol_import(g, index, lookup, *importer, st.from_module,
                            std::get<ImportSymbol>(st.target), st.line);
    }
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
    bind(g, *importer, name, *t);
  }
}

}  // namespace vesk::graph
