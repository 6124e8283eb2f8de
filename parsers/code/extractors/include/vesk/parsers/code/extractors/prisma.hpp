// Prisma schemas: their models, "@@map" table names and datasource provider, read by a small
// line parser, become DATA_ENTITY nodes of the same qname form as the code's. Pure; never
// fails; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::prisma {

struct PrismaModel {
  std::string name;
  std::optional<std::string> table;  // the "@@map" argument
  bool operator==(const PrismaModel&) const = default;
};

struct PrismaSchema {
  std::vector<PrismaModel> models;  // first appearance, names unique
  std::optional<std::string> provider;
};

struct PrismaExtraction {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
  std::optional<std::string> provider;  // the one used
  size_t models = 0, mapped = 0;
  bool provider_declared = false;  // the schema itself named it
};

// A file name of at least eight bytes ending in ".prisma" (exact case).
bool is_prisma_schema(std::string_view path);
PrismaSchema parse_schema(std::string_view text);
// `fallback`: the repository's common provider, used when the schema names none.
PrismaExtraction extract(std::string_view text, graph::NodeId file, graph::RepoId repo,
                         const std::optional<std::string>& fallback);
// "[orm-prisma] models={} mapped={} provider={} datasource={} file={}".
std::string report(const PrismaExtraction& x, std::string_view path);
// The provider every schema that declares one agrees on; none when none does or two differ.
std::optional<std::string> common_datasource_provider(
    const std::vector<std::pair<std::string_view, std::string_view>>& files);

}  // namespace vesk::parsers::code::extractors::prisma
