// The Scala parser: one Scala source file into its per-file parse record (module, package
// and import clauses, classes, objects, traits, functions and methods, supertypes, injected
// dependencies, call sites, routes of routing DSLs and HTTP client endpoints).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::scala {

// Parses one file. Top-level classes, objects and traits are scoped to the directory of
// `module_qname` (the file stem dropped); top-level functions keep the whole module qname.
// Fails only when the grammar is refused or no tree results. Thread-safe; `scratch` is the
// worker's parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::scala
