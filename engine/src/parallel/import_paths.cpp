// Import path resolution on texts: includes, file imports, TypeScript specifiers and aliases.
#include "vesk/engine/import_paths.hpp"

#include "vesk/code_domain/script_files.hpp"
#include "vesk/graph/text.hpp"
#include <algorithm>

namespace vesk::engine {
namespace {

// No ending here is the tail of another (".tsx" does not end in ".ts"), so at most one matches and
// the order of the list does not matter.
constexpr std::string_view kFileEndings[] = {".dart", ".sol", ".swift", ".ts", ".tsx", ".js", ".jsx"};

using vesk::text::trim_ascii;

// Strips from each end on its own, so a quote without its partner goes too. Text made only of
// these characters comes back empty, which the resolvers test for before reading front().
std::string_view strip_chars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

template <size_t N>
std::optional<std::string_view> ending_of(std::string_view s, const std::string_view (&endings)[N]) {
  for (auto e : endings)
    if (s.ends_with(e)) return e;
  return std::nullopt;
}

template <size_t N>
std::string_view drop_ending(std::string_view s, const std::string_view (&endings)[N]) {
  // At most one ending goes: "a.ts.js" becomes "a.ts".
  if (auto e = ending_of(s, endings)) s.remove_suffix(e->size());
  return s;
}

// A specifier component without a script file's extension ("api.js" and "api.mjs" name the
// module api); a bare extension (".ts") is kept.
std::string_view drop_script_extension(std::string_view s) {
  const size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return s;
  return code_domain::is_script_extension(s.substr(dot + 1)) ? s.substr(0, dot) : s;
}

// The importer's module name without its last segment.
std::vector<std::string> dir_segments(std::string_view qname) {
  // "a::b::c" gives {a, b}; a name without "::" gives an empty list, which stands for the root.
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t pos = qname.find("::", start);
    if (pos == std::string_view::npos) break;
    out.emplace_back(qname.substr(start, pos - start));
    start = pos + 2;
  }
  return out;  // the text after the last "::" is the module's own name
}

// What a ".." does at the root: Fail gives the whole path up, Ignore stays at the root and goes
// on.
enum class Climb : uint8_t { Fail, Ignore };

// Walks `path` split at any of `seps`; empty and "." components are skipped. A ".." with no
// segment left fails or is ignored as `climb` says. `edit` rewrites every other component.
template <class Edit>
bool walk_path(std::vector<std::string>& segs, std::string_view path, std::string_view seps,
               Climb climb, Edit edit) {
  // From {a, b}, "../x/./y" drops b, then adds x and y, giving {a, x, y}. The segments change in
  // place, so after a false return they hold a half-walked path and must not be used.
  size_t start = 0;
  while (start <= path.size()) {
    size_t pos = path.find_first_of(seps, start);
    if (pos == std::string_view::npos) pos = path.size();
    std::string_view comp = path.substr(start, pos - start);
    start = pos + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!segs.empty()) segs.pop_back();
      else if (climb == Climb::Fail) return false;
      continue;
    }
    segs.emplace_back(edit(comp));
  }
  return true;
}

// No segments means the path named the root itself, as "." does from a top-level module; that has
// no module name, so the result is none.
std::optional<std::string> joined(const std::vector<std::string>& segs) {
  if (segs.empty()) return std::nullopt;
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += "::";
    out += s;
  }
  return out;
}

// The group whose scope holds the importer most closely; the later of equals wins.
const build::TsAliasGroup* pick_group(std::string_view importer,
                                      std::span<const build::TsAliasGroup> groups) {
  const build::TsAliasGroup* best = nullptr;
  for (const auto& g : groups) {
    std::string_view scope = g.scope;
    // The "::" after the scope keeps the match on whole segments: "app" holds "app::x" but not
    // "apple". An empty scope holds every importer.
    bool holds = scope.empty() || importer == scope ||
                 (importer.starts_with(scope) && importer.substr(scope.size()).starts_with("::"));
    // Every scope that holds the importer is a prefix of it, so the longest is the closest.
    if (holds && (!best || scope.size() >= best->scope.size())) best = &g;
  }
  return best;
}

