// The include search roots of a repository: compilation databases first, then CMake include
// commands, then conventional include folders; only folders on the way to C/C++ files count.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "build/c_includes/c_includes.hpp"
#include "log.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build::c_includes {
namespace {

// The language table decides, so every folder and root below depends on which file names it maps
// to "c_cpp".
bool is_c_cpp(std::string_view path) {
  auto lang = parsers::code::language_for_path(path);
  return lang && *lang == "c_cpp";
}

// Inside the repository once links are followed; a database reached through a link out of
// the checkout is never read.
bool resolves_inside(const std::vector<fs::path>& aliases, const fs::path& p) {
  // A path that does not exist cannot be made canonical, so it counts as outside.
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  return !ec && strip_root_alias(aliases, canonical).has_value();
}

}  // namespace

// Collects each folder that holds a C/C++ file, together with all its parents: "src/net/a.cpp"
// adds "", "src" and "src/net". The list keeps first-seen order for callers that walk the folders,
// and the set answers membership.
CppDirs c_cpp_dirs(const std::vector<WalkedFile>& files) {
  CppDirs out;
  auto add = [&](std::string text) {
    // The set takes a copy first because the text is moved into the list afterwards.
    if (out.set.insert(text).second) out.list.push_back(std::move(text));
  };
  for (const auto& f : files) {
    if (!is_c_cpp(f.path)) continue;
    std::string p = f.path;
    std::replace(p.begin(), p.end(), '\\', '/');
    std::vector<std::string_view> segs;
    std::string_view rest = p;
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view seg = rest.substr(0, slash);
      if (!seg.empty()) segs.push_back(seg);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (!segs.empty()) segs.pop_back();  // the file name
    std::string prefix;
    // The root counts as soon as one C/C++ file exists, even when that file lies deep in the tree.
    add(prefix);
    for (auto seg : segs) {
      if (!prefix.empty()) prefix += '/';
      prefix += seg;
      add(prefix);
    }
  }
  return out;
}

bool is_build_dir_name(std::string_view name) {
  if (!text::valid_utf8(name)) return false;
  // "out" must match in full while the other two are prefixes, so "build", "build-debug" and
  // "builder" pass and "output" does not.
  return name == "out" || name.starts_with("build") || name.starts_with("cmake-build-");
}

std::vector<std::string> cmake_project_roots(const std::vector<ProjectRootEntry>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects)
    if (p.ecosystem == "cmake") out.push_back(p.path);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Lists where a database may lie, without checking that it is there. The repository root comes
// before the CMake projects in byte order, and in each folder the file directly inside it comes
// before those in its build folders. This order carries through to the order of the include roots.
std::vector<fs::path> compile_database_candidates(const fs::path& root,
                                                  const std::vector<ProjectRootEntry>& projects) {
  // The repository root is always a folder; a CMake project there is the same folder.
  std::vector<std::string> folders{""};
  for (auto& f : cmake_project_roots(projects))
    if (!f.empty()) folders.push_back(std::move(f));
  std::vector<fs::path> out;
  for (const auto& f : folders) {
    fs::path p = f.empty() ? root : root / f;
    out.push_back(p / "compile_commands.json");
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(p, ec), end;
    // An unreadable folder sets ec and skips the loop. An error midway ends it, and the names
    // found so far are still used.
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code st_ec;
      // symlink_status does not follow links, so a link to a build folder is passed over.
      auto st = it->symlink_status(st_ec);
      if (st_ec || st.type() != fs::file_type::directory) continue;
      std::string name = it->path().filename().native();
      if (is_build_dir_name(name)) names.push_back(std::move(name));
    }
    // Directory iteration has no fixed order; sorting keeps the candidates the same from run to
    // run.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) out.push_back(p / n / "compile_commands.json");
  }
  return out;
}

std::vector<std::string> conventional_include_dirs(const std::vector<ProjectRootEntry>& projects) {
  std::vector<std::string> out;
  if (auto t = join_normalized("", "include")) out.push_back(std::move(*t));
  // A project at the root yields "include" a second time, and a project path is joined as it
  // stands. Repeats and folders without C/C++ files are dropped later by admit_roots.
  for (const auto& p : projects)
    if (auto t = join_normalized(p.path, "include")) out.push_back(std::move(*t));
  return out;
}

// Appends the candidates that are C/C++ folders and new to seen, in candidate order. The returned
// count covers the distinct folders this source named, including those an earlier source already
// gave: with "include" in seen, the candidates "include", "include", "src" append "src" alone and
// return 2, provided both are in dirs.
uint64_t admit_roots(const std::vector<std::string>& candidates, const CppDirs& dirs,
                     std::unordered_set<std::string>& seen, std::vector<std::string>& roots) {
  std::unordered_set<std::string> local;
  for (const auto& c : candidates) {
    if (!dirs.set.contains(c) || !local.insert(c).second) continue;
    if (seen.insert(c).second) roots.push_back(c);
  }
  return local.size();
}

// The three sources share seen and are admitted in turn, so a folder named by several of them
// stands where the first one put it. Changing the order of the admit_roots calls changes the
// search order of the result.
IncludeRoots resolve_include_roots(const fs::path& root, const std::vector<WalkedFile>& files,
                                   const std::vector<ProjectRootEntry>& projects,
                                   std::string_view source) {
  IncludeRoots out;
  // Without C/C++ files nothing could be admitted, so the disk is left alone.
  if (std::none_of(files.begin(), files.end(), [](const WalkedFile& f) { return is_c_cpp(f.path); }))
    return out;
  CppDirs dirs = c_cpp_dirs(files);
  auto aliases = root_aliases(root);
  std::unordered_set<std::string> seen;

  std::vector<std::string> from_databases;
  for (const auto& candidate : compile_database_candidates(root, projects)) {
    std::error_code ec;
    // is_regular_file follows links, which is why the resolved location is checked separately
    // before the file is read.
    if (!fs::is_regular_file(candidate, ec) || !resolves_inside(aliases, candidate)) continue;
    auto folders = read_compile_commands(candidate, root);
    if (!folders) {
      out.warnings.push_back(fmt::format("[c-includes] warning: skipped malformed {} file={} repo={}: {}",
                                         "compile_commands.json", candidate.string(), source,
                                         folders.error()));
      continue;
    }
    for (const auto& f : *folders)
      if (auto t = repo_relative_dir(aliases, f)) from_databases.push_back(std::move(*t));
  }
  out.compile_commands = admit_roots(from_databases, dirs, seen, out.roots);

  std::vector<std::string> from_cmake;
  // Each C/C++ folder and each of its parents is asked for a CMakeLists.txt, in first-seen order.
  // The folder is passed along with the text so that relative arguments can be read against it.
  for (const auto& dir : dirs.list) {
    fs::path list_file = (dir.empty() ? root : root / dir) / "CMakeLists.txt";
    auto text = code_domain::read_repo_file(list_file, code_domain::kRepoConfigCap, root);
    if (!text || !vesk::text::valid_utf8(*text)) continue;
    for (auto& d : cmake_include_dirs(*text, dir, aliases)) from_cmake.push_back(std::move(d));
  }
  out.cmake = admit_roots(from_cmake, dirs, seen, out.roots);

  out.conventional = admit_roots(conventional_include_dirs(projects), dirs, seen, out.roots);
  out.build_folders = build_folders(root, dirs);
  for (const auto& w : out.warnings) log_line(w);
  return out;
}

}  // namespace vesk::engine::build::c_includes
