// Synthetic parses of documents, shaped like a parser's output with the file's MODULE first.
#include "build/module_paths.hpp"
#include "parallel/routing.hpp"

namespace vesk::engine::parallel {

void merge_nav(graph::CodeNav& target, graph::CodeNav&& source) {
  for (auto& [k, v] : source.names) target.names[k] = std::move(v);
  for (auto& [k, v] : source.qnames) target.qnames[k] = std::move(v);
  for (auto& [k, v] : source.kinds) target.kinds[k] = v;
  for (auto& [k, v] : source.parents) target.parents[k] = v;
  for (auto& [k, v] : source.children) {
    auto& dst = target.children[k];
    dst.insert(dst.end(), v.begin(), v.end());
  }
}

graph::FileParse assemble_document_parse(std::string_view path, graph::NodeId module,
                                         graph::RepoId repo,
                                         std::vector<std::vector<graph::Node>> node_lists,
                                         std::vector<std::vector<graph::Edge>> edge_lists,
                                         std::vector<graph::CodeNav> fragments,
                                         std::vector<graph::Cell> module_cells) {
  graph::FileParse fp;
  fp.nodes.push_back(graph::Node{module, repo, graph::Confidence::Strong, std::move(module_cells)});
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  graph::define(fp.nav, module, name, build::c_cpp_module_path_of_file(path),
                graph::NodeKind::MODULE, std::nullopt);
  for (auto& list : node_lists)
    for (auto& n : list) fp.nodes.push_back(std::move(n));
  for (auto& list : edge_lists)
    for (auto& e : list) fp.edges.push_back(std::move(e));
  for (auto& f : fragments) merge_nav(fp.nav, std::move(f));
  return fp;
}

}  // namespace vesk::engine::parallel
