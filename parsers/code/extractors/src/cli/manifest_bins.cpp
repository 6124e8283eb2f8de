// Commands a manifest installs: pyproject.toml script tables, package.json "bin" and
// Cargo.toml [[bin]] targets, each name a CLI_COMMAND node under the manifest's module.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "cli/cli_scan.hpp"
#include "vesk/parsers/code/extractors/cli.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

using text::trim;
// Counts from the opening quote. The closing quote must sit at index 4097 or lower, so a quoted
// key holds at most 4096 bytes.
constexpr size_t kQuotedKeyLimit = 4098;


// Hands over each line without its line ending and trimmed at both ends. Blank lines arrive as
// empty views, and a last line without a newline is still delivered.
template <class F>
void for_each_manifest_line(std::string_view s, F&& f) {
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    std::string_view line = s.substr(at, nl == std::string_view::npos ? std::string_view::npos
                                                                      : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(trim(line));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
}

// Braces outside quotes and before a "#", continuing `depth`.
void scan_braces(std::string_view s, size_t& depth) {
  // Quote state starts afresh on each call and only `depth` carries over. `{ callable = "m:f",`
  // leaves depth at 1, and a later line `}` brings it back to 0.
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      // A backslash escapes the next character only in double quotes, so `"\""` stays one string;
      // in TOML a single-quoted string has no escapes.
      if (quote == '"' && c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '{') ++depth;
    else if (c == '}' && depth > 0) --depth;
    else if (c == '#') return;
  }
}

// Brings the spellings of a table name to one form for comparison: ` project . "scripts" ` becomes
// `project.scripts`.
std::string header_name(std::string_view header) {
  std::string out;
  for (size_t at = 0;;) {
    size_t dot = header.find('.', at);
    auto piece = trim(header.substr(at, dot == std::string_view::npos ? std::string_view::npos
                                                                      : dot - at));
    while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) piece.remove_suffix(1);
    if (at > 0) out += '.';
    out += piece;
    if (dot == std::string_view::npos) return out;
    at = dot + 1;
  }
}

// Reads line by line with two pieces of state: whether the current table is a script table, and
// how many braces of a multi-line value are still open.
std::vector<std::string> pyproject_names(std::string_view text) {
  std::vector<std::string> names;
  bool scripts = false;
  size_t depth = 0;
  for_each_manifest_line(text, [&](std::string_view line) {
    // Lines inside an open inline table are read only for braces. Otherwise its inner keys, such
    // as `callable = ...`, would be taken for command names.
    if (depth > 0) return scan_braces(line, depth);
    if (line.starts_with('[')) {
      size_t close = line.find(']');
      // An array of tables or a header without `]` ends the script table, so the keys under it
      // aren't collected.
      if (line.starts_with("[[") || close == std::string_view::npos) {
        scripts = false;
        return;
      }
      auto name = header_name(line.substr(1, close - 1));
      scripts = name == "project.scripts" || name == "project.gui-scripts" ||
                name == "tool.poetry.scripts";
      return;
    }
    if (!scripts) return;
    auto kv = toml_key_value(line);
    if (!kv) return;
    names.emplace_back(kv->first);
    // The value may open a table that ends on a later line; recording its depth here is what makes
    // the next lines be skipped.
    scan_braces(kv->second, depth);
  });
  return names;
}

// Parses with exceptions turned off, so malformed JSON comes back as a discarded value and gives
// no names rather than throwing.
std::vector<std::string> npm_names(std::string_view text) {
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  auto bin = j.find("bin");
  if (bin == j.end()) return {};
  std::vector<std::string> names;
  // With a string `bin` the command takes the package's own name without its scope: `@scope/tool`
  // installs `tool`. A missing or non-string name gives nothing.
  if (bin->is_string()) {
    auto name = j.find("name");
    if (name == j.end() || !name->is_string()) return {};
    std::string n = name->get<std::string>();
    if (n.starts_with('@') && n.find('/') != std::string::npos) n = n.substr(n.find('/') + 1);
    names.push_back(std::move(n));
  } else if (bin->is_object()) {
    // The keys are the command names; the values, which are paths to scripts, aren't read. Sorting
    // fixes the output order whatever order the object iterates in.
    for (const auto& [k, v] : bin->items()) names.push_back(k);
    std::sort(names.begin(), names.end());
  }
  return names;
}

