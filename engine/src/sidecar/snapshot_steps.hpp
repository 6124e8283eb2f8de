// The steps of the snapshot attachment that run after the passes: the cells sidecar (see
// ingest.hpp), the overlay's declared model and its declared entry points. All run on the calling thread with
// exclusive use of the graph.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/ingest.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/overlay/overlay.hpp"

namespace vesk::engine::build {

// qname -> node ids bearing it, byte order of the names; each id once, at its first occurrence.
using QnameMap = std::map<std::string, std::vector<graph::NodeId>>;

// Over the repository graphs with id `repo` (one_repo set) or over all of them.
QnameMap build_qname_map(const std::vector<graph::RepoGraph>& repos, bool one_repo,
                         graph::RepoId repo);
// "a::*" matches every qname under "a::" (not "a" itself); anything else matches exactly.
std::vector<graph::NodeId> match_entrypoint_pattern(const QnameMap& map, std::string_view pattern);
// Marks the nodes the setup's [entrypoints] patterns name with one ENTRYPOINT cell each;
// prints the "[entrypoints]" lines; true when a node was marked.
bool apply_declared_entrypoints(graph::Graph& g, const RepoSetup& setup);

// Writes the overlay's components, layers, constraints, decisions and notes onto the nodes
// they anchor to; prints the "[declared]" lines; true when a record was written.
bool ingest_declared_cells(graph::Graph& g, const RepoSetup& setup, const overlay::OverlayFile& file);
// The same with the setup's overlay; false without one.
bool ingest_declared_cells(graph::Graph& g, const RepoSetup& setup);
// "[declared] rules=..." over every CONSTRAINT cell of the graph, when it holds a rule.
void report_declared_rules(const graph::Graph& g);

}  // namespace vesk::engine::build
