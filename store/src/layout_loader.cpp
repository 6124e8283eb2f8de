// The layout loader. Each file the manifest names is read once into memory, checked against
// its recorded hash and decoded from that same buffer: a file replaced or truncated during
// the load fails the load instead of slipping past the check.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>
#include <sys/stat.h>

#include <fmt/format.h>

#include "vesk/graph/json.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::store::layout {

namespace {

// A byte view of a buffer this process read and owns (not of a mapping).
std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Adds the shard name only to Corrupt errors, whose message is free text: "bad magic" in shard
// repo-1 becomes "shard repo-1: bad magic". Other kinds pass through unchanged and keep the fields
// that describe them.
StoreError prefixed(StoreError e, const std::string& shard) {
  if (e.kind == StoreErrorKind::Corrupt) e.message = fmt::format("shard {}: {}", shard, e.message);
  return e;
}

// Takes the verified files by value because it moves the shard bytes and, at the very end, parts
// of the manifest out of them. `m` points into this parameter, so whatever reads the manifest
// through it has to come before those final moves.
StoreResult<LoadedLayout> load_inner(const fs::path& dir, VerifiedLayout files, gmap::RunIndexed run,
                                     bool defer_code) {
  const Manifest* m = &files.manifest;
  SourceRoots roots = source_roots(m->repos, dir);
  gmap::SourceBatchReader reader = [&roots](graph::RepoId repo, std::span<const std::string_view> rels) {
    return read_source_files(roots, repo, rels);
  };
  // A null reader tells the decoder that no repository root could be resolved, so no source text
  // can be fetched for code spans.
  const gmap::SourceBatchReader* rd = roots.empty() ? nullptr : &reader;
  LoadedLayout out;
  uint64_t rehydrated = 0;
  std::vector<std::pair<const ShardEntry*, std::string>> code;
  // Each buffer is paired with its manifest entry by the index read_verified_layout stored. The
  // entry pointers stay valid because m->shards is not changed during the load.
  for (auto& [i, bytes] : files.code) code.emplace_back(&m->shards[i], std::move(bytes));
  std::optional<std::string>& cross_bytes = files.cross;
  // Shards decode side by side; the first failing one in manifest order names the error.
  std::vector<std::optional<StoreResult<gmap::DecodedShard>>> decoded(code.size());
  // Each call writes only decoded[i], and the vector already has its final size, so parallel calls
  // need no lock. `run` has to finish every call before it returns, since the loop below
  // dereferences the slots.
  auto decode_one = [&](size_t i) {
    const auto& [e, bytes] = code[i];
    auto f = gmap::open_container(as_bytes(bytes), run);
    if (!f) {
      decoded[i] = std::unexpected(prefixed(f.error(), e->name));
      return;
    }
    auto d = gmap::decode_shard(*f, rd, run, defer_code);
    if (!d) decoded[i] = std::unexpected(prefixed(d.error(), e->name));
    else decoded[i] = std::move(*d);
  };
  if (run && code.size() > 1) run(code.size(), decode_one);
  else
    for (size_t i = 0; i < code.size(); ++i) {
      decode_one(i);
      // Stopping here leaves the later slots empty. That is fine because the collecting loop walks
      // the same order and returns at this failed slot before it reaches an empty one.
      if (!*decoded[i]) break;
    }
  // Collecting in index order, not completion order, gives the same graph.repos order and the same
  // reported error with or without a runner.
  for (auto& d : decoded) {
    if (!*d) return std::unexpected(d->error());
    rehydrated += (*d)->rehydrated;
    out.unresolved += (*d)->unresolved;
    out.graph.repos.push_back(std::move((*d)->graph));
    out.deferred.push_back(std::move((*d)->deferred));
  }
  // While at least one shard deferred something, `deferred` keeps one entry per shard, so index i
  // matches graph.repos[i]. When none did, the list is emptied, and a reader has to test for that
  // before indexing.
  if (std::none_of(out.deferred.begin(), out.deferred.end(), [](const auto& d) { return d.has_value(); }))
    out.deferred.clear();
  if (rehydrated + out.unresolved != 0)
    std::fprintf(stderr, "[gmap] code spans: rehydrated=%llu unresolved=%llu\n",
                 static_cast<unsigned long long>(rehydrated),
                 static_cast<unsigned long long>(out.unresolved));
  // Foreign shards were hashed with the rest but are not decoded; this only logs that the loaded
  // graph leaves them out.
  for (const auto& e : m->shards)
    if (e.graph_type != "code")
      std::fprintf(stderr, "[gmap] skipped foreign shard %s graph_type=%s\n", e.name.c_str(),
                   e.graph_type.c_str());
  if (cross_bytes) {
    auto f = gmap::open_container(as_bytes(*cross_bytes));
    if (!f) return std::unexpected(prefixed(f.error(), "cross_stack"));
    auto core = gmap::take_core(*f);
    if (!core) return std::unexpected(prefixed(core.error(), "cross_stack"));
    auto table = gmap::strings_section(*f);
    if (!table) return std::unexpected(prefixed(table.error(), "cross_stack"));
    // The edges' strings are kept in a section of their own, so this step has to complete
    // core->edges before they are moved into the graph.
    if (auto d = gmap::decode_strings(*table, core->edges, run); !d)
      return std::unexpected(prefixed(d.error(), "cross_stack"));
    out.graph.cross_edges = std::move(core->edges);
  }
  std::vector<graph::PassUndo> undo;
  std::vector<std::pair<graph::NodeId, graph::Confidence>> legacy;
  for (const auto& row : m->pass_undo) {
    graph::Confidence c;
    if (row.confidence == "strong") c = graph::Confidence::Strong;
    else if (row.confidence == "medium") c = graph::Confidence::Medium;
    else if (row.confidence == "weak") c = graph::Confidence::Weak;
    else
      return manifest_json(fmt::format("pass_undo: node {} has unknown confidence {}", row.node,
                                       json::quote(row.confidence)));
    // Rows that name a repository go straight to `undo`; the others wait in `legacy` until the
    // loaded nodes show which copies they cover.
    if (row.repo) undo.push_back({row.node, c, *row.repo});
    else legacy.emplace_back(row.node, c);
  }
  // An older row names no repository: it stands for every copy of the node.
  if (!legacy.empty()) {
    // Sorted by node for the binary search below. The sort is stable, so several rows for one node
    // keep their manifest order.
    std::stable_sort(legacy.begin(), legacy.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& r : out.graph.repos)
      for (const auto& n : r.nodes) {
        // Turns a row without a repository into one row per copy. With a legacy row for node 7 and
        // copies of node 7 in repositories 1 and 2, `undo` gains (7, 1) and (7, 2). A legacy row
        // whose node is in no loaded repository adds nothing.
        auto it = std::lower_bound(legacy.begin(), legacy.end(), n.id,
                                   [](const auto& row, graph::NodeId id) { return row.first < id; });
        for (; it != legacy.end() && it->first == n.id; ++it) undo.push_back({n.id, it->second, r.repo});
      }
  }
  auto key = [](const graph::PassUndo& u) { return std::pair(u.node, u.repo); };
  // Brings the rows of one copy together and keeps their arrival order. Rows that named a
  // repository were added before the expanded legacy ones, so they win when both describe the same
  // copy.
  std::stable_sort(undo.begin(), undo.end(),
                   [&](const graph::PassUndo& a, const graph::PassUndo& b) { return key(a) < key(b); });
  // The first row of a copy is the confidence before any pass touched it.
  for (const auto& u : undo)
    if (out.graph.pass_undo.empty() || key(out.graph.pass_undo.back()) != key(u))
      out.graph.pass_undo.push_back(u);
  // The per-repository table is preferred. Without it, the layout-wide inputs can be assigned only
  // when there is exactly one repository; with several, read_inputs stays empty. This has to run
  // before the repos are moved out below, because it reads repos[0].id.
  if (!files.manifest.external_inputs_by_repo.empty()) {
    out.read_inputs = files.manifest.external_inputs_by_repo;
  } else if (files.manifest.repos.size() == 1) {
    out.read_inputs[files.manifest.repos[0].id] = files.manifest.external_inputs;
  }
  out.repos = std::move(files.manifest.repos);
  out.parse_errors = std::move(files.manifest.parse_errors);
  return out;
}

}  // namespace

