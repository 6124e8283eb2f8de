// Layout merge: load members as stored, take back their pass effects, union, re-run the passes.
#include "vesk/engine/merge.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build/repo_steps.hpp"
#include "build/walk_records.hpp"
#include "log.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/passes.hpp"
#include "vesk/engine/persist.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::merge {
namespace {

namespace fs = std::filesystem;

struct LoadedMember {
  fs::path dir;  // the layout directory read
  BuildOutput built;
  store::layout::LayoutCarryOver carry;
  std::string stamp;
};

std::vector<graph::RepoId> repos_of(const LoadedMember& m) {
  std::vector<graph::RepoId> out;
  auto add = [&](graph::RepoId id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (const auto& r : m.built.graph.repos) add(r.repo);
  for (const auto& [id, r] : m.built.repo_roots) add(id);
  for (const auto& [id, l] : m.built.repo_labels) add(id);
  return out;
}

// Edges the re-run makes again: resolver and pass output between repositories, and resolver
// output inside one (kept, it would be made twice).
bool remade_by_rerun(const graph::Edge& e, bool cross) {
  auto ev = code_domain::evidence_of(e.cells);
  if (!ev) return false;
  if (ev->emitter.starts_with("resolver:")) return true;
  return cross && ev->emitter.starts_with("pass:");
}

}  // namespace

Status validate_member_names(const std::vector<MergeMember>& members) {
  if (members.empty()) return fail("no members to merge");
  std::set<std::string> seen;
  for (const auto& m : members) {
    if (!store::layout::is_plain_name(m.name))
      return fail(fmt::format("member name {} must be a plain name ([A-Za-z0-9._-], no leading '.')",
                              json::quote(m.name)));
    if (!seen.insert(m.name).second) return fail(fmt::format("two members are named '{}'", m.name));
  }
  return {};
}

// The GRPC_SERVICE qnames of each member.
std::vector<std::set<std::string>> member_services(const std::vector<LoadedMember>& loaded) {
  std::vector<std::set<std::string>> services(loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i)
    for (const auto& r : loaded[i].built.graph.repos)
      for (const auto& [id, kind] : r.nav.kinds)
        if (kind == graph::NodeKind::GRPC_SERVICE)
          if (auto q = r.nav.qnames.find(id); q != r.nav.qnames.end()) services[i].insert(q->second);
  return services;
}

fs::path canonical_or(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

// The member's repositories as a build names them, in stored order. None when a root is gone,
// or is not the repository the layout belongs to (the layout at <root>/.vesk/graph): a root the
// layout merely records is outside input, and nothing is built from it.
std::optional<std::vector<RepoInput>> member_inputs(const LoadedMember& lm) {
  const fs::path own = canonical_or(lm.dir / ".." / "..");
  std::vector<RepoInput> inputs;
  for (auto id : repos_of(lm)) {
    auto r = lm.built.repo_roots.find(id);
    std::error_code ec;
    if (r == lm.built.repo_roots.end() || !fs::is_directory(r->second, ec)) return std::nullopt;
    if (canonical_or(fs::path(r->second)) != own) return std::nullopt;
    inputs.push_back({r->second, r->second});
  }
  if (inputs.empty()) return std::nullopt;
  return inputs;
}

// A member built alone read its code against its own proto files only: a client or server of a
// service whose .proto lives in another member was never recognised. Where the member's own
// sources are still there it is built again from them, with the other members' proto files
// beside it, as a build of all members together reads it. False (the member stays as stored)
// when its root is gone or not its own, the build fails, or it would not give the same
// repositories.
bool rebuild_with_protos(LoadedMember& lm, const std::vector<std::string>& proto_dirs) {
  auto inputs = member_inputs(lm);
  if (!inputs) return false;
  BuildOptions options;
  options.save_parse_caches = false;
  options.proto_dirs = proto_dirs;
  auto built = build_repos(*inputs, false, options);
  if (!built) return false;
  LoadedMember fresh;
  fresh.built = std::move(*built);
  std::vector<graph::RepoId> was = repos_of(lm), now = repos_of(fresh);
  std::sort(was.begin(), was.end());
  std::sort(now.begin(), now.end());
  if (was != now) return false;
  passes::undo_pass_effects(fresh.built.graph);
  lm.built = std::move(fresh.built);
  lm.stamp = store::layout::build_stamp();
  return true;
}

Result<MergedGraph> merge_layouts(const std::vector<MergeMember>& members) {
  auto start = Clock::now();
  if (auto ok = validate_member_names(members); !ok) return std::unexpected(ok.error());
  std::vector<LoadedMember> loaded;
  for (const auto& mem : members) {
    LoadedMember lm;
    auto member_fail = [&](const std::string& cause) {
      return fail(fmt::format("member '{}': {}", mem.name, cause));
    };
    bool rebuilt = false;
    fs::path dir = mem.dir;
    if (mem.repository) {
      dir = persist::default_gmap_dir(mem.dir);
      auto got = persist::load_or_rebuild(dir, mem.dir.string(), true);
      if (!got) return member_fail(got.error().message);
      rebuilt = got->rebuild_reason.has_value();
      lm.built = std::move(got->built);
    } else {
      store::StoreError err;
      auto got = persist::load_layout_graph(dir, &err);
      if (!got) return member_fail(store::display(store::load_error(dir.string(), err)));
      lm.built = std::move(got->built);
    }
    lm.dir = dir;
    auto carry = store::layout::read_layout_meta(dir);
    if (carry) lm.carry = std::move(*carry);
    else if (!rebuilt) return member_fail(store::display(carry.error()));
    if (rebuilt) lm.stamp = store::layout::build_stamp();
    else if (auto m = store::layout::read_manifest_lenient(dir)) lm.stamp = m->build_stamp;
    passes::undo_pass_effects(lm.built.graph);
    loaded.push_back(std::move(lm));
  }
  std::map<graph::RepoId, size_t> owner;
  for (size_t i = 0; i < loaded.size(); ++i)
    for (auto id : repos_of(loaded[i])) {
      auto [it, fresh] = owner.emplace(id, i);
      if (!fresh)
        return fail(fmt::format(
            "members '{}' and '{}' both hold repo {}: layouts built separately from one checkout "
            "identity (two worktrees of one clone, or two non-git dirs with the same basename) share a "
            "RepoId; build them together, or give each a distinct identity",
            members[it->second].name, members[i].name, id));
    }
  MergedGraph out;
  auto caveat = [&](std::string text) {
    std::fprintf(stderr, "[merge] caveat: %s\n", text.c_str());
    out.caveats.push_back(std::move(text));
  };
  const std::vector<std::set<std::string>> services = member_services(loaded);
  std::vector<std::set<std::string>> missing(loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i)
    for (size_t j = 0; j < loaded.size(); ++j)
      if (j != i)
        for (const auto& q : services[j])
          if (!services[i].contains(q)) missing[i].insert(q);
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (missing[i].empty()) continue;
    std::vector<std::string> proto_dirs;
    for (size_t j = 0; j < loaded.size(); ++j)
      if (j != i && !services[j].empty())
        for (auto id : repos_of(loaded[j]))
          if (auto r = loaded[j].built.repo_roots.find(id); r != loaded[j].built.repo_roots.end())
            proto_dirs.push_back(r->second);
    if (rebuild_with_protos(loaded[i], proto_dirs)) {
      log_line(fmt::format("[merge] member '{}' built again from its sources against {} proto services "
                           "of other members",
                           members[i].name, missing[i].size()));
      continue;
    }
    caveat(fmt::format("grpc client needles are per-member: {} proto services from other members "
                       "were not applied to member '{}'",
                       missing[i].size(), members[i].name));
  }
  for (size_t i = 0; i < loaded.size(); ++i)
    if (!loaded[i].stamp.empty() && loaded[i].stamp != store::layout::build_stamp())
      caveat(fmt::format("member '{}' was built by another vesk build ({}); its graphs are that build's",
                         members[i].name, loaded[i].stamp));
  std::vector<std::pair<graph::RepoId, std::string>> root_list, stored_labels;
  std::vector<graph::Edge> kept;
  BuildOutput& b = out.built;
  size_t layouts = 0;
  for (size_t i = 0; i < loaded.size(); ++i) {
    auto& lm = loaded[i];
    for (auto id : repos_of(lm)) {
      auto r = lm.built.repo_roots.find(id);
      std::error_code ec;
      if (r != lm.built.repo_roots.end() && fs::is_directory(r->second, ec))
        root_list.emplace_back(id, r->second);
      else if (auto l = lm.built.repo_labels.find(id); l != lm.built.repo_labels.end())
        stored_labels.emplace_back(id, l->second);
    }
    for (const auto& [id, root] : lm.built.repo_roots) b.repo_roots.emplace(id, root);
    for (auto& e : lm.built.parse_errors) b.parse_errors.push_back(std::move(e));
    for (auto& r : lm.built.graph.repos) {
      std::erase_if(r.edges, [](const graph::Edge& e) { return remade_by_rerun(e, false); });
      b.graph.repos.push_back(std::move(r));
    }
    for (auto& e : lm.built.graph.cross_edges)
      if (!remade_by_rerun(e, true)) kept.push_back(std::move(e));
    for (auto& f : lm.carry.foreign)
      out.foreign.push_back({fmt::format("{}-{}", members[i].name, f.name), f.graph_type, std::move(f.bytes)});
    out.members.push_back({members[i].name, members[i].repository ? "repo" : "gmap", lm.stamp});
    layouts += !members[i].repository;
  }
  // Each repository whose root still exists brings its overlay back, so route prefixes and
  // declared tests apply to the union as they did to the member's own build.
  passes::PassContext ctx{{}, true};
  for (const auto& [id, root] : root_list)
    ctx.setups.push_back(build::load_overlay(id, root, root, std::nullopt));
  size_t kept_count = kept.size();
  // Kept edges go in before the re-run: the post passes must see overlay pairings and tests.
  passes::PassRunReport report = passes::rerun_passes_with_kept(b.graph, std::move(kept), ctx);
  graph::sort_cross_edges(b.graph);
  b.repo_labels = domain_glue::repo_labels(root_list);
  for (const auto& [id, label] : stored_labels) {
    bool taken = false;
    for (const auto& [other, l] : b.repo_labels) taken = taken || l == label;
    b.repo_labels[id] = taken ? fmt::format("{}#{}", label, id % 1000) : label;
  }
  for (const auto& r : b.graph.repos) {
    b.node_count += r.nodes.size();
    b.edge_count += r.edges.size();
  }
  b.edge_count += b.graph.cross_edges.size();
  b.overlay_applied = true;
  log_line(fmt::format("[merge] members={} (gmap={} repo={}) repos={} code_shards={} foreign_shards={} "
                       "cross_edges={} kept_member_edges={} labels_stored={}",
                       members.size(), layouts, members.size() - layouts, owner.size(), b.graph.repos.size(),
                       out.foreign.size(), b.graph.cross_edges.size(), kept_count, stored_labels.size()));
  build::BuildTimings t;
  t.repos = owner.size();
  t.resolve = report.phase_totals[0];
  t.post = report.phase_totals[1];
  t.finalize = report.phase_totals[2];
  t.slowest_pass = build::slowest_pass(report.timings);
  t.total = Clock::now() - start;
  log_line(build::print_build_timing(t));
  return out;
}

Status persist_merge(const MergedGraph& m, const std::filesystem::path& out, std::string_view writer) {
  auto start = Clock::now();
  auto failed = [&](const std::string& why) {
    return fail(fmt::format("{}: persist merge to {}: {}", writer, out.string(), why));
  };
  auto ld = store::layout::open_layout_for_write(out, persist::root_paths(m.built.repo_roots), true);
  if (!ld) return failed(store::display(ld.error()));
  if (auto g = persist::write_gitignore(*ld); !g) return failed(g.error().message);
  std::set<std::string> old;
  if (auto bytes = store::layout::read_file_at(*ld, "manifest.json")) {
    auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    auto take = [&](const nlohmann::json& e) {
      if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) return;
      std::string p = e["path"].get<std::string>();
      if (p.size() >= 5 && p.ends_with(".gmap") && p.find_first_of("/\\") == std::string::npos && p[0] != '.')
        old.insert(p);
    };
    if (doc.is_object()) {
      if (doc.contains("shards") && doc["shards"].is_array())
        for (const auto& e : doc["shards"]) take(e);
      if (doc.contains("cross")) take(doc["cross"]);
    }
  }
  auto meta = persist::repo_meta_rows(m.built.repo_labels, m.built.repo_roots, m.built.parse_errors, out);
  auto written = store::layout::save_with_inputs(m.built.graph, meta, m.foreign, m.members, *ld);
  if (!written) return failed(store::display(written.error()));
  std::set<std::string> keep;
  for (const auto& s : written->shards) keep.insert(s.path);
  if (written->cross) keep.insert(written->cross->path);
  for (const auto& name : old) {
    // Only files the old manifest listed as shards; timeline.gmap and other files stay.
    if (keep.contains(name) || name == "timeline.gmap") continue;
    if (::unlinkat(ld->fd, name.c_str(), 0) != 0)
      log_line(fmt::format("[merge] warning: could not remove {} from {}: {}", name, out.string(),
                           std::strerror(errno)));
  }
  log_line(fmt::format("[merge] wrote {} writer={} shards={} foreign={} members={}", out.string(), writer,
                       written->shards.size(), m.foreign.size(), m.members.size()));
  log_line(persist::timing_line(writer, Clock::now() - start, out));
  return {};
}

}  // namespace vesk::engine::merge
