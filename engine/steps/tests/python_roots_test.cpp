/*
 * Checks which folders python_import_roots returns for given project roots and file paths. The
 * table pairs both inputs with the expected module paths, compared as a vector, so order counts.
 */
#include "vesk/engine/steps/python_roots.hpp"

#include <gtest/gtest.h>

namespace vesk::engine::build::lang_build {
namespace python_roots_test {

TEST(PythonImportRoots, ProjectFoldersAndSrcFolders) {
  struct Case {
    const char* name;
    std::vector<code_domain::ProjectRootEntry> roots;
    std::vector<std::string> files;
    std::vector<std::string> want;
  };
  // A root with an empty path adds no entry of its own, just its src folder. A src folder holding
  // Python counts even without a project root, as lib/src does. The folder name must be exactly
  // src, so mysrc and srcs give nothing.
  const Case kCases[] = {
      {"src layout under a root manifest", {{"", "pkg", "pyproject.toml", "python"}},
       {"src/pkg/main.py", "src/pkg/util.py", "README.md"}, {"src"}},
      {"two services with their requirements",
       {{"orders", "orders", "orders/requirements.txt", "python"},
        {"users", "users", "users/requirements.txt", "python"}},
       {"orders/app/db.py", "users/app/db.py"}, {"orders", "users"}},
      {"nested src and a declared root", {{"tools/cli", "cli", ".vesk/overlay.toml", "declared"}},
       {"tools/cli/src/cli/run.py", "lib/src/x.py"}, {"lib::src", "tools::cli", "tools::cli::src"}},
      {"other ecosystems and non-Python src folders",
       {{"web", "web", "web/package.json", "npm"}}, {"web/src/app.ts", "mysrc/a.py", "srcs/b.py"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(python_import_roots(c.roots, c.files), c.want);
  }
}

}  // namespace
}  // namespace vesk::engine::build::lang_build
