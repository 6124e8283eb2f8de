// iac: INFRA_RESOURCE nodes sharing a qname across repositories, with a Terraform/other census.
#include <algorithm>
#include <cstdio>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

bool terraform_position(const Node& n) {
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Text) continue;
    std::string_view t = c.payload.data;
    if (size_t at = t.rfind(':'); at != std::string_view::npos) t = t.substr(0, at);
    if (t.size() >= 3 && t.ends_with(".tf")) return true;
  }
  return false;
}

constexpr std::string_view kImagePrefix = "infra:image:";
// The name a Dockerfile's image takes when nothing names it: shared by every such repository,
// it says nothing of what they share.
constexpr std::string_view kPlaceholderImage = "infra:image:image";

// The images a repository only starts from: the target of a Dockerfile's FROM (an image's
// reference to an image) that none of its Dockerfiles builds and none of its compose services
// or workloads runs. A public base image (`FROM java`) links every service built on it, so
// only an image some repository builds or runs pairs. A repository's Dockerfiles, compose
// files and manifests may sit in graphs of their own, so every graph of the repository is read.
std::unordered_set<NodeId> base_only_images(std::span<const RepoGraph> repos, RepoId repo) {
  std::unordered_set<NodeId> based, used;
  for (const RepoGraph& r : repos) {
    if (r.repo != repo) continue;
    auto image = [&](NodeId id) {
      const std::string* q = qname_of(r, id);
      return q && q->starts_with(kImagePrefix);
    };
    for (const Edge& e : r.edges) {
      if (e.category != EdgeCategory::INFRA_REFERENCES) continue;
      if (image(e.from)) {
        used.insert(e.from);
        if (image(e.to)) based.insert(e.to);
        else used.insert(e.to);
      } else {
        used.insert(e.to);
      }
    }
  }
  std::erase_if(based, [&](NodeId id) { return used.contains(id); });
  return based;
}

}  // namespace

void run_iac(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::unordered_map<std::string, std::vector<GroupMember>> groups;
  uint64_t resources = 0, tf = 0, k8s = 0;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::INFRA_RESOURCE)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      if (q->size() >= 6 && q->starts_with("infra:")) {
        ++resources;
        ++(terraform_position(n) ? tf : k8s);
      }
      groups[*q].push_back({n.id, r.repo, n.confidence});
    }
  uint64_t unpaired_images = 0;
  if (auto it = groups.find(std::string(kPlaceholderImage)); it != groups.end()) {
    unpaired_images += it->second.size() > 1;
    groups.erase(it);
  }
  // Base-only images are looked up only for repositories that share an image with another.
  std::unordered_map<RepoId, std::unordered_set<NodeId>> base_only;
  for (auto it = groups.begin(); it != groups.end();) {
    const auto& members = it->second;
    bool spans = std::any_of(members.begin(), members.end(),
                             [&](const GroupMember& m) { return m.repo != members[0].repo; });
    if (!it->first.starts_with(kImagePrefix) || !spans) {
      ++it;
      continue;
    }
    bool built = false;
    for (const GroupMember& m : members) {
      auto b = base_only.find(m.repo);
      if (b == base_only.end()) b = base_only.emplace(m.repo, base_only_images(g.repos, m.repo)).first;
      built = built || !b->second.contains(m.id);
    }
    if (built) {
      ++it;
    } else {
      ++unpaired_images;
      it = groups.erase(it);
    }
  }
  size_t paired = pair_groups(groups, EdgeCategory::SHARES_INFRA_REF, g.cross_edges);
  if (resources)
    fmt::print(stderr, "[iac] resources={} paired={} tf={} k8s={}\n", resources, paired, tf, k8s);
  if (unpaired_images)
    fmt::print(stderr, "[iac] images left unpaired: {} (the placeholder name, or a base image no repository builds or runs)\n",
               unpaired_images);
}

}  // namespace vesk::graph::resolvers
