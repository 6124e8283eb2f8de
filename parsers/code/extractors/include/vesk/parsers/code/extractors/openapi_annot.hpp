// OpenAPI metadata written in code (Java springdoc / springfox annotations, C# Swashbuckle
// and ApiExplorer attributes, NestJS swagger decorators) read into contract operation nodes
// bound to the file's routes. A pure function of its arguments, safe on any worker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {

struct AnnotOutput {
  std::vector<graph::Node> nodes;  // contract operation nodes, one per (method, path)
  graph::CodeNav nav;
  std::vector<std::string> lines;  // "[openapi-annot] ..." per framework, for the build to print
};

// `parse` is the file's parse record (its METHOD/FUNCTION spans, ROUTE nodes and HANDLED_BY
// edges bind Java and C# operations to routes); `parent` is the file's MODULE node.
AnnotOutput extract(std::string_view source, std::string_view path, std::string_view language,
                    const graph::FileParse& parse, graph::NodeId parent, graph::RepoId repo);

}  // namespace vesk::parsers::code::extractors::openapi_annot
