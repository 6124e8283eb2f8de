// The time-travel timeline of a repository: one build per commit of a first-parent window on
// one parse cache (kept in memory only), the node and edge spans of the succession of graphs
// stored in <repo>/.vesk/graph/timeline.gmap, and the questions answered from that file
// alone: the graph at one commit, and the edges that touched a node over the window.
//
// Runs on the calling thread; each build uses the worker pool as every build does. Failures
// are message texts; the interpreter picks the exception.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/store/timeline.hpp"

namespace vesk::engine::timeline {

inline constexpr uint64_t kMaxRevs = 200;

struct BuildOptions {
  std::string head = "HEAD";  // the revision whose first-parent chain is walked
  uint64_t revs = 20;         // commits in the window, 1..=200
  bool persist = true;        // write timeline.gmap

  // The defaults; persist is off when VESK_NO_PERSIST is exactly "1" at this moment.
  static BuildOptions defaults();
};

// A commit of the record as every answer shows it.
struct RevInfo {
  uint32_t index = 0;
  std::string sha;
  int64_t time = 0;
  std::string subject;
  bool operator==(const RevInfo&) const = default;
};

struct BuildReport {
  std::vector<RevInfo> revs;                                // built, oldest first
  std::vector<std::pair<std::string, std::string>> skipped;  // (sha, reason), window order
  uint64_t nodes = 0;       // node spans
  uint64_t edges = 0;       // distinct (from, to, category) over the edge spans
  uint64_t edge_spans = 0;
  uint64_t closed = 0;      // edge spans closed inside the window
  uint64_t moves = 0;       // moves applied
  std::optional<std::string> written;  // the timeline.gmap path, none when not persisted
  // Commits of the window at the cut of a shallow clone: the window ends there because the
  // clone holds nothing older, not because the history does.
  uint64_t shallow = 0;
  // Files left out of every rev because some rev's blob of them is missing from the object
  // store: read in some revs only, they would open and close spans that never happened.
  std::vector<git_rev::UnreadFile> unread{};
};

std::expected<BuildReport, std::string> build(const std::string& repo_path, const BuildOptions& options);

// The stored record; "no timeline at {}: run `vesk timeline build {}` first" when absent.
std::expected<store::timeline::Timeline, std::string> open(const std::string& repo_path);

struct AsOf {
  RevInfo rev;
  std::vector<graph::NodeId> nodes;  // distinct ids present at the rev, in node order
  std::vector<std::string> qnames;   // of each of them
  std::vector<std::tuple<graph::NodeId, graph::NodeId, uint32_t>> edges;  // (from, to, category)
};
// `rev`: an index ("0", "+2") or a commit id prefix of at least 7 hex digits.
std::expected<AsOf, std::string> as_of(const store::timeline::Timeline& t, std::string_view rev);

struct AsOfCounts {
  RevInfo rev;
  uint64_t nodes = 0;
  uint64_t edges = 0;
  std::map<std::string, uint64_t> by_category;  // category name -> edges present
};
AsOfCounts edges_by_category(const AsOf& a);

struct HistoryRow {
  std::string category;
  std::string direction;  // "out": the node is the source; "in": the target
  std::string other_qname;
  std::string other_kind;
  RevInfo since;
  bool since_window_start = false;
  std::optional<RevInfo> until;  // none while present at the last commit
  std::optional<std::string> file;  // of the other end, as last seen
  std::optional<uint32_t> line;
  std::string tier = "derived";
};

struct History {
  std::vector<HistoryRow> results;
  std::optional<answers::Absence> absence;  // set exactly when results is empty
};
// Never fails: an unknown or ambiguous name and an empty answer are absences. `current` is the
// repository's current graph with its live set (for suggestions and coverage caveats).
History history(const answers::AnswerGraph& current, const answers::LiveSet& live, const store::timeline::Timeline& t,
                std::string_view qname, const std::optional<std::string>& category);

}  // namespace vesk::engine::timeline
