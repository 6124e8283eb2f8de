// Synthetic parses of documents, shaped like a parser's output with the file's MODULE first.
#include <algorithm>

#include "build/module_paths.hpp"
#include "vesk/graph/json.hpp"
#include "parallel/routing.hpp"

namespace vesk::engine::parallel {
namespace {

bool document_cells_placed(const std::vector<graph::Cell>& cells) {
  return std::any_of(cells.begin(), cells.end(), [](const graph::Cell& c) { return c.kind == graph::CellType::POSITION; });
}

}  // namespace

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
  std::string file_pos = "{\"file\":\"";
  json::escape_into(file_pos, path);
  file_pos += "\"}";
  if (!document_cells_placed(module_cells))
    module_cells.insert(module_cells.begin(), graph::json_cell(graph::CellType::POSITION, file_pos));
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
  // A resource the document declares is found at the document too, so a scope keeps it
  // with its file instead of passing it as a node from nowhere.
  for (size_t i = 1; i < fp.nodes.size(); ++i) {
    graph::Node& n = fp.nodes[i];
    auto k = fp.nav.kinds.find(n.id);
    if (k == fp.nav.kinds.end() || k->second != graph::NodeKind::INFRA_RESOURCE || document_cells_placed(n.cells)) continue;
    n.cells.insert(n.cells.begin(), graph::json_cell(graph::CellType::POSITION, file_pos));
  }
  return fp;
}

}  // namespace vesk::engine::parallel
