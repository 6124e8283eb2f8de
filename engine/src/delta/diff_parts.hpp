// diff_graphs in its two halves: the comparison reads only the graphs, so it runs beside the
// building of the views; the labelling reads the views.
#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "vesk/engine/build.hpp"
#include "vesk/engine/delta.hpp"

namespace vesk::engine::delta {

struct SideComparison {
  RawDelta raw;
  std::unordered_map<NodeId, NodeId> prior_of;  // current id -> prior id of every re-identified node
  uint64_t regions_excluded = 0;
};

// The nodes of an `unread` file (on either side) and the edges touching them are left out of
// both sides; in the files of `line_ends_normalised` a CR before a line feed is no change.
SideComparison compare_graphs(const graph::Graph& base, const graph::Graph& working,
                              const std::vector<git_rev::NameStatusEntry>& renames,
                              std::span<const git_rev::UnreadFile> unread,
                              std::span<const std::string> line_ends_normalised = {});
// Whether some node of `g` lies in a file of `unread`.
bool holds_unread(const graph::Graph& g, std::span<const git_rev::UnreadFile> unread);
// The working tree built again on the same cache with the unread files left out, when its
// build `working` read any of them (none otherwise): the side the revision is compared
// with, since what other files drew from such a file (their edges to it, a name that had one
// candidate more) differs between a tree that holds it and one that lacks it. The walks
// from the change still run over `working`. Prints one line when it builds.
std::optional<Result<BuildOutput>> build_without_unread(const graph::Graph& working, const std::string& repo_path,
                                                        cache::ParseCache* cache, const BuildOptions& options,
                                                        std::span<const git_rev::UnreadFile> unread);
GraphDiff label_diff(const HeldBuild& base, const HeldBuild& working, SideComparison compared);

// The first edge met, in all_edges order (REGION edges included), of each wanted key.
class FirstEdges {
 public:
  FirstEdges(const graph::Graph& g, std::vector<EdgeKey> wanted);
  const graph::Edge* find(const EdgeKey& k) const;

 private:
  size_t position(const EdgeKey& k) const;
  std::vector<EdgeKey> keys_;
  std::vector<const graph::Edge*> edges_;
};

// A lost edge's key names a moved end by its current id; the base graph knows it by its
// prior id, so the edge is labelled, and found, under that.
class PriorEnds {
 public:
  explicit PriorEnds(const RawDelta& raw);
  EdgeKey operator()(const EdgeKey& k) const;

 private:
  std::unordered_map<NodeId, NodeId> prior_;  // current id -> prior id
};

}  // namespace vesk::engine::delta
