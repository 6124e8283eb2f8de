// Cargo crates of a repository, recognised from where their Rust sources lie (no manifest is
// read): the grafts and the Rust graph pass resolve crate-qualified paths through them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/code_domain/project_roots.hpp"

namespace vesk::engine::build::lang_build {

struct CargoCrate {
  std::string name;                // project label with '-' -> '_': "my_tool"
  std::string dir_module;          // project path with '/' -> "::"; "" at the repository root
  std::vector<std::string> bins;   // module paths of bin targets, bytewise ascending
  std::optional<std::string> lib;  // module path of src/lib.rs: "crates::core::src::lib"

  bool operator==(const CargoCrate&) const = default;
};

// One crate per project root of ecosystem exactly "cargo" that holds a library root
// (src/lib.rs) or a bin target (src/main.rs, src/bin/*.rs, src/bin/*/main.rs, tests/*.rs,
// benches/*.rs, examples/*.rs) among `files` (repository-relative, '/'-separated).
// Sorted by dir_module, then name. Prints nothing, never fails.
std::vector<CargoCrate> find_cargo_crates(std::span<const code_domain::ProjectRootEntry> roots,
                                          std::span<const std::string> files);

}  // namespace vesk::engine::build::lang_build
