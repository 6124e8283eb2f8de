// A model and its table as one entity. A model is a DATA_ENTITY whose parent is a class (or
// struct); the table it maps to is its table cell's, else the name its framework gives by
// convention: ActiveRecord, Eloquent and GORM pluralise the snake-cased class name, the
// others keep the name. Every other SQL entity names its table itself. Names compare without
// letter case, as SQL compares them.
#include "vesk/graph/build/entity_tables.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "resolvers/bodies.hpp"
#include "vesk/graph/build/merge_nodes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph {
namespace {

constexpr std::string_view kSqlPrefix = "data_entity:sql:";

// The frameworks that name a model's table by the plural of its snake-cased name, by the
// extension of the file declaring the model.
constexpr std::string_view kPluralisingFiles[] = {".rb", ".php", ".go"};

std::string table_key(std::string_view name) {
  if (size_t d = name.rfind('.'); d != std::string_view::npos) name = name.substr(d + 1);
  return text::ascii_lowered(resolvers::trim_identifier_quotes(name));
}

std::string conventional_table(std::string_view model) {
  std::string snake = resolvers::snake_case(resolvers::trim_identifier_quotes(model));
  size_t u = snake.rfind('_');
  if (u == std::string::npos) return resolvers::pluralize(snake);
  return snake.substr(0, u + 1) + resolvers::pluralize(std::string_view(snake).substr(u + 1));
}

struct Entity {
  uint32_t graph = 0;  // index in Graph::repos
  NodeId id = 0;
  const std::string* qname = nullptr;
  bool model = false;
};

// Appends the SQL entities of one repository graph with their table keys.
void collect(const RepoGraph& r, uint32_t gi, std::map<std::string, std::vector<Entity>>& by_table) {
  std::unordered_map<NodeId, size_t> entities;  // SQL entity -> its row
  for (size_t i = 0; i < r.nodes.size(); ++i) {
    const Node& n = r.nodes[i];
    if (kind_of(r.nav, n.id) != NodeKind::DATA_ENTITY) continue;
    const std::string* q = qname_of(r.nav, n.id);
    if (q && q->size() > kSqlPrefix.size() && q->starts_with(kSqlPrefix)) entities.emplace(n.id, i);
  }
  if (entities.empty()) return;
  // A model is defined by its class: entity -> that class (the first one in edge order).
  std::unordered_map<NodeId, NodeId> model_class;
  for (const Edge& e : r.edges) {
    if (e.category != EdgeCategory::DEFINES || !entities.contains(e.to)) continue;
    auto k = kind_of(r.nav, e.from);
    if (k == NodeKind::CLASS || k == NodeKind::STRUCT) model_class.try_emplace(e.to, e.from);
  }
  std::unordered_set<NodeId> pluralising;  // classes declared in such a framework's files
  if (!model_class.empty()) {
    std::unordered_set<NodeId> classes;
    for (const auto& [entity, cls] : model_class) classes.insert(cls);
    for (const Node& n : r.nodes) {
      if (!classes.contains(n.id)) continue;
      if (auto pos = position_span(n.cells))
        for (std::string_view ext : kPluralisingFiles)
          if (pos->file.ends_with(ext)) pluralising.insert(n.id);
    }
  }
  for (const auto& [id, row] : entities) {
    const std::string* q = qname_of(r.nav, id);
    std::string_view name = std::string_view(*q).substr(kSqlPrefix.size());
    auto cls = model_class.find(id);
    const bool model = cls != model_class.end();
    std::string key;
    if (auto table = resolvers::table_from_cells(r.nodes[row].cells)) {
      key = table_key(*table);
    } else if (model && pluralising.contains(cls->second)) {
      key = text::ascii_lowered(conventional_table(name));
    } else {
      key = table_key(name);
    }
    if (!key.empty()) by_table[key].push_back({gi, id, q, model});
  }
}

// The graphs of one repository: merges each table's entities into its survivor.
EntityTableJoin join_repository(Graph& g, const std::vector<uint32_t>& graphs) {
  EntityTableJoin out;
  std::map<std::string, std::vector<Entity>> by_table;
  for (uint32_t gi : graphs) collect(g.repos[gi], gi, by_table);
  std::map<uint32_t, std::vector<std::pair<NodeId, NodeId>>> pairs;  // graph -> (old, survivor)
  struct Renamed {
    uint32_t graph;
    NodeId id;
    std::string name, qname;
  };
  std::vector<Renamed> renamed;
  for (auto& [key, list] : by_table) {
    if (list.size() < 2) continue;
    // The survivor: a table's own entity before a model's, then the smallest qname.
    std::sort(list.begin(), list.end(), [](const Entity& a, const Entity& b) {
      return std::tie(a.model, *a.qname, a.graph) < std::tie(b.model, *b.qname, b.graph);
    });
    const Entity& survivor = list.front();
    const std::string* name = name_of(g.repos[survivor.graph].nav, survivor.id);
    for (size_t i = 1; i < list.size(); ++i) {
      const Entity& e = list[i];
      if (e.id == survivor.id) continue;  // one node held by two graphs
      pairs[e.graph].emplace_back(e.id, survivor.id);
      ++(e.model && !survivor.model ? out.models : out.names);
      // In another graph the node is re-keyed, not merged: it takes the survivor's names
      // there too, and the rows of the one id meet when the build keeps one row per id.
      if (e.graph != survivor.graph)
        renamed.push_back({e.graph, survivor.id, name ? *name : std::string(), *survivor.qname});
    }
  }
  for (auto& [gi, list] : pairs) {
    std::vector<CallSite> no_calls;
    std::vector<UnresolvedRef> no_refs;
    merge_nodes(g.repos[gi], no_calls, no_refs, list);
  }
  for (const Renamed& r : renamed) {
    CodeNav& nav = g.repos[r.graph].nav;
    nav.qnames.insert_or_assign(r.id, std::string(r.qname));
    if (!r.name.empty()) nav.names.insert_or_assign(r.id, std::string(r.name));
  }
  return out;
}

}  // namespace

EntityTableJoin join_entity_tables(Graph& g) {
  std::map<RepoId, std::vector<uint32_t>> by_repo;  // repository -> its graphs, in order
  for (uint32_t gi = 0; gi < g.repos.size(); ++gi) by_repo[g.repos[gi].repo].push_back(gi);
  EntityTableJoin total;
  for (const auto& [repo, graphs] : by_repo) {
    EntityTableJoin j = join_repository(g, graphs);
    total.models += j.models;
    total.names += j.names;
  }
  return total;
}

}  // namespace vesk::graph
