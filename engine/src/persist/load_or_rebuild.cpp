// Serving a graph from a layout directory: load it when it can be served as it is, otherwise
// rebuild from the repository, write the result back and serve that.
#include <cstdio>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "vesk/engine/build.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/persist.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::persist {
namespace {

// Shared by the refusals to rebuild: the reason says why the layout cannot be served, the remedy
// what stopped the rebuild or what the caller can do.
Error needs_rebuild(const fs::path& dir, const std::string& reason, const std::string& remedy) {
  return Error{ErrorCode::InvalidValue, fmt::format("{}: needs rebuild ({}); {}", dir.string(), reason, remedy)};
}

// Recorded roots drive a rebuild only when they are this layout's own repository: a manifest
// is a file in a checkout and must not point a build (or git) at another directory.
std::optional<std::vector<std::string>> candidate_roots(const fs::path& dir,
                                                        const std::optional<std::string>& repo_path,
                                                        const std::optional<store::layout::LenientManifest>& m) {
  // A path given by the caller wins over the manifest and is not compared with the layout's own
  // repository.
  if (repo_path) return std::vector<std::string>{*repo_path};
  if (!m || m->repos.empty()) return std::nullopt;
  auto own = store::layout::repo_root_of_default_dir(dir);
  std::optional<fs::path> own_n;
  if (own) own_n = normalize_path(*own);
  std::vector<std::string> out;
  for (const auto& r : m->repos) {
    // One repository without a root gives up the whole list, because the others alone would
    // rebuild only part of the layout.
    if (!r.root) return std::nullopt;
    // Recorded roots are relative to the layout folder: "../.." in /r/.vesk/graph leads to /r. An
    // absolute root replaces the folder in the join and is then compared like the others.
    fs::path p = normalize_path(dir / *r.root);
    if (!own_n || p != *own_n) {
      std::fprintf(stderr,
                   "[gmap] warning: %s records root %s outside its own repository; not rebuilding "
                   "from it (pass repo_path)\n",
                   dir.c_str(), p.c_str());
      return std::nullopt;
    }
    out.push_back(p.string());
  }
  return out;
}

// How many repositories the layout records beyond the ones a rebuild from `roots` makes: a
// rebuild of part of a layout must not be written over it, since the write would remove the
// shards of every repository it did not build.
size_t repos_left_out(const fs::path& dir, const std::vector<std::string>& roots,
                      const std::optional<store::layout::LenientManifest>& m) {
  if (!m) return 0;
  // Both sides are normalized, so a root reached through a link or spelled with ".." still matches
  // its record. A record without a root can match nothing and counts as left out.
  std::set<fs::path> built;
  for (const auto& r : roots) built.insert(normalize_path(r));
  size_t out = 0;
  for (const auto& r : m->repos)
    if (!r.root || !built.contains(normalize_path(dir / *r.root))) ++out;
  return out;
}

}  // namespace

namespace {

// Fills the same BuildOutput a rebuild gives, so callers need not know where a graph came from.
// The typed error goes out through error_out because the returned one carries only text, and
// load_or_rebuild() needs the type to decide whether a rebuild can help.
Result<Loaded> loaded_graph(const fs::path& dir, store::StoreResult<store::layout::LoadedLayout> l,
                            store::StoreError* error_out) {
  if (!l) {
    if (error_out) *error_out = l.error();
    return fail(store::display(l.error()));
  }
  Loaded out;
  BuildOutput& b = out.built;
  for (const auto& r : l->repos) {
    if (!r.label.empty()) b.repo_labels[r.id] = r.label;
    if (r.root) {
      std::error_code ec;
      fs::path j = dir / *r.root;
      // A root that cannot be resolved, for instance because the checkout has moved, does not fail
      // the load; the joined path is kept as it is.
      fs::path c = fs::canonical(j, ec);
      std::string s = ec ? j.string() : c.string();
      // The replacement is for the whole path, not for the bad bytes alone.
      if (!vesk::text::valid_utf8(s)) s = "\xEF\xBF\xBD";
      b.repo_roots[r.id] = s;
    }
  }
  b.graph = std::move(l->graph);
  out.deferred = std::move(l->deferred);
  b.read_inputs = std::move(l->read_inputs);
  b.parse_errors = std::move(l->parse_errors);
  b.overlay_applied = true;
  for (const auto& r : b.graph.repos) {
    b.node_count += r.nodes.size();
    b.edge_count += r.edges.size();
  }
  // Edges between repositories are stored outside them and added once: repositories with 10 and 5
  // edges and 2 cross edges count 17.
  b.edge_count += b.graph.cross_edges.size();
  out.unresolved = l->unresolved;
  std::fprintf(stderr, "[gmap] loaded %s: repos=%zu labeled=%zu parse_errors=%zu properties=0 pass_undo=%zu\n",
               dir.c_str(), l->repos.size(), b.repo_labels.size(), b.parse_errors.size(),
               b.graph.pass_undo.size());
  return out;
}

}  // namespace

// Loads without asking about schema, build stamp or changed sources beforehand; a caller that
// cares has to look at `unresolved` in the result.
Result<Loaded> load_layout_graph(const fs::path& dir, store::StoreError* error_out) {
  return loaded_graph(dir, store::layout::load_layout(dir, &parallel::run_indexed), error_out);
}

