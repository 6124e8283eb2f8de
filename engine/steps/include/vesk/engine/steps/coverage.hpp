// Coverage caveats: the fixed table of known extraction blind spots, one row per (language,
// edge category), and the selections over it that PyGraph.coverage, absence reports and the
// rule check attach. Every function is pure over its inputs and safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::build::lang_build {

// One returned row. JSON key order is the field order.
struct CoverageNote {
  std::string language;       // "rust", or "*" for every language
  std::string edge_category;  // "CALLS", or "*" for every category
  std::string note;           // what is not extracted or resolved
  std::string verify;         // how to check by hand
  uint64_t edges_found = 0;   // edges of the row's category in the graph; 0 for "*"

  bool operator==(const CoverageNote&) const = default;
};

// The language of a path by the text after its last '.' (the whole path when it has none),
// compared exactly: "src/main.rs" -> "rust", "include/x.H" -> none, "Makefile" -> none.
// One table serves the service map and the caveats, so they never disagree.
using code_domain::code_language_of_path;

// Languages of every POSITION cell's "file" (text or JSON payloads; bytes and unparsable
// payloads are skipped) over all repository graphs.
std::set<std::string> languages_present(std::span<const graph::RepoGraph> repos);

// Edge count per category name over each repository's edges, then the cross edges.
std::map<std::string, uint64_t> edge_category_counts(const graph::Graph& g);

struct CoverageReport {
  std::vector<CoverageNote> notes;  // table order
  // "[coverage] ..." lines for the caller to write to standard error, in order (0 to 2).
  std::vector<std::string> log_lines;
};

// PyGraph.coverage: every row whose language is "*" or present in the graph.
CoverageReport coverage(const graph::Graph& g);

// One row per language whose files the build's parse errors name (a file that failed, or one
// whose declarations it read past: syntax the grammar could not read, a block or a nesting the
// parser does not enter), language first-seen order: how many such files, so a reader of the
// caveats knows the graph lacks what they name. Edge category "*", `edges_found` 0. A parse
// error whose text names no file of a known language adds nothing.
std::vector<CoverageNote> parse_error_notes(std::span<const std::string> parse_errors);

// Rows an absence report or the rule check attaches: language "*" or in `languages` (the
// languages present when none is given), and category "*" or exactly one of `categories`.
// An empty category list gives an empty result. Prints nothing.
std::vector<CoverageNote> coverage_caveats(const graph::Graph& g,
                                           std::span<const std::string> categories,
                                           const std::optional<std::vector<std::string>>& languages);

// [{"language":…,"edge_category":…,"note":…,"verify":…,"edges_found":N},…]
std::string coverage_notes_json(std::span<const CoverageNote> notes);

}  // namespace vesk::engine::build::lang_build