// Returns the file's bytes only if their hash equals the one in the entry. The hash comes from the
// same read that fills the buffer, so the caller decodes exactly what was checked.
StoreResult<std::string> read_verified_shard(const fs::path& dir, const ShardEntry& e) {
  fs::path p = dir / e.path;
  struct stat st {};
  // The separate stat lets an absent file be reported as MissingShard with its name, instead of as
  // a general read error.
  if (::stat(p.c_str(), &st) != 0) {
    StoreError err;
    err.kind = StoreErrorKind::MissingShard;
    err.shard = e.name;
    return std::unexpected(err);
  }
  std::string h;
  auto bytes = gmap::read_file_hashed(p.string(), h);
  if (!bytes) return std::unexpected(bytes.error());
  if (h != e.content_hash) {
    StoreError err;
    err.kind = StoreErrorKind::ContentHashMismatch;
    err.shard = e.name;
    err.manifest_hash = e.content_hash;
    err.file_hash = h;
    return std::unexpected(err);
  }
  return std::move(*bytes);
}

// Compares the manifest with the folder by presence alone and reads no shard contents, so a
// missing file is found before any time goes into hashing. The first missing entry in manifest
// order is the one reported.
std::optional<StoreError> layout_disagreement(const fs::path& dir, const Manifest& m) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as present here; the stat in
  // read_verified_shard then reports it as missing.
  auto present = [&](const std::string& name) { return ::lstat((dir / name).c_str(), &st) == 0; };
  for (const auto& e : m.shards)
    if (!present(e.path)) {
      StoreError err;
      err.kind = StoreErrorKind::MissingShard;
      err.shard = e.name;
      return err;
    }
  if (m.cross && !present(m.cross->path)) {
    StoreError err;
    err.kind = StoreErrorKind::MissingShard;
    err.shard = m.cross->name;
    return err;
  }
  // The writer removes cross_stack.gmap whenever it writes a manifest without the entry, so the
  // file beside such a manifest means the manifest lost it (a damaged key) and its edges with it.
  if (!m.cross && present("cross_stack.gmap"))
    return corrupt("cross_stack.gmap is present but manifest.json has no cross entry").error();
  return std::nullopt;
}

