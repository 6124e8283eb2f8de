// The Python parser: one Python source file into its per-file parse record (modules,
// constants, imports, classes, methods, functions, web routes, HTTP client calls, ORM
// accesses, dependency-injection markers and type references).
#pragma once

#include <cstdint>
#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::python {

// Parses one file. `path` is repository-relative and goes into every POSITION cell;
// `module_qname` is the path without extension joined by "::" (pkg/mod.py -> pkg::mod).
// Fails only when the grammar is refused or no tree results; syntax errors still yield every
// declaration the walk reaches. Thread-safe: each call owns its tree and context, and uses the
// worker's `scratch` parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::python
