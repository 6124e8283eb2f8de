// shared_schema: schema-named types declared directly in a module (or its namespace package)
// linked by short name to the same-named types of every other repository.
#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include <fmt/format.h>

#include "bodies.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

constexpr std::array<std::string_view, 12> kSchemaWords = {
    "Schema", "Validator", "Type", "Model", "Entity", "DTO",
    "Dto", "Input", "Output", "Params", "Request", "Response"};

bool has_schema_word(std::string_view q) {
  return std::any_of(kSchemaWords.begin(), kSchemaWords.end(),
                     [&](std::string_view w) { return q.find(w) != std::string_view::npos; });
}

}  // namespace

void run_shared_schema(Graph& g, const ResolveContext& ctx) {
  // Types pair only across repositories: with one, there is nothing to index.
  if (std::all_of(g.repos.begin(), g.repos.end(),
                  [&](const RepoGraph& r) { return r.repo == g.repos.front().repo; }))
    return;
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::unordered_map<std::string, std::vector<GroupMember>> groups;
  uint64_t found = 0, in_namespace = 0;
  // One namespace is one PACKAGE node however many files declare it, and each of those files'
  // modules lists it: it is read once per repository, under the first module that lists it, so
  // its types are counted and paired once, not once per file of the namespace.
  std::unordered_set<NodeId> seen_packages;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    seen_packages.clear();
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::MODULE)) {
      const RepoGraph& r = g.repos[ri];
      const Node& module = r.nodes[at];
      auto kids = r.nav.children.find(module.id);
      std::vector<NodeId> containers{module.id};
      if (kids != r.nav.children.end())
        for (NodeId c : kids->second)
          if (kind_of(r, c) == NodeKind::PACKAGE && seen_packages.insert(c).second)
            containers.push_back(c);
      for (NodeId container : containers) {
        auto list = r.nav.children.find(container);
        if (list == r.nav.children.end()) continue;
        for (NodeId child : list->second) {
          const std::string* q = qname_of(r, child);
          auto k = kind_of(r, child);
          if (!q || !k || (*k != NodeKind::CLASS && *k != NodeKind::INTERFACE && *k != NodeKind::STRUCT))
            continue;
          if (!has_schema_word(*q)) continue;
          ++found;
          if (container != module.id) ++in_namespace;
          const std::string* name = name_of(r, child);
          groups[name ? *name : std::string()].push_back({child, r.repo, module.confidence});
        }
      }
    }
  }
  std::vector<Edge> edges;
  for (auto& [key, members] : groups)
    pair_across_repos(members, EdgeCategory::SHARES_SCHEMA, std::nullopt, std::nullopt, edges);
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return std::tie(a.from, a.to) < std::tie(b.from, b.to);
  });
  if (!edges.empty())
    fmt::print(stderr, "[schema] indexed {} schema types ({} in namespace packages), {} cross-repo pairs\n",
               found, in_namespace, edges.size());
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));
}

}  // namespace vesk::graph::resolvers
