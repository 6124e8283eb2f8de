// Repository setup: the overlay of each repository, and the snapshot step after the passes.
#include <fmt/format.h>

#include "build/repo_steps.hpp"
#include "vesk/code_domain/walk.hpp"

#include "build/overlay_glue.hpp"
#include "external/external.hpp"
#include "external/test_reports.hpp"
#include "passes/pass_bodies.hpp"
#include "sidecar/snapshot_steps.hpp"

namespace vesk::engine::domain_glue {

// Read quietly: the setup step after the walk loads the file again and reports it.
code_domain::WalkOverlay walk_overlay_of(const std::filesystem::path& root,
                                         const std::optional<std::string>& overlay_text) {
  code_domain::WalkOverlay out;
  std::optional<overlay::OverlayFile> file;
  if (overlay_text)
    file = overlay::parse(*overlay_text);
  else
    file = overlay::load(root);
  if (!file) return out;
  out.skip = file->config.walk.skip;
  for (const auto& p : file->config.project) out.projects.push_back({p.value.path, p.value.label});
  return out;
}

}  // namespace vesk::engine::domain_glue

namespace vesk::engine::build {

RepoSetup load_overlay(graph::RepoId repo, const std::filesystem::path& root,
                       const std::string& root_text, const std::optional<std::string>& text) {
  RepoSetup s;
  s.root = root;
  s.source = root_text;
  s.repo = repo;
  std::optional<overlay::OverlayFile> file;
  std::string_view source_name = text ? "overlay_text" : ".vesk/overlay.toml";
  if (text)
    file = overlay::parse(*text);
  else
    file = overlay::load(root);
  if (!file) return s;
  std::string sections;
  for (const auto& [name, count] : file->section_counts())
    sections += fmt::format("{}{}={}", sections.empty() ? "" : " ", name, count);
  log_line(fmt::format("[overlay] loaded {} repo={} version={} ({}) errors={}", source_name,
                       root_text, file->config.version, sections, file->warnings.size()));
  for (const auto& w : file->warnings) log_line(fmt::format("[overlay] error: {}", w));
  s.overlay = std::make_shared<const LoadedOverlay>(LoadedOverlay{std::move(*file)});
  return s;
}

bool overlay_loaded(const RepoSetup& setup) { return setup.overlay != nullptr; }

// Per repository: cells sidecar, history snapshot, then with an overlay the declared cells,
// test reports and declared entry points, without one the test reports alone. Every step
// runs whatever the earlier ones reported; only when one changed the graph are evidence
// sites filled again and the cross edges re-sorted, so an untouched graph stays as the
// passes left it.
void attach_snapshots(graph::Graph& g, const std::vector<RepoSetup>& setups,
                      std::vector<std::string>* unread) {
  bool changed = false, marked = false;
  for (const auto& s : setups) {
    changed |= ingest_cells_sidecar(g, s, unread);
    changed |= external::ingest_history_snapshot(g, s);
    if (s.overlay) {
      changed |= ingest_declared_cells(g, s);
      changed |= external::test_reports::ingest_test_snapshot(g, s);
      marked |= apply_declared_entrypoints(g, s);
    } else {
      changed |= external::test_reports::ingest_test_snapshot(g, s);
    }
  }
  if (!changed && !marked) return;
  report_declared_rules(g);
  // Entry point cells alone move no edge, so the evidence sites stay as they are.
  if (!changed) return;
  passes::PassContext ctx;
  ctx.setups = setups;
  passes::body::fill_evidence_sites(g, ctx);
  graph::sort_cross_edges(g);
}

}  // namespace vesk::engine::build
