// Manifest readers, one per format, collecting (ecosystem, name) candidates; the first
// occurrence of each package in a file becomes its node.
#include "vesk/parsers/code/extractors/packages.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::packages {
namespace {

using vesk::text::trim;

// Reads dependency names out of package manifests and turns them into package nodes with an edge
// from the module that declares them. extract picks the reader by file name, and that reader
// appends raw names to one candidate list. Empty names, overlong names and duplicates are filtered
// afterwards in one place, so the readers need not check for them. The formats are scanned as text
// with small helpers for tables, arrays and object keys. A name added to this list also needs a
// branch in extract, or it yields nothing.
constexpr std::string_view kManifests[] = {"go.mod",       "Gemfile",        "Cargo.toml",      "package.json",
                                           "composer.json", "pyproject.toml", "requirements.txt"};
// Longer names are dropped in extract, not cut short.
constexpr size_t kNameLimit = 256;

std::string_view file_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The result is a view into the input, and is empty if the input holds only blanks.
std::string_view first_word(std::string_view s) {
  s = trim(s);
  size_t end = 0;
  while (end < s.size() && !vesk::text::is_ascii_space(s[end])) ++end;
  return s.substr(0, end);
}

// Index of the byte closing the bracket opened at `open`, skipping quoted runs.
std::optional<size_t> matching_close(std::string_view s, size_t open, char opener, char closer) {
  // open must be the index of the opener itself, so that the first step raises depth to 1. An
  // unclosed bracket or quote runs to the end and gives nullopt.
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      // The inner loop stops on the closing quote and the outer increment steps past it. A
      // backslash skips the character after it.
      for (++i; i < s.size() && s[i] != c; ++i)
        if (s[i] == '\\') ++i;
      continue;
    }
    if (c == opener) ++depth;
    else if (c == closer && --depth == 0) return i;
  }
  return std::nullopt;
}

using Candidates = std::vector<std::string>;

// Handles the single form, where "require mod v1.2.3" gives "mod", and the block form, where each
// line up to ")" starts with a name. Text after // is cut first.
void go_mod(std::string_view text, Candidates& out) {
  bool block = false;
  for_each_line(text, [&](std::string_view line) {
    std::string_view t = trim(line.substr(0, line.find("//")));
    // A line of one character is either the closing parenthesis or, inside a block, a name one
    // letter long.
    if (t.size() == 1) {
      if (block && t == ")") block = false;
      else if (block) out.emplace_back(first_word(t));
      return;
    }
    if (t == "require (") { block = true; return; }
    // Outside a block only require lines count, so module, go and replace lines are passed over.
    if (!block && t.starts_with("require ")) {
      if (auto w = first_word(t.substr(8)); !w.empty()) out.emplace_back(w);
      return;
    }
    if (block && !t.empty()) out.emplace_back(first_word(t));
  });
}

void gemfile(std::string_view text, Candidates& out) {
  for_each_line(text, [&](std::string_view line) {
    std::string_view t = trim(line.substr(0, line.find('#')));
    // The length test makes index 3 readable. Requiring a blank there keeps words such as
    // "gemspec" from matching.
    if (t.size() < 5 || !t.starts_with("gem") || (t[3] != ' ' && t[3] != '\t')) return;
    size_t i = 4;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return;
    // The closing quote must be the same character as the opening one. In gem "rack", "~> 3.0"
    // only the first string is taken.
    size_t close = t.find(t[i], i + 1);
    if (close == std::string_view::npos) return;
    out.emplace_back(t.substr(i + 1, close - i - 1));
  });
}

// Searches the text for each member name and takes the keys of the object that follows. The
// surrounding quotes are part of the search, so "require" does not match inside "require-dev".
void json_members(std::string_view text, std::initializer_list<std::string_view> names, Candidates& out,
                  std::string_view skip) {
  for (auto name : names) {
    std::string quoted = fmt::format("\"{}\"", name);
    for (size_t at = text.find(quoted); at != std::string_view::npos;) {
      size_t open = text.find('{', at + quoted.size());
      if (open == std::string_view::npos) break;
      auto close = matching_close(text, open, '{', '}');
      if (!close) break;
      // The braces are left out, because json_object_keys expects the entries to start at depth 0.
      for (auto& k : json_object_keys(text.substr(open + 1, *close - open - 1)))
        if (k != skip) out.push_back(std::move(k));
      // Continues after the object just read, so its contents are not searched for the same member
      // name.
      at = text.find(quoted, *close + 1);
    }
  }
}