// `reason` carries the decision: while it is empty the layout may still be served, and each check
// that fails fills it. A loaded graph is returned with no reason, a rebuilt one with the reason
// for rebuilding and nothing deferred.
Result<LoadOutcome> load_or_rebuild(const fs::path& dir, const std::optional<std::string>& repo_path,
                                    bool rebuild, bool defer_code) {
  auto lenient = store::layout::read_manifest_lenient(dir);
  auto roots = candidate_roots(dir, repo_path, lenient);
  std::optional<std::string> reason;
  bool try_load = true;
  if (!lenient) {
    std::error_code ec;
    bool exists = fs::exists(dir / "manifest.json", ec);
    // Only a manifest known to be absent skips the load. If it is there but unreadable, or its
    // existence cannot be told, the load is still tried so that its error can name the cause.
    if (!ec && !exists) {
      reason = "no layout";
      try_load = false;
    }
  } else if (lenient->schema_version != store::layout::kManifestSchema) {
    reason = fmt::format("old format (manifest schema {}, this build reads {})", lenient->schema_version,
                         store::layout::kManifestSchema);
  } else if (lenient->build_stamp != store::layout::build_stamp()) {
    reason = fmt::format("written by another vesk build ({})",
                         lenient->build_stamp.empty() ? "no build stamp" : lenient->build_stamp);
  }
  // The layout's files are read and checked beside the freshness scan (both mostly wait on the
  // file system); a stale verdict drops them unread by anyone.
  std::optional<store::StoreResult<store::layout::VerifiedLayout>> files;
  // Without roots there is nothing to scan, and the layout is loaded with no freshness check. Of
  // the two tasks one writes only `files` and the other only `reason`, so they need no lock.
  if (lenient && !reason && roots) {
    parallel::run_indexed(2, [&](size_t i) {
      if (i == 1) {
        files = store::layout::read_verified_layout(dir);
        return;
      }
      for (const auto& r : *roots)
        if (store::layout::is_stale(dir, r, &parallel::run_indexed)) {
          reason = "stale: sources changed since the layout was written";
          break;
        }
    });
    if (reason) files.reset();
  }
  if (!reason && try_load) {
    store::StoreError err;
    auto l = files ? loaded_graph(dir,
                                  store::layout::load_layout(dir, std::move(*files), &parallel::run_indexed,
                                                             defer_code),
                                  &err)
                   : load_layout_graph(dir, &err);
    files.reset();
    if (!l) {
      // An error with no rebuild reason is returned as it is, and the layout stays untouched; the
      // others fall through to the rebuild.
      auto why = store::rebuild_reason(err);
      if (!why) return std::unexpected(Error{ErrorCode::InvalidValue, store::display(store::load_error(dir.string(), err))});
      reason = *why;
    } else if (l->unresolved) {
      // Even a layout that passed the scan is given up when some code spans could not be resolved
      // against the sources.
      reason = fmt::format("source changed since the layout was written: {} code spans unresolved", l->unresolved);
    } else {
      return LoadOutcome{std::move(l->built), std::nullopt, std::move(l->deferred)};
    }
  }
  // Each path that gets here has set `reason`, so it can be dereferenced from here on.
  if (!rebuild) return std::unexpected(needs_rebuild(dir, *reason, "rebuild disabled by the caller"));
  if (!roots) return std::unexpected(needs_rebuild(dir, *reason, "pass repo_path to rebuild it"));
  // All roots are checked before the first build starts, so a bad second root does not cost a
  // build of the first.
  for (const auto& r : *roots) {
    std::error_code ec;
    if (!fs::is_directory(r, ec))
      return std::unexpected(needs_rebuild(dir, *reason, fmt::format("cannot rebuild: repo root {} does not exist", r)));
    if (!vesk::text::valid_utf8(r))
      return std::unexpected(needs_rebuild(dir, *reason, fmt::format("cannot rebuild: repo root {} is not UTF-8", r)));
  }
  // Only the exact value "1" turns writing off; "true" or "0" leaves it on.
  const char* np = std::getenv("VESK_NO_PERSIST");
  bool no_persist = np && std::string_view(np) == "1";
  // Taken before the build reads anything: a source edited while the build runs is then newer than
  // the manifest, which gets this time.
  WallTime t = std::chrono::system_clock::now();
  Result<BuildOutput> built = [&]() -> Result<BuildOutput> {
    if (roots->size() == 1) {
      if (no_persist) return build_repo((*roots)[0], (*roots)[0], nullptr, BuildOptions{});
      return generate_with((*roots)[0], true, BuildOptions{});
    }
    return rebuild_many(*roots);
  }();
  if (!built)
    return std::unexpected(needs_rebuild(dir, *reason, fmt::format("rebuild failed: {}", built.error().message)));
  built->overlay_applied = true;
  // With A and B recorded and only A rebuilt, one repository is left out: the caller gets A's
  // graph and the layout keeps both.
  if (size_t others = repos_left_out(dir, *roots, lenient); others > 0 && !no_persist) {
    no_persist = true;
    std::fprintf(stderr,
                 "[gmap] warning: %s holds %zu other repo(s); served the rebuild of %zu without writing "
                 "it (rebuild them together to refresh the layout)\n",
                 dir.c_str(), others, roots->size());
  }
  if (!no_persist) {
    // A failed write costs only a warning, since the graph in memory is complete and is still
    // served. After a good write the manifest's time is already lowered to `t` if it was later;
    // touch_manifest() then raises it if it is earlier.
    if (auto w = save_default_layout(built->graph, built->repo_labels, built->repo_roots, built->parse_errors, dir, "rebuild", t,
                                 nullptr, &built->read_inputs);
        !w)
      std::fprintf(stderr, "[gmap] warning: rebuilt %s but could not write it: %s\n", dir.c_str(),
                   w.error().message.c_str());
    else
      touch_manifest(dir, t);
  }
  std::fprintf(stderr, "[gmap] rebuilt %s (%s)\n", dir.c_str(), reason->c_str());
  return LoadOutcome{std::move(*built), reason, {}};
}

}  // namespace vesk::engine::persist
