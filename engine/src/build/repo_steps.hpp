// The smaller steps of a repository build: region and project nodes, Go module roots, TypeScript
// path aliases, the proto index, overlay setup, snapshot attachment and the timing lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build/lang_build.hpp"
#include "build/walk_records.hpp"
#include "vesk/engine/passes.hpp"

namespace vesk::engine::build {

graph::RepoGraph emit_region_nodes(const std::vector<SkippedRegion>& regions, graph::RepoId repo);

// The documentation graph of a walk and the "[docs]" lines its ingest made, kept for the
// merging thread to print.
struct DocsGraph {
  std::optional<graph::RepoGraph> graph;
  std::vector<std::string> lines;
};
// Walked docs first, then the docs snapshot's records. Writes no stderr, so it may run on the
// pool beside the language graphs.
DocsGraph documentation_graph(const RepoWalk& walk, const std::filesystem::path& root,
                              graph::RepoId repo);
// Drops the listed repository-relative files from the walk's sources and documents, and the
// project roots whose manifest is one of them (BuildOptions::leave_out).
void leave_out_files(RepoWalk& walk, const std::vector<std::string>& paths);
// Region, project and documentation graphs, in that order, after the language graphs.
void append_walk_graphs(std::vector<graph::RepoGraph>& graphs, const RepoWalk& walk,
                        graph::RepoId repo, DocsGraph&& docs);
graph::RepoGraph emit_project_nodes(const std::vector<ProjectRootEntry>& roots, graph::RepoId repo);

std::optional<std::pair<std::string, std::string>> go_module_of_root(
    const std::filesystem::path& root, const ProjectRootEntry& project);
std::vector<GoModuleRoot> go_module_list(std::vector<std::pair<std::string, std::string>> pairs);
// "dir=module" entries joined with ';'; the parse cache compares it to its stored context.
std::string go_module_set_text(const std::vector<GoModuleRoot>& roots);
// The list of a single file's parse: at most one root, at the repository root.
std::vector<GoModuleRoot> go_module_list_of(std::string_view module);
std::vector<GoModuleRoot> discover_go_modules(const std::filesystem::path& root,
                                              const std::vector<ProjectRootEntry>& projects,
                                              const std::string& root_text);

std::string strip_json_comments(std::string_view text);
std::vector<TsAliasGroup> ts_path_aliases(const std::filesystem::path& root,
                                          const std::vector<ProjectRootEntry>& projects,
                                          const std::string& root_text);

// The gRPC extractor reads each proto file's services; until then the index stays empty.
void collect_proto_files(std::vector<ProtoIndexEntry>& index, const std::vector<WalkedFile>& files);

// Positions in [begin, end) whose key equals keys[i], ascending (i itself when in range).
std::vector<size_t> inputs_sharing_key(const std::vector<std::string>& keys, size_t begin,
                                       size_t end, size_t i);

// True for a non-empty path naming a directory; a path holding a NUL byte never does.
bool is_directory_path(std::string_view p);

RepoSetup load_overlay(graph::RepoId repo, const std::filesystem::path& root,
                       const std::string& root_text, const std::optional<std::string>& overlay_text);
// True when an overlay was loaded for the setup.
bool overlay_loaded(const RepoSetup& setup);

// `unread` gets a text for each stored cell file or row that could not be read.
void attach_snapshots(graph::Graph& g, const std::vector<RepoSetup>& setups,
                      std::vector<std::string>* unread = nullptr);

// Repository types' data edges reach the entity the build declares, and so do the methods
// each repository interface declares; prints one "[orm-repo]" line when it changed anything.
void reach_repository_entities(graph::Graph& g);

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

// The tail both builds share once out.graph holds every repository graph: the pass run, the
// snapshot step (stored cells it could not read join out.parse_errors), the counts and the
// closing "[timing] build" line.
void finish_build(BuildOutput& out, passes::PassContext pctx, size_t repos,
                  Clock::time_point start);

}  // namespace vesk::engine::build
