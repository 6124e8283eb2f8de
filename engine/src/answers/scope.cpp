// Project roots read back from the PROJECT nodes, and scope texts (a project path, qname or
// label, or a plain path) turned into the repository-relative path every scoped answer tests.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "vesk/engine/answers.hpp"

namespace vesk::engine::answers {
namespace {

// A member that is missing, null or not a string reads as absent, so callers have one fallback
// path.
std::optional<std::string> string_member(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Repeats, so "././src" becomes "src"; a leading "../" is left alone.
std::string_view strip_dot_slashes(std::string_view s) {
  while (s.starts_with("./")) s.remove_prefix(2);
  return s;
}

}  // namespace

// Projects without a readable ORIGIN object are left out; the others get a path even when the cell
// names none.
std::vector<ProjectRoot> project_roots(const graph::Graph& g) {
  std::vector<ProjectRoot> roots;
  for (const auto& repo : g.repos) {
    for (const auto& node : repo.nodes) {
      auto k = repo.nav.kinds.find(node.id);
      if (k == repo.nav.kinds.end() || k->second != graph::NodeKind::PROJECT) continue;
      std::optional<nlohmann::json> origin;
      for (const auto& c : node.cells) {
        if (c.kind != graph::CellType::ORIGIN || c.payload.kind == graph::PayloadKind::Bytes) continue;
        // Parsing without exceptions: malformed text gives a discarded value, and the next ORIGIN
        // cell is tried. The first that parses ends the search, even if it is no object, and the
        // node is then skipped.
        auto j = nlohmann::json::parse(c.payload.data, nullptr, false);
        if (j.is_discarded()) continue;
        origin = std::move(j);
        break;
      }
      if (!origin || !origin->is_object()) continue;
      ProjectRoot r;
      if (auto q = repo.nav.qnames.find(node.id); q != repo.nav.qnames.end()) r.qname = q->second;
      if (auto p = string_member(*origin, "path")) {
        // An empty path means the repository root, written "." as `path_in_scope` expects it.
        r.path = p->empty() ? "." : *p;
      } else if (r.qname.starts_with("project:") && r.qname.size() > 8) {
        // 8 is the length of "project:", so "project:apps/web" gives "apps/web".
        r.path.assign(r.qname, 8);
      } else {
        r.path = ".";
      }
      if (auto l = string_member(*origin, "label")) {
        r.label = *l;
      } else if (auto n = repo.nav.names.find(node.id); n != repo.nav.names.end()) {
        r.label = n->second;
      }
      r.ecosystem = string_member(*origin, "ecosystem").value_or("");
      r.manifest = string_member(*origin, "manifest").value_or("");
      roots.push_back(std::move(r));
    }
  }
  // This order decides which project an ambiguous label picks in `resolve_scope`: the one with the
  // smallest path.
  std::stable_sort(roots.begin(), roots.end(), [](const ProjectRoot& a, const ProjectRoot& b) {
    if (a.path != b.path) return a.path < b.path;
    return a.qname < b.qname;
  });
  return roots;
}

// The temporary vector lives until the call returns, and the result is an own string, so the span
// does not outlive its roots.
std::string resolve_scope(const graph::Graph& g, std::string_view text) {
  return resolve_scope(std::span<const ProjectRoot>(project_roots(g)), text);
}

// Exact matches are tried as path, then qname, then label, so a project's path wins over another
// project's equal label.
std::string resolve_scope(std::span<const ProjectRoot> roots, std::string_view text) {
  for (const auto& r : roots)
    if (r.path == text) return std::string(text);
  for (const auto& r : roots)
    if (r.qname == text) {
      std::fprintf(stderr, "[scope] resolved qname '%.*s' -> %s\n", int(text.size()), text.data(),
                   r.path.c_str());
      return r.path;
    }
  std::vector<const ProjectRoot*> labelled;
  for (const auto& r : roots)
    if (r.label == text) labelled.push_back(&r);
  if (labelled.size() > 1) {
    std::string paths;
    for (const auto* r : labelled) {
      if (!paths.empty()) paths += ", ";
      paths += r->path;
    }
    std::fprintf(stderr, "[scope] ambiguous label '%.*s' matches %zu projects (%s); using %s\n",
                 int(text.size()), text.data(), labelled.size(), paths.c_str(),
                 labelled[0]->path.c_str());
  }
  if (!labelled.empty()) {
    std::fprintf(stderr, "[scope] resolved label '%.*s' -> %s\n", int(text.size()), text.data(),
                 labelled[0]->path.c_str());
    return labelled[0]->path;
  }
  // Unknown text is no error: it passes through as a plain path, slashes and all, and
  // `path_in_scope` normalises it.
  return std::string(text);
}

// Compares whole path segments after normalising both sides: "./apps/web/a.ts" is inside
// "apps/web/", "apps/website/a.ts" is not. An empty scope or "." takes in every file.
bool path_in_scope(std::string_view file, std::string_view scope) {
  std::string_view f = strip_dot_slashes(file);
  while (f.starts_with('/')) f.remove_prefix(1);
  std::string_view s = strip_dot_slashes(scope);
  while (s.starts_with('/')) s.remove_prefix(1);
  while (s.ends_with('/')) s.remove_suffix(1);
  if (s.empty() || s == ".") return true;
  if (f == s) return true;
  return f.size() > s.size() && f.starts_with(s) && f[s.size()] == '/';
}

// Keeps a pointer to `a`, which must outlive the result. Each zero in `located` marks a row whose
// location has not been looked up yet.
ScopeMembers scope_members(const AnswerGraph& a, std::string path) {
  return ScopeMembers{&a, std::move(path), std::vector<uint8_t>(graph::row_count(a.view), 0)};
}

namespace {

// 1 no file, 2 outside, 3 inside: the row's own location only.
uint8_t located_state(ScopeMembers& s, uint32_t row) {
  // A reference into the table, so the state computed below is remembered and each row is located
  // once.
  uint8_t& st = s.located[row];
  if (st == 0) {
    const auto loc = row < s.graph->view.graph_rows ? locate(*s.graph, s.graph->view.ids[row]) : std::nullopt;
    st = !loc || loc->file.empty() ? 1 : path_in_scope(loc->file, s.path) ? 3 : 2;
  }
  return st;
}

}  // namespace

// The second field tells whether the row's own location decided. Without a graph, or for a row
// beyond the table, the default `ScopeTest` comes back.
ScopeTest scope_test_row(ScopeMembers& s, uint32_t row) {
  if (!s.graph || row >= s.located.size()) return {};
  const uint8_t st = located_state(s, row);
  // A located row is settled by its own file; its edges cannot bring it into the scope.
  if (st != 1) return {st == 3, true};
  // Shared facts: only an edge drawn from a located node inside the scope brings them in.
  for (const graph::ViewEdge& e : graph::in_edges(s.graph->view, row))
    if (e.neighbour != row && e.neighbour < s.located.size() && located_state(s, e.neighbour) == 3)
      return {true, false};
  return {false, false};
}

ScopeTest scope_test(ScopeMembers& s, NodeId id) {
  if (!s.graph) return {};
  const auto row = graph::row_of(s.graph->view, id);
  if (!row) return {};
  return scope_test_row(s, *row);
}

}  // namespace vesk::engine::answers
