// The fixed sequence of code extractors run on one parsed code file, on its worker thread.
#pragma once

#include <string_view>

#include "parallel/routing.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"

namespace vesk::engine::extract {

// Returns what the file's presence pass saw of the graft phase's RPC gate needles.
parsers::code::extractors::grpc::RpcGateHits extract_code_file(
    graph::FileParse& file, std::string_view source, std::string_view path, std::string_view language,
    graph::NodeId module, graph::RepoId repo, parallel::ExtractionCounters& counters,
    std::vector<std::string>& lines);

}  // namespace vesk::engine::extract
