// IMPORTS cells at parse time. The per-language conversion of an import text to a module
// name is the parser framework's.
#include "build/import_cells.hpp"

#include <set>

#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::engine::build {
std::vector<std::string> import_module_names(const std::vector<graph::ImportStmt>& imports,
                                             std::string_view language) {
  std::set<std::string> names;
  for (const auto& stmt : imports) {
    std::string_view text;
    if (const auto* m = std::get_if<graph::ImportModule>(&stmt.target)) {
      text = m->path;
    } else if (const auto* s = std::get_if<graph::ImportSymbol>(&stmt.target)) {
      if (s->level != 0) continue;
      text = s->module;
    }
    if (auto m = parsers::code::import_to_module_path(text, language)) names.insert(std::move(*m));
  }
  return {names.begin(), names.end()};
}

// Through the shared writer, so a name holding a control character still gives valid JSON.
std::string imports_json(const std::vector<std::string>& names) {
  json::Writer w;
  w.begin_array();
  for (const auto& n : names) w.value(n);
  w.end_array();
  return w.take();
}

void attach_imports_cells(graph::FileParse& file, std::string_view language) {
  std::string payload = imports_json(import_module_names(file.imports, language));
  for (auto& n : file.nodes) n.cells.push_back(graph::json_cell(graph::CellType::IMPORTS, payload));
}

}  // namespace vesk::engine::build
