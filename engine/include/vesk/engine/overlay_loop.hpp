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

namespace vesk::engine::overlay_loop {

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

}  // namespace vesk::engine::overlay_loop
