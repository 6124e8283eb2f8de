// Top-level statements of a file, resumed after an error that swallows the rest of it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::typescript {

// Some constructs the grammar cannot parse (two generic call signatures on their own lines in
// a type literal, for one) give one ERROR node that runs to the end of the file. From the
// first top-level declaration line inside such a node the rest of the file is parsed again,
// a segment at a time over its own range only, so nodes keep their positions and only the
// construct itself is lost.
struct TopLevel {
  std::vector<TSNode> kids;         // the statements to walk, in file order
  std::vector<TreePtr> resumed;     // trees parsed after a resume point that own some kids
  uint64_t resumes = 0;             // errors the parse resumed after (2 for the construct twice)
  uint64_t resumed_statements = 0;  // kids that come from those trees
  // The declaration lines (0-based rows) of each stretch an error swallowed before the
  // statement the parse resumed at: the construct itself, in no statement walked.
  std::vector<graph::UnreadRows> dropped;
};

// The resume parses draw on the file's `budget`; running past it is the file's error
// (OverBudget), the statements found so far are then dropped with it.
std::expected<TopLevel, ParseError> top_level_statements(TSParser* parser, TSNode root,
                                                         std::string_view source,
                                                         const ParseBudget& budget);

// The start of the first line in [from, to) after the one holding `from` that begins, at
// column 0, with a declaration keyword (export, import, function, class, const, ...) or a
// decorator; none when there is no such line.
std::optional<uint32_t> next_declaration_line(std::string_view source, uint32_t from, uint32_t to);

}  // namespace vesk::parsers::code::typescript
