// Small graphs and repository setups (with an overlay, or a folder for snapshots) for the
// tests of the steps that run after the passes.
#pragma once

#include <memory>
#include <string>

#include "build/overlay_glue.hpp"
#include "git_fixture.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::test {

// Appends a node of the kind and qualified name (its short name the same) to the graph.
inline graph::NodeId add_node(graph::RepoGraph& r, graph::NodeKind kind, const std::string& qname) {
  graph::NodeId id = graph::node_id(r.repo, kind, qname);
  graph::Node n;
  n.id = id;
  n.repo = r.repo;
  r.nodes.push_back(n);
  graph::define(r.nav, id, qname, qname, kind, std::nullopt);
  return id;
}

// The setup of repository `repo` ("repo{N}") with the overlay parsed from `text`.
inline engine::RepoSetup setup_with(graph::RepoId repo, const std::string& text) {
  engine::RepoSetup s;
  s.source = "repo" + std::to_string(repo);
  s.repo = repo;
  s.overlay = std::make_shared<const engine::LoadedOverlay>(engine::LoadedOverlay{engine::overlay::parse(text)});
  return s;
}

// One repository "repo1" (id 1) in a fresh folder, its graph empty.
struct FolderRepo {
  engine::test_git::TempDir dir;
  graph::Graph g;
  engine::RepoSetup setup;
  FolderRepo() {
    setup.root = dir.path;
    setup.source = "repo1";
    setup.repo = 1;
    graph::RepoGraph r;
    r.repo = 1;
    g.repos.push_back(std::move(r));
  }
  graph::RepoGraph& graph() { return g.repos[0]; }
  // A node with its POSITION payload; its short name is the qname's last segment.
  graph::NodeId node(graph::NodeKind kind, const std::string& qname, const std::string& position) {
    graph::NodeId id = add_node(graph(), kind, qname);
    graph().nodes.back().cells.push_back(graph::json_cell(graph::CellType::POSITION, position));
    const size_t cut = qname.rfind("::");
    graph().nav.names[id] = cut == std::string::npos ? qname : qname.substr(cut + 2);
    return id;
  }
};

inline std::string position(const std::string& file, int start, int end) {
  return "{\"file\":\"" + file + "\",\"start_line\":" + std::to_string(start) + ",\"end_line\":" +
         std::to_string(end) + "}";
}

}  // namespace vesk::test
