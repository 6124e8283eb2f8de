// Assembly of one repository's FileParse records into its RepoGraph. Conflicts follow fixed
// first-wins / last-wins rules, so the result depends only on the order of the files.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <cstdio>
#include <unordered_set>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/roles.hpp"

namespace vesk::graph {
namespace {

constexpr auto kModule = NodeKind::MODULE;
constexpr auto kPackage = NodeKind::PACKAGE;

// Members of a package that several files share must find their own file's module: the
// merged parent map keeps the first file's parent for the package.
void record_home_modules(const CodeNav& nav, const std::unordered_set<NodeId>& shared,
                         std::unordered_map<NodeId, NodeId>& home) {
  const size_t limit = nav.parents.size() + 1;  // longer chains only come from cycles
  for (const auto& [node, kind] : nav.kinds) {
    if (kind == kModule || kind == kPackage) continue;
    NodeId cur = node;
    bool through_shared = false;
    for (size_t step = 0; step < limit; ++step) {
      auto p = nav.parents.find(cur);
      if (p == nav.parents.end()) break;
      cur = p->second;
      auto k = nav.kinds.find(cur);
      if (k == nav.kinds.end()) continue;
      if (k->second == kPackage) {
        if (shared.contains(cur)) through_shared = true;
      } else if (k->second == kModule) {
        if (through_shared) home.try_emplace(node, cur);
        break;
      }
    }
  }
}

// The merge of one file's symbol tables, split by table: each part touches its own tables of
// `dst` and `src` only, so the parts of all files can run side by side, each over the files
// in file order.
void merge_names(CodeNav& dst, CodeNav& src) {
  for (auto& [k, v] : src.names) dst.names.insert_or_assign(k, std::move(v));
}
void merge_qnames(CodeNav& dst, CodeNav& src) {
  for (auto& [k, v] : src.qnames) dst.qnames.insert_or_assign(k, std::move(v));
}
void merge_kinds_and_parents(CodeNav& dst, CodeNav& src) {
  for (auto& [k, v] : src.kinds) dst.kinds.insert_or_assign(k, v);
  // A package keeps the parent its first file gave it; every other child takes the last.
  for (auto& [child, parent] : src.parents) {
    auto k = dst.kinds.find(child);
    if (k != dst.kinds.end() && k->second == kPackage) {
      dst.parents.try_emplace(child, parent);
    } else {
      dst.parents.insert_or_assign(child, parent);
    }
  }
}
void merge_children(CodeNav& dst, CodeNav& src) {
  for (auto& [k, v] : src.children) {
    auto& list = dst.children[k];
    if (list.empty()) {
      list = std::move(v);
    } else {
      list.insert(list.end(), v.begin(), v.end());
    }
  }
}
void merge_types(CodeNav& dst, CodeNav& src) {
  auto merge_text_maps = [](auto& to, auto& from) {
    for (auto& [k, m] : from) {
      auto& target = to[k];
      if (target.empty()) {
        target = std::move(m);
        continue;
      }
      for (auto& [key, val] : m) target.insert_or_assign(key, std::move(val));
    }
  };
  merge_text_maps(dst.member_types, src.member_types);
  merge_text_maps(dst.local_types, src.local_types);
}
void merge_facts_and_texts(CodeNav& dst, CodeNav& src) {
  for (auto& [k, facts] : src.facts) {
    auto& list = dst.facts[k];
    if (list.empty()) {
      list = std::move(facts);
      continue;
    }
    for (auto& f : facts)
      if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(std::move(f));
  }
  for (auto& [k, v] : src.return_types) dst.return_types.try_emplace(k, std::move(v));
  for (auto& [k, v] : src.signatures) dst.signatures.try_emplace(k, std::move(v));
}

template <class T>
void append_moved(std::vector<T>& dst, std::vector<T>& src) {
  // Taking over the first file's buffer would drop the room reserved for all files.
  if (dst.empty() && dst.capacity() <= src.capacity()) {
    dst = std::move(src);
    return;
  }
  dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
}

}  // namespace

RepoBuild build_repo_graph(RepoId repo, std::vector<FileParse>&& files, RunIndexed run) {
  RepoBuild out;
  RepoGraph& g = out.graph;
  g.repo = repo;

  size_t n_nodes = 0, n_edges = 0, n_imports = 0, n_calls = 0, n_unres = 0, n_nav = 0;
  std::unordered_set<NodeId> shared_packages, seen_packages;
  for (const auto& f : files) {
    n_nodes += f.nodes.size();
    n_edges += f.edges.size();
    n_imports += f.imports.size();
    n_calls += f.calls.size();
    n_unres += f.unresolved.size();
    n_nav += f.nav.kinds.size();
    for (const auto& [node, kind] : f.nav.kinds) {
      if (kind != kPackage) continue;
      if (!seen_packages.insert(node).second) shared_packages.insert(node);
    }
  }
  g.nodes.reserve(n_nodes);
  g.edges.reserve(n_edges);
  out.imports.reserve(n_imports);
  out.calls.reserve(n_calls);
  out.unresolved.reserve(n_unres);
  g.nav.names.reserve(n_nav);
  g.nav.qnames.reserve(n_nav);
  g.nav.kinds.reserve(n_nav);
  g.nav.parents.reserve(n_nav);

  // One job per destination table, each over every file in file order (what the serial
  // merge did file by file); a file's record is moved from by the job owning that part only.
  const std::function<void(size_t)> parts[] = {
      [&](size_t) {
        std::unordered_map<NodeId, size_t> position;
        position.reserve(n_nodes);
        for (auto& f : files)
          for (auto& node : f.nodes) {
            auto [it, fresh] = position.try_emplace(node.id, g.nodes.size());
            if (fresh) {
              g.nodes.push_back(std::move(node));
            } else {
              // A node several files define keeps its first repo and confidence; cells add up.
              append_moved(g.nodes[it->second].cells, node.cells);
            }
          }
      },
      [&](size_t) {
        for (auto& f : files) append_moved(g.edges, f.edges);
      },
      [&](size_t) {
        for (auto& f : files) append_moved(out.calls, f.calls);
      },
      [&](size_t) {
        for (auto& f : files) {
          append_moved(out.imports, f.imports);
          append_moved(out.unresolved, f.unresolved);
          g.node_ids.insert(f.accessors.begin(), f.accessors.end());
        }
      },
      [&](size_t) {
        for (auto& f : files) merge_names(g.nav, f.nav);
      },
      [&](size_t) {
        for (auto& f : files) merge_qnames(g.nav, f.nav);
      },
      [&](size_t) {
        for (auto& f : files) {
          // Read before the file's parents and kinds are moved into the graph's.
          if (!shared_packages.empty() && !f.nav.parents.empty())
            record_home_modules(f.nav, shared_packages, g.home_modules);
          merge_kinds_and_parents(g.nav, f.nav);
        }
      },
      [&](size_t) {
        for (auto& f : files) merge_children(g.nav, f.nav);
      },
      [&](size_t) {
        for (auto& f : files) merge_types(g.nav, f.nav);
      },
      [&](size_t) {
        for (auto& f : files) merge_facts_and_texts(g.nav, f.nav);
      },
  };
  constexpr size_t kParts = std::size(parts);
  auto job = [&](size_t i) { parts[i](i); };
  if (run) {
    run(kParts, job);
  } else {
    for (size_t i = 0; i < kParts; ++i) job(i);
  }
  // The records' remains are freed side by side: one file's blocks never touch another's.
  if (run) run(files.size(), [&](size_t i) { FileParse gone = std::move(files[i]); });
  files.clear();

  if (!shared_packages.empty())
    out.lines.push_back(fmt::format("[home-module] shared packages={} members={}",
                                    shared_packages.size(), g.home_modules.size()));

  RoleFoldCounts counts = assign_roles(g, out.calls, out.unresolved);
  if (any_fold(counts)) out.lines.push_back(fold_summary(counts));
  return out;
}

}  // namespace vesk::graph
