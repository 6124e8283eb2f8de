// Scope texts of the communities answer: a project's path, qname or label names the same
// repository-relative prefix, read back from the PROJECT nodes' ORIGIN cells each call.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "vesk/engine/communities.hpp"
#include "vesk/graph/file_parse.hpp"

namespace vesk::engine::communities {
namespace {

// One project as a scope text can name it. Any of the three fields may match, but the path is what
// `scope_path` hands back.
struct Root {
  std::string qname;
  std::string label;
  std::string path;
};

// Every PROJECT node with an ORIGIN object, sorted by path then qname.
std::vector<Root> project_roots(const graph::Graph& g) {
  std::vector<Root> out;
  for (const graph::RepoGraph& r : g.repos) {
    for (const graph::Node& n : r.nodes) {
      auto kind = graph::kind_of(r.nav, n.id);
      if (!kind || *kind != graph::NodeKind::PROJECT) continue;
      // The first textual ORIGIN cell that parses is used. Parsing runs without exceptions, so a
      // malformed cell is skipped and the next one tried. A cell that parses to something other
      // than an object ends the search and drops the project.
      nlohmann::json doc;
      bool found = false;
      for (const graph::Cell& c : n.cells) {
        if (c.kind != graph::CellType::ORIGIN || c.payload.kind == graph::PayloadKind::Bytes) continue;
        doc = nlohmann::json::parse(c.payload.data, nullptr, false);
        if (doc.is_discarded()) continue;
        found = true;
        break;
      }
      if (!found || !doc.is_object()) continue;
      Root root;
      if (const std::string* q = graph::qname_of(r.nav, n.id)) root.qname = *q;
      auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
      };
      if (auto p = text("path")) {
        // The repository root is always spelled ".", whether the stored path is empty or no path
        // can be derived.
        root.path = p->empty() ? "." : *p;
      } else {
        constexpr std::string_view kPrefix = "project:";
        // Without a stored path the qname supplies it: "project:apps/web" gives "apps/web", while
        // a bare "project:" or another form gives ".".
        root.path = root.qname.size() > kPrefix.size() && root.qname.starts_with(kPrefix)
                        ? root.qname.substr(kPrefix.size())
                        : ".";
      }
      // The node's name stands in for a missing label. With neither, the label stays empty.
      if (auto l = text("label")) {
        root.label = *l;
      } else if (const std::string* name = graph::name_of(r.nav, n.id)) {
        root.label = *name;
      }
      out.push_back(std::move(root));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Root& a, const Root& b) {
    return a.path != b.path ? a.path < b.path : a.qname < b.qname;
  });
  return out;
}

std::string_view strip_dot_slash(std::string_view s) {
  while (s.starts_with("./")) s.remove_prefix(2);
  return s;
}

}  // namespace

// Tries exact matches in the order path, qname, label, so a text that is both one project's path
// and another's label means the path. A text that matches nothing is returned unchanged and can
// still serve as a plain path prefix.
std::string scope_path(const graph::Graph& g, std::string_view scope) {
  const std::vector<Root> roots = project_roots(g);
  for (const Root& r : roots)
    if (r.path == scope) return std::string(scope);
  for (const Root& r : roots) {
    if (r.qname != scope) continue;
    std::fprintf(stderr, "[scope] resolved qname '%.*s' -> %s\n", int(scope.size()), scope.data(), r.path.c_str());
    return r.path;
  }
  std::vector<const Root*> named;
  for (const Root& r : roots)
    if (r.label == scope) named.push_back(&r);
  if (named.empty()) return std::string(scope);
  // Several projects may share a label. The roots are sorted by path, so the first match has the
  // smallest path and the choice is stable, with the others named on stderr.
  if (named.size() > 1) {
    std::string all;
    for (const Root* r : named) {
      if (!all.empty()) all += ", ";
      all += r->path;
    }
    std::fprintf(stderr, "[scope] ambiguous label '%.*s' matches %zu projects (%s); using %s\n", int(scope.size()),
                 scope.data(), named.size(), all.c_str(), named[0]->path.c_str());
  }
  std::fprintf(stderr, "[scope] resolved label '%.*s' -> %s\n", int(scope.size()), scope.data(),
               named[0]->path.c_str());
  return named[0]->path;
}

// Matches whole path segments after trimming both texts. Scope "./src/api/" covers "src/api" and
// "src/api/x.cpp" but not "src/api2/x.cpp", because the character after the prefix must be a
// slash.
bool path_in_scope(std::string_view file, std::string_view scope) {
  std::string_view f = strip_dot_slash(file);
  while (f.starts_with('/')) f.remove_prefix(1);
  std::string_view s = strip_dot_slash(scope);
  while (s.starts_with('/')) s.remove_prefix(1);
  while (s.ends_with('/')) s.remove_suffix(1);
  // A scope that trims to nothing, such as "./" or "/", covers every file, as "." does.
  if (s.empty() || s == ".") return true;
  if (f == s) return true;
  return f.size() > s.size() && f.starts_with(s) && f[s.size()] == '/';
}

}  // namespace vesk::engine::communities
