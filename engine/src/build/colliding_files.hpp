// The colliding set of a walk, which every graft step's module ids are computed with. It is
// found on first use: most repositories reach no graft step that names a file's module.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "build/walk_records.hpp"
#include "parallel/routing.hpp"

namespace vesk::engine::build {

struct CollidingFiles {
  const std::vector<WalkedFile>& files;
  std::optional<parallel::ModuleCollisions> found;

  const std::set<std::string>& operator()() {
    if (!found) found = parallel::colliding_module_files(files);
    return found->colliding;
  }
};

}  // namespace vesk::engine::build
