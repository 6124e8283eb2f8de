// Repository setup: the overlay of each repository, and the snapshot step after the passes.
#include <fmt/format.h>

#include "build/repo_steps.hpp"
#include "vesk/code_domain/walk.hpp"

#include "build/overlay_glue.hpp"

namespace vesk::engine::standin {

// Read quietly: the setup step after the walk loads the file again and reports it.
code_domain::WalkOverlay walk_overlay_of(const std::filesystem::path& root,
                                         const std::optional<std::string>& overlay_text) {
  code_domain::WalkOverlay out;
#ifdef VESK_HAVE_OVERLAY
  std::optional<overlay::OverlayFile> file;
  if (overlay_text)
    file = overlay::parse(*overlay_text);
  else
    file = overlay::load(root);
  if (!file) return out;
  out.skip = file->config.walk.skip;
  for (const auto& p : file->config.project) out.projects.push_back({p.value.path, p.value.label});
#else
  (void)root;
  (void)overlay_text;
#endif
  return out;
}

}  // namespace vesk::engine::standin

namespace vesk::engine::build {

RepoSetup load_overlay(graph::RepoId repo, const std::filesystem::path& root,
                       const std::string& root_text, const std::optional<std::string>& text) {
  RepoSetup s;
  s.root = root;
  s.source = root_text;
  s.repo = repo;
#ifdef VESK_HAVE_OVERLAY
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
#else
  (void)text;
#endif
  return s;
}

bool overlay_loaded(const RepoSetup& setup) { return setup.overlay != nullptr; }

bool apply_declared_entrypoints(graph::Graph& g, const RepoSetup& setup);

// Per repository: cells sidecar, history snapshot, then (with an overlay) declared-cell
// anchoring, test reports and declared entry points. The sidecar and snapshot readers join
// their slots as they land; today only the declared entry points change the graph.
void attach_snapshots(graph::Graph& g, const std::vector<RepoSetup>& setups) {
  bool changed = false;
  for (const auto& s : setups)
    if (s.overlay) changed |= apply_declared_entrypoints(g, s);
  if (changed) graph::sort_cross_edges(g);
}

}  // namespace vesk::engine::build
