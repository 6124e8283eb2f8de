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

// An image name's repository path, the registry host in front dropped: the host is where the
// image is pushed, not another image ("ghcr.io/acme/orders" and "localhost:5000/orders" give
// acme/orders and orders). A first segment is a host where it holds '.' or ':' or is localhost.
std::string_view repository_path(std::string_view whole) {
  size_t slash = whole.find('/');
  if (slash == std::string_view::npos) return whole;
  std::string_view first = whole.substr(0, slash);
  if (first.find_first_of(".:") != std::string_view::npos || first == "localhost") return whole.substr(slash + 1);
  return whole;
}

// Whether a build tagged `tag` is the image a runner names `run`: one repository path, or,
// where the tag writes no namespace, a path that ends with it. A namespace the tag writes is
// part of the name (`debezium/postgres` is not `postgres`).
bool tag_names(std::string_view tag, std::string_view run) {
  tag = repository_path(tag), run = repository_path(run);
  if (tag == run) return true;
  return tag.find('/') == std::string_view::npos && run.size() > tag.size() && run.ends_with(tag) &&
         run[run.size() - tag.size() - 1] == '/';
}

// What one repository does with one image name: builds it (its own Dockerfile's image, a
// Terraform declaration), builds and tags it (`build:` beside `image:`, by the tag's whole
// name), or runs or starts from it (by the whole names its references give).
struct ImageUse {
  bool built_unnamed = false;
  std::set<std::string> tagged, used;
  bool builds() const { return built_unnamed || !tagged.empty(); }
  // A runner of `whole`: where the repository tags what it builds, the tag names it.
  bool builds_as(const std::set<std::string>& wholes) const {
    if (!tagged.empty())
      return std::any_of(wholes.begin(), wholes.end(), [&](const std::string& w) {
        return std::any_of(tagged.begin(), tagged.end(), [&](const std::string& t) { return tag_names(t, w); });
      });
    return built_unnamed;
  }
};

// The whole name a reference edge carries, else the image node's short name, lower-cased.
std::string reference_whole_name(const Edge& e, std::string_view short_name) {
  for (const Cell& c : e.cells) {
    if (c.kind != CellType::ORIGIN || c.payload.kind != PayloadKind::Json) continue;
    auto doc = nlohmann::json::parse(c.payload.data.view(), nullptr, false);
    if (auto w = doc.is_object() ? doc.find("image") : doc.end(); w != doc.end() && w->is_string())
      return w->get<std::string>();
  }
  std::string out(short_name);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// The image uses of a repository, by image node. A repository's Dockerfiles may sit in graphs
// of their own, so every graph of the repository is read.
std::unordered_map<NodeId, ImageUse> image_uses(std::span<const RepoGraph> repos, RepoId repo,
                                               const std::unordered_set<NodeId>& building_services,
                                               const std::unordered_set<NodeId>& declared) {
  std::unordered_map<NodeId, ImageUse> uses;
  for (const RepoGraph& r : repos) {
    if (r.repo != repo) continue;
    auto image = [&](NodeId id) -> const std::string* {
      const std::string* q = qname_of(r, id);
      return q && q->starts_with(kImagePrefix) ? q : nullptr;
    };
    for (const Edge& e : r.edges) {
      if (e.category != EdgeCategory::INFRA_REFERENCES) continue;
      const std::string* to = image(e.to);
      if (!to) continue;
      std::string whole = reference_whole_name(e, std::string_view(*to).substr(kImagePrefix.size()));
      if (image(e.from)) uses[e.from].built_unnamed = true;
      if (building_services.contains(e.from)) uses[e.to].tagged.insert(std::move(whole));
      else uses[e.to].used.insert(std::move(whole));
    }
  }
  for (NodeId id : declared) uses[id].built_unnamed = true;
  return uses;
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
  // An image links the repository that builds it with each repository that runs it (or starts
  // from it), never two runners or two builders: a public image (`postgres`, `java`) that
  // services only run or start from is built by none of them and links nobody. A runner pairs
  // where exactly one other repository builds what it runs, by the whole name a tag gives. Uses
  // are looked up only for repositories that share an image name with another; an image node
  // no reference reaches is one its repository runs under its short name.
  std::unordered_map<RepoId, std::unordered_map<NodeId, ImageUse>> uses;
  auto use_of = [&](const GroupMember& m, std::string_view key) -> const ImageUse& {
    auto u = uses.find(m.repo);
    if (u == uses.end()) u = uses.emplace(m.repo, image_uses(g.repos, m.repo, building, declared)).first;
    auto [it, fresh] = u->second.try_emplace(m.id);
    if (fresh) it->second.used.insert(reference_whole_name(Edge{}, key.substr(kImagePrefix.size())));
    return it->second;
  };
  std::vector<const std::string*> image_keys;
  for (auto& [key, members] : groups)
    if (key.starts_with(kImagePrefix) && spans_repos(members)) image_keys.push_back(&key);
  std::sort(image_keys.begin(), image_keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
  size_t image_pairs = 0;
  for (const std::string* key : image_keys) {
    const auto& members = groups[*key];
    bool linked = false;
    std::set<std::pair<NodeId, NodeId>> made;
    for (size_t i = 0; i < members.size(); ++i) {
      const ImageUse& runner = use_of(members[i], *key);
      if (runner.builds() || runner.used.empty()) continue;
      std::vector<size_t> builders;
      std::set<RepoId> builder_repos;
      for (size_t j = 0; j < members.size(); ++j)
        if (members[j].repo != members[i].repo && use_of(members[j], *key).builds_as(runner.used)) {
          builders.push_back(j);
          builder_repos.insert(members[j].repo);
        }
      if (builder_repos.size() != 1) continue;
      for (size_t j : builders) {
        auto [a, b] = std::minmax(i, j);
        if (!made.insert({members[a].id, members[b].id}).second) continue;
        Edge e{members[a].id, members[b].id, EdgeCategory::SHARES_INFRA_REF,
               weaker(members[a].confidence, members[b].confidence), {}};
        g.cross_edges.push_back(std::move(e));
        ++image_pairs;
        linked = true;
      }
    }
    unpaired_images += !linked;
  }
  std::erase_if(groups, [](const auto& kv) { return kv.first.starts_with(kImagePrefix); });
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
  size_t paired = image_pairs + pair_groups(groups, EdgeCategory::SHARES_INFRA_REF, g.cross_edges);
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
