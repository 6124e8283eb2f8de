// The Ruby parser: one Ruby source file into its per-file parse record (modules, classes,
// methods and functions with their call sites, requires, instance-variable member types,
// Rails routes files and Sinatra-style verb blocks, ActiveRecord models and queries, and the
// endpoints of HTTP client calls).
#pragma once

#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::ruby {

// Parses one file. `path` is repository-relative: a path ending in "routes.rb" is read as a
// Rails routes file, any other as ordinary code. Fails only when the grammar is refused or
// no tree results; syntax errors still yield what the walks reach. Thread-safe; `scratch`
// is the worker's parser (null: one of its own). Count lines go to the file's report.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::ruby
