// Hand-made parse records for the build-core tests: nodes minted with real ids, registered
// in the file's CodeNav, with a POSITION cell naming their file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::testing {

// Ids from nid and nodes from FileBuilder both carry this repository id, so a graph assembled from
// them has to be built under the same one.
inline constexpr RepoId kRepo = 7;

// The id follows from repository, kind and qualified name alone. A test can therefore compute the
// id of a node it never adds, and adding the same kind and name twice yields the same id.
inline NodeId nid(NodeKind k, std::string_view qname) {
  return node_id(kRepo, k, qname);
}

// Start and end share one row: position("a.py", 3) has start_line 3 and end_line 3. The path goes
// into the JSON without escaping, so it must contain no quotes or backslashes.
inline std::string position(std::string_view file, uint32_t row = 0) {
  return "{\"file\":\"" + std::string(file) + "\",\"start_line\":" + std::to_string(row) +
         ",\"end_line\":" + std::to_string(row) + "}";
}

// Builds one file's FileParse.
struct FileBuilder {
  FileParse fp;
  std::string file;

  // The path feeds the POSITION cells and nothing else. Qualified names are passed separately and
  // are not derived from it.
  explicit FileBuilder(std::string path) : file(std::move(path)) {}

  NodeId add(NodeKind k, std::string_view name, std::string_view qname,
             std::optional<NodeId> parent, std::vector<Cell> extra = {}) {
    NodeId id = nid(k, qname);
    Node n{id, kRepo, Confidence::Strong, {}};
    // Placed ahead of the extra cells because position_file takes the first path it can decode, so
    // a further POSITION cell passed in extra does not replace this file's path.
    n.cells.push_back(json_cell(CellType::POSITION, position(file)));
    for (auto& c : extra) n.cells.push_back(std::move(c));
    fp.nodes.push_back(std::move(n));
    // The node list holds the cells while the nav holds name, kind and parent. Both must be
    // filled, since lookups such as kind_of read the nav and not the node.
    define(fp.nav, id, name, qname, k, parent);
    return id;
  }
  NodeId module(std::string_view name, std::string_view qname) {
    return add(NodeKind::MODULE, name, qname, std::nullopt);
  }
  void edge(NodeId from, NodeId to, EdgeCategory c) {
    // Neither end is checked against this file's nodes, so an edge may lead to a node of another
    // builder.
    fp.edges.push_back(Edge{from, to, c, Confidence::Strong, {}});
  }
  void import_module(std::string_view from, std::string path,
                     std::optional<std::string> alias = std::nullopt, uint32_t line = 0) {
    fp.imports.push_back(
        {std::string(from), ImportModule{std::move(path), std::move(alias)}, line});
  }
  void import_symbol(std::string_view from, std::string module, std::string name,
                     uint32_t level = 0, std::optional<std::string> alias = std::nullopt,
                     uint32_t line = 0) {
    fp.imports.push_back({std::string(from),
                          ImportSymbol{std::move(module), std::move(name), std::move(alias), level},
                          line});
  }
  // Moves the parse out, so call it once, after the last add, edge or import. Ids returned earlier
  // stay usable.
  FileParse take() { return std::move(fp); }
};

// The evidence rule of the CALLS edge from -> to, or none.
inline std::optional<std::string> rule_of(const RepoGraph& g, NodeId from, NodeId to) {
  for (const Edge& e : g.edges)
    if (e.from == from && e.to == to && e.category == EdgeCategory::CALLS)
      return code_domain::evidence_of(e.cells)->rule;
  return std::nullopt;
}

// The IMPORTS edge from -> to with its evidence rule and line, or none.
inline std::optional<code_domain::Evidence> import_evidence(const RepoGraph& g, NodeId from,
                                                            NodeId to) {
  for (const Edge& e : g.edges)
    if (e.from == from && e.to == to && e.category == EdgeCategory::IMPORTS)
      return code_domain::evidence_of(e.cells);
  return std::nullopt;
}

inline size_t count_edges(const RepoGraph& g, EdgeCategory c) {
  size_t n = 0;
  for (const Edge& e : g.edges) n += e.category == c;
  return n;
}

// Both lookups use find, so an unknown importer and an unknown name give the same empty result.
inline std::optional<NodeId> binding(const RepoGraph& g, NodeId importer, const std::string& name) {
  auto m = g.import_bindings.find(importer);
  if (m == g.import_bindings.end()) return std::nullopt;
  auto it = m->second.find(name);
  if (it == m->second.end()) return std::nullopt;
  return it->second;
}

}  // namespace vesk::graph::testing
