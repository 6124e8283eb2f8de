// Repository labels, service keying, platform-host folding and service labels.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "text.hpp"
#include "vesk/code_domain/script_files.hpp"
#include "vesk/code_domain/services.hpp"

namespace vesk::code_domain {

namespace {

// Caps the widening passes in repo_labels. A repository starts at one component and gains at most
// one per pass, so a label holds at most 17; clashes that remain are settled by a numeric suffix.
constexpr size_t kLabelRounds = 16;

// Joins the last k components, or all of them when k is larger. With {"home", "a", "api"} and k =
// 2 the label is "a/api"; a repository with no components at all is called "repo".
std::string label_at(const std::vector<std::string>& comps, size_t k) {
  if (comps.empty()) return "repo";
  size_t n = std::min(k, comps.size());
  std::string out;
  for (size_t i = comps.size() - n; i < comps.size(); ++i) out += (out.empty() ? "" : "/") + comps[i];
  return out;
}

// Strict enclosure: a path never encloses itself. The test for '/' right after the prefix keeps
// "app" from enclosing "apple/x", and "." encloses every path except ".".
bool encloses(std::string_view outer, std::string_view inner) {
  if (outer == ".") return inner != ".";
  return inner.size() > outer.size() + 1 && inner.starts_with(outer) && inner[outer.size()] == '/';
}

// Call this only when encloses(outer, inner) holds, since substr throws if its start lies past the
// end. For "app" and "app/ios/x" it gives "ios/x".
std::string_view below(std::string_view outer, std::string_view inner) {
  return outer == "." ? inner : inner.substr(outer.size() + 1);
}

}  // namespace

// Making the root absolute gives a relative root such as "." the names of the working directory,
// so it still yields a usable label. If that fails, the raw text is split instead. "." and ".."
// parts are dropped, not resolved.
std::vector<std::string> path_components(std::string_view root) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(std::string(root)), ec);
  std::string t = ec ? std::string(root) : text::lossy_utf8(abs.native());
  while (t.ends_with('/')) t.pop_back();
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= t.size()) {
    size_t slash = t.find('/', start);
    std::string part = t.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty() && part != "." && part != "..") out.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Labels start as the last directory name and grow leftwards only where they clash. Roots
// /w/a/api, /w/b/api and /w/web first give "api", "api" and "web"; one pass later they are
// "a/api", "b/api" and "web". If an id occurs twice, its first root counts.
RepoLabels repo_labels(std::span<const std::pair<graph::RepoId, std::string>> inputs) {
  struct Repo {
    graph::RepoId id;
    std::vector<std::string> comps;
    size_t width = 1;
  };
  std::vector<Repo> repos;
  for (const auto& [id, root] : inputs) {
    bool seen = std::any_of(repos.begin(), repos.end(), [&](const Repo& r) { return r.id == id; });
    if (!seen) repos.push_back({id, path_components(root)});
  }
  for (size_t round = 0; round < kLabelRounds; ++round) {
    // Labels are computed once per pass, before any width changes, so all members of a clash widen
    // together and the result does not depend on input order.
    std::vector<std::string> labels;
    for (const auto& r : repos) labels.push_back(label_at(r.comps, r.width));
    bool marked = false, widened = false;
    for (size_t i = 0; i < repos.size(); ++i) {
      bool clash = false;
      for (size_t j = 0; j < repos.size() && !clash; ++j) clash = i != j && labels[i] == labels[j];
      if (!clash) continue;
      marked = true;
      // A repository whose whole path is already in its label cannot grow. When no clashing
      // repository can, another pass would change nothing and the loop ends.
      if (repos[i].width < repos[i].comps.size()) {
        ++repos[i].width;
        widened = true;
      }
    }
    if (!marked || !widened) break;
  }
  RepoLabels out;
  std::map<std::string, graph::RepoId> assigned;
  for (const auto& r : repos) {
    std::string label = label_at(r.comps, r.width);
    // Handles clashes that widening could not settle, such as two ids with the same root. The
    // first keeps the plain label and the later one gets its id modulo 1000, so id 12345 turns
    // "repo" into "repo#345".
    if (auto it = assigned.find(label); it != assigned.end() && it->second != r.id)
      label.append(1, '#').append(std::to_string(r.id % 1000));
    assigned.emplace(label, r.id);
    out[r.id] = std::move(label);
  }
  return out;
}

