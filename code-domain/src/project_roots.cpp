// Manifest detection, manifest label scanners and the root records.
#include "vesk/code_domain/project_roots.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "fs_util.hpp"
#include "text.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::code_domain {

namespace {

struct ManifestRow {
  std::string_view file, ecosystem;
};
constexpr ManifestRow kManifests[] = {
    {"package.json", "npm"},      {"go.mod", "go"},           {"Cargo.toml", "cargo"},
    {"pyproject.toml", "python"}, {"setup.py", "python"},     {"setup.cfg", "python"},
    {"pom.xml", "maven"},         {"build.gradle", "gradle"}, {"build.gradle.kts", "gradle"},
    {"pubspec.yaml", "dart"},     {"mix.exs", "elixir"},      {"composer.json", "php"},
    {"Gemfile", "ruby"},          {"Package.swift", "swift"}, {"CMakeLists.txt", "cmake"},
    {"build.sbt", "sbt"},         {"deps.edn", "clojure"},    {"project.clj", "clojure"},
    // Many Python services ship only their pinned requirements: without this row two such
    // services would be one project, and their owner-qualified facts one node.
    {"requirements.txt", "python"},
};
static_assert(std::size(kManifests) == 19);
constexpr std::string_view kDotnetExts[] = {"sln", "csproj", "fsproj", "vbproj"};

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

bool is_json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<std::string> json_name(std::string_view s) {
  while (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  size_t i = 0;
  while (i < s.size() && text::is_ascii_ws(s[i])) ++i;
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  int depth = 0;
  bool expect_key = false;
  while (i < s.size()) {
    char c = s[i];
    if (c == '{' || c == '[') {
      ++depth;
      expect_key = c == '{' && depth == 1;
      ++i;
    } else if (c == '}' || c == ']') {
      --depth;
      expect_key = false;
      ++i;
      if (depth <= 0) return std::nullopt;
    } else if (c == ',') {
      expect_key = depth == 1;
      ++i;
    } else if (c == '"') {
      bool key = expect_key;
      expect_key = false;
      auto str = vesk::json::read_string(s, i);
      if (!str) return std::nullopt;
      if (key && *str == "name") {
        while (i < s.size() && is_json_ws(s[i])) ++i;
        if (i >= s.size() || s[i] != ':') return std::nullopt;
        ++i;
        while (i < s.size() && is_json_ws(s[i])) ++i;
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        return vesk::json::read_string(s, i);
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> go_mod_name(std::string_view s) {
  for (auto raw : split_lines(s)) {
    std::string_view line = text::trim(raw);
    if (line.size() < 7 || !line.starts_with("module") || !text::is_ascii_ws(line[6])) continue;
    std::string_view rest = line.substr(6);
    rest = text::trim(rest.substr(0, rest.find("//")));
    while (!rest.empty() && (rest.front() == '"' || rest.front() == '`')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '"' || rest.back() == '`')) rest.remove_suffix(1);
    return std::string(rest);
  }
  return std::nullopt;
}

// Cargo.toml, pyproject.toml and setup.cfg: "name" in one of the wanted sections.
std::optional<std::string> ini_name(std::string_view s, std::span<const std::string_view> sections,
                                    bool bare_ok) {
  bool in_section = false;
  for (auto raw : split_lines(s)) {
    std::string_view line = text::trim(raw);
    if (line.starts_with('[')) {
      while (line.starts_with('[')) line.remove_prefix(1);
      std::string_view name = text::trim(line.substr(0, line.find(']')));
      in_section = std::find(sections.begin(), sections.end(), name) != sections.end();
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || text::trim(line.substr(0, eq)) != "name") continue;
    std::string_view v = text::trim(line.substr(eq + 1));
    if (!v.empty() && (v[0] == '\'' || v[0] == '"')) {
      size_t close = v.find(v[0], 1);
      return std::string(v.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    if (!bare_ok) return std::nullopt;
    return std::string(v);
  }
  return std::nullopt;
}

std::optional<std::string> pom_artifact(std::string_view s) {
  std::vector<std::string_view> stack;
  size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (s.substr(i).starts_with("<!--")) {
      size_t e = s.find("-->", i + 4);
      if (e == std::string_view::npos) return std::nullopt;
      i = e + 3;
      continue;
    }
    size_t close = s.find('>', i);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view tag = s.substr(i + 1, close - i - 1);
    i = close + 1;
    if (tag.starts_with('!') || tag.starts_with('?') || tag.ends_with('/')) continue;
    if (tag.starts_with('/')) {
      if (!stack.empty() && text::trim(tag.substr(1)) == stack.back()) stack.pop_back();
      continue;
    }
    size_t end = 0;
    while (end < tag.size() && !text::is_ascii_ws(tag[end])) ++end;
    std::string_view name = tag.substr(0, end);
    if (name == "artifactId" && (stack.empty() || (stack.size() == 1 && stack[0] == "project"))) {
      size_t lt = s.find('<', i);
      return std::string(text::trim(s.substr(i, lt == std::string_view::npos ? lt : lt - i)));
    }
    stack.push_back(name);
  }
  return std::nullopt;
}

std::optional<std::string> pubspec_name(std::string_view s) {
  for (auto line : split_lines(s)) {
    if (!line.starts_with("name:")) continue;
    std::string_view rest = line.substr(5);
    rest = rest.substr(0, rest.find(" #"));
    size_t b = 0;
    while (b < rest.size() && text::is_ascii_ws(rest[b])) ++b;
    size_t e = b;
    while (e < rest.size() && !text::is_ascii_ws(rest[e])) ++e;
    std::string_view word = rest.substr(b, e - b);
    while (!word.empty() && (word.front() == '\'' || word.front() == '"')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == '\'' || word.back() == '"')) word.remove_suffix(1);
    if (word.empty()) continue;
    return std::string(word);
  }
  return std::nullopt;
}

bool is_word_cp(int32_t c) { return c == '_' || text::is_unicode_alnum(c); }

std::optional<std::string> mix_app(std::string_view s) {
  size_t at = 0;
  while ((at = s.find("app:", at)) != std::string_view::npos) {
    size_t here = at;
    at += 4;
    if (here > 0) {
      // The character before: step back to its first byte.
      size_t b = here - 1;
      while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
      size_t k = b;
      if (is_word_cp(text::next_char(s, k))) continue;
    }
    size_t i = here + 4;
    while (i < s.size()) {
      size_t k = i;
      if (!text::is_unicode_space(text::next_char(s, k))) break;
      i = k;
    }
    if (i >= s.size() || s[i] != ':') continue;
    size_t start = ++i;
    while (i < s.size()) {
      size_t k = i;
      if (!is_word_cp(text::next_char(s, k))) break;
      i = k;
    }
    if (i > start) return std::string(s.substr(start, i - start));
  }
  return std::nullopt;
}

std::string last_segment(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fallback_label(std::string_view path) {
  if (auto l = valid_label(last_segment(path))) return *l;
  return "root";
}

}  // namespace

std::optional<std::string> valid_label(std::string_view s) {
  std::string_view t = text::trim(s);
  if (t.empty() || text::char_count(t) > 200) return std::nullopt;
  for (size_t i = 0; i < t.size();) {
    int32_t c = text::next_char(t, i);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return std::nullopt;
  }
  if (t.find("::") != std::string_view::npos || t.find("${") != std::string_view::npos)
    return std::nullopt;
  return std::string(t);
}

bool manifest_declares_project(std::string_view file, std::string_view content) {
  if (file == "setup.cfg") {
    for (auto line : split_lines(content)) {
      auto t = text::trim(line);
      if (t == "[options]" || t == "[metadata]") return true;
    }
    return false;
  }
  if (file == "CMakeLists.txt") {
    for (auto line : split_lines(content)) {
      std::string l = text::ascii_lower(line);
      std::string_view t = text::trim_start(l);
      if (!t.starts_with("project")) continue;
      t = text::trim_start(t.substr(7));
      if (t.starts_with('(')) return true;
    }
    return false;
  }
  return true;
}

std::optional<std::string> manifest_label(std::string_view file, std::string_view content) {
  std::optional<std::string> raw;
  if (file == "package.json" || file == "composer.json") raw = json_name(content);
  else if (file == "go.mod") raw = go_mod_name(content);
  else if (file == "Cargo.toml") {
    constexpr std::string_view kSec[] = {"package"};
    raw = ini_name(content, kSec, false);
  } else if (file == "pyproject.toml") {
    constexpr std::string_view kSec[] = {"project", "tool.poetry"};
    raw = ini_name(content, kSec, false);
  } else if (file == "setup.cfg") {
    constexpr std::string_view kSec[] = {"metadata"};
    raw = ini_name(content, kSec, true);
  } else if (file == "pom.xml") raw = pom_artifact(content);
  else if (file == "pubspec.yaml") raw = pubspec_name(content);
  else if (file == "mix.exs") raw = mix_app(content);
  else {
    for (auto ext : kDotnetExts) {
      std::string dot_ext(1, '.');
      dot_ext.append(ext);
      if (file.size() > dot_ext.size() && text::iends_with(file, dot_ext))
        raw = std::string(file.substr(0, file.size() - dot_ext.size()));
    }
  }
  if (!raw) return std::nullopt;
  return valid_label(*raw);
}

std::optional<ManifestHit> detect_manifest(std::span<const std::string> files,
                                           const std::filesystem::path& dir) {
  for (const auto& row : kManifests) {
    if (std::find(files.begin(), files.end(), row.file) == files.end()) continue;
    std::string content = fs_util::read_text(dir / std::string(row.file), kRepoConfigCap).value_or("");
    if (!manifest_declares_project(row.file, content)) continue;
    return ManifestHit{std::string(row.file), std::string(row.ecosystem),
                       manifest_label(row.file, content)};
  }
  for (auto ext : kDotnetExts) {
    std::string dot_ext(1, '.');
      dot_ext.append(ext);
    for (const auto& f : files) {
      if (f.size() > dot_ext.size() && text::iends_with(f, dot_ext))
        return ManifestHit{f, "dotnet", manifest_label(f, {})};
    }
  }
  return std::nullopt;
}

ProjectRootEntry manifest_root(std::string_view rel, std::string_view ecosystem,
                               std::string_view manifest, const std::optional<std::string>& label) {
  ProjectRootEntry e;
  e.path = std::string(rel);
  e.label = label ? *label : fallback_label(rel);
  e.manifest = rel.empty() ? std::string(manifest) : fmt::format("{}/{}", rel, manifest);
  e.ecosystem = std::string(ecosystem);
  return e;
}

ProjectRootEntry declared_root(std::string_view path, const std::optional<std::string>& label) {
  ProjectRootEntry e;
  e.path = std::string(path);
  std::optional<std::string> l = label ? valid_label(*label) : std::nullopt;
  e.label = l ? *l : fallback_label(path);
  e.manifest = ".vesk/overlay.toml";
  e.ecosystem = "declared";
  return e;
}

std::string roots_summary(std::span<const ProjectRootEntry> roots) {
  std::map<std::string, size_t> counts;
  for (const auto& r : roots) ++counts[r.ecosystem];
  std::string parts;
  for (const auto& [eco, n] : counts) parts += fmt::format("{}{}={}", parts.empty() ? "" : " ", eco, n);
  return fmt::format("{} project roots ({})", roots.size(), parts);
}

std::optional<std::string> repo_project_name(const std::filesystem::path& repo) {
  for (std::string_view f : {"Cargo.toml", "package.json", "pyproject.toml", "composer.json", "go.mod"}) {
    auto bytes = read_repo_file(repo / std::string(f), kRepoConfigCap, repo);
    if (!bytes || !text::valid_utf8(*bytes)) continue;
    auto label = manifest_label(f, *bytes);
    if (!label) continue;
    if (f == "go.mod") {
      std::string seg = last_segment(*label);
      if (seg.empty()) continue;
      return seg;
    }
    return label;
  }
  std::filesystem::path name = repo.filename();
  if (name.empty()) name = repo.parent_path().filename();
  if (name.empty() || !text::valid_utf8(name.native())) return std::nullopt;
  return name.native();
}

std::string normalize_decl_path(std::string_view path) {
  std::string_view t = text::trim(path);
  if (t.starts_with("./")) t.remove_prefix(2);
  while (t.starts_with('/')) t.remove_prefix(1);
  while (t.ends_with('/')) t.remove_suffix(1);
  return std::string(t);
}

}  // namespace vesk::code_domain
