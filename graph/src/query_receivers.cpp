// Ruby model queries name their model by a constant (`Account.where`), and the parser reads
// any constant receiving a query verb that way, for the model may live in another file. Only
// the whole repository knows its classes: an entity that such queries alone made, with no
// table of its own, stays only where the repository declares a Ruby class of its name.
// `Capybara.find`, `FactoryBot.create` or a Hash constant's `.find` name no class of the app.
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/entity_tables.hpp"
#include "resolvers/bodies.hpp"

namespace vesk::graph {
namespace {

constexpr std::string_view kSqlEntityPrefix = "data_entity:sql:";
constexpr std::string_view kRubyParser = "parser:ruby";

bool from_ruby_parser(const Edge& e) {
  auto ev = code_domain::evidence_of(e.cells);
  return ev && ev->emitter == kRubyParser;
}

// What an entity is reached by, over every graph of its repository.
enum class Reach : uint8_t { nothing, queries, other };

void read_graph(const RepoGraph& r, std::unordered_map<NodeId, Reach>& reach,
                std::unordered_set<std::string_view>& ruby_classes) {
  std::unordered_set<NodeId> here;
  for (const Node& n : r.nodes) {
    auto k = kind_of(r.nav, n.id);
    if (k == NodeKind::CLASS) {
      auto pos = position_span(n.cells);
      const std::string* name = name_of(r.nav, n.id);
      if (pos && name && pos->file.ends_with(".rb")) ruby_classes.insert(*name);
      continue;
    }
    if (k != NodeKind::DATA_ENTITY) continue;
    const std::string* q = qname_of(r.nav, n.id);
    if (!q || !q->starts_with(kSqlEntityPrefix)) continue;
    here.insert(n.id);
    Reach& at = reach[n.id];
    // An entity with a table of its own is no receiver's guess.
    if (resolvers::table_from_cells(n.cells)) at = Reach::other;
  }
  for (const Edge& e : r.edges) {
    if (!here.contains(e.to)) continue;
    Reach& at = reach[e.to];
    if (e.category == EdgeCategory::ACCESSES_DATA && from_ruby_parser(e)) {
      if (at == Reach::nothing) at = Reach::queries;
    } else {
      at = Reach::other;  // a class defines it, or code that is no Ruby query reaches it
    }
  }
}

void drop_in(RepoGraph& r, const std::unordered_set<NodeId>& gone) {
  std::vector<bool> drop(r.nodes.size(), false);
  bool any = false;
  for (size_t i = 0; i < r.nodes.size(); ++i) any |= (drop[i] = gone.contains(r.nodes[i].id));
  std::vector<bool> cut(r.edges.size(), false);
  for (size_t i = 0; i < r.edges.size(); ++i)
    any |= (cut[i] = gone.contains(r.edges[i].to) || gone.contains(r.edges[i].from));
  if (!any) return;
  remove_by_mask(r.nodes, drop);
  remove_by_mask(r.edges, cut);
  for (NodeId id : gone) {
    if (!r.nav.kinds.contains(id)) continue;
    if (auto p = parent_of(r.nav, id))
      if (auto kids = r.nav.children.find(*p); kids != r.nav.children.end()) std::erase(kids->second, id);
    r.nav.names.erase(id);
    r.nav.qnames.erase(id);
    r.nav.kinds.erase(id);
    r.nav.parents.erase(id);
    r.nav.children.erase(id);
  }
}

}  // namespace

uint64_t drop_unmodelled_receivers(Graph& g) {
  std::map<RepoId, std::vector<uint32_t>> by_repo;  // repository -> its graphs, in order
  for (uint32_t gi = 0; gi < g.repos.size(); ++gi) by_repo[g.repos[gi].repo].push_back(gi);
  uint64_t dropped = 0;
  for (const auto& [repo, graphs] : by_repo) {
    std::unordered_map<NodeId, Reach> reach;
    std::unordered_set<std::string_view> ruby_classes;
    for (uint32_t gi : graphs) read_graph(g.repos[gi], reach, ruby_classes);
    std::unordered_set<NodeId> gone;
    for (const auto& [id, how] : reach) {
      if (how != Reach::queries) continue;
      const std::string* q = nullptr;
      for (uint32_t gi : graphs)
        if ((q = qname_of(g.repos[gi].nav, id))) break;
      if (q && !ruby_classes.contains(std::string_view(*q).substr(kSqlEntityPrefix.size()))) gone.insert(id);
    }
    if (gone.empty()) continue;
    dropped += gone.size();
    for (uint32_t gi : graphs) drop_in(g.repos[gi], gone);
  }
  return dropped;
}

}  // namespace vesk::graph
