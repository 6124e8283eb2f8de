// The fixed sequence of code extractors run on one parsed code file, on its worker thread.
#pragma once

#include <string_view>

#include "parallel/routing.hpp"

namespace vesk::engine::extract {

void extract_code_file(graph::FileParse& file, std::string_view source, std::string_view path,
                       std::string_view language, graph::NodeId module, graph::RepoId repo,
                       parallel::ExtractionCounters& counters,
                       std::vector<std::string>& lines);

}  // namespace vesk::engine::extract
