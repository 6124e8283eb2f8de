// The four side indexes by name (modules by qname with stem aliases, module members, type
// methods, interface methods), derived from a RepoGraph's CodeNav.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

// Fills modules_by_qname, module_members, type_methods and interface_methods in place, the
// four side by side on `run` when it is set.
void build_name_indexes(RepoGraph& graph, RunIndexed run = nullptr);

// The stem key of a module whose last qname segment is its short name plus an extension:
// ("ui::button.ts", "button") gives "ui::button"; none otherwise.
std::optional<std::string> strip_stem_suffix(std::string_view qname, std::string_view name);

}  // namespace vesk::graph
