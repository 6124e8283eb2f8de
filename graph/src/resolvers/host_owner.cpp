// Who owns a host name: labelled projects of each repository, and the workload resources
// of infrastructure files under the project whose folder defines them.
#include <set>

#include "framework.hpp"
#include "vesk/graph/resolver_host.hpp"

namespace vesk::graph::resolvers::host {

// Each "::" becomes one "/", so "deploy::cart::main" gives "deploy/cart/main". A name without "::"
// gives nothing, and a resource defined by such a module gets no project label from it.
std::optional<std::string> module_path(std::string_view qname) {
  if (qname.find("::") == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < qname.size(); ++i) {
    // At the last character compare sees a single character, which never equals "::", so the
    // lookahead can't run past the end.
    if (qname.compare(i, 2, "::") == 0) {
      out.push_back('/');
      ++i;
    } else {
      out.push_back(qname[i]);
    }
  }
  return out;
}

// The longest matching project wins, so a nested project takes a path from the one around it. The
// "/" check keeps matches on whole folders: "services/cart" owns "services/cart/api" but not
// "services/cartoon".
std::optional<std::string> owning_project(std::span<const std::string> projects,
                                          std::string_view path) {
  const std::string* best = nullptr;
  for (const std::string& p : projects) {
    bool owns = path == p || (path.starts_with(p) && path.size() > p.size() && path[p.size()] == '/');
    if (!owns) continue;
    if (!best || p.size() > best->size() || (p.size() == best->size() && p > *best)) best = &p;
  }
  if (!best) return std::nullopt;
  return *best;
}

// Projects go first because the resource pass reads the project paths collected there. Both passes
// add to the same owner sets, so one key can end up with several owners.
HostOwnerIndex HostOwnerIndex::build(std::span<const RepoGraph> repos, const LabelInterner& labels,
                                     const KindIndex* given) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = current_kind_index(repos, given, own_kinds);
  HostOwnerIndex idx;
  std::set<std::string> alias;
  std::unordered_map<RepoId, std::vector<std::string>> project_paths;
  for (size_t ri = 0; ri < repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::PROJECT)) {
      const RepoGraph& r = repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q || !q->starts_with("project:")) continue;
      std::string path = q->substr(8);
      if (path.empty()) continue;
      // The root project's own name names its repository as a whole: a client of a build of
      // several repositories calls `cart` by the name the cart repository's manifest gives it.
      // Its path names nothing, nor does "root", the name of a root no manifest names.
      if (path == ".") {
        const std::string* s = name_of(r, n.id);
        if (!s) continue;
        size_t slash = s->rfind('/');
        std::string key = normalize_service_name(slash == std::string::npos ? *s : s->substr(slash + 1));
        if (key.empty() || key == "." || key == "root") continue;
        // An owner without a label is the repository itself, the same shape route_owner in the
        // http resolver gives a route without a host label.
        idx.owners[key].insert(OwnerKey{r.repo, std::nullopt});
        alias.insert(key);
        continue;
      }
      // Recorded before the label lookup, so a project without a label still claims the resources
      // in its folder instead of leaving them to an outer project.
      project_paths[r.repo].push_back(path);
      auto label = labels.lookup(path);
      std::vector<std::string_view> names;
      if (const std::string* s = name_of(r, n.id)) names.push_back(*s);
      names.push_back(path);
      // Both last segments become keys: a project named "@shop/checkout" at "services/cart" is
      // entered under "checkout" and "cart".
      for (std::string_view nm : names) {
        size_t slash = nm.rfind('/');
        std::string key = normalize_service_name(slash == std::string_view::npos ? nm : nm.substr(slash + 1));
        if (key.empty()) continue;
        // The entry is created even when the path has no label; the key then exists with no owner
        // from this project.
        OwnerSet& set = idx.owners[key];
        if (label) set.insert(OwnerKey{r.repo, label});
        alias.insert(key);
      }
    }
  for (size_t ri = 0; ri < repos.size(); ++ri) {
    const RepoGraph& r = repos[ri];
    std::span<const uint32_t> resources = nodes_of_kind(kinds, ri, NodeKind::INFRA_RESOURCE);
    // The definers are read only for resources: a repository without any skips the edges.
    if (resources.empty()) continue;
    std::unordered_map<NodeId, std::vector<NodeId>> definers;
    for (const Edge& e : r.edges)
      if (e.category == EdgeCategory::DEFINES && kind_of(r, e.to) == NodeKind::INFRA_RESOURCE &&
          kind_of(r, e.from) == NodeKind::MODULE)
        definers[e.to].push_back(e.from);
    const auto& paths = project_paths[r.repo];
    for (uint32_t at : resources) {
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q || !q->starts_with("infra:")) continue;
      std::string_view rest = std::string_view(*q).substr(6);
      // Only the first colon splits: "infra:image:cart:v1" has type "image" and name "cart:v1".
      size_t c = rest.find(':');
      if (c == std::string_view::npos) continue;
      std::string_view type = rest.substr(0, c), name = rest.substr(c + 1);
      if (type != "image" && type != "service" && type != "deployment" && type != "statefulset")
        continue;
      if (type == "image" && name == "image") continue;
      std::string key = normalize_service_name(name);
      if (key.empty()) continue;
      // One entry per defining module, left absent when any step from module name to path, project
      // and label fails.
      std::vector<std::optional<uint32_t>> node_labels;
      if (auto it = definers.find(n.id); it != definers.end())
        for (NodeId m : it->second) {
          std::optional<uint32_t> label;
          if (const std::string* mq = qname_of(r, m))
            if (auto p = module_path(*mq))
              if (auto owner = owning_project(paths, *p)) label = labels.lookup(*owner);
          node_labels.push_back(label);
        }
      // A resource no module defines still belongs to its repository.
      if (node_labels.empty()) node_labels.push_back(std::nullopt);
      OwnerSet& set = idx.owners[key];
      for (const auto& l : node_labels) {
        if (l) alias.insert(key);
        set.insert(OwnerKey{r.repo, l});
      }
    }
  }
  // Not the size of owners: keys that come only from resources without a label are left out.
  idx.aliases = alias.size();
  return idx;
}

}  // namespace vesk::graph::resolvers::host
