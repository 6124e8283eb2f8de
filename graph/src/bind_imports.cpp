// Import binding for the builds whose import texts are file paths or specifiers
// (TypeScript/JavaScript, Swift, the default build): each statement resolved to a module
// through the build's resolver becomes an IMPORTS edge and, where it names a local, a binding.
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/lang_graphs.hpp"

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
    if (s->name == "default") {
      g.import_bindings[from].insert_or_assign(local, module);
    } else if (auto mm = g.module_members.find(module); mm != g.module_members.end()) {
      if (auto member = mm->second.find(s->name); member != mm->second.end())
        g.import_bindings[from].insert_or_assign(local, member->second);
    }
  }
}

}  // namespace vesk::graph
