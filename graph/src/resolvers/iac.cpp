// iac: INFRA_RESOURCE nodes sharing a qname across repositories, with a Terraform/other census.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
constexpr std::string_view kServicePrefix = "infra:service:";
// The name a Dockerfile's image takes when nothing names it: shared by every such repository,
// it says nothing of what they share.
constexpr std::string_view kPlaceholderImage = "infra:image:image";

// The images a repository builds: the own image of a Dockerfile, which refers to its base image
// (an image's reference to an image). An image name links repositories only where it names one
// image, one that some repository builds: a public image (`postgres`, `java`) that services only
// run or start from links every service that uses it, so nothing pairs through it. A
// repository's Dockerfiles may sit in graphs of their own, so every graph of the repository is
// read.
// An image a compose service builds and tags (`build:` with `image:`) is built there too.
std::unordered_set<NodeId> built_images(std::span<const RepoGraph> repos, RepoId repo,
                                        const std::unordered_set<NodeId>& building_services) {
  std::unordered_set<NodeId> built;
  for (const RepoGraph& r : repos) {
    if (r.repo != repo) continue;
    auto image = [&](NodeId id) {
      const std::string* q = qname_of(r, id);
      return q && q->starts_with(kImagePrefix);
    };
    for (const Edge& e : r.edges) {
      if (e.category != EdgeCategory::INFRA_REFERENCES || !image(e.to)) continue;
      if (image(e.from)) built.insert(e.from);
      else if (building_services.contains(e.from)) built.insert(e.to);
    }
  }
  return built;
}

// The compose project of a compose service ("shop") and whether the service builds the image
// it names, from its ORIGIN cell; none for a Kubernetes Service or a node without the cell.
struct ComposeOrigin {
  std::string project;
  bool builds = false;
};
std::optional<ComposeOrigin> compose_origin(const Node& n) {
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::ORIGIN || c.payload.kind != PayloadKind::Json) continue;
    auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
    if (!doc.is_object()) continue;
    auto p = doc.find("provenance"), project = doc.find("project"), builds = doc.find("builds");
    if (p != doc.end() && *p == "compose" && project != doc.end() && project->is_string())
      return ComposeOrigin{project->get<std::string>(), builds != doc.end() && *builds == true};
  }
  return std::nullopt;
}

bool spans_repos(const std::vector<GroupMember>& members) {
  return std::any_of(members.begin(), members.end(),
                     [&](const GroupMember& m) { return m.repo != members[0].repo; });
}

}  // namespace

void run_iac(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::unordered_map<std::string, std::vector<GroupMember>> groups;
  // Images a Terraform file declares: the build's own, as a Dockerfile's image is.
  std::unordered_set<NodeId> declared;
  // Compose services that build the image they name.
  std::unordered_set<NodeId> building;
  // Compose services by name, then by project: a name pairs only within its compose project.
  std::unordered_map<std::string, std::map<std::string, std::vector<GroupMember>>> compose;
  uint64_t resources = 0, tf = 0, k8s = 0;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::INFRA_RESOURCE)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      bool terraform = terraform_position(n);
      if (q->size() >= 6 && q->starts_with("infra:")) {
        ++resources;
        ++(terraform ? tf : k8s);
      }
      if (terraform) declared.insert(n.id);
      if (q->starts_with(kServicePrefix))
        if (auto origin = compose_origin(n)) {
          if (origin->builds) building.insert(n.id);
          compose[*q][origin->project].push_back({n.id, r.repo, n.confidence});
          continue;
        }
      groups[*q].push_back({n.id, r.repo, n.confidence});
    }
  uint64_t unpaired_images = 0, unpaired_services = 0;
  if (auto it = groups.find(std::string(kPlaceholderImage)); it != groups.end()) {
    unpaired_images += it->second.size() > 1;
    groups.erase(it);
  }
  // An image pairs when exactly one repository builds it: two builders are two images of one
  // name. Built images are looked up only for repositories that share an image with another.
  std::unordered_map<RepoId, std::unordered_set<NodeId>> built;
  for (auto it = groups.begin(); it != groups.end();) {
    const auto& members = it->second;
    if (!it->first.starts_with(kImagePrefix) || !spans_repos(members)) {
      ++it;
      continue;
    }
    std::set<RepoId> builders;
    for (const GroupMember& m : members) {
      auto b = built.find(m.repo);
      if (b == built.end()) b = built.emplace(m.repo, built_images(g.repos, m.repo, building)).first;
      if (b->second.contains(m.id) || declared.contains(m.id)) builders.insert(m.repo);
    }
    if (builders.size() == 1) {
      ++it;
    } else {
      ++unpaired_images;
      it = groups.erase(it);
    }
  }
  for (auto& [name, projects] : compose) {
    std::set<RepoId> repos;
    bool paired = false;
    for (auto& [project, members] : projects) {
      for (const GroupMember& m : members) repos.insert(m.repo);
      if (!spans_repos(members)) continue;
      paired = true;
      groups[name + '\n' + project] = std::move(members);
    }
    unpaired_services += repos.size() > 1 && !paired;
  }
  size_t paired = pair_groups(groups, EdgeCategory::SHARES_INFRA_REF, g.cross_edges);
  if (resources)
    fmt::print(stderr, "[iac] resources={} paired={} tf={} k8s={}\n", resources, paired, tf, k8s);
  if (unpaired_images)
    fmt::print(stderr,
               "[iac] images left unpaired: {} (the placeholder name, an image no repository builds, or one several "
               "build)\n",
               unpaired_images);
  if (unpaired_services)
    fmt::print(stderr, "[iac] compose services left unpaired: {} (one name in compose projects of their own)\n",
               unpaired_services);
}

}  // namespace vesk::graph::resolvers
