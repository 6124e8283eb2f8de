// Tests for a change: from the changed nodes (named, or the added lines of a diff) back to
// the test cases that exercise them, one witness path per test, ranked so that the tests
// likeliest to fail and the surest witnesses come first.
//
// Four ways lead to a test case: the seed is one; a test function has a TESTS edge to it; a
// test case reaches it backward over calls, injections, implementations and cross-service
// calls; or (heuristic) a test module is paired by name with a module enclosing it. With
// signals on, FAIL / ATTN cells and CO_CHANGES edges of the snapshot ingest re-rank the rows
// and add test modules that only co-change with a seed's module.
//
// Lifetime. Every structure here lives for one answer call and points into the frozen view
// of the AnswerGraph it was built from. Nothing is kept between calls.
//
// Thread-safety. Reads the graph only; one call runs on the calling thread and prints its
// "[tests-for]" lines (and the absence's) to standard error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::delta {
struct GraphDelta;
}

namespace vesk::engine::tests_for {

using graph::NodeId;

inline constexpr size_t MAX_SEEDS = 256;  // distinct seeds one answer walks from

struct TestsForOptions {
  std::optional<uint64_t> limit;  // keep the first N ranked rows; 0 is refused
  std::optional<std::string> scope;
  uint64_t depth = 6;             // a bound on the backward walk, never a size
  bool module_level = true;
  bool signals = true;
};

// The walk context, per view row (first row of each id).
struct TestIndex {
  enum : uint8_t { kFixture = 1, kFixtureCallee = 2, kTestFunction = 4 };
  std::vector<uint8_t> flags;  // per row
  // Target row to the test functions (rows) with a TESTS edge into it, edge order, once each.
  std::unordered_map<uint32_t, std::vector<uint32_t>> tested_by;
  // Module row to the modules (rows) with a module-level TESTS edge into it.
  std::unordered_map<uint32_t, std::vector<uint32_t>> module_tests;
};

struct TestSeed {
  NodeId id = 0;
  std::string qname;
};

struct Hop {
  NodeId node = 0;
  graph::EdgeCategory category{};
  bool operator==(const Hop&) const = default;
};

struct TestCandidate {
  std::vector<Hop> path;  // from the test toward the seed; the last hop names the seed
  std::string_view reason;  // "changed_test", "tests_edge", "reaches", "module_tests_edge", "cochange"
  uint64_t depth = 0;
  uint8_t tier = 0;  // 0 fact, 1 derived, 2 heuristic
};

struct TestHit {
  TestCandidate best{{}, {}, UINT64_MAX, 255};
  std::string nearest_seed;
  std::set<std::string> covers;  // seed qnames, bytewise
  std::set<NodeId> seed_ids;
};

using Hits = std::map<NodeId, TestHit>;

// (module row, containment chain from the node up to just below that module), nearest first.
using Chains = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

TestIndex build_test_index(const answers::AnswerGraph& a);
bool blocks_walk(const answers::AnswerGraph& a, const TestIndex& ix, uint32_t row);
bool is_calls_into_tested_module_edge(const graph::Edge& e);
Chains witness_chains(const answers::AnswerGraph& a, uint32_t row);
void record_hit(Hits& hits, NodeId test, const TestSeed& seed, TestCandidate c);

// Per view row: whether a test case reaches it as the walk of collect_hits would (the row is
// one, a TESTS edge, or at most `depth` walked hops through rows that are none). One forward
// pass from every test case at once, for ranking seeds before any is walked.
std::vector<bool> reached_by_tests(const answers::AnswerGraph& a, const TestIndex& ix, uint64_t depth);

struct Collected {
  Hits hits;
  std::vector<std::string> untested;  // seed order
  // Every node the backward walks went up from, seeds included, first reach order: what an
  // unbound call may reach unseen.
  std::vector<NodeId> walked;
};
// `seeds` sorted by qname, then id; each gets its own backward walk of at most `depth` hops.
Collected collect_hits(const answers::AnswerGraph& a, const TestIndex& ix,
                       std::span<const TestSeed> seeds, uint64_t depth, bool module_level);

// ---- signals ----

struct SignalIndex {
  std::unordered_set<NodeId> failed_last, implicated, failing_modules;
  std::unordered_map<NodeId, std::pair<uint32_t, uint32_t>> fail_counts;  // (fails, window)
  std::unordered_map<NodeId, std::map<NodeId, uint32_t>> cochange_partners;
  std::unordered_map<NodeId, uint32_t> module_commits;
};

struct RowSignals {
  std::vector<std::string_view> signals;  // "failed_last_run", "seed_on_failing_trace", "cochange"
  std::optional<uint32_t> cochange_permille;
};

SignalIndex build_signal_index(const answers::AnswerGraph& a);
void cochange_tests(const answers::AnswerGraph& a, const SignalIndex& s, const TestIndex& ix,
                    std::span<const TestSeed> seeds, Hits& hits);
RowSignals failure_signals(const answers::AnswerGraph& a, const SignalIndex& s, NodeId test,
                           const std::set<NodeId>& seed_ids);

// ---- rows and the answer ----

struct TestRow {
  answers::LocatedNode node;
  std::string tier;  // "fact", "derived", "heuristic"
  std::string reason;
  uint64_t depth = 0;
  std::vector<std::string> covers;
  std::vector<std::pair<std::string, std::string>> path;  // [qname, category name]
  std::vector<std::string> signals;
  std::optional<uint32_t> cochange_permille, fails, window;
};

std::vector<TestRow> build_rows(const answers::AnswerGraph& a, const Hits& hits,
                                const SignalIndex* signals);
void retain_in_scope(const answers::AnswerGraph& a, std::vector<TestRow>& rows, std::string_view path);
// <0, 0, >0: the ranking order (failing first, then surest, then nearest).
int compare_rows(const TestRow& x, const TestRow& y);

struct TestsForAnswer {
  std::vector<std::string> seeds;
  std::vector<TestRow> tests;
  uint64_t omitted = 0;
  std::vector<std::string> test_files;
  std::vector<std::string> untested;
  std::vector<std::string> unresolved;
  std::optional<answers::Absence> absence;
  // Distinct seeds past the first MAX_SEEDS (cut_seeds ranks them) that a revision or diff
  // answer did not walk from; only an answer that left seeds out names the count.
  uint64_t seeds_left_out = 0;
  // Revision files left out of both sides of the comparison (a revision answer only).
  std::vector<git_rev::UnreadFile> unread;
};

// The distinct seeds one answer walks from, in their order, and how many it left out.
struct SeedCut {
  std::vector<NodeId> kept;
  uint64_t left_out = 0;
};
// At most MAX_SEEDS distinct seeds. When there are more, the first MAX_SEEDS by rank: seeds
// outside `added` (edited code, and the ends of lost edges) before added code, then those a
// test case reaches within `depth` before those none does, then in the given order. Prints
// "[tests-for] {query}: walked from the first ..." when it cuts.
SeedCut cut_seeds(const answers::AnswerGraph& a, std::span<const NodeId> seeds,
                  const std::unordered_set<NodeId>& added, uint64_t depth, std::string_view query);

// What an answer with no seed carries; each entry point supplies its own.
using EmptyAbsence = answers::Absence (*)(const answers::AnswerGraph& a, std::string_view query,
                                          std::span<const std::string> unresolved,
                                          std::span<const std::string> suggestions);

// The assembly every tests-for answer shares. Fails (printing nothing) on a limit of 0 or
// more than MAX_SEEDS distinct seeds: a caller that may have more cuts them first.
vesk::Result<TestsForAnswer> answer_for_seeds(const answers::AnswerGraph& a,
                                               std::span<const NodeId> seed_ids,
                                               std::string_view query,
                                               std::vector<std::string> unresolved,
                                               const TestsForOptions& o, EmptyAbsence empty,
                                               std::span<const std::string> suggestions = {});

vesk::Result<TestsForAnswer> tests_for(const answers::AnswerGraph& a,
                                       std::span<const std::string> qnames,
                                       const TestsForOptions& o);
vesk::Result<TestsForAnswer> tests_for_diff(const answers::AnswerGraph& a, std::string_view diff_text,
                                            const TestsForOptions& o);

// The tests for the working tree's change the delta describes, walked over its working graph
// from the change seeds (tests variant); query "rev {base}". Builds the working side's answer
// inputs into the delta on first need; reads nothing else of it but the builds and lists.
vesk::Result<TestsForAnswer> tests_for_delta(delta::GraphDelta& d, const TestsForOptions& o);
// graph_delta_vs_rev, then tests_for_delta; the delta's failure comes back unchanged.
vesk::Result<TestsForAnswer> tests_for_rev(const std::string& repo_path, std::string_view base,
                                           const TestsForOptions& o);

// Completes an empty answer with what the build left unread (`parse_errors`, one "path: ..."
// text per file): their count, and where any names a test file, the claim that no test
// reaches the seeds is no fact (tier DERIVED, the note saying so): a test there may.
void note_unread(TestsForAnswer& t, std::span<const std::string> parse_errors);

// The target paths of a diff's "+++ " headers ("b/" removed, "/dev/null" left out).
std::vector<std::string> diff_lines(std::string_view text);

std::string tests_for_json(const TestsForAnswer& t);

}  // namespace vesk::engine::tests_for
