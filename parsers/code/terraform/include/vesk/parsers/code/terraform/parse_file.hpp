// The Terraform parser: one HCL file into its per-file parse record (top-level resource, data,
// variable, output and module blocks as nodes, module sources as imports, and the references
// between the file's resources as edges).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::terraform {

// Parses one file. `path` is repository-relative; every node's POSITION cell is the text
// "path:start-end" with 1-based rows (the infrastructure census tells Terraform resources by
// it). Fails only when the grammar is refused or no tree results; syntax errors still yield
// what the walk reaches. Thread-safe; `scratch` is the worker's parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// The source with the literals of every secret variable default (a secret-named variable, or
// one declared `sensitive = true`) replaced by "***", the line breaks inside them kept: what
// the cells of the file hold in their place. A source that does not parse comes back as it is.
std::string mask_source(std::string_view source);

}  // namespace vesk::parsers::code::terraform