// These names go into the JSON and the log line. The return after the switch covers a value
// outside the enumerators.
std::string_view keying_name(const ServiceKeying& k) {
  switch (k.rule) {
    case ServiceKeying::Rule::per_repo: return "per_repo";
    case ServiceKeying::Rule::top_level_dir: return "top_level_dir";
    case ServiceKeying::Rule::project_roots: return "project_roots";
  }
  return "top_level_dir";
}

namespace {

// The entries point into the graph and do not copy it, so the list must not outlive the graph or
// be used after its nodes change. A project without a qualified name gets an empty view, which
// service_keying passes over.
std::vector<ProjectNode> project_nodes(const graph::Graph& g) {
  std::vector<ProjectNode> out;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      auto kind = graph::kind_of(r.nav, n.id);
      if (!kind || *kind != graph::NodeKind::PROJECT) continue;
      const std::string* q = graph::qname_of(r.nav, n.id);
      out.push_back({&n, q ? std::string_view(*q) : std::string_view()});
    }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> graph_project_roots(const graph::Graph& g) {
  return graph_project_roots(project_nodes(g));
}

// Reads path and ecosystem from the JSON of the ORIGIN cell. Parsing runs without exceptions, so
// malformed text gives a value that is no object and the project is skipped, as it is when either
// field is missing or not a string. An empty path becomes ".".
std::vector<std::pair<std::string, std::string>> graph_project_roots(std::span<const ProjectNode> projects) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ProjectNode& pn : projects) {
    const graph::Node& n = *pn.node;
    const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::ORIGIN);
    if (!c || c->payload.kind == graph::PayloadKind::Bytes) continue;
    auto doc = nlohmann::json::parse(c->payload.data, nullptr, false);
    if (!doc.is_object()) continue;
    auto p = doc.find("path"), e = doc.find("ecosystem");
    if (p == doc.end() || !p->is_string() || e == doc.end() || !e->is_string()) continue;
    std::string path = p->get<std::string>();
    out.emplace_back(path.empty() ? "." : path, e->get<std::string>());
  }
  // Only the path is compared; the stable sort keeps projects that share a path in graph order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Maps a native build root to the app project it belongs to. With npm at "." and gradle at
// "android" and "android/app", both gradle roots map to ".": the first part of each below the app
// is "android", a known platform.
PlatformHostMap platform_host_roots(std::span<const std::pair<std::string, std::string>> roots) {
  static constexpr std::string_view kHosts[] = {"cmake", "swift", "maven", "gradle"};
  static constexpr std::string_view kPlatforms[] = {"ios", "macos", "linux", "android", "windows"};
  std::vector<std::pair<std::string, std::string>> sorted(roots.begin(), roots.end());
  // The order matters: a parent path sorts before the paths below it, so when a nested root is
  // examined, the check for blocking projects can already see whether its parent was folded.
  std::sort(sorted.begin(), sorted.end());
  PlatformHostMap out;
  for (const auto& [path, eco] : sorted) {
    if (std::find(std::begin(kHosts), std::end(kHosts), eco) == std::end(kHosts)) continue;
    // The longest enclosing app root; "." ranks below every real path.
    auto rank = [](const std::string& p) { return p == "." ? size_t{0} : p.size(); };
    const std::string* app = nullptr;
    for (const auto& [cand, ceco] : sorted)
      if ((ceco == "npm" || ceco == "dart") && encloses(cand, path) &&
          (!app || rank(cand) > rank(*app)))
        app = &cand;
    if (!app) continue;
    std::string_view rest = below(*app, path);
    std::string_view first = rest.substr(0, rest.find('/'));
    if (std::find(std::begin(kPlatforms), std::end(kPlatforms), first) == std::end(kPlatforms))
      continue;
    // A project lying between the app and this root blocks the fold unless it was folded itself.
    // With the app at ".", a project of another ecosystem at "android/lib" keeps a gradle root at
    // "android/lib/x" on its own.
    bool blocked = false;
    for (const auto& [mid, meco] : sorted)
      if (encloses(*app, mid) && encloses(mid, path) && !out.contains(mid)) blocked = true;
    if (!blocked) out[path] = *app;
  }
  return out;
}

PlatformHostMap platform_hosts(const graph::Graph& g) {
  auto roots = graph_project_roots(g);
  return platform_host_roots(roots);
}

// Counts distinct ids, so one repository listed twice is still one. With two or more the answer is
// known before the project list is built; the overload repeats the test for callers that bring
// their own list.
ServiceKeying service_keying(const graph::Graph& g) {
  std::set<graph::RepoId> ids;
  for (const auto& r : g.repos) ids.insert(r.repo);
  if (ids.size() >= 2) return {ServiceKeying::Rule::per_repo, {}};
  return service_keying(g, project_nodes(g));
}

