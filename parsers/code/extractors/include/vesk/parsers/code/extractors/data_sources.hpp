// The data-store, cache, object-store, search and e-mail clients a code file uses, found by
// 37 fixed needles, as DATABASE / CACHE / BLOB_STORE / SEARCH_INDEX / EMAIL_SERVICE nodes
// "data_source:{client}" the module ACCESSES_DATA. Pure; never fails; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {
struct NeedlePresence;
namespace code_guard {
struct FileGuard;
}
}  // namespace vesk::parsers::code::extractors

namespace vesk::parsers::code::extractors::data_sources {

struct DataSourceExtraction {
  std::vector<graph::Node> nodes;  // table order of their first admitted hit
  std::vector<graph::Edge> edges;  // edge i goes to node i
  graph::CodeNav nav;
  std::vector<std::string> lines;  // the "[code-guard]" line when the guard dropped hits
};

// `presence`: the file's needle pass, or none. The guard is the file's shared one.
DataSourceExtraction extract(std::string_view text, std::string_view path, graph::NodeId file,
                             graph::RepoId repo, code_guard::FileGuard& guard,
                             const NeedlePresence* presence);
// The needles, for the file's presence pass.
std::span<const std::string_view> data_source_needles();

}  // namespace vesk::parsers::code::extractors::data_sources
