// Moved files, paired in three passes over what earlier passes left: declared moves, equal
// content, then same base name with most members matching. Only files whose module qname
// vanished from (or appeared in) the other graph take part.
#include "vesk/graph/build/moves.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "vesk/graph/build/identity.hpp"

namespace vesk::graph {
namespace {

constexpr auto kMovesModule = NodeKind::MODULE;

// One graph's half of the pairing. The passes refer to a file by its index in profiles, so that
// vector must not be reordered once open and taken are filled.
struct Side {
  std::vector<FileProfile> profiles;
  QnameKeySet keys;
  std::vector<size_t> open;  // profiles taking part, by index
  std::vector<bool> taken;   // parallel to profiles
};

// Both fields are indexes into the profiles of the prior and the current side, not node ids.
struct Pair {
  size_t prior = 0, current = 0;
  MoveMethod method = MoveMethod::DECLARED;
};

}  // namespace

namespace {

// The whole-file fingerprint is the costly part of a profile (a pass over each file's text).
// With `modules`, it is left 0 and the module node of each profile is listed instead, so that
// a re-identification fingerprints only the files that can take part in a move.
std::pair<std::vector<FileProfile>, QnameKeySet> collect_profiles(std::span<const RepoGraph> repos,
                                                                  std::vector<const Node*>* modules) {
  std::vector<FileProfile> profiles;
  QnameKeySet keys;
  // Members are held back until the node loop ends, because a member can come before its module in
  // the node list and its profile would not exist yet.
  struct Member {
    RepoId repo;
    NodeId module;
    NodeKind kind;
    std::string path;
    NodeId id;
    std::string qname;
  };
  std::vector<Member> members;
  for (const RepoGraph& r : repos) {
    auto nodes = nodes_by_id(r.nodes);
    std::unordered_set<NodeId> seen;
    for (const Node& n : r.nodes) {
      // When an id occurs twice in a repository, the first node counts and later ones are skipped.
      if (!seen.insert(n.id).second) continue;
      auto k = r.nav.kinds.find(n.id);
      auto q = r.nav.qnames.find(n.id);
      if (k == r.nav.kinds.end() || q == r.nav.qnames.end()) continue;
      // The key is recorded before any filter below, so a node that ends up in no profile still
      // counts as present when the other side asks whether a qname vanished.
      keys.emplace(r.repo, k->second, q->second);
      auto chain = member_chain(r, n.id);
      if (!chain) continue;
      auto own_file = position_file(n.cells);
      if (chain->module == n.id) {
        // A module without a file position gets no profile, and its members are then dropped at
        // the by_module lookup.
        if (!own_file) continue;
        FileProfile p;
        p.qname = q->second;
        p.path = std::move(*own_file);
        p.repo = r.repo;
        p.module = n.id;
        // Pushed in step with profiles, so modules[i] is the node of profiles[i]. The pointers
        // refer to the caller's graph and hold only while its node list is unchanged.
        if (modules) modules->push_back(&n);
        else p.fingerprint = code_fingerprint(n.cells);
        profiles.push_back(std::move(p));
        continue;
      }
      // A member with no file position of its own is kept only if its module node has one.
      if (!own_file) {
        auto mod = nodes.find(chain->module);
        if (mod == nodes.end() || !position_file(mod->second->cells)) continue;
      }
      members.push_back(
          {r.repo, chain->module, chain->kind, std::move(chain->path), n.id, q->second});
    }
  }
  std::map<std::pair<RepoId, NodeId>, size_t> by_module;
  for (size_t i = 0; i < profiles.size(); ++i)
    by_module.try_emplace({profiles[i].repo, profiles[i].module}, i);
  for (Member& m : members) {
    auto it = by_module.find({m.repo, m.module});
    if (it == by_module.end()) continue;
    // Nodes of the same kind and path share one entry, so a list longer than one marks members
    // that cannot be told apart by key.
    profiles[it->second].members[{m.kind, std::move(m.path)}].emplace_back(m.id,
                                                                           std::move(m.qname));
  }
  return {std::move(profiles), std::move(keys)};
}

// (repo, qname) of every MODULE node, ascending, once each.
std::vector<std::pair<RepoId, std::string_view>> module_keys(std::span<const RepoGraph> repos) {
  // The views point into the qname tables of the graphs, so the result must not outlive them.
  std::vector<std::pair<RepoId, std::string_view>> out;
  for (const RepoGraph& r : repos)
    for (const Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end() || k->second != kMovesModule) continue;
      if (auto q = r.nav.qnames.find(n.id); q != r.nav.qnames.end()) out.emplace_back(r.repo, q->second);
    }
  // The order serves both std::unique here and the binary search in modules_can_move.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A file takes part in a move only when its module vanished from one side and another
// appeared in the other: without both, nothing can pair, and no profile need be made.
bool modules_can_move(const Graph& prior, const Graph& current) {
  // With prior modules A and B and current modules A and C, B and C are unmatched and a move is
  // possible. With prior A and current A and C, nothing vanished, so the answer is false.
  const auto a = module_keys(prior.repos), b = module_keys(current.repos);
  const auto has_unmatched = [](const auto& xs, const auto& ys) {
    return std::any_of(xs.begin(), xs.end(), [&](const auto& x) { return !std::binary_search(ys.begin(), ys.end(), x); });
  };
  return has_unmatched(a, b) && has_unmatched(b, a);
}

}  // namespace

// Passing no module list makes collect_profiles fingerprint each file at once.
std::pair<std::vector<FileProfile>, QnameKeySet> file_profiles(std::span<const RepoGraph> repos) {
  return collect_profiles(repos, nullptr);
}

// Profiles both graphs, narrows each side to its open files, runs the three passes, then turns
// every pair into one file move, one module move and the member moves that are unambiguous. An
// earlier pass wins, since a taken file is skipped by the later ones.
MoveReport reidentify_moved_files(
    const Graph& prior, const Graph& current,
    const std::vector<std::pair<std::string, std::string>>& declared, ViewRunner run) {
  Side a, b;
  std::vector<const Node*> a_modules, b_modules;
  // When false, both sides stay empty, the passes find nothing, and an empty report is still
  // printed and returned.
  const bool can_move = modules_can_move(prior, current);
  // Each index writes only its own side, which lets the two calls run at the same time. The runner
  // has to finish both before it returns, as the next steps read both sides.
  const auto profile = [&](size_t i) {
    if (!can_move) return;
    if (i == 0) std::tie(a.profiles, a.keys) = collect_profiles(prior.repos, &a_modules);
    else std::tie(b.profiles, b.keys) = collect_profiles(current.repos, &b_modules);
  };
  if (run) {
    run(2, profile);
  } else {
    profile(0);
    profile(1);
  }
  a.taken.assign(a.profiles.size(), false);
  b.taken.assign(b.profiles.size(), false);
  for (size_t i = 0; i < a.profiles.size(); ++i)
    if (!b.keys.contains({a.profiles[i].repo, kMovesModule, a.profiles[i].qname})) a.open.push_back(i);
  for (size_t i = 0; i < b.profiles.size(); ++i)
    if (!a.keys.contains({b.profiles[i].repo, kMovesModule, b.profiles[i].qname})) b.open.push_back(i);
  // Must come before the identical pass, which ignores a fingerprint of 0. Files that are not open
  // keep 0.
  for (size_t i : a.open) a.profiles[i].fingerprint = code_fingerprint(a_modules[i]->cells);
  for (size_t i : b.open) b.profiles[i].fingerprint = code_fingerprint(b_modules[i]->cells);

  std::vector<Pair> pairs;
  auto take = [&](size_t pi, size_t ci, MoveMethod m) {
    a.taken[pi] = b.taken[ci] = true;
    pairs.push_back({pi, ci, m});
  };

  // Declared pass.
  std::vector<std::pair<std::string, std::string>> moves;
  moves.reserve(declared.size());
  for (const auto& [from, to] : declared)
    moves.emplace_back(normalize_path(from), normalize_path(to));
  // Sorting after normalizing makes the outcome independent of the declared order and merges
  // entries that differ only in spelling.
  std::sort(moves.begin(), moves.end());
  moves.erase(std::unique(moves.begin(), moves.end()), moves.end());
  for (const auto& [from, to] : moves) {
    // A declared move names no repository, so it is tried separately in each one that has an open
    // file at the old path.
    std::set<RepoId> repos;
    for (size_t i : a.open)
      if (a.profiles[i].path == from) repos.insert(a.profiles[i].repo);
    for (RepoId repo : repos) {
      std::vector<size_t> ps, cs;
      for (size_t i : a.open)
        if (!a.taken[i] && a.profiles[i].repo == repo && a.profiles[i].path == from)
          ps.push_back(i);
      for (size_t i : b.open)
        if (!b.taken[i] && b.profiles[i].repo == repo && b.profiles[i].path == to) cs.push_back(i);
      // Zero or several candidates on either side pair nothing here; those files stay available to
      // the next passes.
      if (ps.size() == 1 && cs.size() == 1) take(ps[0], cs[0], MoveMethod::DECLARED);
    }
  }

  // Identical pass: equal whole-file fingerprints within a repository.
  {
    // Each key holds prior indexes first and current indexes second. Two prior copies of one
    // content leave the group undecided.
    std::map<std::pair<RepoId, uint64_t>, std::pair<std::vector<size_t>, std::vector<size_t>>>
        groups;
    for (size_t i : a.open)
      if (!a.taken[i] && a.profiles[i].fingerprint != 0)
        groups[{a.profiles[i].repo, a.profiles[i].fingerprint}].first.push_back(i);
    for (size_t i : b.open)
      if (!b.taken[i] && b.profiles[i].fingerprint != 0)
        groups[{b.profiles[i].repo, b.profiles[i].fingerprint}].second.push_back(i);
    for (const auto& [key, g] : groups)
      if (g.first.size() == 1 && g.second.size() == 1)
        take(g.first[0], g.second[0], MoveMethod::IDENTICAL);
  }

  // Same-name pass: same base name, at least half the prior member keys still there.
  uint64_t rejected = 0;
  {
    std::map<std::pair<RepoId, std::string>, std::pair<std::vector<size_t>, std::vector<size_t>>>
        groups;
    for (size_t i : a.open)
      if (!a.taken[i])
        groups[{a.profiles[i].repo, std::string(file_base_name(a.profiles[i].path))}]
            .first.push_back(i);
    for (size_t i : b.open)
      if (!b.taken[i])
        groups[{b.profiles[i].repo, std::string(file_base_name(b.profiles[i].path))}]
            .second.push_back(i);
    for (const auto& [key, g] : groups) {
      // An ambiguous or one-sided base name is skipped without counting as rejected.
      if (g.first.size() != 1 || g.second.size() != 1) continue;
      const FileProfile& p = a.profiles[g.first[0]];
      const FileProfile& c = b.profiles[g.second[0]];
      size_t common = 0;
      // Counts distinct prior keys, not nodes. With 5 prior keys, 3 found again pass (6 >= 5) and
      // 2 do not (4 < 5). A prior file without members has no common key and is rejected.
      for (const auto& [k, list] : p.members) common += c.members.contains(k);
      if (common >= 1 && 2 * common >= p.members.size()) {
        take(g.first[0], g.second[0], MoveMethod::SAME_NAME);
      } else {
        ++rejected;
      }
    }
  }

  MoveReport report;
  report.rejected = rejected;
  for (const Pair& pr : pairs) {
    const FileProfile& p = a.profiles[pr.prior];
    const FileProfile& c = b.profiles[pr.current];
    report.files.push_back({p.path, c.path, pr.method});
    report.nodes.push_back({p.qname, c.qname, p.module, c.module, kMovesModule});
    for (const auto& [k, plist] : p.members) {
      auto it = c.members.find(k);
      // A key held by several nodes on either side is left out, because nothing tells which prior
      // node became which current one.
      if (it == c.members.end() || plist.size() != 1 || it->second.size() != 1) continue;
      const auto& [pid, pq] = plist.front();
      const auto& [cid, cq] = it->second.front();
      // A qname present on both sides names a node that did not move.
      if (b.keys.contains({p.repo, k.first, pq}) || a.keys.contains({c.repo, k.first, cq}))
        continue;
      report.nodes.push_back({pq, cq, pid, cid, k.first});
    }
  }
  // A file move carries no repository, so equal moves from two repositories merge into one entry,
  // while their node moves all stay.
  std::sort(report.files.begin(), report.files.end());
  report.files.erase(std::unique(report.files.begin(), report.files.end()), report.files.end());
  // The prior id breaks ties between equal names and kinds, keeping the order independent of the
  // pass that found the pair.
  std::sort(report.nodes.begin(), report.nodes.end(), [](const NodeMove& x, const NodeMove& y) {
    return std::tie(x.prior_qname, x.kind, x.current_qname, x.prior_id) <
           std::tie(y.prior_qname, y.kind, y.current_qname, y.prior_id);
  });

  // Indexed by the enumerator's value, so a further move method needs a larger array and its own
  // field in the printed line.
  size_t by_method[3] = {0, 0, 0};
  for (const FileMove& f : report.files) ++by_method[static_cast<size_t>(f.method)];
  fmt::print(stderr,
             "[moves] files={} (declared={} identical={} same-name={} rejected={}) nodes={} "
             "prior={} current={}\n",
             report.files.size(), by_method[0], by_method[1], by_method[2], report.rejected,
             report.nodes.size(), node_count(prior), node_count(current));
  return report;
}

}  // namespace vesk::graph