// Collects `name` only while inside a `[[bin]]` table; any other header ends that state.
std::vector<std::string> cargo_names(std::string_view text) {
  std::vector<std::string> names;
  bool bin = false;
  for_each_manifest_line(text, [&](std::string_view line) {
    // Must be tested before the single bracket, since `[[bin]]` also starts with `[` and would
    // switch the state off.
    if (line.starts_with("[[")) {
      size_t close = line.find("]]");
      bin = close != std::string_view::npos && trim(line.substr(2, close - 2)) == "bin";
      return;
    }
    if (line.starts_with('[')) {
      bin = false;
      return;
    }
    if (!bin) return;
    auto kv = toml_key_value(line);
    // Only a quoted value counts as a name; other keys of the target, such as its path, are passed
    // over.
    if (kv && kv->first == "name")
      if (auto q = leading_quoted(kv->second)) names.push_back(std::move(*q));
  });
  return names;
}

// Indexed by the numeric value of ManifestKind in report_manifest_bins, so the words must stay in
// the order of that enum.
constexpr std::string_view kKindWords[] = {"pyproject", "setup", "npm", "cargo"};

}  // namespace

// Splits one trimmed line into key and value, both views into `line`. Quotes around the key are
// removed but its escapes stay as written, and the value is the raw rest of the line, quotes and
// trailing comment included.
std::optional<std::pair<std::string_view, std::string_view>> toml_key_value(
    std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::string_view key;
  size_t i = 0;
  if (line[0] == '"' || line[0] == '\'') {
    size_t j = 1, limit = std::min(line.size(), kQuotedKeyLimit);
    while (j < limit && line[j] != line[0]) j += line[j] == '\\' ? 2 : 1;
    // Covers an unclosed key, one past the limit, and a backslash as last byte, which moves j
    // beyond the end.
    if (j >= limit) return std::nullopt;
    key = line.substr(1, j - 1);
    i = j + 1;
  } else {
    while (i < line.size() && program_name_byte(line[i])) ++i;
    if (i == 0) return std::nullopt;
    key = line.substr(0, i);
  }
  auto rest = text::trim_start(line.substr(i));
  if (!rest.starts_with('=')) return std::nullopt;
  auto value = text::trim_start(rest.substr(1));
  // A key without a value is refused, and so is `==`, which is a comparison and not an assignment.
  if (value.empty() || value.starts_with('=')) return std::nullopt;
  return std::pair{key, value};
}

// Compares only the last path component, exactly and with case, so `a/b/Cargo.toml` matches and
// `cargo.toml` doesn't. A path without a slash is compared whole.
std::optional<ManifestKind> manifest_kind(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "pyproject.toml") return ManifestKind::pyproject;
  if (name == "package.json") return ManifestKind::npm;
  if (name == "Cargo.toml") return ManifestKind::cargo;
  return std::nullopt;
}

// Picks the reader by file name, then turns each distinct usable name into a node. Other files
// give an empty result.
CliDeclarations extract_manifest_bins(std::string_view text, std::string_view path,
                                      graph::NodeId module, graph::RepoId repo) {
  CliDeclarations out;
  auto kind = manifest_kind(path);
  // With setup ruled out here, the last branch of the choice below can only mean cargo.
  if (!kind || *kind == ManifestKind::setup) return out;
  std::vector<std::string> names = *kind == ManifestKind::pyproject ? pyproject_names(text)
                                   : *kind == ManifestKind::npm     ? npm_names(text)
                                                                    : cargo_names(text);
  // The same name may stand in two tables, for instance `project.scripts` and
  // `tool.poetry.scripts`; only its first occurrence makes a node.
  std::set<std::string> used;
  for (const auto& n : names)
    if (usable_program_name(n) && used.insert(n).second) add_command_node(out.nodes, out.nav, n, module, repo);
  // Counted after duplicates and unusable names are gone. With no nodes there is no entry at all,
  // which report_manifest_bins treats like a zero count.
  if (!out.nodes.empty()) out.framework_counts.emplace_back(CliFramework::manifest, out.nodes.size());
  place_at_file(out.nodes, path);
  return out;
}

// Builds the log line for one manifest, or nothing when the path is no manifest or no command was
// found in it.
std::optional<std::string> report_manifest_bins(std::string_view path,
                                                const CliDeclarations& result) {
  auto kind = manifest_kind(path);
  if (!kind) return std::nullopt;
  auto it = std::find_if(result.framework_counts.begin(), result.framework_counts.end(),
                         [](const auto& p) { return p.first == CliFramework::manifest; });
  if (it == result.framework_counts.end() || it->second == 0) return std::nullopt;
  // One slot per manifest kind, so the enum's values must stay below 4. Three bins print as
  // `bins=3` with a 3 in the slot of this file's kind and 0 in the other three.
  std::array<uint64_t, 4> slots{};
  slots[static_cast<size_t>(*kind)] = it->second;
  return fmt::format("[cli-decl] manifest bins={} ({}={} {}={} {}={} {}={}) path={}", it->second,
                     kKindWords[0], slots[0], kKindWords[1], slots[1], kKindWords[2], slots[2],
                     kKindWords[3], slots[3], path);
}

}  // namespace vesk::parsers::code::extractors::cli
