// The Go parser: one Go source file into its per-file parse record (module, structs,
// interfaces, functions and methods with their signatures, imports mapped through the
// repository's Go modules, call sites, local types, routes with their router mounts, HTTP
// client endpoints, GORM entities and dependency-injection providers).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::go {

// Parses one file. `path` is repository-relative; `module_qname` is the path without its
// extension joined by "::" (cmd/api/main.go -> cmd::api::main); `modules` is the
// repository's Go module list, sorted. Fails only when the grammar is refused or no tree
// results. Thread-safe: each call owns its tree and walk state, and uses the worker's
// `scratch` parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, const GoModules& modules,
                       graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// "a/b/c" -> "a::b::c".
std::string slash_path_to_module(std::string_view path);

}  // namespace vesk::parsers::code::go
