// Project dependency closures: which projects of one repository can share a process.
#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "bodies.hpp"
#include "framework.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {
namespace {

// Works out which projects of a repository a project depends on, directly or through a chain.
// project_closures reads path, manifest and label from a project's origin cell with
// json_string_field, files the project under its ecosystem and normalized package name, and turns
// dependency edges that name such a package into edges between project paths. A breadth-first walk
// over those edges then gives the closure. Filing has to finish before the edges are read, because
// an edge may name a project that comes later in the node list.
constexpr std::string_view kEcosystems[] = {"npm", "pypi", "cargo", "gomod", "rubygems", "composer"};

// Compares the last path component, case-sensitively: "services/api/go.mod" gives "gomod", an
// unlisted name gives nullopt. The result views a string literal, so it outlives the local table.
std::optional<std::string_view> ecosystem_of_manifest(std::string_view manifest) {
  struct Row {
    std::string_view file, eco;
  };
  constexpr Row kRows[] = {{"package.json", "npm"},   {"pyproject.toml", "pypi"},
                           {"setup.py", "pypi"},      {"setup.cfg", "pypi"},
                           {"Cargo.toml", "cargo"},   {"go.mod", "gomod"},
                           {"Gemfile", "rubygems"},   {"composer.json", "composer"}};
  size_t slash = manifest.rfind('/');
  std::string_view file = slash == std::string_view::npos ? manifest : manifest.substr(slash + 1);
  for (const Row& r : kRows)
    if (r.file == file) return r.eco;
  return std::nullopt;
}

// White_Space skipped from `i`.
size_t skip_ws(std::string_view t, size_t i) {
  while (i < t.size()) {
    // The decoder moves a copy, so the returned index is the start of the first character that is
    // not white space, or of one that does not decode.
    size_t j = i;
    int32_t cp = text::next_char(t, j);
    if (cp < 0 || !text::is_white_space(static_cast<uint32_t>(cp))) break;
    i = j;
  }
  return i;
}

}  // namespace

// Scans the raw text without parsing its structure, so a key matches at any nesting depth, and the
// first key followed by a colon and a string wins. For "path", {"kind":"path","path":"a/b"} fails
// at the first hit, where a comma follows, and gives "a/b" at the second.
std::optional<std::string> json_string_field(std::string_view t, std::string_view key) {
  std::string needle = fmt::format("\"{}\"", key);
  size_t from = 0;
  while (true) {
    size_t at = t.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + needle.size();
    size_t i = skip_ws(t, from);
    if (i >= t.size() || t[i] != ':') continue;
    i = skip_ws(t, i + 1);
    if (i >= t.size() || t[i] != '"') continue;
    std::string out;
    for (++i; i < t.size(); ++i) {
      char c = t[i];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (++i >= t.size()) return std::nullopt;
      switch (t[i]) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (i + 4 >= t.size()) return std::nullopt;
          uint32_t v = 0;
          for (size_t k = 1; k <= 4; ++k) {
            int d = json::hex_digit(t[i + k]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(d);
          }
          // A surrogate half is not a character by itself and pairs are not joined here, so such
          // an escape rejects the whole value.
          if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
          text::append_utf8(out, v);
          i += 4;
          break;
        }
        default: out.push_back(t[i]);
      }
    }
    return std::nullopt;
  }
}

// Only pypi names change: a run of '-', '.' and '_' becomes one '-' and the rest is lowercased, so
// "Foo__Bar.baz" gives "foo-bar-baz". Both the labels and the dependency names pass through here,
// otherwise they would not meet in the package map.
std::string normalize_package_name(std::string_view eco, std::string_view name) {
  if (eco != "pypi") return std::string(name);
  std::string out;
  size_t i = 0;
  bool in_run = false;
  while (i < name.size()) {
    char c = name[i];
    if (c == '-' || c == '.' || c == '_') {
      if (!in_run) out.push_back('-');
      in_run = true;
      ++i;
      continue;
    }
    in_run = false;
    size_t j = i;
    text::next_char(name, j);
    out += unicode_lower(name.substr(i, j - i));
    i = j;
  }
  return out;
}

