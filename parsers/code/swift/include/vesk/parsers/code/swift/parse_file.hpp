// The Swift parser: one Swift source file into its per-file parse record (types qualified by
// their directory module with their extensions merged in, methods, initialisers, subscripts,
// computed properties, top-level functions, imports, call sites, stored-property member types,
// URL requests as client endpoints and `.get(`-style verb routes).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/debug_switch.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::swift {

// Parses one file. `path` is repository-relative and goes into POSITION and ENDPOINT_HIT cells;
// `module_qname` is the path without extension joined by "::" (Sources::App::Models::User):
// top-level types are qualified by its directory part (Sources::App::Models), functions and
// file-private types by the whole of it. The ids of computed-property METHOD nodes travel in
// the record's `accessors`. Fails only when the grammar is refused or no tree results; syntax
// errors still yield what the walk reaches. Thread-safe; `scratch` is the worker's parser
// (null: one of its own). Count lines go to the file's report.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// VESK_QNAME_DEBUG: the "[qname] swift:" line. Shared with the other parsers.
using code::qname_debug_enabled;
// VESK_SWIFT_DEBUG set to a non-empty value other than "0": the "[swift-calls]" and
// "[swift] members" lines. Read once per process, on first use.
bool debug_enabled();

}  // namespace vesk::parsers::code::swift
