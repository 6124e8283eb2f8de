// The C# parser: one C# source file into its per-file parse record (namespaces, types,
// constants, methods with call sites, usings, injected services, ASP.NET routes, HttpClient
// and Refit endpoints, EF Core entities with their tables).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::csharp {

// Parses one file. `path` is repository-relative and goes into every POSITION cell and
// diagnostic line; `module_qname` is the path without extension joined by "::". Fails only
// when the grammar is refused or no tree results; syntax errors still yield what the walk
// reaches. Thread-safe: each call owns its tree and state, and uses the
// worker's `scratch` parser (null: one of its own). Count lines go to stderr,
// one whole line per write.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::csharp
