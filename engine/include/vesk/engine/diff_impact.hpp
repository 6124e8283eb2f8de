// Diff impact over the held graph: a unified diff or a changed-file list becomes the nodes it
// changes, the finest of them become seeds, and one blast radius runs over all seeds at once,
// so every score and depth comes from the same walk. The graph stands for the new side of
// the diff; nothing here reads git or writes anything.
//
// Thread-safety. Reads the graph only; prints the resolver's, the blast radius's and its own
// "[diff-impact]" line to standard error on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/git_rev.hpp"

namespace vesk::engine::delta {
struct GraphDelta;
}

namespace vesk::engine::diff_impact {

using graph::NodeId;

// One changed file: its path as written, and the text the signal resolver reads (none when
// the file adds no line: a deleted file, a deletion-only change).
struct DiffFile {
  std::string path;
  std::optional<std::string> hunks;
  bool operator==(const DiffFile&) const = default;
};

// (query text, node id): the query is always the node's qname.
using BlastSeed = std::pair<std::string, NodeId>;

struct ChangedRow {
  answers::LocatedNode node;
  std::string change;  // "diff_hit" in the text mode
  bool seed = false;
};

struct DiffImpact {
  std::optional<std::string> base;  // null in the text mode
  std::vector<ChangedRow> changed;
  // Delta edge rows as JSON objects; the text mode has none.
  std::vector<std::string> edges_added, edges_removed;
  answers::BlastRadius impact;
  std::vector<std::string> unresolved_diff_files;
  std::vector<git_rev::UnreadFile> unread;  // the revision mode's files left out of both sides
};

// The rest of a "+++ " / "--- " line after its marker: cut at the first tab, trimmed, one
// leading `prefix` ("b/" or "a/") removed. Quotes stay part of the path.
std::string header_path(std::string_view rest, std::string_view prefix);
// The text as DiffFiles: a unified diff when a line starts with "+++ ", else a file list.
std::vector<DiffFile> diff_files(std::string_view text);
// Modules with a finer changed node of their own file are dropped; the rest sorted by qname,
// then id.
std::vector<BlastSeed> select_seeds(const answers::AnswerGraph& a, std::span<const NodeId> ids);
// The ids in order without the modules that a finer id of their own file stands for.
std::vector<NodeId> without_covered_modules(const answers::AnswerGraph& a, std::span<const NodeId> ids);
// Never fails: a text that places no node answers with the absence in `impact`.
DiffImpact diff_impact(const answers::AnswerGraph& a, const answers::LiveSet& live, std::string_view diff_text,
                       const answers::BlastOptions& o);

// Revision mode over a finished delta: the impact variant of the change seeds, the delta's
// node rows plus the surviving edge ends, one blast radius over the working graph. Never fails.
DiffImpact diff_impact_delta(delta::GraphDelta& d, const answers::BlastOptions& o);
// graph_delta_vs_rev, then diff_impact_delta; the delta's failure comes back unchanged.
std::expected<DiffImpact, std::string> diff_impact_vs_rev(const std::string& repo_path, std::string_view base,
                                                          const answers::BlastOptions& o);

std::string diff_impact_json(const DiffImpact& d);
// One changed row as a JSON object: id, qname, kind, file, line, change, seed.
std::string changed_row_json(const ChangedRow& r);

}  // namespace vesk::engine::diff_impact
