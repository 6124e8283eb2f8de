// The overlay loop's writer side: candidates (overlay stanzas and entry-point patterns under
// `# gap:` lines), their merge into `.vesk/overlay.toml` by splicing text between the spans of
// the TOML reader (every byte outside a splice survives), and accept, the file's only writer.
// Everything runs on the calling thread; accept's removal step builds the repository once.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/engine/gaps.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::overlay_loop {

// The one file the loop edits, relative to a repository root.
inline constexpr std::string_view kOverlayFile = ".vesk/overlay.toml";

// ---- candidates ----

struct CandidateStanza {
  std::vector<std::string> links;  // gap ids, first appearance order, no repeats
  std::optional<std::string> text; // constant name or pattern
  std::string section;             // route_prefix | wrapper | edge | constants | entrypoints
  uint32_t index = 0;              // 1-based within its section
  bool operator==(const CandidateStanza&) const = default;
};

struct Candidate {
  std::optional<std::string> text;  // the BOM-stripped text, when it is valid TOML
  std::vector<CandidateStanza> stanzas;
  std::vector<std::string> errors;
};

// "constants.NAME" or "section#index".
std::string stanza_handle(const CandidateStanza& s);
std::vector<std::string> stanza_handles(const std::vector<CandidateStanza>& stanzas);

// Never fails: every problem is an entry of `errors`.
Candidate parse_candidate(std::string_view text);
// Prints the "[overlay] candidate ..." line; the candidate, or its errors joined by "; ".
std::expected<Candidate, std::string> report_candidate(const std::optional<std::string>& label,
                                                       std::string_view text);

// A loader warning: its line (when it names one) and its message.
struct SplitWarning {
  std::optional<uint64_t> line;
  std::string message;
};
SplitWarning split_warning(std::string_view warning);

// ---- merge ----

struct MergedPlace {
  enum class Kind : uint8_t { Table, Constant, Pattern, Duplicate };
  Kind kind = Kind::Duplicate;
  std::string section;  // Table
  std::string name;     // Constant: the name; Pattern: the pattern
  uint32_t index = 0;   // Table, Pattern: 0-based
};

struct MergedStanza {
  CandidateStanza stanza;
  MergedPlace place;
};

struct MergeResult {
  std::string text;
  std::vector<MergedStanza> merged;
  uint64_t duplicates = 0;
};

// `base` absent: no file yet ("version = 1\n"). `selection` absent: every stanza.
std::expected<MergeResult, std::string> merge_candidate(const std::optional<std::string>& base,
                                                        const Candidate& candidate,
                                                        const std::optional<std::vector<CandidateStanza>>& selection);
std::expected<std::string, std::string> without_stanza(std::string_view merged, const MergedPlace& place);

// ---- accept ----

struct AcceptOptions {
  std::vector<std::string> only;    // stanza handles; empty: every stanza
  std::vector<std::string> remove;  // gap ids
  std::string surface;
  bool dry_run = false;
};

struct AcceptResult {
  std::map<std::string, uint64_t> added;  // sections with at least one merged stanza
  uint64_t removed = 0;
  uint64_t duplicates = 0;
  std::string file;
  bool dry_run = false;
  bool written = false;
  std::string diff;
};

std::expected<AcceptResult, std::string> accept(const std::string& repo_path,
                                                const std::optional<std::string>& candidate,
                                                const AcceptOptions& o);
std::string accept_json(const AcceptResult& r);

// The unified diff of two overlay texts (3 lines of context, cut at 400 lines); empty when
// they hold the same lines. `old_existed` false writes "--- /dev/null".
std::string unified_diff(std::string_view old_text, std::string_view new_text, bool old_existed);

// Replaces `target` (inside `repo_root`) with `bytes`: a fresh temporary file beside it,
// synced, then renamed over it after checking the target still holds `expected_old` (none:
// it must still be absent). Refuses links that lead out of the root.
std::expected<void, std::string> write_atomic(const std::string& repo_root, const std::string& target,
                                              std::string_view bytes, const std::optional<std::string>& expected_old);

// ---- build counts, verdicts, try, delta, propose ----

struct BuildCounts {
  std::map<std::string, uint64_t> nodes_by_kind, edges_by_category, gaps_by_category;
  bool operator==(const BuildCounts&) const = default;
};
struct CountsDelta {
  std::map<std::string, int64_t> nodes, edges, gaps;
  bool operator==(const CountsDelta&) const = default;
};

// Distinct nodes per kind, edges per category, and rows of the eight gap categories that need
// no repository root (the gap computation prints its lines).
BuildCounts build_counts(const graph::Graph& g);
CountsDelta counts_delta(const BuildCounts& earlier, const BuildCounts& later);
// "keep", "review" or "drop".
std::string verdict(const BuildCounts& earlier, const BuildCounts& later);
uint64_t gaps_total(const BuildCounts& c);

struct StanzaTrial {
  std::string stanza;
  std::vector<std::string> gaps, closes;
  CountsDelta marginal;
  std::string verdict;
};
struct TryResult {
  std::vector<StanzaTrial> stanzas;
  BuildCounts base, with;
  CountsDelta delta;
  std::string verdict;
  std::vector<std::string> closed;
  uint64_t builds = 0;
};
std::expected<TryResult, std::string> try_candidate(const std::vector<std::string>& repo_paths, std::string_view candidate,
                                                    bool leave_one_out, std::string surface);
std::string try_json(const TryResult& r);

struct DeltaResult {
  uint64_t rules = 0, edges_without = 0, edges_with = 0;
  std::map<std::string, int64_t> added_by_category;
  uint64_t orphans_without = 0, orphans_with = 0;
  BuildCounts without, with;
  std::map<std::string, int64_t> nodes_added_by_kind;
  std::string verdict;
};
std::expected<DeltaResult, std::string> overlay_delta(const std::vector<std::string>& repo_paths, bool incremental);
std::string delta_json(const DeltaResult& r);

struct ProposeOptions {
  std::vector<std::string> categories;  // empty: every category but wrapped_sink
  uint64_t top_k = 20;
  uint64_t snippet_lines = 3;
  std::string surface;
};
struct Snippet {
  std::string file;
  uint64_t start_line = 0;
  std::vector<std::string> lines;
};
struct ProposeRow {
  gaps::GapRow row;
  std::optional<Snippet> snippet;
};
struct ProposeResult {
  std::vector<ProposeRow> rows;
  std::map<std::string, uint64_t> counts;
  uint64_t snippets = 0, ambiguous_root = 0;
  std::string guide;
};
std::expected<ProposeResult, std::string> propose(const std::vector<std::string>& repo_paths, const ProposeOptions& o);
std::string propose_json(const ProposeResult& r);
// The fixed text that says what each `suggest` means and how to write a candidate.
std::string_view propose_guide();

}  // namespace vesk::engine::overlay_loop
