// Stand-in bodies; see standin.hpp for who replaces each.
#include "standin/standin.hpp"

#include <map>

#include "vesk/graph/ids.hpp"

namespace vesk::engine::standin {
// Maps file extensions to language names, turns one source file into a parse result that holds
// just its module node, and merges such results into one repository graph. The functions do not
// call each other: they meet in FileParse, which dispatch_parse fills and build_repo_graph empties
// by moving from it. Language lookup and module naming cut the path the same way, after the last
// slash or backslash and then at the last dot.
std::optional<std::string> language_for_path(std::string_view path) {
  static const std::map<std::string, std::string, std::less<>> kByExt = {
      {"ts", "typescript"}, {"tsx", "typescript"}, {"js", "typescript"}, {"jsx", "typescript"},
      {"mjs", "typescript"}, {"cjs", "typescript"}, {"mts", "typescript"}, {"cts", "typescript"},
      {"vue", "vue"},       {"py", "python"},      {"pyi", "python"},    {"go", "go"},
      {"java", "java"},     {"kt", "kotlin"},      {"kts", "kotlin"},    {"scala", "scala"},
      {"cs", "csharp"},     {"php", "php"},        {"rb", "ruby"},       {"rs", "rust"},
      {"c", "c_cpp"},       {"h", "c_cpp"},        {"cc", "c_cpp"},      {"cpp", "c_cpp"},
      {"cxx", "c_cpp"},     {"hpp", "c_cpp"},      {"hh", "c_cpp"},      {"dart", "dart"},
      {"swift", "swift"},   {"ex", "elixir"},      {"exs", "elixir"},    {"clj", "clojure"},
      {"sol", "solidity"},  {"tf", "terraform"},   {"proto", "proto"},   {"graphql", "graphql"},
      {"gql", "graphql"},   {"avsc", "avro"},
  };
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A leading dot is part of the name, so ".py" has no language, while "a.test.ts" is looked up as
  // "ts". The lookup is case-sensitive: "A.PY" finds nothing.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  auto it = kByExt.find(name.substr(dot + 1));
  if (it == kByExt.end()) return std::nullopt;
  return it->second;
}

Result<graph::FileParse> dispatch_parse(std::string_view, std::string_view path, std::string_view,
                                        graph::RepoId repo, const std::vector<GoModuleRoot>&,
                                        std::string_view module_path) {
  graph::FileParse fp;
  graph::NodeId id = graph::node_id(repo, graph::NodeKind::MODULE, module_path);
  fp.nodes.push_back(graph::Node{id, repo, graph::Confidence::Strong, {}});
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // "src/app.test.ts" is registered as "app.test"; a name such as ".env" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  graph::define(fp.nav, id, name, module_path, graph::NodeKind::MODULE, std::nullopt);
  return fp;
}

graph::RepoGraph build_repo_graph(graph::RepoId repo, std::vector<graph::FileParse>&& files) {
  graph::RepoGraph g;
  g.repo = repo;
  for (auto& f : files) {
    for (auto& n : f.nodes)
      if (g.node_ids.insert(n.id).second) g.nodes.push_back(std::move(n));
    for (auto& e : f.edges) g.edges.push_back(std::move(e));
    for (auto& c : f.calls) g.calls.push_back(std::move(c));
    for (auto& u : f.unresolved) g.unresolved.push_back(std::move(u));
    // For a key that several files carry, the later file overwrites the entry here, whereas nodes
    // keep the first. Children are appended instead, so no file's list replaces another's.
    for (auto& [k, v] : f.nav.names) g.nav.names[k] = std::move(v);
    for (auto& [k, v] : f.nav.qnames) g.nav.qnames[k] = std::move(v);
    for (auto& [k, v] : f.nav.kinds) g.nav.kinds[k] = v;
    for (auto& [k, v] : f.nav.parents) g.nav.parents[k] = v;
    for (auto& [k, v] : f.nav.children) {
      auto& dst = g.nav.children[k];
      dst.insert(dst.end(), v.begin(), v.end());
    }
  }
  // Runs after the merge because it needs the final kinds and qnames. A module without a qname is
  // left out, and emplace keeps the first id met for a shared one.
  for (const auto& [id, kind] : g.nav.kinds)
    if (kind == graph::id(graph::NodeKind::MODULE))
      if (auto it = g.nav.qnames.find(id); it != g.nav.qnames.end())
        g.modules_by_qname.emplace(it->second, id);
  return g;
}

}  // namespace vesk::engine::standin