void cargo(std::string_view text, Candidates& out) {
  for (const auto& t : toml_tables(text))
    if (t.name == "dependencies" || t.name == "dev-dependencies" || t.name == "build-dependencies")
      for (auto& k : toml_table_keys(t.body)) out.push_back(std::move(k));
}

// A key that is absent or not an array arrives as nullopt and adds nothing.
void requirements_of(const std::optional<std::vector<std::string>>& reqs, Candidates& out) {
  if (!reqs) return;
  for (const auto& r : *reqs)
    if (auto n = requirement_name(r)) out.push_back(std::move(*n));
}

// Covers the standard project table, its optional extras and the Poetry tables. The first two list
// requirement strings, while Poetry uses the package names as keys.
void pyproject(std::string_view text, Candidates& out) {
  for (const auto& t : toml_tables(text)) {
    if (t.name == "project") {
      requirements_of(toml_string_array(t.body, "dependencies"), out);
    } else if (t.name == "project.optional-dependencies") {
      // A table of extras, each an array of requirements.
      for (const auto& extra : toml_table_keys(t.body)) requirements_of(toml_string_array(t.body, extra), out);
    } else if (t.name == "tool.poetry.dependencies" || t.name == "tool.poetry.dev-dependencies" ||
               t.name == "tool.poetry.group.dev.dependencies") {
      // Under Poetry, python states the supported interpreter version and is not a package.
      for (auto& k : toml_table_keys(t.body))
        if (k != "python") out.push_back(std::move(k));
    }
  }
}

void requirements_txt(std::string_view text, Candidates& out) {
  for_each_line(text, [&](std::string_view line) {
    std::string_view t = trim(line.substr(0, line.find('#')));
    // Lines that begin with a dash are installer options such as -r or -e, not requirements.
    if (t.empty() || t.front() == '-') return;
    if (auto n = requirement_name(t)) out.push_back(std::move(*n));
  });
}

}  // namespace

bool is_dependency_manifest(std::string_view path) {
  std::string_view name = file_name(path);
  return std::find(std::begin(kManifests), std::end(kManifests), name) != std::end(kManifests);
}

// Splits the text at its table headers and keeps each body as raw lines. Lines before the first
// header belong to no table and are dropped.
std::vector<TomlTable> toml_tables(std::string_view text) {
  std::vector<TomlTable> out;
  std::optional<TomlTable> open;
  bool in_table = false;
  for_each_line(text, [&](std::string_view line) {
    std::string_view lead = vesk::text::trim_start(line);
    if (lead.starts_with('[') && !lead.starts_with("[[")) {
      if (open) out.push_back(std::move(*open));
      open.reset();
      size_t close = lead.find(']');
      // A header without its closing bracket still ends the previous table, and the lines after it
      // are ignored until the next header.
      in_table = close != std::string_view::npos;
      if (in_table) open = TomlTable{std::string(trim(lead.substr(1, close - 1))), {}};
      return;
    }
    if (open && in_table) {
      open->body.append(line);
      // The newline is put back because toml_table_keys splits the body into lines again.
      open->body.push_back('\n');
    }
  });
  if (open) out.push_back(std::move(*open));
  return out;
}

std::vector<std::string> toml_table_keys(std::string_view body) {
  std::vector<std::string> out;
  for_each_line(body, [&](std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '#' || t.front() == '[') return;
    // The first equals sign separates the key, so serde = { version = "1" } gives "serde" and the
    // inner one does not matter.
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = trim(t.substr(0, eq));
    while (!key.empty() && (key.front() == '"' || key.front() == '\'')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == '"' || key.back() == '\'')) key.remove_suffix(1);
    bool ok = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
             c == '_';
    });
    if (ok) out.emplace_back(key);
  });
  return out;
}

