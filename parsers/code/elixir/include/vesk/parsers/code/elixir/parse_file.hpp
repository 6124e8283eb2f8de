// The Elixir parser: one Elixir source file into its per-file parse record (modules as
// PACKAGE nodes, protocols, structs, functions with their @doc and @moduledoc texts, alias,
// import and use statements, call sites, Phoenix router routes with their actions, and Req,
// Tesla, Finch and HTTPoison calls as client endpoints).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::elixir {

// Parses one file. `path` is repository-relative and goes into POSITION and ENDPOINT_HIT cells
// and the count lines; `module_qname` is the path without extension joined by "::"
// (lib::shop::items): every declaration is named below it, module names kept whole
// (lib::shop::items::Shop.Items::all). Fails only when the grammar is refused or no tree
// results; syntax errors still yield what the walk reaches. Thread-safe; `scratch` is the
// worker's parser (null: one of its own). Count lines go to the file's report.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::elixir
