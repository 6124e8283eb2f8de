// Container infrastructure by lines: Kubernetes documents split at "---" with their kind,
// metadata name and images; compose services under "services:" with their images; a
// Dockerfile's own image (its folder or file name) and the base image of its first FROM.
#include "vesk/parsers/code/extractors/iac.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code::extractors::iac {
namespace {

using vesk::text::trim;

constexpr std::string_view kKubeKinds[] = {"Job",       "Secret",    "CronJob",    "Service",    "Ingress",
                                           "DaemonSet", "ConfigMap", "Deployment", "ReplicaSet", "StatefulSet"};

struct Line {
  std::string_view raw, trimmed;
  size_t indent = 0;
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> out;
  for (size_t start = 0; start <= text.size();) {
    size_t lf = text.find('\n', start);
    std::string_view l = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    if (lf != std::string_view::npos && l.ends_with('\r')) l.remove_suffix(1);
    std::string_view lead = vesk::text::trim_start(l);
    out.push_back({l, trim(l), l.size() - lead.size()});
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

std::string_view unquote(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

std::string_view value_after(std::string_view s, std::string_view key) { return unquote(trim(s.substr(key.size()))); }

// Comment and blank lines belong to no block: they never end one.
bool no_content(std::string_view t) { return t.empty() || t.starts_with('#'); }

// A template expression (Helm, Jinja) stands where the name is only known once rendered.
bool template_text(std::string_view v) { return v.find("{{") != std::string_view::npos || v.find("{%") != std::string_view::npos; }

graph::NodeId resource_id(graph::RepoId repo, std::string_view type, std::string_view name) {
  return graph::node_id(repo, graph::NodeKind::INFRA_RESOURCE, infra_qname(type, name));
}

void reference(InfraExtraction& x, std::string_view type, std::string_view name, std::string_view image,
               graph::NodeId file, graph::RepoId repo) {
  std::string shortname = image_short_name(image);
  if (shortname.empty()) return;
  add_resource(x, "image", shortname, file, repo);
  graph::Edge e{resource_id(repo, type, name), resource_id(repo, "image", shortname),
                graph::EdgeCategory::INFRA_REFERENCES, graph::Confidence::Medium, {}};
  // The reference keeps the image's whole name where it says more than the node's short one:
  // `debezium/postgres` and `postgres` are two images of one short name.
  if (std::string whole = image_whole_name(image); whole != shortname)
    e.cells.push_back(graph::json_cell(graph::CellType::ORIGIN,
                                       fmt::format(R"({{"image":"{}"}})", json_escape(whole))));
  x.edges.push_back(std::move(e));
}

void kube_document(const std::vector<Line>& doc, InfraExtraction& x, graph::NodeId file, graph::RepoId repo) {
  std::string_view kind;
  for (const auto& l : doc) {
    std::string_view lead = vesk::text::trim_start(l.raw);
    if (!lead.starts_with("kind:")) continue;
    std::string_view v = value_after(lead, "kind:");
    if (std::find(std::begin(kKubeKinds), std::end(kKubeKinds), v) != std::end(kKubeKinds)) {
      kind = v;
      break;
    }
  }
  if (kind.empty()) return;
  // The resource's name is `metadata.name`: a key at metadata's child column, not a label's.
  std::string_view name;
  std::optional<size_t> metadata, child;
  for (const auto& l : doc) {
    if (!metadata) {
      if (l.trimmed.starts_with("metadata:")) metadata = l.indent, child.reset();
      continue;
    }
    if (no_content(l.trimmed)) continue;
    if (l.indent <= *metadata) {
      metadata.reset();
      if (l.trimmed.starts_with("metadata:")) metadata = l.indent, child.reset();
      continue;
    }
    if (!child) child = l.indent;
    if (l.indent == *child && l.trimmed.starts_with("name:")) {
      std::string_view v = value_after(l.trimmed, "name:");
      if (!v.empty()) { name = v; break; }
    }
  }
  if (name.empty()) return;
  // A templated name is only known once rendered: the resource is counted, not minted; the
  // images it names are still the file's facts.
  bool templated = template_text(name);
  if (templated) ++x.template_names;
  std::string type = vesk::text::ascii_lowered(kind);
  if (!templated) add_resource(x, type, name, file, repo);
  for (const auto& l : doc) {
    std::string_view lead = vesk::text::trim_start(l.raw);
    if (lead.starts_with("- ")) lead.remove_prefix(2);
    if (!lead.starts_with("image:")) continue;
    std::string_view v = value_after(lead, "image:");
    if (v.empty() || v.front() == '{' || v.front() == '[') continue;
    if (!templated) {
      reference(x, type, name, v, file, repo);
    } else if (std::string shortname = image_short_name(v); !shortname.empty() && !template_text(shortname)) {
      add_resource(x, "image", shortname, file, repo);
    }
  }
}

// A compose service's key line: `name:` with nothing after it, the name of letters, digits,
// '.', '_' and '-' (Laravel Sail's `laravel.test`).
bool service_key(std::string_view t) {
  if (t.size() < 2 || t.size() > 129 || !t.ends_with(':')) return false;
  std::string_view key = t.substr(0, t.size() - 1);
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

std::string dockerfile_image_name(std::string_view path, bool at_root, std::string_view repo_image);

// A compose service's build: `build: ./dir` or a `build:` block's `context:` and `dockerfile:`.
struct ComposeBuild {
  std::optional<size_t> block;  // the `build:` key's column while its block is read
  std::string_view context, dockerfile;
};

// A service that builds its image and names none refers to the image its Dockerfile builds,
// named as the Dockerfile's own file names it: the two meet on one node.
void built_image(InfraExtraction& x, std::string_view service, const ComposeBuild& b, bool has_image,
                 std::string_view repo_image, graph::NodeId file, graph::RepoId repo) {
  if (service.empty() || has_image || b.context.empty() || b.context.find("://") != std::string_view::npos ||
      b.context.find('$') != std::string_view::npos || template_text(b.context))
    return;
  std::string path = fmt::format("{}/{}", b.context, b.dockerfile.empty() ? "Dockerfile" : b.dockerfile);
  std::string name = dockerfile_image_name(path, false, repo_image);
  if (name.empty()) return;
  add_resource(x, "image", name, file, repo);
  x.edges.push_back({resource_id(repo, "service", service), resource_id(repo, "image", name),
                     graph::EdgeCategory::INFRA_REFERENCES, graph::Confidence::Medium, {}});
}

// The ORIGIN cell of a compose service: its compose project, and whether the service builds
// the image it names (`build:` beside `image: acme/orders-api:1.0`), which makes that image
// one its repository builds.
graph::Cell compose_origin(std::string_view project, bool builds) {
  return graph::json_cell(graph::CellType::ORIGIN,
                          fmt::format(R"({{"provenance":"compose","project":"{}"{}}})", json_escape(project),
                                      builds ? R"(,"builds":true)" : ""));
}

void compose_services(const std::vector<Line>& lines, InfraExtraction& x, std::string_view repo_image,
                      const std::optional<std::string>& project, graph::NodeId file, graph::RepoId repo) {
  std::optional<size_t> block, service_indent;
  std::string_view current;
  ComposeBuild build;
  bool has_image = false, has_build = false, named_image = false;
  auto end_service = [&] {
    built_image(x, current, build, has_image, repo_image, file, repo);
    if (project && has_build && named_image) {
      graph::NodeId id = resource_id(repo, "service", current);
      for (graph::Node& n : x.nodes)
        if (n.id == id)
          for (graph::Cell& c : n.cells)
            if (c.kind == graph::CellType::ORIGIN) c = compose_origin(*project, true);
    }
    build = {}, has_image = false, has_build = false, named_image = false;
  };
  for (const auto& l : lines) {
    if (!block) {
      if (l.trimmed == "services:") block = l.indent;
      continue;
    }
    if (no_content(l.trimmed)) continue;
    if (l.indent <= *block) {
      end_service();
      block.reset(), current = {}, service_indent.reset();
      continue;
    }
    // The services are the keys of the block's own column, the column of its first line; a
    // key nested in a service (`build:` > `args:`, `healthcheck:` > `test:`) is never one.
    if (!service_indent) service_indent = l.indent;
    if (l.indent <= *service_indent) {
      end_service();
      current = {};
      if (!service_key(l.trimmed)) continue;
      current = l.trimmed.substr(0, l.trimmed.size() - 1);
      size_t before = x.nodes.size();
      add_resource(x, "service", current, file, repo);
      if (project && x.nodes.size() > before) x.nodes.back().cells.push_back(compose_origin(*project, false));
      continue;
    }
    if (build.block && l.indent <= *build.block) build.block.reset();
    if (build.block) {
      if (l.trimmed.starts_with("context:")) build.context = value_after(l.trimmed, "context:");
      else if (l.trimmed.starts_with("dockerfile:")) build.dockerfile = value_after(l.trimmed, "dockerfile:");
    } else if (!current.empty() && l.trimmed.starts_with("build:")) {
      has_build = true;
      std::string_view v = value_after(l.trimmed, "build:");
      if (v.empty()) build.block = l.indent;
      else build.context = v;
    }
    if (!l.trimmed.starts_with("image:") || current.empty()) continue;
    // Variables read as compose reads them unset: `${REGISTRY:-eshop}/basket.api` is
    // eshop/basket.api, `${DOCKER_REGISTRY-}basket.api` basket.api. A name left empty (`${IMAGE}`)
    // names no image: the service's build names it.
    const std::string_view written = value_after(l.trimmed, "image:");
    std::optional<std::string> v = compose_interpolated(written);
    // A `${` compose does not read (a workflow's `mariadb:${{ matrix.version }}`) leaves a name
    // written before it as it stands: the tag part is cut from the name anyway.
    if (!v && !written.empty() && written.front() != '$') v = std::string(written);
    if (!v) {
      has_image = true;
      continue;
    }
    std::string_view name = trim(*v);
    while (name.starts_with('/')) name.remove_prefix(1);  // a registry variable left out with its '/'
    if (name.empty() || name.front() == '$' || image_short_name(name).empty()) continue;
    has_image = true;
    named_image = true;
    reference(x, "service", current, name, file, repo);
  }
  end_service();
}

// Folders that hold a service's sources, build, tooling or generated files without naming it:
// a Dockerfile under them builds the image of the folder above, or of the repository.
constexpr std::string_view kGenericFolders[] = {
    ".devcontainer", ".docker", ".github", "app",        "build",       "ci",          "compose",
    "config",        "container", "containers", "deploy", "deployment", "deployments", "dev",
    "devcontainer",  "docker",  "dockerfiles", "e2e",    "env",        "environments", "gen",
    "generated",     "genproto", "hack",       "helm",   "images",     "infra",       "k8s",
    "kubernetes",    "local",   "ops",         "proto",  "protos",     "scripts",     "source",
    "sources",       "src",     "test",        "tests",  "tools",      "tooling"};

bool generic_folder(std::string_view folder) {
  std::string lowered = vesk::text::ascii_lowered(folder);
  return std::find(std::begin(kGenericFolders), std::end(kGenericFolders), lowered) != std::end(kGenericFolders);
}

std::vector<std::string_view> path_segments(const std::string& p) {
  std::vector<std::string_view> segs;
  for (size_t start = 0;;) {
    size_t slash = p.find('/', start);
    segs.push_back(std::string_view(p).substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segs;
}

// The nearest folder of `segs` (the last segment is the file) that names what the file
// belongs to, walking up to the first "." or ".." segment; empty when every folder is generic.
std::string_view naming_folder(std::span<const std::string_view> segs) {
  for (size_t k = segs.size() - 1; k-- > 0;) {
    std::string_view folder = segs[k];
    if (folder.empty() || folder == "." || folder == "..") break;
    if (!generic_folder(folder)) return folder;
  }
  return {};
}

// The image a Dockerfile at `path` builds: the nearest folder that is not a generic source,
// build or tooling folder (`src/cartservice/src/Dockerfile` builds cartservice). Under generic
// folders only, or at the root as `Dockerfile` or a variant `Dockerfile.<suffix>`, it builds the
// repository's image: `docker/`, `.devcontainer/` or `.alpine` name no image of their own, and
// two repositories laid out alike would share them. A root "x.Dockerfile" builds x. Without a
// repository image the placeholder "image" (only with `at_root`; without it, such a path names
// nothing).
std::string dockerfile_image_name(std::string_view path, bool at_root, std::string_view repo_image) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  std::vector<std::string_view> segs = path_segments(p);
  bool in_folder = segs.size() >= 2 && !segs[segs.size() - 2].empty() && segs[segs.size() - 2] != "." &&
                   segs[segs.size() - 2] != "..";
  if (in_folder) {
    if (std::string_view folder = naming_folder(segs); !folder.empty()) return std::string(folder);
  } else if (!at_root) {
    return {};
  } else if (std::string last = vesk::text::ascii_lowered(segs.back()); last.ends_with(".dockerfile")) {
    return last.substr(0, last.size() - 11);
  }
  if (!repo_image.empty()) return std::string(repo_image);
  return at_root ? "image" : std::string();
}

// The compose project a file's services belong to: its top-level `name:`, else the folder that
// holds it (named as a Dockerfile's folder names its image), else the repository's. Two
// compose files of one project name meet; a service name of another project is another service.
std::string compose_project(const std::vector<Line>& lines, std::string_view path, std::string_view repo_image) {
  for (const auto& l : lines)
    if (l.indent == 0 && l.trimmed.starts_with("name:")) {
      std::string_view v = value_after(l.trimmed, "name:");
      if (!v.empty() && !template_text(v) && v.find('$') == std::string_view::npos) return std::string(v);
    }
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  std::vector<std::string_view> segs = path_segments(p);
  if (std::string_view folder = naming_folder(segs); !folder.empty()) return std::string(folder);
  return std::string(repo_image);
}

bool name_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Nesting past this many `${…}` levels is no image name a repository means.
constexpr int kMaxInterpolationDepth = 8;

// The variables a value is read against: name -> value for those set; any other is unset.
using SetVariables = std::map<std::string, std::string, std::less<>>;

// Appends the interpolation of `v` from `at` to `out`, up to an unnested `}` when `inner`
// (left at it); false on a `${` left open or nesting too deep.
// Each byte is read once.
bool interpolate(std::string_view v, size_t& at, bool inner, int depth, const SetVariables& set,
                 std::string& out) {
  while (at < v.size()) {
    char c = v[at];
    if (c == '}' && inner) return true;
    if (c != '$') {
      out += c, ++at;
      continue;
    }
    if (at + 1 < v.size() && v[at + 1] == '$') {  // `$$` is a dollar sign
      out += '$', at += 2;
      continue;
    }
    if (at + 1 < v.size() && v[at + 1] == '{') {
      if (depth >= kMaxInterpolationDepth) return false;
      at += 2;
      size_t name = at;
      while (at < v.size() && name_byte(v[at])) ++at;
      if (at == name || at >= v.size()) return false;
      auto value = set.find(v.substr(name, at - name));
      const bool is_set = value != set.end();
      if (v[at] == '}') {
        if (is_set) out += value->second;
      } else {
        // `:-`/`-` give the default where the variable is unset (`:` also where it is empty),
        // `:+`/`+` the alternative where it is set; `:?`/`?` fail where it is unset, which
        // names nothing here, so the part is left out.
        const bool colon = v[at] == ':';
        if (colon) ++at;
        if (at >= v.size() || (v[at] != '-' && v[at] != '+' && v[at] != '?')) return false;
        const char op = v[at];
        ++at;
        std::string word;
        if (!interpolate(v, at, true, depth + 1, set, word) || at >= v.size()) return false;
        const bool present = is_set && !(colon && value->second.empty());
        if (op == '-') out += present ? value->second : word;
        else if (op == '+') out += present ? word : std::string();
        else if (present) out += value->second;
      }
      ++at;  // the closing brace
      continue;
    }
    ++at;  // `$NAME`
    size_t name = at;
    while (at < v.size() && name_byte(v[at])) ++at;
    if (auto value = set.find(v.substr(name, at - name)); value != set.end()) out += value->second;
  }
  return !inner;
}

std::optional<std::string> interpolated(std::string_view value, const SetVariables& set) {
  std::string out;
  size_t at = 0;
  if (!interpolate(value, at, false, 0, set, out)) return std::nullopt;
  return out;
}

// One word of a Dockerfile instruction, its quotes taken off as the builder's lexer does
// (`"golang:1.26"` is golang:1.26); `rest` is left after the word and its white space.
std::string dockerfile_word(std::string_view& rest) {
  std::string out;
  size_t at = 0;
  char quote = 0;
  for (; at < rest.size(); ++at) {
    char c = rest[at];
    if (quote) {
      if (c == quote) quote = 0;
      else out += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (vesk::text::is_ascii_space(c)) {
      break;
    } else {
      out += c;
    }
  }
  rest = trim(rest.substr(at));
  return out;
}

// The image the first FROM of a Dockerfile starts from, as the image builder reads it: an
// `ARG NAME=default` before it sets NAME for it (a default itself read against the ARGs
// before), an `ARG NAME` without one leaves NAME unset, options such as
// `--platform=${BUILDPLATFORM}` come before the image. None where the FROM names no image.
std::optional<std::string> dockerfile_base(std::string_view text) {
  SetVariables args;
  for (size_t start = 0; start <= text.size();) {
    size_t lf = text.find('\n', start);
    std::string_view l = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    std::string_view t = vesk::text::trim_start(l);
    if (!t.starts_with('#')) t = trim(t);
    else t = {};
    auto instruction = [&](std::string_view word) {
      return t.size() > word.size() && vesk::text::iequals(t.substr(0, word.size()), word) &&
             vesk::text::is_ascii_space(t[word.size()]);
    };
    if (instruction("ARG")) {
      for (std::string_view rest = trim(t.substr(3)); !rest.empty();) {
        std::string decl = dockerfile_word(rest);
        size_t eq = decl.find('=');
        std::string name = decl.substr(0, eq);
        if (eq == std::string::npos) {
          args.erase(name);
        } else if (auto v = interpolated(std::string_view(decl).substr(eq + 1), args)) {
          args[name] = std::move(*v);
        } else {
          args.erase(name);
        }
      }
    } else if (instruction("FROM")) {
      std::string_view rest = trim(t.substr(4));
      while (!rest.empty()) {
        std::string word = dockerfile_word(rest);
        if (word.starts_with("--")) continue;
        auto image = interpolated(word, args);
        if (!image || image->empty()) return std::nullopt;
        return image;
      }
      return std::nullopt;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> compose_interpolated(std::string_view value) {
  return interpolated(value, SetVariables{});
}

std::optional<std::string> report(const InfraExtraction& x, std::string_view path) {
  if (x.template_names == 0) return std::nullopt;
  return fmt::format("[infra] template names skipped={} path={}", x.template_names, path);
}

std::string image_short_name(std::string_view ref) {
  ref = trim(ref);
  if (ref.empty() || ref.front() == '$' || ref.starts_with("--")) return {};
  ref = ref.substr(0, ref.find('@'));
  if (size_t slash = ref.rfind('/'); slash != std::string_view::npos) ref = ref.substr(slash + 1);
  return std::string(ref.substr(0, ref.find(':')));
}

std::string image_whole_name(std::string_view ref) {
  ref = trim(ref);
  if (ref.empty() || ref.front() == '$' || ref.starts_with("--")) return {};
  ref = ref.substr(0, ref.find('@'));
  size_t slash = ref.rfind('/');
  size_t colon = ref.find(':', slash == std::string_view::npos ? 0 : slash + 1);
  std::string whole = vesk::text::ascii_lowered(ref.substr(0, colon));
  // Docker Hub's own spellings of one image: `docker.io/library/postgres` is `postgres`.
  for (std::string_view hub : {"docker.io/", "index.docker.io/", "registry-1.docker.io/"})
    if (whole.starts_with(hub)) {
      whole.erase(0, hub.size());
      break;
    }
  if (whole.starts_with("library/") && whole.find('/', 8) == std::string::npos) whole.erase(0, 8);
  return whole;
}

void add_resource(InfraExtraction& x, std::string_view type, std::string_view name, graph::NodeId file,
                  graph::RepoId repo) {
  std::string qname = infra_qname(type, name);
  graph::NodeId id = graph::node_id(repo, graph::NodeKind::INFRA_RESOURCE, qname);
  if (std::any_of(x.nodes.begin(), x.nodes.end(), [&](const graph::Node& n) { return n.id == id; })) return;
  x.nodes.push_back({id, repo, graph::Confidence::Medium, {}});
  graph::define(x.nav, id, name, qname, graph::NodeKind::INFRA_RESOURCE, file);
  x.edges.push_back({file, id, graph::EdgeCategory::DEFINES, graph::Confidence::Medium, {}});
}

InfraExtraction extract_compose(std::string_view text, graph::NodeId file, graph::RepoId repo, std::string_view path,
                                std::string_view repo_image) {
  InfraExtraction x;
  for (size_t start = 0; start <= text.size();) {
    size_t sep = text.find("\n---", start);
    std::string_view doc = text.substr(start, sep == std::string_view::npos ? text.npos : sep - start);
    while (!doc.empty() && doc.front() == '\n') doc.remove_prefix(1);
    if (!doc.empty()) kube_document(lines_of(doc), x, file, repo);
    if (sep == std::string_view::npos) break;
    start = sep + 4;
  }
  std::vector<Line> lines = lines_of(text);
  std::optional<std::string> project;
  if (std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.trimmed == "services:"; }))
    project = compose_project(lines, path, repo_image);
  compose_services(lines, x, repo_image, project, file, repo);
  return x;
}

std::string repository_image_name(std::string_view root_path) {
  std::vector<std::string_view> folders;
  for (size_t start = 0; start <= root_path.size();) {
    size_t sep = root_path.find_first_of("/\\", start);
    std::string_view seg = root_path.substr(start, sep == std::string_view::npos ? root_path.npos : sep - start);
    if (seg == "..") {
      if (!folders.empty()) folders.pop_back();
    } else if (!seg.empty() && seg != ".") {
      folders.push_back(seg);
    }
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  for (size_t k = folders.size(); k-- > 0;)
    if (!generic_folder(folders[k])) return std::string(folders[k]);
  return folders.empty() ? std::string() : std::string(folders.back());
}

InfraExtraction extract_dockerfile(std::string_view text, std::string_view path, graph::NodeId file,
                                   graph::RepoId repo, std::string_view repo_image) {
  std::optional<std::string> base = dockerfile_base(text);
  std::string own = dockerfile_image_name(path, true, repo_image);
  InfraExtraction x;
  if (own.empty()) return x;
  add_resource(x, "image", own, file, repo);
  if (base) {
    std::string shortname = image_short_name(*base);
    if (!shortname.empty() && shortname != own) reference(x, "image", own, *base, file, repo);
  }
  return x;
}

}  // namespace vesk::parsers::code::extractors::iac
