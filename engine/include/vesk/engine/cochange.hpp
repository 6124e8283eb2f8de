// Co-change: which files usually change in the same commits as the ones a developer edits.
// Pairwise rules come from the build's CO_CHANGES edges and the churn records of the query
// modules; multi-file rules are mined from each repository's history snapshot at call time.
// The best rule per suggested file becomes a row that says whether a static link joins it to
// the query files: an index of node files and neighbours over the frozen view and a bounded
// breadth-first test that passes only through nodes without a file (an endpoint, a topic, a
// configuration key), which the co-change gaps share.
//
// Everything here reads the graph, the snapshots and (for the revision form) git and the
// working tree; nothing is written and nothing is kept between calls. Runs on the calling
// thread; the answers print their summary and absence lines to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::cochange {

enum class LinkKind : uint8_t { none, direct, bridged };

// Valid while its view lives.
struct LinkIndex {
  const graph::GraphView* view = nullptr;
  // Node rows entered (the first row of each id): the distinct POSITION files of row r are
  // file_of[file_at[r] .. file_at[r + 1]), indexes into `files`; dangling rows have none.
  std::vector<uint32_t> file_at, file_of;
  std::vector<std::string> files;
  std::vector<bool> entered;  // per row
  // (RepoId, file index) -> node rows, in entry order.
  std::map<std::pair<graph::RepoId, uint32_t>, std::vector<uint32_t>> rows_of_file;
  std::unordered_map<std::string, uint32_t> file_index;
};

LinkIndex direct_link_pairs(const graph::GraphView& v);
// Indexes into `files` of the row's distinct POSITION files, in cell order; empty for a row
// not entered.
std::span<const uint32_t> row_files(const LinkIndex& ix, uint32_t row);
// The ids of the nodes of one file of one repository, in entry order; empty when none.
std::vector<graph::NodeId> file_nodes(const LinkIndex& ix, graph::RepoId repo, std::string_view file);
// Direct when an edge joins nodes of the two files (or one node lies in both), bridged when
// one or two file-less nodes sit between them; DEFINES, CONTAINS and CO_CHANGES never link.
LinkKind bridged_link_pairs(const LinkIndex& ix, graph::RepoId repo, std::string_view a, std::string_view b);

// One co-changing file pair with no static link.
struct CochangePair {
  std::string file_a, file_b;  // file_a < file_b by bytes
  std::string tier = "heuristic";
  std::optional<std::string> language_a, language_b;
  uint32_t cochanges = 0, ratio_permille = 0;
  bool cross_language = false;
  graph::NodeId node_a = 0, node_b = 0;
  bool operator==(const CochangePair&) const = default;
};

// The unlinked pairs of the graph's CO_CHANGES edges, most co-changes first; prints the
// "[cochange]" line ending in the surface word.
std::vector<CochangePair> cochange_gap_rows(const graph::GraphView& v,
                                            std::string_view surface);

// ---- the co-change answer ----

struct CochangeOptions {
  uint64_t top = 20;                        // rows at most; 0 returns none
  uint32_t min_confidence_permille = 300;   // 0..1000
  uint32_t min_support = 3;
  bool unlinked_only = false;               // keep only rows no static link joins
};

// A MODULE node a query file maps to.
struct QueryModule {
  graph::NodeId node = 0;
  std::optional<uint32_t> commits;  // of its git churn record, when it has one
  std::string file;                 // the query file
  graph::RepoId repo = 0;
};

// "antecedent -> file" with its support and confidence.
struct CochangeRule {
  std::optional<graph::NodeId> module;  // the suggested file's MODULE, when one is known
  std::string file;                     // the suggested file, repository-relative
  std::vector<std::string> antecedent;  // one or more query files, in query order
  graph::RepoId repo = 0;
  uint32_t support = 0, antecedent_commits = 0, confidence_permille = 0;
  bool operator==(const CochangeRule&) const = default;
};

// The best rule per (repository, suggested file).
using BestRules = std::map<std::pair<graph::RepoId, std::string>, CochangeRule>;
// (repository, file) -> the smallest MODULE node id whose first POSITION names the file.
using ModuleByFile = std::map<std::pair<graph::RepoId, std::string>, graph::NodeId, std::less<>>;

