// A model and its table as one entity, named after the table. A model is a DATA_ENTITY whose
// parent is a class (or struct), or one with an ORM table cell; the table it maps to is its
// table cell's, else the name its framework gives by convention: ActiveRecord, Eloquent and
// GORM pluralise the snake-cased class name, JPA snake-cases it, the others keep the name.
// Every other SQL entity names its table itself. Names compare without letter case, as SQL
// compares them.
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

// The frameworks that name a model's table by its snake-cased name (JPA's physical naming
// in Spring Boot), by the extension of the file declaring the model.
constexpr std::string_view kSnakeFiles[] = {".java", ".kt"};

struct Entity {
  uint32_t graph = 0;  // index in Graph::repos
  NodeId id = 0;
  const std::string* qname = nullptr;
  bool model = false;  // a class the code maps to a table
  std::string own;     // the key of its own name
  std::vector<std::string> keys;  // the tables it names; the first is its table
  bool snake = false;  // its keys are a snake-cased name and the name: one of them is kept
};

// Appends the SQL entities of one repository graph with their table keys.
void collect(const RepoGraph& r, uint32_t gi, std::vector<Entity>& out) {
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
  std::unordered_set<NodeId> pluralising, snake;  // classes declared in such a framework's files
  if (!model_class.empty()) {
    std::unordered_set<NodeId> classes;
    for (const auto& [entity, cls] : model_class) classes.insert(cls);
    for (const Node& n : r.nodes) {
      if (!classes.contains(n.id)) continue;
      if (auto pos = position_span(n.cells)) {
        for (std::string_view ext : kPluralisingFiles)
          if (pos->file.ends_with(ext)) pluralising.insert(n.id);
        for (std::string_view ext : kSnakeFiles)
          if (pos->file.ends_with(ext)) snake.insert(n.id);
      }
    }
  }
  std::vector<std::pair<NodeId, size_t>> rows(entities.begin(), entities.end());
  std::sort(rows.begin(), rows.end());
  for (const auto& [id, row] : rows) {
    const std::string* q = qname_of(r.nav, id);
    std::string_view name = std::string_view(*q).substr(kSqlPrefix.size());
    auto cls = model_class.find(id);
    Entity e{gi, id, q, cls != model_class.end(), table_key(name), {}, false};
    if (auto table = resolvers::orm_table_from_cells(r.nodes[row].cells)) {
      e.model = true;
      e.keys.push_back(table_key(table->table));
      // A Django migration names the model by its lower-cased class name ("model_name").
      if (table->orm == "django") e.keys.push_back(e.own);
    } else if (e.model && pluralising.contains(cls->second)) {
      e.keys.push_back(text::ascii_lowered(conventional_table(name)));
    } else if (e.model && snake.contains(cls->second)) {
      // The snake-cased name first, the name itself where a table of that name is all there is.
      e.keys.push_back(text::ascii_lowered(resolvers::snake_case(resolvers::trim_identifier_quotes(name))));
      if (e.keys.front() != e.own) e.keys.push_back(e.own);
      e.snake = true;
    } else {
      e.keys.push_back(e.own);
    }
    std::erase_if(e.keys, [](const std::string& k) { return k.empty(); });
    if (!e.keys.empty()) out.push_back(std::move(e));
  }
}

// Union-find over the entities of one repository.
size_t root_of(std::vector<size_t>& up, size_t i) {
  while (up[i] != i) i = up[i] = up[up[i]];
  return i;
}

// The graphs of one repository: merges each table's entities into its survivor.
EntityTableJoin join_repository(Graph& g, const std::vector<uint32_t>& graphs) {
  EntityTableJoin out;
  std::vector<Entity> all;
  for (uint32_t gi : graphs) collect(g.repos[gi], gi, all);
  // A snake-cased model name stands for its table only where no table of that spelling is
  // seen and one of the plain name is: each such model keeps the one key a table holds.
  std::unordered_set<std::string> table_keys;
  for (const Entity& e : all)
    if (!e.model) table_keys.insert(e.own);
  for (Entity& e : all) {
    if (!e.snake || e.keys.size() < 2) continue;
    if (table_keys.contains(e.keys[0]) || !table_keys.contains(e.keys[1])) e.keys.resize(1);
    else e.keys.erase(e.keys.begin());
  }
  std::vector<size_t> up(all.size());
  for (size_t i = 0; i < up.size(); ++i) up[i] = i;
  std::unordered_map<std::string, size_t> by_key;  // table key -> an entity holding it
  for (size_t i = 0; i < all.size(); ++i)
    for (const std::string& k : all[i].keys) {
      auto [it, fresh] = by_key.try_emplace(k, i);
      if (!fresh) up[root_of(up, i)] = root_of(up, it->second);
    }
  std::map<size_t, std::vector<size_t>> groups;  // root -> members
  for (size_t i = 0; i < all.size(); ++i) groups[root_of(up, i)].push_back(i);
  std::map<uint32_t, std::vector<std::pair<NodeId, NodeId>>> pairs;  // graph -> (old, survivor)
  struct Renamed {
    uint32_t graph;
    NodeId id;
    std::string name, qname;
  };
  std::vector<Renamed> renamed;
  std::vector<std::tuple<bool, bool, std::string_view, uint32_t, size_t>> order;
  for (auto& [root, members] : groups) {
    if (members.size() < 2) continue;
    // The group's table: that of its models, else each entity's own name.
    std::unordered_set<std::string_view> tables;
    for (size_t i : members)
      if (all[i].model) tables.insert(all[i].keys.front());
    // The survivor is named after the table: an entity of the table's name (its own before a
    // model's), else a model, then the smallest qname.
    order.clear();
    for (size_t i : members) {
      const Entity& e = all[i];
      const bool named = tables.empty() || tables.contains(e.own);
      order.emplace_back(!named, named ? e.model : !e.model, *e.qname, e.graph, i);
    }
    std::sort(order.begin(), order.end());
    const Entity& survivor = all[std::get<4>(order.front())];
    const std::string* name = name_of(g.repos[survivor.graph].nav, survivor.id);
    for (size_t k = 1; k < order.size(); ++k) {
      const Entity& e = all[std::get<4>(order[k])];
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
