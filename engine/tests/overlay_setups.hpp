// Small graphs and overlay-bearing repository setups for the tests of the steps that read an
// overlay after the passes.
#pragma once

#include <memory>
#include <string>

#include "build/overlay_glue.hpp"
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

}  // namespace vesk::test
