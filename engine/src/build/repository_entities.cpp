// Spring Data repositories and the entity each serves. The parsers draw the repository
// type's ACCESSES_DATA edge to the entity id of its base's store word; a store-neutral base
// (CrudRepository) over a document class names an id no class declares, so the edge is
// moved to the entity of that name the build does declare. Every method the repository
// declares then accesses the entity too: a call of the method reaches the data.
#include <fmt/format.h>

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "build/repo_steps.hpp"
#include "log.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::engine::build {
namespace {

using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

constexpr std::string_view kStores[] = {"sql", "nosql"};
constexpr std::string_view kEntityPrefix = "data_entity:";

struct RepoCounts {
  uint64_t retargeted = 0, methods = 0;
};

RepoCounts reach_in(graph::RepoGraph& r) {
  RepoCounts out;
  std::unordered_set<NodeId> ids;
  // The id a repository of the other store word would name -> the entity declared.
  std::unordered_map<NodeId, NodeId> other_store;
  for (const graph::Node& n : r.nodes) {
    ids.insert(n.id);
    if (graph::kind_of(r.nav, n.id) != NodeKind::DATA_ENTITY) continue;
    const std::string* q = graph::qname_of(r.nav, n.id);
    if (!q || !q->starts_with(kEntityPrefix)) continue;
    std::string_view rest = std::string_view(*q).substr(kEntityPrefix.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view store = rest.substr(0, colon), name = rest.substr(colon + 1);
    for (std::string_view other : kStores)
      if (other != store)
        other_store.emplace(graph::node_id(r.repo, NodeKind::DATA_ENTITY, parsers::code::data_entity_qname(other, name)),
                            n.id);
  }
  if (other_store.empty()) return out;
  std::unordered_map<NodeId, std::vector<NodeId>> methods;
  std::set<std::pair<NodeId, NodeId>> accesses;
  for (graph::Edge& e : r.edges) {
    if (e.category == EdgeCategory::DEFINES && graph::kind_of(r.nav, e.to) == NodeKind::METHOD)
      methods[e.from].push_back(e.to);
    if (e.category != EdgeCategory::ACCESSES_DATA) continue;
    if (!ids.contains(e.to))
      if (auto it = other_store.find(e.to); it != other_store.end()) {
        e.to = it->second;
        ++out.retargeted;
      }
    accesses.emplace(e.from, e.to);
  }
  const graph::Cell evidence =
      code_domain::to_cell(graph::calls::strategy_evidence("graph:data", "repository_method"));
  std::vector<graph::Edge> added;
  for (const auto& [from, to] : accesses) {
    if (graph::kind_of(r.nav, from) != NodeKind::INTERFACE || graph::kind_of(r.nav, to) != NodeKind::DATA_ENTITY)
      continue;
    auto m = methods.find(from);
    if (m == methods.end()) continue;
    for (NodeId method : m->second) {
      if (accesses.contains({method, to})) continue;
      graph::Edge e{method, to, EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium, {}};
      e.cells.push_back(evidence);
      added.push_back(std::move(e));
    }
  }
  // In (repository, entity) id order, each repository's methods in declaration order.
  out.methods = added.size();
  for (graph::Edge& e : added) r.edges.push_back(std::move(e));
  return out;
}

}  // namespace

void reach_repository_entities(graph::Graph& g) {
  RepoCounts total;
  for (graph::RepoGraph& r : g.repos) {
    RepoCounts c = reach_in(r);
    total.retargeted += c.retargeted;
    total.methods += c.methods;
  }
  if (total.retargeted + total.methods == 0) return;
  log_line(fmt::format("[orm-repo] repository methods reaching their entity: {} (edges moved to the entity's store: {})",
                       total.methods, total.retargeted));
}

}  // namespace vesk::engine::build
