// Parsing parts of a file again after a syntax error swallowed them: a grammar that gives up on
// some valid code can hold the rest of a file in one ERROR node, and a parser then reads that
// part again a declaration at a time, each over its own range so nodes keep their file
// positions. The pieces here are shared by the parsers that do so; one Reparse per file, used
// on the thread that parses it.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/parsers/code/ts_node.hpp"
#include "vesk/parsers/code/unread.hpp"

namespace vesk::parsers::code {

// The re-parses of one file: they read at most `bytes_left` bytes in all and draw on the file's
// one budget; a re-parse stopped by its time or memory bound fails the file (`failed`).
struct Reparse {
  TSParser* parser = nullptr;
  const ParseBudget* budget = nullptr;
  uint64_t bytes_left = 0;
  std::vector<TreePtr> trees;        // own the nodes the re-parses give
  std::optional<ParseError> failed;  // a re-parse stopped by the file's bound
};

// The root of [begin, end) of `source` parsed alone, its tree kept in `rp.trees`; none when
// the runtime gives no tree or the file's bound stops the parse (then `rp.failed` is set).
// `begin_row` is the row of `begin`; end at the end of the file reads to its end.
std::optional<TSNode> parse_range(Reparse& rp, std::string_view source, uint32_t begin, uint32_t end,
                                  uint32_t begin_row);

// Whether the line at `at` lies in an ERROR node below `decl` (not counting `decl`).
bool in_error_below(TSNode decl, std::string_view source, uint32_t at);

// A declaration (a function, a property) whose own error swallowed the declarations after it:
// the start and row of the first line inside it, at its indentation or less, that `declares`
// accepts and that lies in an ERROR below it (or any such line when the grammar had to make
// up a token below it). None when there is none.
std::optional<std::pair<uint32_t, uint32_t>> swallow_point(TSNode decl, std::string_view source,
                                                           DeclarationLineTest declares);

}  // namespace vesk::parsers::code