ProjectClosures project_closures(std::span<const RepoGraph> repos) {
  ProjectClosures out;
  for (const RepoGraph& r : repos) {
    std::map<std::pair<std::string, std::string>, std::set<std::string>> packages;
    std::map<std::string, std::string> manifests;
    for (const Node& n : r.nodes) {
      if (kind_of(r, n.id) != NodeKind::PROJECT) continue;
      const Cell* origin = nullptr;
      for (const Cell& c : n.cells)
        if (c.kind == CellType::ORIGIN && c.payload.kind == PayloadKind::Json) {
          origin = &c;
          break;
        }
      if (!origin) continue;
      auto path = json_string_field(origin->payload.data, "path");
      // A project at the repository root, or without a path, gets no closure and cannot be a
      // dependency target.
      if (!path || path->empty() || *path == ".") continue;
      auto manifest = json_string_field(origin->payload.data, "manifest");
      if (!manifest) continue;
      auto eco = ecosystem_of_manifest(*manifest);
      auto label = json_string_field(origin->payload.data, "label");
      // Several projects may claim one package name, so the value is a set of paths. An unlisted
      // manifest skips this step but is still registered below and can be the source of an edge.
      if (eco && label)
        packages[{std::string(*eco), normalize_package_name(*eco, *label)}].insert(*path);
      // Edge sources are looked up by qualified name, so "services/api/package.json" is stored as
      // "services::api::package.json".
      std::string key;
      for (char c : *manifest) {
        if (c == '/') key += "::";
        else key.push_back(c);
      }
      manifests[key] = *path;
    }
    if (manifests.empty()) continue;
    std::map<std::string, std::set<std::string>> deps;
    for (const Edge& e : r.edges) {
      if (e.category != EdgeCategory::DEPENDS_ON || kind_of(r, e.to) != NodeKind::PACKAGE_DEP) continue;
      const std::string* q = qname_of(r, e.to);
      if (!q || q->size() < 8 || !q->starts_with("package:")) continue;
      std::string_view rest = std::string_view(*q).substr(8);
      // Only the first colon splits: "package:npm:@acme/ui" gives "npm" and "@acme/ui".
      size_t c = rest.find(':');
      if (c == std::string_view::npos) continue;
      std::string_view eco = rest.substr(0, c);
      if (std::find(std::begin(kEcosystems), std::end(kEcosystems), eco) == std::end(kEcosystems)) continue;
      auto pkg = packages.find({std::string(eco), normalize_package_name(eco, rest.substr(c + 1))});
      if (pkg == packages.end()) continue;
      const std::string* from = qname_of(r, e.from);
      if (!from) continue;
      auto src = manifests.find(*from);
      if (src == manifests.end()) continue;
      for (const std::string& target : pkg->second)
        if (target != src->second) deps[src->second].insert(target);
    }
    // Every registered project reaches itself, so two owners of which one depends on the
    // other share a process even when the depended-on project depends on nothing.
    std::set<std::string> projects;
    for (const auto& [key, path] : manifests) projects.insert(path);
    auto& closures = out[r.repo];
    for (const std::string& p : projects) {
      std::set<std::string> visited{p};
      std::deque<std::string> queue{p};
      while (!queue.empty()) {
        // Moved out before the pop, which destroys the queue's own string.
        std::string cur = std::move(queue.front());
        queue.pop_front();
        auto it = deps.find(cur);
        if (it == deps.end()) continue;
        for (const std::string& s : it->second)
          if (visited.insert(s).second) queue.push_back(s);
      }
      closures[p] = std::move(visited);
    }
  }
  return out;
}

}  // namespace vesk::graph::resolvers