StoreResult<VerifiedLayout> read_verified_layout(const fs::path& dir) {
  auto m = read_manifest(dir);
  if (!m) return std::unexpected(m.error());
  if (auto e = layout_disagreement(dir, *m)) return std::unexpected(*e);
  VerifiedLayout out;
  // Every listed file is verified before any is decoded, foreign shards included.
  for (size_t i = 0; i < m->shards.size(); ++i) {
    auto bytes = read_verified_shard(dir, m->shards[i]);
    if (!bytes) return std::unexpected(bytes.error());
    // Foreign bytes are dropped once verified. Code bytes keep their index into manifest.shards,
    // which still holds after the manifest is moved into `out`.
    if (m->shards[i].graph_type == "code") out.code.emplace_back(i, std::move(*bytes));
  }
  if (m->cross) {
    auto bytes = read_verified_shard(dir, *m->cross);
    if (!bytes) return std::unexpected(bytes.error());
    out.cross = std::move(*bytes);
  }
  // Moved last, because the loops above read the shard list and the cross entry through `m`.
  out.manifest = std::move(*m);
  return out;
}

StoreResult<LoadedLayout> load_layout(const fs::path& dir, gmap::RunIndexed run) {
  return load_layout(dir, read_verified_layout(dir), run);
}

// Accepts the result of reading the layout, success or failure, so a read error gets the same
// rebuild message as a decoding error.
StoreResult<LoadedLayout> load_layout(const fs::path& dir, StoreResult<VerifiedLayout> files,
                                      gmap::RunIndexed run, bool defer_code) {
  auto r = files ? load_inner(dir, std::move(*files), run, defer_code) : std::unexpected(files.error());
  // Prints a line only for errors that rebuild_reason has a text for. The error itself is returned
  // unchanged either way.
  if (!r)
    if (auto reason = rebuild_reason(r.error()))
      std::fprintf(stderr, "[gmap] needs rebuild: %s: %s\n", dir.c_str(), reason->c_str());
  return r;
}

// Collects what a new write has to carry over from the old layout: the foreign shards as raw
// verified bytes, and the member list. Code shards are passed over without being opened, so damage
// in one of them does not show up here.
StoreResult<LayoutCarryOver> read_layout_meta(const fs::path& dir) {
  auto m = read_manifest(dir);
  if (!m) return std::unexpected(m.error());
  LayoutCarryOver out;
  for (const auto& e : m->shards) {
    if (e.graph_type == "code") continue;
    auto b = read_verified_shard(dir, e);
    if (!b) return std::unexpected(b.error());
    out.foreign.push_back({e.name, e.graph_type, std::move(*b)});
  }
  out.members = m->members;
  return out;
}

}  // namespace vesk::store::layout
