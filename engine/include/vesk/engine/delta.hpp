// The graph delta: what the working tree's change against a git revision did to a
// repository's graph. Both trees are built (the revision's in a temporary folder, on the
// working build's parse cache), moved files are re-identified, and the two graphs are compared
// by the delta kernel: nodes added, removed, edited or moved, edges gained, lost or
// reconfidenced, as id lists for the answers that walk from a change and as labelled rows.
// The change seeds pick, from a delta, the nodes those walks start from.
//
// Lifetime. A GraphDelta owns both builds, each with its frozen view; the views point into
// their own build's graph, which stays where it is while the delta lives (the sides are held
// on the heap). A ChangeIndex points into the graph it was built from.
//
// Thread-safety. Everything runs on the calling thread; the builds use the worker pool and
// git runs as child processes. Lines go to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/activation/delta.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::delta {

using activation::algo::delta::EdgeKey;
using activation::algo::delta::RawDelta;
using graph::NodeId;

struct DeltaNodeRow {
  std::string change;               // "added", "removed", "modified", "moved"
  NodeId id = 0;                    // the current id of a moved node
  std::optional<NodeId> before_id;  // moved rows; modified rows of a re-identified file
  std::string qname;
  std::optional<std::string> before_qname;  // qname of before_id in the base graph
  std::string kind;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  std::string side;             // "before" for a removed row, else "after"
  bool operator==(const DeltaNodeRow&) const = default;
};

struct DeltaEdgeRow {
  std::string change;  // "added", "removed", "reconfidenced"
  std::string from_qname, to_qname;
  std::string category;
  std::string confidence;                     // "strong", "medium", "weak"
  std::optional<std::string> was_confidence;  // reconfidenced rows: the base side's
  std::optional<std::string> site_file;
  std::optional<int64_t> site_line;  // evidence line + 1
  std::optional<std::string> basis;  // "site", "from_node", "to_node", "file", "none"
  std::optional<std::string> emitter;
  bool operator==(const DeltaEdgeRow&) const = default;
};

// The parse-cache work of the revision's build.
struct DeltaFiles {
  uint64_t reused = 0, reparsed = 0, evicted = 0;
};

struct DeltaCounts {
  uint64_t nodes_added = 0, nodes_removed = 0, nodes_modified = 0, nodes_moved = 0;
  uint64_t edges_added = 0, edges_removed = 0, edges_reconfidenced = 0;
  uint64_t regions_excluded = 0, moves_ignored = 0;
};

// One side prepared for the kernel.
struct SideIndex {
  // Copies of the nodes with a JSON SCHEMA_FIELDS cell, or with content whose line ends are
  // compared normalised: only their CODE and SCHEMA_FIELDS cells, the JSON turned into text
  // and the CR before each line feed dropped, so the kernel compares them as git does.
  std::vector<graph::Node> substitutes;
  std::vector<NodeId> region_ids;                         // ascending, once each
  std::vector<std::pair<uint32_t, uint32_t>> replaced;  // (repo position, node position), ascending
};

struct GraphDiff {
  RawDelta raw;
  std::vector<DeltaNodeRow> nodes;  // sorted: added, modified, moved, removed
  std::vector<DeltaEdgeRow> edges;  // sorted: added, reconfidenced, removed
  uint64_t regions_excluded = 0;
};

// A build with its frozen view and the answer inputs built over it on first need.
struct HeldBuild {
  BuildOutput build;
  graph::GraphView view;
  answers::AnswerCache answers;
};
// Freezes the build's graph into its view.
std::unique_ptr<HeldBuild> hold_build(BuildOutput&& out);

