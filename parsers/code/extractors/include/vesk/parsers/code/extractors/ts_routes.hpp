// Server routes of JavaScript and TypeScript files found by text scans: router method calls,
// controller decorators, Next.js and SvelteKit file routes, `.route({...})` objects and
// Bun.serve route maps. Reads only the source text and the path; a pure function, safe on
// any worker, and it never fails.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {
struct NeedlePresence;
}

namespace vesk::parsers::code::extractors::ts_routes {

struct TsRoutesOutput {
  std::vector<graph::Node> nodes;           // one ROUTE per (path, method), in key order
  std::vector<graph::UnresolvedRef> refs;   // HANDLED_BY, route -> handler name
  graph::CodeNav nav;
  uint64_t client_calls_skipped = 0;  // router-shaped lines taken for HTTP client calls
  uint64_t positioned = 0;            // POSITION cells written
  uint64_t any_routes = 0;            // routes with method ANY
};

// `needles`: the file's presence pass; a detector whose needles the file lacks is skipped.
TsRoutesOutput extract(std::string_view source, std::string_view path, graph::NodeId file_node,
                       graph::RepoId repo, const NeedlePresence* needles = nullptr);
// The needles the detectors are gated on, for the presence pass.
std::vector<std::string_view> presence_needles();

}  // namespace vesk::parsers::code::extractors::ts_routes