struct QueryMapping {
  std::vector<QueryModule> modules;
  std::vector<std::string> unmapped;  // query files no MODULE names, in query order
  uint64_t mapped = 0;                // distinct query files some MODULE names
  // Built on the first candidate that needs it, or the one a held graph kept from an earlier
  // call on the same view.
  std::shared_ptr<const LinkIndex> links;
  std::optional<ModuleByFile> module_by_file;  // built on the first multi-file rule
  uint64_t candidates = 0;            // candidate suggested files examined
  BestRules rules;
  bool has_cochange_edges = false;
};

struct RuleScan {
  uint64_t snapshots = 0, antecedent_sets = 0, commits_scanned = 0;
};

struct CochangeRow {
  std::string file, module_qname;  // module_qname "" when no MODULE names the file
  std::vector<std::string> antecedent;
  uint32_t support = 0, antecedent_commits = 0, confidence_permille = 0;
  std::string link;    // "direct", "bridged" or "none"
  std::string source;  // "pairwise" or "multi"
  std::optional<std::string> note;  // set when no link joins them
  bool operator==(const CochangeRow&) const = default;
};

struct CochangeAnswer {
  std::vector<std::string> query_files;
  std::vector<std::string> unmapped;
  std::vector<CochangeRow> rows;
  std::optional<answers::Absence> absence;
  // Against a revision only: the files the comparison could not judge (a blob the object
  // store lacks, a file stored through a smudging filter), none of them a query file. Written
  // as the key "unread" only when there is one.
  std::optional<std::vector<git_rev::UnreadFile>> unread{};
};

// Unicode white space trimmed, leading "./" pairs removed, empty texts dropped; sorted
// bytewise without duplicates.
std::vector<std::string> normalize_paths(std::span<const std::string> texts);
// Query files (normalised) to MODULE nodes, and the pairwise rules of the CO_CHANGES edges.
QueryMapping map_query_files(const graph::GraphView& v, std::span<const std::string> files,
                             uint32_t min_confidence_permille, uint32_t min_support,
                             std::shared_ptr<const LinkIndex> links = nullptr);
// The multi-file rules mined from the history snapshot under each root (ascending repository
// id) into the mapping. A path that is absolute, climbs with "..", or enters a git folder is
// never taken for a file under a root, so nothing outside the repository is probed; commits
// with more than 30 files are left out before counting.
RuleScan cochange_rules(const graph::GraphView& v, const std::map<graph::RepoId, std::string>& roots,
                        std::span<const std::string> files, uint32_t min_confidence_permille,
                        uint32_t min_support, QueryMapping& m);
// Keeps the better of the rule and the one held for its file: higher confidence, support,
// more antecedent files, the smaller antecedent list; a full tie keeps the held rule.
void keep_best_rule(BestRules& rules, CochangeRule rule);
// The rows of the kept rules with their links, the "[cochange-suggest]" line and the absence
// (query text "rev {}" when `rev` is given).
CochangeAnswer cochange_rows(const answers::AnswerGraph& a, std::span<const std::string> files, QueryMapping& m,
                             const CochangeOptions& o, const RuleScan& scan, std::optional<std::string_view> rev);
// The whole answer for the given files over a held graph; never fails. `held`, when given,
// keeps the link index of the graph's view between calls: used when set, filled when this
// call builds one (the index depends on the view alone, so answers do not change).
CochangeAnswer cochange(const answers::AnswerGraph& a, const std::map<graph::RepoId, std::string>& roots,
                        std::span<const std::string> files, const CochangeOptions& o,
                        std::shared_ptr<const LinkIndex>* held = nullptr);
// The answer for the working tree's change against `base`: the tree built once without a
// parse cache, nothing written; an absence carries the build's count of unparsed files.
// Errors: "not a directory: {}", the revision errors of git_rev and the build's own message.
std::expected<CochangeAnswer, std::string> cochange_vs_rev(const std::string& repo, const std::string& base,
                                                           const CochangeOptions& o);
std::string cochange_json(const CochangeAnswer& a);

}  // namespace vesk::engine::cochange