struct GraphDelta {
  std::string base;  // the revision as the caller wrote it ("HEAD"), never the commit id
  std::vector<DeltaNodeRow> nodes;
  std::vector<DeltaEdgeRow> edges;
  DeltaFiles files;
  DeltaCounts counts;
  // Revision files left out of its build, and so out of both sides of the comparison: the
  // answer is incomplete.
  std::vector<git_rev::UnreadFile> unread;
  std::unique_ptr<HeldBuild> base_build;     // the revision's tree
  std::unique_ptr<HeldBuild> working_build;  // the working tree
  RawDelta raw;
};

// The REGION node ids of a graph (spans of text, never compared), ascending.
std::vector<NodeId> region_ids(const graph::Graph& g);
// The side as the kernel compares it; the content of a node in a file of
// `line_ends_normalised` is compared with each CR before a line feed dropped.
SideIndex index_side(const graph::Graph& g, std::span<const std::string> line_ends_normalised = {});
// The row of one edge key: ends labelled in `lookup`; confidence and evidence from `edge`
// when given, else "weak" and none. `was` is the base confidence of a reconfidenced key.
DeltaEdgeRow edge_row(std::string_view change, const EdgeKey& key, const answers::AnswerGraph& lookup,
                      const graph::Edge* edge, std::optional<uint8_t> was);
bool edge_row_less(const DeltaEdgeRow& a, const DeltaEdgeRow& b);
// One edge row as a JSON object, keys in row order.
std::string edge_row_json(const DeltaEdgeRow& e);
// Never fails. Prints the re-identification line, and the kernel's when its debug switch is on.
GraphDiff diff_graphs(const HeldBuild& base, const HeldBuild& working,
                      const std::vector<git_rev::NameStatusEntry>& renames);

// Whether the working build's parse cache goes back to disk: an answer that honours
// VESK_NO_PERSIST skips it and leaves the repository as it found it.
enum class CacheSave : uint8_t { Save = 0, Skip = 1 };

// Builds the working tree (its parse cache loaded and, unless skipped or VESK_NO_PERSIST is
// exactly "1" at this moment, saved) and the revision's tree, then diffs them. Errors: "not a directory: {}", the revision's, the
// materialisation's and the builds' messages. Leaves no temporary folder behind on any path.
std::expected<GraphDelta, std::string> graph_delta_vs_rev(const std::string& repo_path, std::string_view base,
                                                          CacheSave save = CacheSave::Save);

// Frees both builds on the pool; the rows and the raw lists stay.
void release_builds(GraphDelta& d);

// The delta's rows as graph_delta returns them; the builds and the raw lists stay out.
std::string graph_delta_json(const GraphDelta& d);
// The "unread" list of a revision answer (path and reason of each file left out of both
// sides); nothing at all when every file was read.
void unread_field(json::Writer& w, std::span<const git_rev::UnreadFile> unread);
// An absence over a comparison that left files out is no fact: it says so and counts them.
void mark_incomplete(answers::Absence& ab, std::span<const git_rev::UnreadFile> unread);

// ---- change seeds ----

// What tells an edited container from one that only holds edited members.
struct ChangeIndex {
  // Node id -> the texts of its CODE text cells, in cell order (over repositories in order).
  std::unordered_map<NodeId, std::vector<std::string_view>> code_texts;
  std::unordered_map<NodeId, graph::NodeKind> kinds;  // the first repository's kind wins
  // Node id -> its direct children, ascending and once each, merged over repositories.
  std::unordered_map<NodeId, std::vector<NodeId>> children;
};
ChangeIndex change_index(const graph::Graph& g);
// The node's own code: its CODE texts with the (non-empty) texts of its children cut out and
// white space removed, sorted and without repeats. Empty for a node without CODE text.
std::vector<std::string> change_signature(const ChangeIndex& ix, NodeId id);

enum class SeedVariant : uint8_t { Tests = 0, Impact = 1 };
// Added, moved and self-edited nodes, then the ends of gained and lost edges the variant
// follows; only ids the working graph holds. The impact variant lists each id once.
std::vector<NodeId> change_seeds(const GraphDelta& d, SeedVariant variant);

}  // namespace vesk::engine::delta
