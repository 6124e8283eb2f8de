// The Java parser: one Java source file into its per-file parse record (module, imports,
// directory-scoped types, methods, constants, enum constants, member references, call sites,
// annotation and text-scanned routes, injections, data entities and HTTP client endpoints).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::java {

// Parses one file. `path` goes into every POSITION cell; `module_qname` is the path without
// extension joined by "::". Top-level types are scoped to the directory (src/app/Foo.java's
// class Foo is src::app::Foo), so several files may give one id. Fails only when the grammar
// is refused or no tree results. Thread-safe: each call owns its tree and walk, and uses the
// worker's `scratch` parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::java
