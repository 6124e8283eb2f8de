// The Dart parser: one Dart source file into its per-file parse record (module, imports,
// classes, mixins, enums, extension types and extensions, members, top-level functions and
// variables, supertype references, call sites and field types).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::dart {

// Parses one file. Fails only when the grammar is refused or no tree results; syntax errors
// are no failure. Thread-safe; `scratch` is the worker's parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::dart