std::optional<std::string> alias_target(const build::TsAliasGroup& g, std::string_view name) {
  for (const auto& p : g.patterns) {
    std::string_view pat = p.pattern;
    size_t star = pat.find('*');
    if (star == std::string_view::npos) {
      if (pat == name) return p.target;
      continue;
    }
    std::string_view prefix = pat.substr(0, star), suffix = pat.substr(star + 1);
    // The length test stops prefix and suffix from sharing characters: "aba" starts and ends right
    // for "ab*ba", but 3 < 4 rejects it. Without it the length of the middle would wrap below
    // zero.
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::string target = p.target;
    // Only the first star of the target is filled; a target without one is returned as it stands.
    if (size_t t = target.find('*'); t != std::string::npos) target.replace(t, 1, middle);
    return target;
  }
  return std::nullopt;
}

}  // namespace

namespace build {

bool tsconfig_pattern_order(std::string_view a, std::string_view b) {
  size_t sa = a.find('*'), sb = b.find('*');
  bool wa = sa != std::string_view::npos, wb = sb != std::string_view::npos;
  if (wa != wb) return !wa;
  if (wa && sa != sb) return sa > sb;
  return a < b;
}

}  // namespace build

namespace parallel {

// The file extension stays in the result: "../inc/a.hpp" from "src::core::x" gives
// "src::inc::a.hpp". A path that climbs above the root gives none.
std::optional<std::string> resolve_relative_include(std::string_view includer, std::string_view text) {
  std::string_view t = strip_chars(trim_ascii(text), "\"");
  if (t.empty() || t.front() == '/' || t.front() == '\\') return std::nullopt;
  auto segs = dir_segments(includer);
  if (!walk_path(segs, t, "/\\", Climb::Fail, [](std::string_view c) { return std::string(c); }))
    return std::nullopt;
  return joined(segs);
}

std::optional<std::string> resolve_file_import(std::string_view importer, std::string_view text) {
  std::string_view t = strip_chars(trim_ascii(text), "\"'<>");
  // Text with neither a listed ending nor a leading dot is not taken for a file path.
  if (t.empty() || (!ending_of(t, kFileEndings) && t.front() != '.')) return std::nullopt;
  auto segs = dir_segments(importer);
  // Surplus ".." components are dropped: "../../a.dart" from "lib::main" gives "a".
  walk_path(segs, t, "/", Climb::Ignore,
            [](std::string_view c) { return std::string(drop_ending(c, kFileEndings)); });
  return joined(segs);
}

std::optional<std::string> resolve_relative_import(std::string_view importer,
                                                   std::string_view specifier,
                                                   std::span<const build::TsAliasGroup> groups) {
  std::string_view name = strip_chars(trim_ascii(specifier), "'\"");
  if (name.empty()) return std::nullopt;
  // A leading dot settles the specifier against the importer's directory, and aliases are not
  // consulted.
  if (name.front() == '.') {
    auto segs = dir_segments(importer);
    walk_path(segs, name, "/", Climb::Ignore,
              [](std::string_view c) { return std::string(drop_script_extension(c)); });
    return joined(segs);
  }
  const build::TsAliasGroup* g = pick_group(importer, groups);
  if (!g) return std::nullopt;
  auto target = alias_target(*g, name);
  if (!target) return std::nullopt;
  // The walk starts from no segments, so the importer's directory plays no part. Empty and "."
  // parts fall out: dir "web", base_url "." and target "src/ui/button.ts" end as
  // "web::src::ui::button".
  std::string path = g->dir + "/" + g->base_url + "/" + *target;
  std::vector<std::string> segs;
  if (!walk_path(segs, path, "/\\", Climb::Fail, [](std::string_view c) { return std::string(c); }) ||
      segs.empty())
    return std::nullopt;
  // Only the last segment loses its extension, so a directory with a dot in its name keeps it. The
  // empty check above makes back() valid.
  std::string& last = segs.back();
  if (const std::string_view kept = drop_script_extension(last); kept.size() < last.size()) {
    last.resize(kept.size());
  } else if (last.starts_with('.') && code_domain::is_script_extension(std::string_view(last).substr(1))) {
    return std::nullopt;  // the alias named a bare ".ts"
  }
  return joined(segs);
}

}  // namespace parallel
}  // namespace vesk::engine
