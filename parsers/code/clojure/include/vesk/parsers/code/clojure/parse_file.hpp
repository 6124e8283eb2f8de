// The Clojure parser: one Clojure source file into its per-file parse record (the top-level
// def family as FUNCTION nodes, deftype and defrecord as STRUCT nodes, protocols with their
// method signatures, docstrings, ns and require imports, call sites, clj-http and hato calls
// as client endpoints, and verb-form and path-vector routes).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::clojure {

// Parses one file. `path` is repository-relative and goes into POSITION and ENDPOINT_HIT cells
// and the count lines; `module_qname` is the path without extension joined by "::"
// (src::shop::api): definitions are named below it by their symbol without its metadata
// (src::shop::api::load-item). Fails only when the grammar is refused or no tree results;
// syntax errors still yield what the walk reaches. Thread-safe; `scratch` is the worker's
// parser (null: one of its own). Count lines go to the file's report.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::clojure
