// Methods declared in another file than their receiver type move under that type (the
// parser, seeing one file, hung them under their file's module); and the small helpers
// the Go pass's steps share.
#include <unordered_map>

#include "go/pass.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::graph::go_packages {

// Indexes the structs and interfaces that sit directly under a module by package directory and
// name, then matches each method whose qname carries a receiver segment against that index. Two
// modules count as one package when package_dir_of gives the same text for both. The graph is only
// read until every match is settled; parent, child and edge changes come last, so a type may
// follow its methods in the node list.
std::string_view package_dir_of(std::string_view qname) {
  size_t cut = qname.rfind("::");
  return cut == std::string_view::npos ? std::string_view{} : qname.substr(0, cut);
}

std::string_view file_stem_of(std::string_view qname) {
  size_t cut = qname.rfind("::");
  return cut == std::string_view::npos ? qname : qname.substr(cut + 2);
}

bool is_kind(const CodeNav& nav, NodeId id, NodeKind k) {
  auto it = nav.kinds.find(id);
  return it != nav.kinds.end() && it->second == k;
}

std::unordered_map<NodeId, std::string> module_files(const RepoGraph& graph) {
  std::unordered_map<NodeId, std::string> out;
  for (const Node& n : graph.nodes) {
    if (!is_kind(graph.nav, n.id, NodeKind::MODULE)) continue;
    if (auto p = node_position(n.cells)) out.emplace(n.id, p->file);
  }
  return out;
}

code_domain::Evidence pass_evidence(std::string_view rule) {
  code_domain::Evidence ev;
  ev.emitter = "graph:go_packages";
  ev.rule = std::string(rule);
  return ev;
}

std::string dir_member_key(std::string_view dir, std::string_view name) {
  std::string key(dir);
  // The NUL keeps the two parts apart: without it, "a" with "bc" and "ab" with "c" would share one
  // key.
  key += '\0';
  key += name;
  return key;
}

namespace {

// The standard library has no hash for std::pair. The factor 31 makes the order of the two strings
// count.
struct PairHash {
  size_t operator()(const std::pair<std::string, std::string>& p) const {
    return std::hash<std::string>{}(p.first) * 31 + std::hash<std::string>{}(p.second);
  }
};

}  // namespace

SplitResult bind_split_receivers(RepoGraph& graph) {
  CodeNav& nav = graph.nav;
  struct Split {
    std::string dir;
    NodeId method = 0, module = 0;
    std::string receiver;
  };
  std::unordered_map<std::pair<std::string, std::string>, std::vector<NodeId>, PairHash> types;
  std::vector<Split> splits;
  for (const Node& n : graph.nodes) {
    auto k = kind_of(nav, n.id);
    // Only types and methods take part: every other node leaves before its parent is read.
    if (!k || (*k != NodeKind::STRUCT && *k != NodeKind::INTERFACE && *k != NodeKind::METHOD))
      continue;
    auto p = parent_of(nav, n.id);
    if (!p || !is_kind(nav, *p, NodeKind::MODULE)) continue;
    const std::string* mq = qname_of(nav, *p);
    if (!mq) continue;
    std::string dir(package_dir_of(*mq));
    if (*k == NodeKind::STRUCT || *k == NodeKind::INTERFACE) {
      const std::string* name = name_of(nav, n.id);
      if (!name) continue;
      // Ids are kept in a list so that a name declared twice in a package shows up as ambiguous;
      // the same id is stored once.
      auto& list = types[{dir, *name}];
      if (std::find(list.begin(), list.end(), n.id) == list.end()) list.push_back(n.id);
    } else if (*k == NodeKind::METHOD) {
      const std::string* q = qname_of(nav, n.id);
      if (!q || q->size() <= mq->size() + 2 || !q->starts_with(*mq) ||
          q->compare(mq->size(), 2, "::") != 0)
        continue;
      std::string_view rest = std::string_view(*q).substr(mq->size() + 2);
      size_t sep = rest.find("::");
      // With module "app::job" and method "app::job::Job::Run", rest is "Job::Run" and the
      // receiver is "Job". Anything but two non-empty segments is skipped.
      if (sep == std::string_view::npos || sep == 0) continue;
      std::string_view method = rest.substr(sep + 2);
      if (method.empty() || method.find("::") != std::string_view::npos) continue;
      splits.push_back({dir, n.id, *p, std::string(rest.substr(0, sep))});
    }
  }
  SplitResult out;
  for (const Split& s : splits) {
    auto it = types.find({s.dir, s.receiver});
    if (it == types.end()) {
      ++out.unmatched;
    } else if (it->second.size() == 1) {
      // An interface is indexed so that it can clash with a struct of the same name, but alone it
      // takes no method and counts as unmatched.
      if (is_kind(nav, it->second[0], NodeKind::STRUCT)) out.bound.push_back({s.method, s.module, it->second[0]});
      else ++out.unmatched;
    } else {
      ++out.ambiguous;
    }
  }
  // The parent map and the child lists mirror each other, so both change here; a type without
  // children yet gets its list on first use.
  for (const auto& [m, p, t] : out.bound) {
    nav.parents[m] = t;
    if (auto c = nav.children.find(p); c != nav.children.end())
      std::erase(c->second, m);
    nav.children[t].push_back(m);
    Edge e{t, m, EdgeCategory::DEFINES, Confidence::Strong, {}};
    code_domain::set_evidence(e, pass_evidence("split_receiver"));
    graph.edges.push_back(std::move(e));
  }
  return out;
}

}  // namespace vesk::graph::go_packages
