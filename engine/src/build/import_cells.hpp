// IMPORTS cells: every node of a parsed code file lists the modules the file imports.
#pragma once

#include <cstdint>
#include <map>
#include <set>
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

// What the repository itself declares, so IMPORTS cells can leave intra-repository names out.
struct LocalNames {
  std::set<std::string> modules;                  // module texts, "::"-joined pieces
  std::map<std::string, uint64_t> type_names;     // class/function/interface/struct/enum names
  std::map<std::string, uint64_t> module_names;   // module and package short names
  std::set<std::string> alias_prefixes;           // path-alias keys with '*', cut before it
  std::set<std::string> alias_exact;              // path-alias keys without '*'

  void add_record(const graph::FileParse& record);
  void add_walked_path(std::string_view path);
  void add_package(std::string_view name);
  void add_alias(std::string_view pattern);
};

// A module text split at '.', '/', ':' and '\\', empty pieces dropped, joined with "::".
std::string module_normal_form(std::string_view text);

bool has_imports_cell(const graph::FileParse& record);

struct ImportFilterCounts {
  uint64_t kept = 0, dropped = 0;
};
// Rewrites the record's IMPORTS cells without the names the index holds: every node ends with
// exactly one IMPORTS cell.
ImportFilterCounts filter_local_imports(graph::FileParse& record, std::string_view language,
                                        const LocalNames& index);

}  // namespace vesk::engine::build
