// Module paths of repository files: the "::" form, the extension-keeping form (C/C++ and
// colliding files, documents), the directory form, and the graph family of a language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "build/walk_records.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::build {

std::string module_path_of_file(std::string_view path);         // web/app.test.ts -> web::app.test
std::string c_cpp_module_path_of_file(std::string_view path);   // src/util/str.h -> src::util::str.h
std::string dir_module_path(std::string_view dir);              // apps/web -> apps::web
std::string_view language_family(std::string_view lang);        // "vue" -> "typescript"
// Parses one text with the module path its language needs ("c_cpp" keeps extensions).
Result<graph::FileParse> parse_file_with_module_path(std::string_view source,
                                                     std::string_view path,
                                                     std::string_view lang, graph::RepoId repo,
                                                     const std::vector<GoModuleRoot>& go_modules);

}  // namespace vesk::engine::build
