// The folders each build file of a C/C++ tree names (a CMakeLists.txt or a Makefile beside or
// above its sources): a file's program is its own folder, its nearest build file's and the
// folders that file names, which the call binding keeps a prototype's call within. Nothing is
// run: a variable the same file sets to plain text is folded in, the list's own folder stands
// for CMake's source folders and make's CURDIR, and a path still holding a variable, leaving
// the repository or absolute names nothing.
#include <algorithm>
#include <unordered_map>

#include "build/c_includes/c_includes.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::c_includes {
namespace {

using Vars = std::unordered_map<std::string, std::string>;

constexpr size_t kMaxRounds = 8;
constexpr size_t kMaxExpanded = 4096;

// `$(NAME)` and `${NAME}` replaced by what `vars` gives, a few rounds at most; what stays
// unknown stays written.
std::string expand(std::string_view text, const Vars& vars) {
  std::string out(text);
  for (size_t round = 0; round < kMaxRounds && out.find('$') != std::string::npos; ++round) {
    std::string next;
    bool changed = false;
    for (size_t i = 0; i < out.size();) {
      if (out[i] == '$' && i + 1 < out.size() && (out[i + 1] == '(' || out[i + 1] == '{')) {
        const size_t end = out.find(out[i + 1] == '(' ? ')' : '}', i + 2);
        if (end != std::string::npos)
          if (auto v = vars.find(out.substr(i + 2, end - i - 2)); v != vars.end()) {
            next += v->second;
            i = end + 1;
            changed = true;
            continue;
          }
      }
      next += out[i++];
    }
    if (next.size() > kMaxExpanded) break;
    out = std::move(next);
    if (!changed) break;
  }
  return out;
}

bool source_name(std::string_view w) {
  for (std::string_view e : {".c", ".cc", ".cpp", ".cxx", ".h", ".hpp", ".s", ".S"})
    if (w.ends_with(e)) return true;
  return false;
}

// The folder a word of `list_dir`'s build file names, or none: a path (it holds '/', more
// than steps up and down) or a source file's name, an include flag's value, its file name cut
// (a last segment holding '.', '*' or '$').
std::optional<std::string> named_folder(std::string_view list_dir, std::string_view word) {
  if (word.starts_with("-I") || word.starts_with("-L")) word.remove_prefix(2);
  while (!word.empty() && (word.back() == '\\' || word.back() == ',' || word.back() == ';')) word.remove_suffix(1);
  if (word.empty() || word.front() == '-' || word.front() == '/' || word.find("://") != std::string_view::npos ||
      word.find('"') != std::string_view::npos)
    return std::nullopt;
  if (word.find('/') == std::string_view::npos && !source_name(word)) return std::nullopt;
  // Only steps ("../..", a root other paths are written from) name no folder of sources.
  bool steps = true;
  for (size_t at = 0; at <= word.size() && steps;) {
    const size_t end = std::min(word.find('/', at), word.size());
    const std::string_view seg = word.substr(at, end - at);
    steps = seg.empty() || seg == "." || seg == "..";
    at = end + 1;
  }
  if (steps) return std::nullopt;
  const size_t slash = word.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? word : word.substr(slash + 1);
  if (last.find_first_of(".*$") != std::string_view::npos)
    word = slash == std::string_view::npos ? std::string_view() : word.substr(0, slash);
  if (word.find_first_of("$*") != std::string_view::npos) return std::nullopt;
  return join_normalized(list_dir, word);
}

// The list's variables set to plain text (`set(NAME value)`), then the folders its words name.
void cmake_folders(std::string_view text, std::string_view dir, std::vector<std::string>& out) {
  const std::vector<CmakeToken> tokens = tokenize_cmake(text);
  Vars vars;
  for (std::string_view own : {"CMAKE_SOURCE_DIR", "CMAKE_CURRENT_SOURCE_DIR", "CMAKE_CURRENT_LIST_DIR",
                               "PROJECT_SOURCE_DIR"})
    vars.insert_or_assign(std::string(own), ".");
  for (size_t k = 0; k + 3 < tokens.size(); ++k)
    if (tokens[k].kind == CmakeTokenKind::UNQUOTED && text::ascii_lowered(tokens[k].text) == "set" &&
        tokens[k + 1].kind == CmakeTokenKind::OPEN_PAREN && tokens[k + 2].kind == CmakeTokenKind::UNQUOTED &&
        tokens[k + 3].kind != CmakeTokenKind::OPEN_PAREN && tokens[k + 3].kind != CmakeTokenKind::CLOSE_PAREN) {
      // Relative to the list's folder, as every path of the list is read.
      vars.insert_or_assign(tokens[k + 2].text, expand(tokens[k + 3].text, vars));
    }
  for (const CmakeToken& t : tokens)
    if (t.kind == CmakeTokenKind::UNQUOTED || t.kind == CmakeTokenKind::QUOTED)
      if (auto f = named_folder(dir, expand(t.text, vars))) out.push_back(std::move(*f));
}

// A makefile's variables set to plain text (`NAME = value`, `:=`, `?=`, `+=` adding), then the
// folders its words name.
void make_folders(std::string_view text, std::string_view dir, std::vector<std::string>& out) {
  Vars vars{{"CURDIR", "."}};
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  for (std::string_view line : lines) {
    line = line.substr(0, line.find('#'));
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    size_t name_end = eq;
    const bool add = line[eq - 1] == '+';
    if (line[eq - 1] == ':' || line[eq - 1] == '?' || add) --name_end;
    const std::string_view name = text::trim_ascii(line.substr(0, name_end));
    if (name.empty() || name.find_first_of(" \t$():") != std::string_view::npos) continue;
    const std::string value = expand(text::trim_ascii(line.substr(eq + 1)), vars);
    auto [v, fresh] = vars.try_emplace(std::string(name), value);
    if (!fresh) v->second = add ? v->second + " " + value : value;
  }
  for (std::string_view line : lines) {
    const std::string expanded = expand(line.substr(0, line.find('#')), vars);
    std::string_view rest = expanded;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(" \t=:()'");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = std::min(rest.find_first_of(" \t=:()'"), rest.size());
      if (auto f = named_folder(dir, rest.substr(0, end))) out.push_back(std::move(*f));
      rest.remove_prefix(end);
    }
  }
}

}  // namespace

std::unordered_map<std::string, std::vector<std::string>> build_folders(const fs::path& root, const CppDirs& dirs) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (const std::string& dir : dirs.list) {
    std::vector<std::string> named;
    bool any = false;
    for (std::string_view file : {"CMakeLists.txt", "Makefile"}) {
      const fs::path path = (dir.empty() ? root : root / dir) / std::string(file);
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) continue;
      auto text = code_domain::read_repo_file(path, code_domain::kRepoConfigCap, root);
      if (!text || !vesk::text::valid_utf8(*text)) continue;
      any = true;
      if (file == "Makefile") make_folders(*text, dir, named);
      else cmake_folders(*text, dir, named);
    }
    if (!any) continue;
    std::vector<std::string> kept;
    for (std::string& f : named)
      if (dirs.set.contains(f) && std::find(kept.begin(), kept.end(), f) == kept.end()) kept.push_back(std::move(f));
    out.emplace(dir, std::move(kept));
  }
  return out;
}

}  // namespace vesk::engine::build::c_includes
