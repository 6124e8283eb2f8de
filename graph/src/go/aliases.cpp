// Go type aliases inside method signatures: each signature that names an alias of its
// package (or of a package it imports) is rewritten into the expanded form, so that the
// interface step compares one spelling of each type.
#include <algorithm>
#include <map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "go/pass.hpp"

namespace vesk::graph::go_packages {
namespace {

// The module recorded in the index wins. The enclosing module found through the nav is the
// fallback, and an empty result makes the callers below skip the node.
std::optional<NodeId> module_of(const GoPackageIndex& index, const RepoGraph& g, NodeId n) {
  if (auto it = index.defining_module.find(n); it != index.defining_module.end()) return it->second;
  return enclosing_module(g.nav, n);
}

}  // namespace

// Identifier tokens of a signature text ("(Handler,int)(*Job)" gives Handler, int, Job).
std::vector<std::string_view> signature_identifiers(std::string_view s) {
  std::vector<std::string_view> out;
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  int32_t start = -1;
  while (i < n) {
    // U8_NEXT moves i past the whole code point, so its first byte is kept here for the cuts
    // below.
    int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // U8_NEXT gives a negative value for malformed UTF-8, which therefore separates tokens like
    // punctuation does.
    bool ident = c == '_' || (c >= 0 && (u_isalnum(c)));
    if (ident && start < 0) start = at;
    // In "(Handler,int)" start becomes 1 at the H, and the comma at 8 cuts substr(1, 7),
    // "Handler".
    if (!ident && start >= 0) {
      out.push_back(s.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
      start = -1;
    }
  }
  // A text that ends inside an identifier has no separator to close it, so the last token is added
  // here.
  if (start >= 0) out.push_back(s.substr(static_cast<size_t>(start)));
  return out;
}

// Gathers the aliases by package directory, fills the lookup tables, then rewrites the signatures
// in place. An empty optional means that no alias was found, while a result with zero rewrites
// means that none applied.
std::optional<AliasStats> expand_signature_aliases(RepoGraph& graph, const GoPackageIndex& index) {
  GoAliasTables tables;
  std::map<std::string, std::vector<GoAliasDecl>> groups;
  for (const Node& n : graph.nodes) {
    auto facts = graph.nav.facts.find(n.id);
    if (facts == graph.nav.facts.end() || !is_kind(graph.nav, n.id, NodeKind::MODULE)) continue;
    auto dir = index.module_dir.find(n.id);
    if (dir == index.module_dir.end()) continue;
    for (const NavFact& f : facts->second)
      if (const auto* a = std::get_if<FactTypeAlias>(&f))
        groups[dir->second].push_back({a->name, a->shape, n.id, index.test_modules.contains(n.id)});
  }
  if (groups.empty()) return std::nullopt;
  AliasStats stats;
  stats.label = groups.begin()->first;
  stats.packages = groups.size();
  for (auto& [dir, list] : groups) {
    // Ordering by module id, with ties left in fact order, keeps the declarations listed under one
    // name in a repeatable order.
    std::stable_sort(list.begin(), list.end(),
                     [](const GoAliasDecl& a, const GoAliasDecl& b) { return a.module < b.module; });
    stats.aliases += list.size();
    for (const GoAliasDecl& d : list) {
      // This set ignores packages and serves only as a quick filter on signature tokens. The table
      // keyed by directory and name keeps every declaration, since a name may be declared more
      // than once.
      tables.alias_names.insert(d.name);
      tables.aliases[{dir, d.name}].push_back(d);
    }
  }
  for (const Node& n : graph.nodes) {
    if (!is_kind(graph.nav, n.id, NodeKind::STRUCT) && !is_kind(graph.nav, n.id, NodeKind::INTERFACE))
      continue;
    const std::string* name = name_of(graph.nav, n.id);
    auto m = module_of(index, graph, n.id);
    if (!name || !m) continue;
    if (auto dir = index.module_dir.find(*m); dir != index.module_dir.end())
      tables.others.emplace(std::pair{dir->second, *name}, n.id);
  }
  GoFileTable files;
  files.packages = index.module_dir;
  for (const auto& [module, table] : index.imports)
    for (const auto& [local, path] : table) files.imports[module].push_back(local);
  for (auto& [module, list] : files.imports) std::sort(list.begin(), list.end());
  // The callback and the two pointers set below refer to locals and parameters of this call, so
  // the tables must not outlive it.
  files.import_package = [&](NodeId module, std::string_view local) {
    return imported_package_dir(index, graph, module, local);
  };
  files.test_files = index.test_modules;
  tables.graph = &graph;
  tables.files = &files;

  // A sorted copy gives a fixed order of ids, whatever the order of the map.
  std::vector<std::pair<NodeId, std::string>> sigs(graph.nav.signatures.begin(),
                                                   graph.nav.signatures.end());
  std::sort(sigs.begin(), sigs.end());
  std::vector<std::pair<NodeId, std::string>> rewritten;
  for (const auto& [method, sig] : sigs) {
    auto tokens = signature_identifiers(sig);
    bool names_alias = std::any_of(tokens.begin(), tokens.end(), [&](std::string_view t) {
      return tables.alias_names.contains(std::string(t));
    });
    if (!names_alias) continue;
    auto m = module_of(index, graph, method);
    if (!m) continue;
    auto scope = go_file_scope(files, graph, *m);
    if (!scope) continue;
    // Eight nested expansions cover every alias chain written by hand.
    auto r = go_type_text(tables, sig, *scope, 8, false);
    // An expansion that fails or changes nothing leaves the signature as it was and is not
    // counted.
    if (!r || r->text == sig) continue;
    rewritten.emplace_back(method, r->text);
    ++stats.sigs_rewritten;
    auto p = parent_of(graph.nav, method);
    if (p && is_kind(graph.nav, *p, NodeKind::INTERFACE)) ++stats.interface;
  }
  // Written back only after the loop, so every expansion sees the graph with its original
  // signatures.
  for (auto& [method, text] : rewritten) graph.nav.signatures[method] = std::move(text);
  stats.ambiguous = tables.ambiguous;
  stats.shadowed = tables.shadowed;
  return stats;
}

}  // namespace vesk::graph::go_packages