ServiceKeying service_keying(const graph::Graph& g, std::span<const ProjectNode> projects) {
  std::set<graph::RepoId> ids;
  for (const auto& r : g.repos) ids.insert(r.repo);
  if (ids.size() >= 2) return {ServiceKeying::Rule::per_repo, {}};
  PlatformHostMap hosts = platform_host_roots(graph_project_roots(projects));
  std::set<std::string> paths;
  bool root_project = false;
  for (const ProjectNode& pn : projects) {
    const std::string_view q = pn.qname;
    // A project at the repository root is kept as a flag and not as a root, because as a path "."
    // would match no file by prefix. service_label uses the flag to name what lies outside the
    // other projects.
    if (q == "project:.") root_project = true;
    // The 8 is the length of "project:", so "project:web/api" yields "web/api". Folded platform
    // hosts are left out below, which lets their files fall to the enclosing project.
    if (!q.starts_with("project:") || q.size() <= 8 || q == "project:.") continue;
    std::string path(q.substr(8));
    if (!hosts.contains(path)) paths.insert(std::move(path));
  }
  if (paths.empty()) return {ServiceKeying::Rule::top_level_dir, {}};
  // Taken from a std::set, the roots are sorted and unique; folded_host_pairs relies on that order
  // for its binary search.
  return {ServiceKeying::Rule::project_roots, {paths.begin(), paths.end()}, root_project};
}

// The repository prefix appears only when there are several labels: "web" becomes "shop/web" in a
// repository labelled "shop". A repository without a label leaves the name bare.
std::string qualify_service(std::string label, graph::RepoId repo, const RepoLabels& labels) {
  if (labels.size() > 1) {
    if (auto it = labels.find(repo); it != labels.end()) return it->second + "/" + label;
  }
  return label;
}

std::string service_label(std::string_view path, graph::RepoId repo, const ServiceKeying& k,
                          const RepoLabels& labels) {
  switch (k.rule) {
    case ServiceKeying::Rule::per_repo: {
      if (auto it = labels.find(repo); it != labels.end()) return it->second;
      return "repo" + std::to_string(repo);
    }
    case ServiceKeying::Rule::top_level_dir: {
      // "src/a.cpp" gives "src". A path with no slash, or with one only at the start, has no top
      // directory and goes to "(root)".
      size_t slash = path.find('/');
      std::string label = slash != std::string_view::npos && slash > 0
                              ? std::string(path.substr(0, slash))
                              : std::string("(root)");
      return qualify_service(std::move(label), repo, labels);
    }
    case ServiceKeying::Rule::project_roots: {
      const std::string* best = nullptr;
      // The longest matching root wins whatever the order: with roots "web" and "web/admin", the
      // file "web/admin/x.ts" belongs to "web/admin". The slash test keeps "website/x.ts" out of
      // "web".
      for (const auto& root : k.roots) {
        bool hit = path == root ||
                   (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
        if (hit && (!best || root.size() > best->size())) best = &root;
      }
      std::string outside = k.root_project ? "." : "(outside projects)";
      return qualify_service(best ? *best : outside, repo, labels);
    }
  }
  return "(root)";
}

// Script extensions are tested first and all report "typescript". The table is compared by exact
// case, so "cpp" matches and "CPP" does not. The views returned refer to string literals and stay
// valid for the whole run.
std::optional<std::string_view> code_language_of_path(std::string_view path) {
  struct Row {
    std::string_view ext, lang;
  };
  static constexpr Row kRows[] = {
      {"c", "c_cpp"},         {"h", "c_cpp"},       {"cc", "c_cpp"},     {"hh", "c_cpp"},
      {"cpp", "c_cpp"},       {"cxx", "c_cpp"},     {"hpp", "c_cpp"},    {"hxx", "c_cpp"},
      {"inl", "c_cpp"},       {"ipp", "c_cpp"},     {"tpp", "c_cpp"},    {"py", "python"},
      {"go", "go"},           {"rs", "rust"},
      {"cs", "csharp"},       {"rb", "ruby"},       {"kt", "kotlin"},    {"sc", "scala"},
      {"scala", "scala"},     {"php", "php"},       {"sol", "solidity"}, {"dart", "dart"},
      {"java", "java"},       {"swift", "swift"},
  };
  size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (is_script_extension(ext)) return "typescript";
  for (const auto& r : kRows)
    if (r.ext == ext) return r.lang;
  return std::nullopt;
}

}  // namespace vesk::code_domain
