// Package dependencies of the seven manifest formats (go.mod, Gemfile, Cargo.toml,
// package.json, composer.json, pyproject.toml, requirements.txt) as PACKAGE_DEP nodes
// "package:{ecosystem}:{name}" the manifest DEPENDS_ON. Plain line and byte scans; pure;
// never fail; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::packages {

struct PackageExtraction {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
};

struct TomlTable {
  std::string name;  // the header between the brackets, trimmed
  std::string body;  // its raw lines, each ending in a line feed
};

bool is_dependency_manifest(std::string_view path);
PackageExtraction extract(std::string_view text, std::string_view path, graph::NodeId module, graph::RepoId repo);
std::vector<TomlTable> toml_tables(std::string_view text);
std::vector<std::string> toml_table_keys(std::string_view body);
std::optional<std::vector<std::string>> toml_string_array(std::string_view body, std::string_view key);
std::vector<std::string> json_object_keys(std::string_view body);
std::optional<std::string> requirement_name(std::string_view requirement);

}  // namespace vesk::parsers::code::extractors::packages
