// Cargo crates from project roots and the walked file layout.
#include "vesk/engine/steps/cargo_crates.hpp"

#include <algorithm>
#include <string_view>

#include "vesk/parsers/code/module_path.hpp"

namespace vesk::engine::build::lang_build {
namespace {

// Matches the walked files under each cargo project root against Cargo's conventional target
// layout and turns the hits into crate records. find_cargo_crates cuts the root's path off each
// file and hands the remainder to classify, whose verdict fills either the single library slot or
// the list of binaries. A root with no recognised target gives no record.
enum class Target { None, Lib, Bin };

// Empty pieces are kept, so "a//b" gives three segments and an empty string gives one. The views
// point into the buffer behind `s`.
std::vector<std::string_view> split_slash(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// `rest` is the path below the crate directory, already known to end in ".rs".
Target classify(std::string_view rest) {
  auto seg = split_slash(rest);
  // Depth decides: "tests/api.rs" is a target of its own, while "tests/common/mod.rs" has three
  // segments and falls through to None.
  if (seg.size() == 2) {
    if (seg[0] == "src" && seg[1] == "lib.rs") return Target::Lib;
    if (seg[0] == "src" && seg[1] == "main.rs") return Target::Bin;
    if (seg[0] == "tests" || seg[0] == "benches" || seg[0] == "examples") return Target::Bin;
  }
  if (seg.size() == 3 && seg[0] == "src" && seg[1] == "bin") return Target::Bin;
  // "src/bin/tool/main.rs" is a binary; "src/bin/tool/util.rs" beside it is not.
  if (seg.size() == 4 && seg[0] == "src" && seg[1] == "bin" && seg[3] == "main.rs")
    return Target::Bin;
  return Target::None;
}

std::string replace_all(std::string_view s, char from, std::string_view to) {
  std::string out;
  for (char c : s) {
    if (c == from) out += to;
    else out += c;
  }
  return out;
}

}  // namespace

std::vector<CargoCrate> find_cargo_crates(std::span<const code_domain::ProjectRootEntry> roots,
                                          std::span<const std::string> files) {
  std::vector<CargoCrate> out;
  for (const auto& root : roots) {
    if (root.ecosystem != "cargo") continue;
    // The added slash keeps root "app" from claiming "app2/src/lib.rs". An empty root path leaves
    // an empty prefix, which matches every file.
    std::string prefix = root.path.empty() ? std::string() : root.path + "/";
    CargoCrate crate;
    bool found = false;
    for (const auto& path : files) {
      if (!path.starts_with(prefix)) continue;
      std::string_view rest = std::string_view(path).substr(prefix.size());
      if (rest.size() < 3 || !rest.ends_with(".rs")) continue;
      switch (classify(rest)) {
        case Target::Lib:
          crate.lib = parsers::code::module_path_of_file(path);  // a later match replaces it
          found = true;
          break;
        case Target::Bin:
          crate.bins.push_back(parsers::code::module_path_of_file(path));
          found = true;
          break;
        case Target::None:
          break;
      }
    }
    if (!found) continue;
    // Sorting makes the list independent of the order in which files were walked.
    std::sort(crate.bins.begin(), crate.bins.end());
    // Rust paths spell the crate with underscores: "my-crate" is stored as "my_crate".
    crate.name = replace_all(root.label, '-', "_");
    // "crates/core" becomes "crates::core".
    crate.dir_module = replace_all(root.path, '/', "::");
    out.push_back(std::move(crate));
  }
  std::stable_sort(out.begin(), out.end(), [](const CargoCrate& a, const CargoCrate& b) {
    return a.dir_module != b.dir_module ? a.dir_module < b.dir_module : a.name < b.name;
  });
  return out;
}

}  // namespace vesk::engine::build::lang_build
