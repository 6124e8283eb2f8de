// The import roots of a repository's Python code: the folders a top-level package sits in, so
// `from pkg.util import helper` in src/pkg/main.py reaches src/pkg/util.py, and each service's
// `from app.db import get_session` reaches its own app/db.py.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vesk/code_domain/project_roots.hpp"

namespace vesk::engine::build::lang_build {

// The module-qname prefixes ("/" -> "::") of every folder below the repository root that is a
// Python project root (pyproject.toml, setup.py, setup.cfg, requirements.txt) or a declared
// one, and of every folder named "src" that holds a `.py` file of `files` at any depth.
// The repository root itself is no entry: an import is always tried from there. Byte-sorted,
// unique. Prints nothing, never fails.
std::vector<std::string> python_import_roots(std::span<const code_domain::ProjectRootEntry> roots,
                                             std::span<const std::string> files);

}  // namespace vesk::engine::build::lang_build
