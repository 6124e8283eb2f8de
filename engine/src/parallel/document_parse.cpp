// Synthetic parses of documents, shaped like a parser's output with the file's MODULE first.
#include <algorithm>

#include "build/module_paths.hpp"
#include "vesk/graph/json.hpp"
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
  // Every document MODULE is found at its file. The file as a whole is the document, so it
  // names no line: edges it anchors stay placed at the file, not at a first line.
  const bool placed = std::any_of(module_cells.begin(), module_cells.end(),
                                  [](const graph::Cell& c) { return c.kind == graph::CellType::POSITION; });
  if (!placed) {
    std::string pos = "{\"file\":\"";
    json::escape_into(pos, path);
    pos += "\"}";
    module_cells.insert(module_cells.begin(), graph::json_cell(graph::CellType::POSITION, std::move(pos)));
  }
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
