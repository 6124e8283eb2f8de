// Go module roots: the module path each project root's go.mod declares.
#include <algorithm>

#include <fmt/format.h>

#include "build/module_paths.hpp"
#include "build/registry_glue.hpp"
#include "build/repo_steps.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::engine::build {
namespace {

using vesk::text::trim_ascii;

}  // namespace

// Scans the project's go.mod line by line and returns the project's path with the first non-empty
// module path found. A file that can't be read, or one that declares no module path, gives
// nullopt. The views below point into `bytes`, so the path is copied into a string before
// returning.
std::optional<std::pair<std::string, std::string>> go_module_of_root(
    const std::filesystem::path& root, const ProjectRootEntry& project) {
  auto bytes = code_domain::read_repo_file(root / project.path / "go.mod", code_domain::kRepoConfigCap, root);
  if (!bytes) return std::nullopt;
  std::string_view rest_of_file = *bytes;
  while (!rest_of_file.empty()) {
    size_t nl = rest_of_file.find('\n');
    std::string_view t = trim_ascii(rest_of_file.substr(0, nl));
    // A last line without a newline leaves an empty view, which ends the loop.
    rest_of_file = nl == std::string_view::npos ? std::string_view{} : rest_of_file.substr(nl + 1);
    // The size test must come before t[6] is read. The whitespace test then rejects longer words
    // such as "modules".
    if (!t.starts_with("module") || t.size() < 7 || !std::isspace(static_cast<unsigned char>(t[6])))
      continue;
    std::string_view rest = t.substr(6);
    // The trailing comment goes before the trim and the quote stripping, so that `module "x/api"
    // // old` ends in its quote and yields x/api.
    if (size_t c = rest.find("//"); c != std::string_view::npos) rest = rest.substr(0, c);
    rest = trim_ascii(rest);
    while (!rest.empty() && (rest.front() == '"' || rest.front() == '`')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '"' || rest.back() == '`')) rest.remove_suffix(1);
    if (rest.empty()) continue;
    return std::pair{project.path, std::string(rest)};
  }
  return std::nullopt;
}

// Normalises pairs of directory and module path into a sorted list without repeats; pairs with a
// blank module path are dropped.
std::vector<GoModuleRoot> go_module_list(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<GoModuleRoot> out;
  for (auto& [dir, module] : pairs) {
    std::string_view path = trim_ascii(module);
    if (path.empty()) continue;
    // Separators are unified before the sort, so `a\b` and `a/b` with one module path become a
    // single entry.
    std::replace(dir.begin(), dir.end(), '\\', '/');
    out.push_back({dir, dir_module_path(dir), std::string(path)});
  }
  // std::unique drops only adjacent equals, so this sort must come first. One directory with two
  // different module paths keeps both.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.dir, a.module_path) < std::tie(b.dir, b.module_path);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Joins the roots in the order given: an empty directory with x/api and tools with x/tools give
// "=x/api;tools=x/tools".
std::string go_module_set_text(const std::vector<GoModuleRoot>& roots) {
  std::string s;
  for (const auto& r : roots) s += fmt::format("{}{}={}", s.empty() ? "" : ";", r.dir, r.module_path);
  return s;
}

// Places a single module at the empty directory; a blank name gives an empty list.
std::vector<GoModuleRoot> go_module_list_of(std::string_view module) {
  return go_module_list({{"", std::string(module)}});
}

std::vector<GoModuleRoot> discover_go_modules(const std::filesystem::path& root,
                                              const std::vector<ProjectRootEntry>& projects,
                                              const std::string& root_text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& p : projects)
    if (auto m = go_module_of_root(root, p)) pairs.push_back(std::move(*m));
  auto list = go_module_list(std::move(pairs));
  if (!list.empty()) {
    std::string shown;
    // The log names at most four roots: six roots show four and " +2 more". The "." for an empty
    // directory appears only here, not in the returned list.
    for (size_t i = 0; i < list.size() && i < 4; ++i)
      shown += fmt::format("{}{}={}", i ? " " : "", list[i].dir.empty() ? "." : list[i].dir,
                           list[i].module_path);
    std::string more = list.size() > 4 ? fmt::format(" +{} more", list.size() - 4) : "";
    log_line(fmt::format("[go-modules] {} module root{} ({}{}) repo={}", list.size(),
                         list.size() == 1 ? "" : "s", shown, more, root_text));
  }
  return list;
}

// Every walked proto file's services, once per build, sorted and without repeats: a service
// that copies of a proto declare alike is one entry listing every file that declares it.
void collect_proto_files(std::vector<ProtoIndexEntry>& index, const std::vector<WalkedFile>& files) {
  for (const auto& f : files) {
    auto lang = registry::language_for_path(f.path);
    if (!lang || graph::language_from_name(*lang) != graph::Language::PROTO) continue;
    for (auto& s : parsers::code::extractors::grpc::proto_method_index(f.content)) {
      // Each entry starts with its own file alone; the merge below gathers the others.
      s.files = {f.path};
      index.push_back(std::move(s));
    }
  }
  // Entries alike but for their files sort side by side (the files compare last).
  std::sort(index.begin(), index.end());
  // Takes `a` by value, so overwriting its files leaves the merged entry intact.
  auto same_but_files = [](ProtoIndexEntry a, const ProtoIndexEntry& b) {
    a.files = b.files;
    return a == b;
  };
  std::vector<ProtoIndexEntry> merged;
  for (auto& e : index) {
    // Comparing with the last merged entry is enough, because the sort put matching entries next
    // to each other.
    if (!merged.empty() && same_but_files(merged.back(), e)) {
      for (auto& f : e.files) merged.back().files.push_back(std::move(f));
      continue;
    }
    merged.push_back(std::move(e));
  }
  for (auto& e : merged) {
    // A file that declares the same service twice would otherwise be listed twice.
    std::sort(e.files.begin(), e.files.end());
    e.files.erase(std::unique(e.files.begin(), e.files.end()), e.files.end());
  }
  index = std::move(merged);
}

}  // namespace vesk::engine::build
