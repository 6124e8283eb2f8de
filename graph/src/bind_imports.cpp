// Import binding for the builds whose import texts are file paths or specifiers
// (TypeScript/JavaScript, Swift, the default build): each statement resolved to a module
// through the build's resolver becomes an IMPORTS edge and, where it names a local, a binding.
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph {
namespace {

std::string_view trim_quotes(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

}  // namespace

void bind_import_statements(RepoGraph& g, const std::vector<ImportStmt>& imports,
                            const ImportResolver& resolver, StemIndex& index) {
  if (!resolver.resolve) return;
  struct Pending {
    NodeId from = 0, module = 0;
    const std::string* name = nullptr;   // the name asked of the module
    const std::string* local = nullptr;  // the importer's name for it
  };
  std::vector<Pending> pending;
  std::unordered_map<NodeId, std::vector<NodeId>> star_sources;  // module -> `export *` sources
  for (const ImportStmt& st : imports) {
    auto importer = g.modules_by_qname.find(st.from_module);
    if (importer == g.modules_by_qname.end()) continue;
    const auto* m = std::get_if<ImportModule>(&st.target);
    const auto* s = std::get_if<ImportSymbol>(&st.target);
    const std::string& text = m ? m->path : s->module;
    auto q = resolver.resolve(resolver.state, st.from_module, text);
    if (!q) continue;
    auto ext = file_extension(trim_quotes(text));
    auto hit = resolve_same_stem(g, index, *q, ext ? std::optional<std::string_view>(*ext) : std::nullopt,
                                 importer->second, m ? "module" : "symbol");
    if (!hit) continue;
    const NodeId from = importer->second, module = hit->first;
    import_edge(g, from, module, hit->second, st.line);
    if (m) {
      if (m->alias) g.import_bindings[from].insert_or_assign(*m->alias, module);
      continue;
    }
    const std::string& local = s->alias ? *s->alias : s->name;
    if (s->name == "*") {
      star_sources[from].push_back(module);
      continue;
    }
    if (s->name == "default") {
      g.import_bindings[from].insert_or_assign(local, module);
      continue;
    }
    if (auto member = calls::container_member(g, module, s->name)) {
      g.import_bindings[from].insert_or_assign(local, *member);
    } else {
      pending.push_back({from, module, &s->name, &local});
    }
  }
  // A name the module does not define may be one it passes on (`export { X } from`,
  // `export * from`): those bindings exist once every statement is read. Each round follows
  // one more module of a chain of index files; a few rounds cover real layouts, and a cycle
  // of re-exports stops with them.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds && !pending.empty(); ++round) {
    std::vector<Pending> left;
    for (const Pending& p : pending) {
      std::optional<NodeId> target;
      if (auto b = g.import_bindings.find(p.module); b != g.import_bindings.end())
        if (auto it = b->second.find(*p.name); it != b->second.end()) target = it->second;
      if (auto stars = star_sources.find(p.module); !target && stars != star_sources.end())
        for (NodeId source : stars->second)
          if ((target = calls::container_member(g, source, *p.name))) break;
      if (target) g.import_bindings[p.from].insert_or_assign(*p.local, *target);
      else left.push_back(p);
    }
    if (left.size() == pending.size()) break;
    pending = std::move(left);
  }
}

}  // namespace vesk::graph
