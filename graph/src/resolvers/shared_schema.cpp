// shared_schema: schema-named types declared directly in a module (or its namespace package)
// linked by short name to the same-named types of every other repository, where a contract of
// the build declares that name and the name is more than generic words.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "bodies.hpp"
#include "framework.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {
namespace {

constexpr std::array<std::string_view, 12> kSchemaWords = {
    "Schema", "Validator", "Type", "Model", "Entity", "DTO",
    "Dto", "Input", "Output", "Params", "Request", "Response"};

bool has_schema_word(std::string_view q) {
  return std::any_of(kSchemaWords.begin(), kSchemaWords.end(),
                     [&](std::string_view w) { return q.find(w) != std::string_view::npos; });
}

// Words that name no domain thing: a type named by these alone (healthRequest, StatusResponse,
// ErrorDto) is declared by nearly every service and tells nothing about what two share.
constexpr std::array<std::string_view, 44> kGenericWords = {
    "args",    "base",     "body",     "check",     "common",   "data",     "default", "dto",
    "empty",   "entity",   "err",      "error",     "errors",   "exception", "failure", "generic",
    "health",  "healthz",  "info",     "input",     "live",     "liveness", "message", "model",
    "msg",     "ok",       "options",  "output",    "params",   "payload",  "ping",    "ready",
    "readiness", "reply",  "req",      "request",   "resp",     "response", "result",  "schema",
    "status",  "success",  "type",     "validator"};

// Every part of the name (split at '_' and case humps, "HTTPStatus" is HTTP, Status) is such a
// word.
bool generic_name(std::string_view name) {
  for (const std::string& part : text::name_parts(name))
    if (std::find_if(kGenericWords.begin(), kGenericWords.end(),
                     [&](std::string_view w) { return text::iequals(w, part); }) == kGenericWords.end())
      return false;
  return true;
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
  // A type two services both declare is shared only through a declaration they share: a
  // contract of the build (a schema document's message of that name) that both are made from.
  // Copies declared separately in each service, or names of generic words alone, link nothing.
  std::unordered_set<std::string> contracts;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::MESSAGE_TYPE))
      if (const std::string* name = name_of(g.repos[ri], g.repos[ri].nodes[at].id)) contracts.insert(*name);
  std::vector<Edge> edges;
  uint64_t generic = 0, uncontracted = 0;
  for (auto& [key, members] : groups) {
    if (std::none_of(members.begin(), members.end(),
                     [&](const GroupMember& m) { return m.repo != members.front().repo; }))
      continue;
    if (generic_name(key)) {
      ++generic;
      continue;
    }
    if (!contracts.contains(key)) {
      ++uncontracted;
      continue;
    }
    pair_across_repos(members, EdgeCategory::SHARES_SCHEMA, std::nullopt, std::nullopt, edges);
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return std::tie(a.from, a.to) < std::tie(b.from, b.to);
  });
  if (!edges.empty())
    fmt::print(stderr, "[schema] indexed {} schema types ({} in namespace packages), {} cross-repo pairs\n",
               found, in_namespace, edges.size());
  if (generic + uncontracted)
    fmt::print(stderr, "[schema] names declared in several repositories left unlinked: generic={} no_shared_contract={}\n",
               generic, uncontracted);
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));
}

}  // namespace vesk::graph::resolvers
