// REGION nodes for skipped directories and PROJECT nodes for project roots.
#include <fmt/format.h>

#include "build/repo_steps.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::build {

// Builds one graph of REGION nodes and one of PROJECT nodes by the same steps: a prefixed
// qualified name, a node id from repository, kind and name, an ORIGIN cell in JSON, and a nav
// entry under that id. Each input makes one node; equal paths are not merged here.
graph::RepoGraph emit_region_nodes(const std::vector<SkippedRegion>& regions, graph::RepoId repo) {
  graph::RepoGraph g;
  g.repo = repo;
  for (const auto& r : regions) {
    std::string qname = "region:" + r.path;
    graph::NodeId id = graph::node_id(repo, graph::NodeKind::REGION, qname);
    json::Writer w;
    w.begin_object().field("provenance", r.reason).field("region", r.name).end_object();
    g.nodes.push_back({id, repo, graph::Confidence::Strong,
                       {graph::json_cell(graph::CellType::ORIGIN, w.take())}});
    graph::define(g.nav, id, r.name, qname, graph::NodeKind::REGION, std::nullopt);
  }
  return g;
}

graph::RepoGraph emit_project_nodes(const std::vector<ProjectRootEntry>& roots, graph::RepoId repo) {
  graph::RepoGraph g;
  g.repo = repo;
  for (const auto& r : roots) {
    // A project with an empty path is named "project:."; the path field in its ORIGIN cell stays
    // empty.
    std::string qname = "project:" + (r.path.empty() ? std::string(".") : r.path);
    graph::NodeId id = graph::node_id(repo, graph::NodeKind::PROJECT, qname);
    json::Writer w;
    w.begin_object()
        .field("ecosystem", r.ecosystem)
        .field("label", r.label)
        .field("manifest", r.manifest)
        .field("path", r.path)
        .field("provenance", "project_root")
        .end_object();
    std::vector<graph::Cell> cells{graph::json_cell(graph::CellType::ORIGIN, w.take())};
    // A project is found at its manifest, the file that makes the folder a project.
    if (!r.manifest.empty()) {
      // Only the manifest text goes through escape_into, so the quotes and braces around it are
      // written here. The "file" key is the one node_file looks for in POSITION cells.
      std::string pos = "{\"file\":\"";
      json::escape_into(pos, r.manifest);
      pos += "\"}";
      cells.push_back(graph::json_cell(graph::CellType::POSITION, std::move(pos)));
    }
    g.nodes.push_back({id, repo, graph::Confidence::Strong, std::move(cells)});
    graph::define(g.nav, id, r.label, qname, graph::NodeKind::PROJECT, std::nullopt);
  }
  log_line(fmt::format("[roots] emitted {} PROJECT nodes", g.nodes.size()));
  return g;
}

}  // namespace vesk::engine::build