// The key has to be followed by one space and an equals sign. For dependencies = ["a>=1", "b"] the
// result is "a>=1" and "b". nullopt means no such array, while an empty array gives an empty list.
std::optional<std::vector<std::string>> toml_string_array(std::string_view body, std::string_view key) {
  std::string needle = fmt::format("{} =", key);
  size_t at = body.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = vesk::text::trim_start(body.substr(at + needle.size()));
  if (rest.size() < 2 || rest.front() != '[') return std::nullopt;
  // Quoted text is skipped in the search, so the bracket in "name[extra]" does not end the array.
  auto close = matching_close(rest, 0, '[', ']');
  if (!close) return std::nullopt;
  std::string_view inner = rest.substr(1, *close - 1);
  std::vector<std::string> out;
  for (size_t i = 0; i < inner.size(); ++i) {
    char q = inner[i];
    if (q != '"' && q != '\'') continue;
    size_t j = i + 1;
    while (j < inner.size() && inner[j] != q) j += inner[j] == '\\' ? 2 : 1;
    if (j >= inner.size()) continue;
    out.emplace_back(inner.substr(i + 1, j - i - 1));
    // Resumes at the closing quote, which the loop then steps over, so it is not taken for a new
    // opening quote.
    i = j;
  }
  return out;
}

// Takes the inside of an object without its braces and returns its own keys: "a": "1", "b": {"c":
// "2"} gives a and b. Escapes in keys are kept as written.
std::vector<std::string> json_object_keys(std::string_view body) {
  std::vector<std::string> out;
  int depth = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '[' || c == '{') { ++depth; continue; }
    if (c == ']' || c == '}') { --depth; continue; }
    if (depth != 0 || c != '"') continue;
    size_t j = i + 1;
    while (j < body.size() && body[j] != '"') j += body[j] == '\\' ? 2 : 1;
    if (j >= body.size()) break;
    size_t k = j + 1;
    while (k < body.size() && (body[k] == ' ' || body[k] == '\t' || body[k] == '\n')) ++k;
    // A colon after the string marks it as a key; without one it is a value and is skipped.
    if (k < body.size() && body[k] == ':') out.emplace_back(body.substr(i + 1, j - i - 1));
    i = j;
  }
  return out;
}

std::optional<std::string> requirement_name(std::string_view requirement) {
  std::string_view t = trim(requirement);
  // Cuts at the first version operator, extra, marker, blank or "@", so "requests[security]>=2.0"
  // gives "requests". If none occurs the whole text is the name.
  size_t end = t.find_first_of("\t !,;<=>@[~");
  std::string_view name = trim(t.substr(0, end));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

PackageExtraction extract(std::string_view text, std::string_view path, graph::NodeId module, graph::RepoId repo) {
  std::string_view name = file_name(path);
  Candidates c;
  std::string_view eco;
  // A file name that matches no branch leaves the candidates empty, and the result is empty too.
  if (name == "go.mod") eco = "gomod", go_mod(text, c);
  else if (name == "Gemfile") eco = "rubygems", gemfile(text, c);
  else if (name == "Cargo.toml") eco = "cargo", cargo(text, c);
  else if (name == "package.json")
    eco = "npm", json_members(text, {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}, c, {});
  else if (name == "composer.json") eco = "composer", json_members(text, {"require", "require-dev"}, c, "php");
  else if (name == "pyproject.toml") eco = "pypi", pyproject(text, c);
  else if (name == "requirements.txt") eco = "pypi", requirements_txt(text, c);
  PackageExtraction out;
  std::unordered_set<std::string> made;
  for (const auto& n : c) {
    if (n.empty() || n.size() > kNameLimit) continue;
    std::string qname = fmt::format("package:{}:{}", eco, n);
    // The same package under both dependencies and devDependencies becomes one node and one edge,
    // created at its first occurrence.
    if (!made.insert(qname).second) continue;
    graph::NodeId id = graph::node_id(repo, graph::NodeKind::PACKAGE_DEP, qname);
    out.nodes.push_back({id, repo, graph::Confidence::Medium, {}});
    graph::define(out.nav, id, n, qname, graph::NodeKind::PACKAGE_DEP, module);
    out.edges.push_back({module, id, graph::EdgeCategory::DEPENDS_ON, graph::Confidence::Medium, {}});
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::packages
