// The engine entry points the interpreter module calls for builds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine {

// Per repository, its `.vesk` input files: ".vesk/cells.jsonl" -> content hash.
using ReadInputs = std::map<graph::RepoId, std::map<std::string, std::string>>;

// What a build hands to a PyGraph.
struct BuildOutput {
  graph::Graph graph;
  std::vector<std::string> parse_errors;  // one text per file or step that failed
  bool overlay_applied = false;           // an overlay file was loaded and applied
  uint64_t node_count = 0;                // nodes over all repository graphs, after snapshots
  uint64_t edge_count = 0;                // repository edges plus cross edges, same point
  std::map<graph::RepoId, std::string> repo_labels;  // short label per repository
  std::map<graph::RepoId, std::string> repo_roots;   // root path per repository, where known
  // Per repository, its external inputs (the `.vesk` files: overlay, cells sidecar) as they
  // were before the build read them, or as the loaded layout recorded them. A save records
  // these, so an input changed after it was read (a cell written since) leaves the layout
  // stale instead of fresh without the change.
  ReadInputs read_inputs;
};

// Builds one repository. Errors: "not a directory: {path}" and the build's own failures.
Result<BuildOutput> generate(std::string_view repo_path, bool incremental, bool overlay);
// Builds several repositories into one graph; passes run once over all of them. The same
// directory given twice is refused (its two copies would share every node id).
Result<BuildOutput> generate_many(const std::vector<std::string>& repo_paths, bool incremental,
                                  bool overlay);
// Hands the heap pages freed so far back to the system: what a build does before it returns,
// unless its options leave it to the caller.
void return_free_heap();
// Hands the whole pages inside a heap block back to the system, leaving the block allocated:
// for a block its owner frees next and never reads again (graph::ReturnPages). The bytes
// where the allocator keeps its own records (either end of the block) are not touched.
void return_block_pages(void* block, size_t bytes);
// Deletes <repo>/.vesk/graph/parse_cache.bin; a missing cache is not an error. Failure:
// ErrorCode::Io with "purge_parse_cache({repo_path}): {system error}"; a layout folder reached
// through a symbolic link is refused (InvalidValue) and nothing is deleted.
Status purge_parse_cache(std::string_view repo_path);
// Parses one text with the named language's parser, repository id 1.
Result<graph::FileParse> parse_standalone(std::string_view source, std::string_view path,
                                          std::string_view lang);

}  // namespace vesk::engine
