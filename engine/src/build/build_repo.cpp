// The build of one repository, in its fixed step order on the calling thread.
#include <algorithm>
#include <system_error>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "build/c_includes/c_includes.hpp"
#include "build/repo_steps.hpp"
#include "docs/docs.hpp"
#include "external/external.hpp"
#include "build/walk_records.hpp"
#include "vesk/store/layout.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/build/entity_tables.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/slack.hpp"

namespace vesk::engine {
namespace {

namespace fs = std::filesystem;

}  // namespace

namespace build {

bool is_directory_path(std::string_view p) {
  // The file system would stop reading at a NUL and build some other directory.
  if (p.empty() || p.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  return fs::is_directory(fs::path(std::string(p)), ec);
}

DocsGraph documentation_graph(const RepoWalk& walk, const fs::path& root, graph::RepoId repo) {
  std::vector<docs::DocRecord> records;
  for (const auto& f : walk.doc_files) records.push_back({f.path, f.content, {}});
  for (auto& r : docs::read_docs_snapshot(root))
    records.push_back(std::move(r));
  DocsGraph out;
  out.graph = docs::ingest_docs(records, repo, walk.project_roots, &out.lines);
  return out;
}

void append_walk_graphs(std::vector<graph::RepoGraph>& graphs, const RepoWalk& walk,
                        graph::RepoId repo, DocsGraph&& docs) {
  if (!walk.regions.empty()) graphs.push_back(emit_region_nodes(walk.regions, repo));
  if (!walk.project_roots.empty()) graphs.push_back(emit_project_nodes(walk.project_roots, repo));
  for (const std::string& line : docs.lines) log_line(line);
  if (docs.graph) graphs.push_back(std::move(*docs.graph));
}

void leave_out_files(RepoWalk& walk, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const std::unordered_set<std::string_view> out(paths.begin(), paths.end());
  std::erase_if(walk.files, [&](const WalkedFile& f) { return out.contains(f.path); });
  std::erase_if(walk.doc_files, [&](const WalkedFile& f) { return out.contains(f.path); });
  std::erase_if(walk.project_roots, [&](const ProjectRootEntry& p) { return out.contains(p.manifest); });
}

namespace {

// One id, one row: a node that several graphs of one repository hold (a setting that a .env
// file and a compose file both name) stays in the first graph holding it, with the cells of
// every copy; a cell equal to one it already has is not added twice.
void keep_one_row_per_id(graph::Graph& g) {
  size_t total = 0;
  for (const auto& r : g.repos) total += r.nodes.size();
  // Rows of one id meet only in the shard of that id: each shard walks every row in graph
  // order and settles its own ids (first row kept, cells of the later copies appended in row
  // order), so the shards run side by side and give what one walk over all ids gives.
  constexpr size_t kShards = 16;  // the top four bits of the mixed id
  struct Place {
    uint32_t graph, row;
  };
  std::vector<std::vector<Place>> dropped_in(kShards);
  auto shard = [&](size_t s) {
    std::unordered_map<graph::NodeId, Place> first;
    first.reserve(total / kShards + 16);
    for (uint32_t gi = 0; gi < g.repos.size(); ++gi) {
      graph::RepoGraph& r = g.repos[gi];
      for (uint32_t ni = 0; ni < r.nodes.size(); ++ni) {
        graph::Node& n = r.nodes[ni];
        if ((n.id * 0x9E3779B97F4A7C15ull) >> 60 != s) continue;
        auto [at, fresh] = first.try_emplace(n.id, Place{gi, ni});
        if (fresh || g.repos[at->second.graph].repo != r.repo) continue;
        graph::Node& kept = g.repos[at->second.graph].nodes[at->second.row];
        for (graph::Cell& c : n.cells)
          if (std::find(kept.cells.begin(), kept.cells.end(), c) == kept.cells.end())
            kept.cells.push_back(std::move(c));
        dropped_in[s].push_back({gi, ni});
      }
    }
  };
  parallel::run_indexed(kShards, shard);
  size_t dropped = 0;
  for (const auto& d : dropped_in) dropped += d.size();
  if (dropped == 0) return;
  std::vector<std::vector<bool>> drop(g.repos.size());
  for (const auto& d : dropped_in)
    for (const Place& at : d) {
      if (drop[at.graph].empty()) drop[at.graph].assign(g.repos[at.graph].nodes.size(), false);
      drop[at.graph][at.row] = true;
    }
  for (size_t gi = 0; gi < g.repos.size(); ++gi)
    if (!drop[gi].empty()) graph::remove_by_mask(g.repos[gi].nodes, drop[gi]);
  log_line(fmt::format("[nodes] one row per id: {} repeated node(s) merged into their first row", dropped));
}

// Every edge end is a node: an edge that would end at an id no repository's graph holds (a
// repository type naming an entity no class of the build declares) is dropped and counted
// by category, so no answer walks into nothing and no stored edge points nowhere.
void drop_dangling_edges(graph::Graph& g) {
  std::unordered_set<graph::NodeId> ids;
  size_t total = 0;
  for (const auto& r : g.repos) total += r.nodes.size();
  ids.reserve(total);
  for (const auto& r : g.repos)
    for (const graph::Node& n : r.nodes) ids.insert(n.id);
  std::map<std::string_view, uint64_t> by_category;
  uint64_t dropped = 0;
  auto drop = [&](std::vector<graph::Edge>& edges) {
    std::vector<bool> mask;
    for (size_t i = 0; i < edges.size(); ++i) {
      if (ids.contains(edges[i].from) && ids.contains(edges[i].to)) continue;
      if (mask.empty()) mask.assign(edges.size(), false);
      mask[i] = true;
      ++dropped;
      ++by_category[graph::category_name(edges[i].category)];
    }
    if (!mask.empty()) graph::remove_by_mask(edges, mask);
  };
  for (auto& r : g.repos) drop(r.edges);
  drop(g.cross_edges);
  if (dropped == 0) return;
  std::string counts;
  for (const auto& [name, n] : by_category) counts += fmt::format("{}{}={}", counts.empty() ? "" : " ", name, n);
  log_line(fmt::format("[edges] dangling ends: {} edge(s) to no node dropped ({})", dropped, counts));
}

}  // namespace

void finish_build(BuildOutput& out, passes::PassContext pctx, size_t repos,
                  Clock::time_point start) {
  for (RepoSetup& s : pctx.setups) s.history = std::make_shared<external::HistoryMemo>();
  if (uint64_t dropped = graph::drop_unmodelled_receivers(out.graph))
    log_line(fmt::format("[entity-table] query receivers that name no class of the repository dropped: {}", dropped));
  const graph::EntityTableJoin joined = graph::join_entity_tables(out.graph);
  if (joined.models + joined.names > 0)
    log_line(fmt::format("[entity-table] models joined to their table's entity: {}; names joined across letter case: {}",
                         joined.models, joined.names));
  reach_repository_entities(out.graph);
  // The binders' symbol tables have had their last reader: freed beside the passes (which
  // never read them), they leave the graph without a serial stretch of their own.
  std::vector<graph::BinderTables> retired;
  for (auto& r : out.graph.repos) retired.push_back(graph::take_binder_tables(r.nav));
  passes::PassRunReport report;
  parallel::run_indexed(2, [&](size_t i) {
    if (i == 0) report = passes::run_passes(out.graph, pctx);
    else std::vector<graph::BinderTables>().swap(retired);
  });
  keep_one_row_per_id(out.graph);
  auto snap_start = Clock::now();
  // A build with the overlay off keeps its declared entry points and cells out too.
  if (!pctx.overlay)
    for (RepoSetup& s : pctx.setups) s.overlay.reset();
  attach_snapshots(out.graph, pctx.setups, &out.parse_errors);
  drop_dangling_edges(out.graph);
  Duration snap = Clock::now() - snap_start;
  out.node_count = graph::node_count(out.graph);
  out.edge_count = graph::edge_count(out.graph);
  BuildTimings bt;
  bt.slowest_pass = slowest_pass(report.timings);
  bt.external_cells = snap;
  bt.repos = repos;
  bt.resolve = report.phase_totals[0];
  bt.post = report.phase_totals[1];
  bt.finalize = report.phase_totals[2];
  bt.total = Clock::now() - start;
  log_line(print_build_timing(bt));
}

}  // namespace build

Result<BuildOutput> build_repo(const std::string& root, const std::string& source,
                               cache::ParseCache* cache, const BuildOptions& options) {
  auto start = Clock::now();
  if (!build::is_directory_path(root)) return fail(fmt::format("not a directory: {}", root));
  fs::path root_path(root);
  RepoIdentity identity = domain_glue::repo_identity(source);
  graph::RepoId repo = graph::repo_id(identity.key);
  log_line(fmt::format("[repo-id] source={} key={} repo={}", identity.kind, identity.key, source));
  BuildOutput out;
  out.repo_labels = domain_glue::repo_labels({{repo, source}});
  out.repo_roots = {{repo, source}};
  // Hashed before anything reads them: a file written while the build runs makes the saved
  // layout stale, never fresh without it.
  out.read_inputs = {{repo, store::layout::hash_external_inputs(root_path)}};

  auto walk_start = Clock::now();
  RepoWalk walk = domain_glue::walk_repo(root_path, options.overlay_text);
  build::leave_out_files(walk, options.leave_out);
  Duration walk_took = Clock::now() - walk_start;

  RepoSetup setup = build::load_overlay(repo, root_path, root, options.overlay_text);
  out.overlay_applied = build::overlay_loaded(setup) && options.overlay;
  auto go_modules = build::discover_go_modules(root_path, walk.project_roots, root);
  if (cache)
    cache::reset_if_context_changed(*cache, identity.key, build::go_module_set_text(go_modules));

  build::LangBuildContext ctx;
  ctx.root_text = root;
  ctx.name_text = source;
  ctx.go_modules = std::move(go_modules);
  ctx.ts_aliases = build::ts_path_aliases(root_path, walk.project_roots, root);
  ctx.include_roots = build::c_includes::resolve_include_roots(root_path, walk.files,
                                                                 walk.project_roots, root);
  std::vector<build::ProtoIndexEntry> proto_index;
  build::collect_proto_files(proto_index, walk.files);
  ctx.project_roots = walk.project_roots;
  ctx.proto_services = proto_index;
  ctx.options = options;
  ctx.repo = repo;
  ctx.overlay = setup.overlay;
  build::DocsGraph docs;
  // The parse cache is final once the files are extracted: its save's bytes are made here,
  // beside the language graphs, and written by the caller after a successful build.
  ctx.alongside = [&] {
    docs = build::documentation_graph(walk, root_path, repo);
    if (cache && options.save_parse_caches) cache::prepare_save(*cache);
  };
  auto lang = build::run_language_phase(walk.files, cache, ctx);
  lang.timings.walk = walk_took;
  std::vector<WalkedFile>().swap(walk.files);  // file contents have had their last use

  std::vector<graph::RepoGraph> graphs = std::move(lang.graphs);
  build::append_walk_graphs(graphs, walk, repo, std::move(docs));
  log_line(build::print_repo_timing(lang.timings, root));

  out.graph.repos = std::move(graphs);
  out.parse_errors = std::move(lang.parse_errors);
  for (auto& e : walk.left_out) out.parse_errors.push_back(std::move(e));
  build::finish_build(out, passes::PassContext{{setup}, options.overlay}, 1, start);
  return out;
}

}  // namespace vesk::engine
