// The Solidity parser: one Solidity source file into its per-file parse record (contracts,
// interfaces, libraries, structs, enums, events, functions and state variables with their
// NatSpec tags; imports, inheritance references, call sites and emitted events).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::solidity {

// Parses one file. `path` is repository-relative and goes into POSITION cells; `module_qname`
// is the path without extension joined by "::" (contracts::Pool), the scope of every top-level
// declaration. Fails only when the grammar is refused or no tree results; syntax errors still
// yield what the walk reaches. Thread-safe; `scratch` is the worker's parser (null: one of its
// own). The "[natspec]" count line goes to the file's report.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// A comment written in the NatSpec style: after leading white space it begins with "///", or
// with "/**" but not "/**/".
bool is_natspec_comment(std::string_view comment);

// The tags of a comment's cleaned lines, in order: a line beginning with a valid "@word"
// starts a tag, other lines continue the last one (or start one of `default_tag`). Knows
// nothing of Solidity syntax. Never fails.
std::vector<NatSpecTag> natspec_tags(const std::vector<std::string>& lines,
                                     std::string_view default_tag);

}  // namespace vesk::parsers::code::solidity
