// IMPORTS cells: every node of a parsed code file lists the modules the file imports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::engine::build {

// Sorted, de-duplicated module names of the file's absolute imports.
std::vector<std::string> import_module_names(const std::vector<graph::ImportStmt>& imports,
                                             std::string_view language);
// JSON array text of the names.
std::string imports_json(const std::vector<std::string>& names);
// Appends one IMPORTS cell to every node of the file, also when the list is empty.
void attach_imports_cells(graph::FileParse& file, std::string_view language);

}  // namespace vesk::engine::build
