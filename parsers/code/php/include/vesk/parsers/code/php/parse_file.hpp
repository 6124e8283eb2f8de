// The PHP parser: one PHP source file into its per-file parse record (namespaces, types,
// methods and functions with call sites, use imports, injected services, Laravel and
// attribute routes, Eloquent and DB::table data access, Guzzle-style and curl endpoints).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::php {

// Parses one file. `path` is repository-relative and goes into every POSITION cell and
// summary line; `module_qname` is the path without extension joined by "::". Fails only
// when the grammar is refused or no tree results; a tree with syntax errors still yields
// what it holds. Thread-safe: each call owns its tree and state, and uses the worker's
// `scratch` parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// VESK_QNAME_DEBUG and VESK_PHP_DEBUG: read once per process; on for valid UTF-8 text that
// is neither empty nor "0".
bool qname_debug_enabled();
bool debug_enabled();

}  // namespace vesk::parsers::code::php
