// The Rust parser: one Rust source file into its per-file parse record (module, inline
// modules, structs, enums with their variants, traits, impl methods, functions, consts and
// statics, attribute and method-chain routes, use declarations, call sites also inside macro
// invocations, enum-variant uses, local types and reqwest client endpoints).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::rust {

// Parses one file. `path` is repository-relative; `module_qname` is the path without its
// extension joined by "::" (src/net/mod.rs -> src::net::mod). Fails only when the grammar is
// refused or no tree results; a tree with errors is walked for what it holds. Thread-safe:
// each call owns its tree and state, and uses the worker's `scratch` parser (null: its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::rust
