// The global usings of each C# project, from its sources and its MSBuild files.
#include "build/csharp_usings.hpp"

#include <algorithm>
#include <optional>

#include "vesk/graph/text.hpp"

namespace vesk::engine::build {
namespace {

constexpr size_t npos = std::string_view::npos;

// The value of attribute `name` in the text of one start tag, quoted either way.
std::optional<std::string_view> xml_attribute(std::string_view tag, std::string_view name) {
  // Tries each occurrence of the name until one stands as an attribute: a blank before it and,
  // blanks aside, an `=` and a quote after it. For ` Include="A;B"` the view returned is `A;B`,
  // cut from the tag itself, so it lives only as long as the XML text.
  for (size_t at = tag.find(name); at != npos; at = tag.find(name, at + 1)) {
    if (at == 0 || !vesk::text::is_ascii_space(tag[at - 1])) continue;
    std::string_view rest = vesk::text::trim_ascii(tag.substr(at + name.size()));
    if (!rest.starts_with('=')) continue;
    rest = vesk::text::trim_ascii(rest.substr(1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) continue;
    size_t close = rest.find(rest[0], 1);
    if (close == npos) return std::nullopt;
    return rest.substr(1, close - 1);
  }
  return std::nullopt;
}

bool is_msbuild_file(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == npos ? 0 : path.rfind('/') + 1);
  return name.ends_with(".csproj") || name == "Directory.Build.props" || name == "Directory.Build.targets";
}

std::string_view folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == npos ? std::string_view{} : path.substr(0, slash);
}

// The character after the folder must be a slash, so `src/Application` is not within `src/App`. An
// empty folder stands for the root and holds every path.
bool within(std::string_view path, std::string_view folder) {
  return folder.empty() || path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The `global using` directives of one C# source, normalised to plain spaces.
void source_usings(std::string_view text, std::string& out) {
  // With the byte order mark left in place, a directive on the first line would not start with the
  // word `global` and would be lost.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  vesk::text::for_each_line(text, [&](std::string_view line) {
    auto global = vesk::text::after_word(vesk::text::trim(line), "global");
    if (!global) return;
    auto rest = vesk::text::after_word(*global, "using");
    if (!rest) return;
    out += "global using ";
    out += *rest;
    out += '\n';
  });
}

}  // namespace

// Keeps the longest root that ends at a slash in the path. The result views the path text of the
// entry in `projects`, so it must not outlive that span.
std::string_view csharp_project_of(std::string_view path, std::span<const ProjectRootEntry> projects) {
  std::string_view best;
  for (const auto& p : projects) {
    if (p.ecosystem != "dotnet" || p.path.size() <= best.size()) continue;
    if (path.size() > p.path.size() && path.starts_with(p.path) && path[p.path.size()] == '/')
      best = p.path;
  }
  return best;
}

std::string msbuild_usings(std::string_view xml) {
  std::string out;
  constexpr std::string_view kOpen = "<Using", kComment = "<!--";
  size_t at = 0;
  while (at < xml.size()) {
    size_t item = xml.find(kOpen, at), comment = xml.find(kComment, at);
    if (item == npos) break;
    // `npos` is the largest value, so without a comment ahead this test fails and the item is
    // read. A comment that opens first is skipped whole, and one that never closes ends the scan.
    if (comment < item) {
      size_t end = xml.find("-->", comment + kComment.size());
      if (end == npos) break;
      at = end + 3;
      continue;
    }
    // Moved before the name check, so that each `continue` below goes on behind this match and
    // cannot find it again.
    at = item + kOpen.size();
    // `<Usings>` or `<UsingTask` are other elements.
    if (at >= xml.size() || !(vesk::text::is_ascii_space(xml[at]) || xml[at] == '/')) continue;
    size_t close = xml.find('>', at);
    if (close == npos) break;
    std::string_view tag = xml.substr(at, close - at);
    at = close + 1;
    auto include = xml_attribute(tag, "Include");
    if (!include) continue;
    auto alias = xml_attribute(tag, "Alias");
    auto is_static = xml_attribute(tag, "Static");
    // An item list may name several namespaces at once.
    size_t from = 0;
    // For `A;B` the passes start at 0 and 2, and the last one sets `from` to 4, one past the size,
    // which is what ends the loop. A trailing semicolon costs one more pass with an empty name.
    while (from <= include->size()) {
      size_t semi = include->find(';', from);
      std::string_view name = vesk::text::trim(include->substr(from, semi == npos ? npos : semi - from));
      from = semi == npos ? include->size() + 1 : semi + 1;
      // A name holding an MSBuild property reference is dropped, since nothing here expands it.
      if (name.empty() || name.find("$(") != npos) continue;
      out += "global using ";
      if (is_static && vesk::text::iequals(*is_static, "true")) out += "static ";
      if (alias && !alias->empty()) {
        out += *alias;
        out += " = ";
      }
      out += name;
      out += ";\n";
    }
  }
  return out;
}

// Directives from sources and project files go straight to their folder's entry, while those of
// Directory.Build files wait until all files are read, because the nearest one can come later in
// the list.
std::unordered_map<std::string, std::string> project_global_usings(
    const std::vector<WalkedFile>& files, std::span<const ProjectRootEntry> projects) {
  std::unordered_map<std::string, std::string> out;
  // Directory.Build files by folder: each applies to the projects below it that no nearer one
  // takes.
  std::vector<std::pair<std::string_view, std::string>> directory_files;
  for (const auto& f : files) {
    std::string_view text = f.content.view();
    if (f.path.ends_with(".cs")) {
      if (text.find("global") == npos) continue;
      std::string lines;
      source_usings(text, lines);
      if (!lines.empty()) out[std::string(csharp_project_of(f.path, projects))] += lines;
    } else if (is_msbuild_file(f.path)) {
      std::string lines = msbuild_usings(text);
      if (lines.empty()) continue;
      if (f.path.ends_with(".csproj")) out[std::string(folder_of(f.path))] += lines;
      else directory_files.emplace_back(folder_of(f.path), std::move(lines));
    }
  }
  if (directory_files.empty()) return out;
  std::vector<std::string_view> folders;
  // A folder listed twice is kept once, or it would get the same lines appended twice.
  for (const auto& p : projects)
    if (p.ecosystem == "dotnet" && std::find(folders.begin(), folders.end(), p.path) == folders.end())
      folders.push_back(p.path);
  for (std::string_view project : folders) {
    const std::string* nearest = nullptr;
    size_t depth = 0;
    // All folders that pass `within` are ancestors of one project, so the longer path is the
    // deeper one. For `src/App`, a file in `src` beats one at the root. On equal length the later
    // file wins.
    for (const auto& [folder, lines] : directory_files)
      if (within(project, folder) && (!nearest || folder.size() >= depth)) {
        nearest = &lines;
        depth = folder.size();
      }
    if (nearest) out[std::string(project)] += *nearest;
  }
  return out;
}

}  // namespace vesk::engine::build
