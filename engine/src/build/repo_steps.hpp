// The smaller steps of a repository build: region and project nodes, Go module roots, TypeScript
// path aliases, the proto index, overlay setup, snapshot attachment and the timing lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build/lang_build.hpp"
#include "vesk/engine/passes.hpp"

namespace vesk::engine::build {

graph::RepoGraph emit_region_nodes(const std::vector<SkippedRegion>& regions, graph::RepoId repo);
graph::RepoGraph emit_project_nodes(const std::vector<ProjectRootEntry>& roots, graph::RepoId repo);

std::optional<std::pair<std::string, std::string>> go_module_of_root(
    const std::filesystem::path& root, const ProjectRootEntry& project);
std::vector<GoModuleRoot> go_module_list(std::vector<std::pair<std::string, std::string>> pairs);
std::string go_module_set_text(const std::vector<GoModuleRoot>& roots);
std::vector<GoModuleRoot> discover_go_modules(const std::filesystem::path& root,
                                              const std::vector<ProjectRootEntry>& projects,
                                              const std::string& root_text);

std::string strip_json_comments(std::string_view text);
bool alias_pattern_less(const TsPathAlias& a, const TsPathAlias& b);
std::vector<TsPathConfig> ts_path_aliases(const std::filesystem::path& root,
                                          const std::vector<ProjectRootEntry>& projects,
                                          const std::string& root_text);

// The gRPC extractor reads each proto file's services; until then the index stays empty.
struct ProtoIndexEntry {
  std::string text;
  auto operator<=>(const ProtoIndexEntry&) const = default;
};
void collect_proto_files(std::vector<ProtoIndexEntry>& index, const std::vector<WalkedFile>& files);

RepoSetup load_overlay(graph::RepoId repo, const std::filesystem::path& root,
                       const std::string& root_text, const std::optional<std::string>& overlay_text);
// True when an overlay was loaded for the setup.
bool overlay_loaded(const RepoSetup& setup);

void attach_snapshots(graph::Graph& g, const std::vector<RepoSetup>& setups);

std::string print_repo_timing(const RepoTimings& t, std::string_view root_text);
struct BuildTimings {
  std::optional<std::pair<std::string_view, Duration>> slowest_pass;
  std::optional<Duration> external_cells;
  size_t repos = 1;
  Duration resolve{}, post{}, finalize{}, total{};
};
std::optional<std::pair<std::string_view, Duration>> slowest_pass(
    const std::vector<std::pair<std::string_view, Duration>>& timings);
std::string print_build_timing(const BuildTimings& t);

}  // namespace vesk::engine::build
