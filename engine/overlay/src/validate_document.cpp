// Validation order and the document-level rules: version, [walk], [[project]], [entrypoints]
// and [constants]. Sections are checked in a fixed order so warnings read the same whatever
// order the file is written in.
#include <set>

#include <fmt/format.h>

#include "text.hpp"
#include "validate.hpp"

namespace vesk::engine::overlay {
namespace {

// The line of a top-level `version = ...`, searched only before the first table header.
std::optional<uint64_t> version_line(std::string_view text) {
  uint64_t number = 0;
  size_t pos = 0;
  // `<=` lets the empty line after a final line feed be visited too: there `pos` equals the size,
  // `find` returns npos and the loop breaks. Empty text takes the same path and gives nullopt.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view stripped = trim_start(line);
    if (!stripped.empty()) {
      if (stripped.front() == '[') return std::nullopt;
      if (stripped.size() >= 7 && stripped.starts_with("version")) {
        std::string_view rest = stripped.substr(7);
        // The `=` test keeps longer keys out: `version_x = 1` leaves `_x = 1` as the rest, which
        // does not start with `=`.
        if (trim_start(rest).starts_with("=")) return number;
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

// Rebuilds the list in its written order from the accepted patterns. The elements are plain
// strings without a byte range, so the warnings go through `no_line`.
void check_walk_list(std::vector<std::string>& patterns, std::string_view which, Validation& v) {
  std::vector<std::string> kept;
  for (auto& p : patterns) {
    if (auto why = check_walk_pattern(p)) {
      v.no_line(fmt::format("[walk] {} {}: {} (pattern dropped)", which, quote_value(p), *why));
    } else {
      kept.push_back(std::move(p));
    }
  }
  patterns = std::move(kept);
}

void check_projects(VeskConfig& c, Validation& v) {
  std::set<std::string, std::less<>> kept;  // normal forms of kept projects
  filter_stanzas(c.project, "project", v, [&](const ProjectDecl& p) -> std::optional<std::string> {
    std::string_view n = normalize_decl_path(p.path);
    // `/` and `./` normalize to an empty string while `.` stays `.`, so both forms of the root are
    // tested.
    if (n.empty() || n == ".")
      return fmt::format("path {} names the repo root", quote_value(p.path));
    if (has_parent_segment(n)) return fmt::format("path {} leaves the repo", quote_value(p.path));
    if (p.label && is_blank(*p.label)) return std::string("label is empty");
    // Inserted last, so a project refused for its label does not claim the path. `web` and
    // `./web/` share the form `web`, so the second of them is the duplicate.
    if (!kept.emplace(n).second) return fmt::format("duplicate path {}", quote_value(n));
    return std::nullopt;
  });
}

std::optional<std::string> check_entrypoint(std::string_view q) {
  if (q.empty() || has_white_space(q))
    return fmt::format("qname {} must be non-empty with no whitespace", quote_value(q));
  // `app::*` leaves `app`, which passes. `::*` leaves nothing and `a*::*` leaves `a*`, and both
  // are refused, as is a bare `*`, which has no `::*` to strip.
  std::string_view base = q.ends_with("::*") ? q.substr(0, q.size() - 3) : q;
  if (base.empty() || base.find('*') != std::string_view::npos)
    return fmt::format("qname {} must be exact or end in `<prefix>::*`", quote_value(q));
  return std::nullopt;
}

}  // namespace

void Validation::at_line(uint64_t offset, std::string_view text) {
  warnings.push_back(fmt::format("{}:{}: {}", kLabel, file.line_of(offset), text));
}

void Validation::no_line(std::string_view text) {
  warnings.push_back(fmt::format("{}: {}", kLabel, text));
}

void Validation::drop_stanza(std::string_view section, const ByteRange& range,
                             std::string_view reason) {
  at_line(range.start, fmt::format("[[{}]] {} (stanza dropped)", section, reason));
}

// Compares whole segments, so `a..b` passes while `a/../b` is caught. Backslash separates as well,
// which makes `a\..\b` count as leaving on each platform.
bool has_parent_segment(std::string_view n) {
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find_first_of("/\\", start);
    std::string_view seg =
        n.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// Works on the text alone and returns a view into `path`, so the caller's string has to outlive
// the result. `./web/` becomes `web`, `/abs` becomes `abs`.
std::string_view normalize_decl_path(std::string_view path) {
  std::string_view s = trim(path);
  if (s.size() >= 2 && s.starts_with("./")) s.remove_prefix(2);
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool decl_path_escapes(std::string_view normal_form) {
  if (has_parent_segment(normal_form)) return true;
  if (!normal_form.empty() && (normal_form.front() == '/' || normal_form.front() == '\\'))
    return true;
  // A drive-qualified path ("C:x") is absolute on the platform the file may come from.
  return normal_form.size() >= 2 && normal_form[1] == ':';
}

std::optional<std::filesystem::path> resolve_decl_path(const std::filesystem::path& repo_root,
                                                       std::string_view declared) {
  std::string_view n = normalize_decl_path(declared);
  // Has to come before the join: `operator/` of std::filesystem::path discards the left side when
  // the right one is absolute.
  if (decl_path_escapes(n)) return std::nullopt;
  if (n.empty() || n == ".") return repo_root;
  return repo_root / std::filesystem::path(std::string(n));
}

bool is_constant_name(std::string_view key) {
  if (key.empty()) return false;
  // ASCII ranges are spelled out, so the answer does not depend on the locale. `queue.orders`
  // passes; `1x` fails at its first character.
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(key[0])) return false;
  for (char c : key.substr(1))
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  return true;
}

// Takes the config apart from the file because `validate` has moved it out of `file` by then;
// `file` serves only to turn offsets into lines.
void filter_constants(const OverlayFile& file, VeskConfig& config,
                      std::vector<std::string>& warnings) {
  for (auto it = config.constants.begin(); it != config.constants.end();) {
    if (is_constant_name(it->first)) {
      ++it;
      continue;
    }
    // The warning is built before `erase`, which destroys the key and range it reads.
    warnings.push_back(
        fmt::format("{}:{}: [constants] key {} must match [A-Za-z_][A-Za-z0-9_.]* (dropped)",
                    kLabel, file.line_of(it->second.range.start), quote_value(it->first)));
    it = config.constants.erase(it);
  }
}

void validate(OverlayFile& file, std::string_view text) {
  VeskConfig config = std::move(file.config);
  // A moved-from config has unspecified contents, so a default one is put in its place. After the
  // early return for a bad version, this is what the caller finds.
  file.config = VeskConfig{};
  Validation v{file, {}, {}};

  if (config.version != 1) {
    std::string message = config.version == 0
                              ? std::string("`version = 1` is missing; the whole file is ignored")
                              : fmt::format(
                                    "version = {} is not supported (this vesk reads version 1); "
                                    "the whole file is ignored",
                                    config.version);
    auto line = version_line(text);
    if (line && *line <= 4294967295ULL)
      v.warnings.push_back(fmt::format("{}:{}: {}", kLabel, *line, message));
    else
      v.no_line(message);
    // Every rule the file declares goes unchecked: each is named where a rule check reads.
    for (const auto& c : config.component)
      file.ignored_rules.push_back({"component:" + c.value.name, v.warnings.back(), true});
    // Exactly one warning has been written at this point, so `back()` is the version message for
    // every rule named in these three loops.
    for (const auto& l : config.layer) file.ignored_rules.push_back({"layer:" + l.value.name, v.warnings.back(), true});
    for (const auto& c : config.constraint)
      file.ignored_rules.push_back({c.value.id.empty() ? std::string("overlay") : c.value.id, v.warnings.back(), true});
    file.warnings.insert(file.warnings.end(), v.warnings.begin(), v.warnings.end());
    return;
  }

  check_walk_list(config.walk.skip, "skip", v);
  check_walk_list(config.walk.tests, "tests", v);
  check_projects(config, v);
  {
    auto& q = config.entrypoints.qnames;
    std::vector<Spanned<std::string>> kept;
    for (auto& e : q) {
      if (auto why = check_entrypoint(e.value))
        v.at_line(e.range.start, fmt::format("[entrypoints] {} (pattern dropped)", *why));
      else
        kept.push_back(std::move(e));
    }
    q = std::move(kept);
  }
  filter_constants(file, config, v.warnings);
  validate_build_stanzas(config, v);
  validate_rule_stanzas(config, v);

  // Only now does the file get its config back, holding just what passed. Warnings and ignored
  // rules are appended, so entries already in the file stay in front.
  file.config = std::move(config);
  file.warnings.insert(file.warnings.end(), v.warnings.begin(), v.warnings.end());
  file.ignored_rules.insert(file.ignored_rules.end(), v.ignored_rules.begin(), v.ignored_rules.end());
}

}  // namespace vesk::engine::overlay
