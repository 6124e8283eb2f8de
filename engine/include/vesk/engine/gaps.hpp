// The gap report: where a built graph is blind, as rows with stable ids. Twelve categories,
// from client calls that reach no route to overlay stanzas and sidecar rows that bind nothing;
// each row names the overlay section that could close it.
//
// A report is computed from scratch on every call and only reads the graph; the four
// categories that read files under the repository roots are skipped when no roots are given.
// Runs on the calling thread; prints its summary lines to standard error.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::gaps {

struct GapRow {
  std::string id;  // "gap:" and 16 lower-case hex digits
  std::string category;
  std::string qname, kind;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  std::string detail, suggest, tier;
  std::optional<std::string> draft;  // suspected_edge rows only
  bool operator==(const GapRow&) const = default;
};

// The text "{category}\x1f{key}" -> the rows that already used that pair.
using GapIdRegistry = std::unordered_map<std::string, uint64_t>;

// "gap:" and XXH64 (seed 0) of category, 0x1F, key; the second use of a pair hashes the key
// followed by 0x1F and "2", the third "3", and so on. Records the use.
std::string gap_id(GapIdRegistry& ids, std::string_view category, std::string_view key);

// The categories in report order; the index orders rows and the summary line.
inline constexpr std::array<std::string_view, 12> kCategories = {
    "unpaired_endpoint", "ambiguous_endpoint", "unresolved_endpoint", "wrapped_sink",
    "unpaired_route",    "tag_only_queue",     "dead_symbol",         "cochange_no_edge",
    "suspected_edge",    "orphaned_rule",      "redundant_rule",      "orphaned_cell"};
// The ones that read files under the roots, in report order.
inline constexpr std::array<std::string_view, 4> kRootCategories = {"wrapped_sink", "orphaned_rule",
                                                                     "redundant_rule", "orphaned_cell"};
std::optional<size_t> category_index(std::string_view name);
// "unknown gaps category `{}` (one of: ...)" for a name that is none of the twelve.
std::optional<std::string> category_error(std::string_view name);

// (RepoId, root folder), one per repository of the graph; may be empty.
using RepoRoots = std::vector<std::pair<graph::RepoId, std::string>>;
// RepoId -> method name -> the whole call text of a declared http [[wrapper]].
using HttpWrappers = std::map<graph::RepoId, std::map<std::string, std::string>>;

struct GapOptions {
  std::optional<uint64_t> top_k;
  std::optional<std::string> category;
  std::string surface;  // printed in the summary line; empty prints "engine"
};

struct GapReport {
  std::map<std::string, uint64_t> counts;  // every computed category, by name bytes
  std::vector<std::string> skipped;        // report order
  std::vector<GapRow> rows;
};

// The report. `live`, when given, is the graph's live set already computed (and its summary
// line already printed) by the caller; otherwise it is computed here. The only error is an
// unknown category, with nothing printed.
std::expected<GapReport, std::string> report(const answers::AnswerGraph& a, const RepoRoots& roots,
                                             const GapOptions& o, const answers::LiveSet* live = nullptr);
// The rows of exactly `categories`, unsorted, in the order the categories make them.
std::vector<GapRow> compute(const answers::AnswerGraph& a, const RepoRoots& roots,
                            std::span<const std::string_view> categories, const HttpWrappers& wrappers,
                            const answers::LiveSet* live = nullptr);
// The number of rows `compute` would make per category of `categories` (zeros included),
// without making the rows.
std::map<std::string, uint64_t> count(const answers::AnswerGraph& a, const RepoRoots& roots,
                                      std::span<const std::string_view> categories, const HttpWrappers& wrappers);
HttpWrappers declared_http_wrappers(const RepoRoots& roots);
// Some Text or Json ORIGIN cell holds "provenance":"{value}".
bool has_provenance(std::span<const graph::Cell> cells, std::string_view value);
// Category index, then file, line (absent first), qname and detail.
bool row_order(const GapRow& a, const GapRow& b);
// The category filter and the per-category cut, over sorted rows.
void keep_top_k(std::vector<GapRow>& rows, const GapOptions& o);
// Compact JSON: counts, skipped, rows; `draft` only where a row has one, as its last key.
std::string gaps_json(const GapReport& r);

}  // namespace vesk::engine::gaps
