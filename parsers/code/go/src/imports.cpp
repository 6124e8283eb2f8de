// Go imports: each spec becomes one ImportStmt whose path is a module of the repository
// (found through its go.mod list) or the outside package path, marked outside; along the way the local
// package names of repository modules, outside packages, GORM and the DI packages.
#include <algorithm>

#include "go.hpp"
#include "vesk/parsers/code/go/parse_file.hpp"

namespace vesk::parsers::code::go {

std::string slash_path_to_module(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  for (char c : path) {
    if (c == '/') out += "::";
    else out += c;
  }
  return out;
}

namespace {

bool is_major_version(std::string_view s) {
  if (s.size() < 2 || s[0] != 'v') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The module entry contains the importing file (its qname prefix roots the file's qname).
bool contains_file(const GoModule& m, std::string_view file_module) {
  if (m.dir_qname.empty() || m.dir_qname == file_module) return true;
  return file_module.size() > m.dir_qname.size() + 1 && file_module.starts_with(m.dir_qname) &&
         file_module.substr(m.dir_qname.size(), 2) == "::";
}

// The paths the GORM, fx, dig and Wire packages are imported by.
constexpr std::string_view kGormPaths[] = {"gorm.io/gorm", "github.com/jinzhu/gorm"};
constexpr std::string_view kFxPath = "go.uber.org/fx";
constexpr std::string_view kDigPath = "go.uber.org/dig";
constexpr std::string_view kWirePath = "github.com/google/wire";

struct RouterPackage {
  std::string_view path;  // the module path; its major-version and sub-packages count too
  HandlerPlace place;
};
constexpr RouterPackage kRouterPackages[] = {
    {"github.com/gin-gonic/gin", HandlerPlace::Last},
    {"github.com/gofiber/fiber", HandlerPlace::Last},
    {"github.com/labstack/echo", HandlerPlace::AfterPath},
    {"github.com/go-chi/chi", HandlerPlace::AfterPath},
    {"github.com/gorilla/mux", HandlerPlace::AfterPath},
    {"github.com/julienschmidt/httprouter", HandlerPlace::AfterPath},
};

}  // namespace

std::vector<std::string> package_name_candidates(std::string_view import_path) {
  size_t slash = import_path.rfind('/');
  std::string_view seg = slash == std::string_view::npos ? import_path : import_path.substr(slash + 1);
  if (is_major_version(seg) && slash != std::string_view::npos) {
    std::string_view before = import_path.substr(0, slash);
    size_t s2 = before.rfind('/');
    seg = s2 == std::string_view::npos ? before : before.substr(s2 + 1);
  }
  std::vector<std::string> out;
  out.emplace_back(seg);
  if (size_t dot = seg.rfind('.'); dot != std::string_view::npos && is_major_version(seg.substr(dot + 1)))
    out.emplace_back(seg.substr(0, dot));
  if (seg.size() >= 3 && seg.starts_with("go-")) out.emplace_back(seg.substr(3));
  if (seg.size() >= 3 && seg.ends_with("-go")) out.emplace_back(seg.substr(0, seg.size() - 3));
  return out;
}

void import_spec(TSNode spec, GoParseState& st) {
  const Fields& F = fields();
  std::optional<std::string> alias;
  if (TSNode n = fld(spec, F.name); has(n)) alias = std::string(txt(n, st.src));
  TSNode pn = fld(spec, F.path);
  if (!has(pn)) return;
  std::string_view path = txt(pn, st.src);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);

  bool blank_or_dot = alias && (*alias == "." || *alias == "_");
  if (std::find(std::begin(kGormPaths), std::end(kGormPaths), path) != std::end(kGormPaths)) {
    if (!(alias && *alias == "_")) st.gorm_imported = true;
  }
  std::optional<DiFramework> di;
  std::string di_default;
  if (path == kFxPath) di = DiFramework::Fx, di_default = "fx";
  else if (path == kDigPath) di = DiFramework::Dig, di_default = "dig";
  else if (path == kWirePath) di = DiFramework::Wire, di_default = "wire";
  if (di && !blank_or_dot) st.di_packages[alias ? *alias : di_default] = *di;
  if (!(alias && *alias == "_"))
    for (const RouterPackage& r : kRouterPackages)
      if (path == r.path || (path.starts_with(r.path) && path[r.path.size()] == '/'))
        st.router_handler_places |= static_cast<uint8_t>(r.place);

  // Module matching: the longest module path wins; equal lengths prefer the entry that
  // contains the importing file, then the longer qname prefix. Longer prefixes of the path
  // are asked first, so the first prefix with entries holds the winner.
  const GoModule* taken = nullptr;
  std::string_view rel_taken;
  if (st.modules) {
    size_t end = path.size();
    while (true) {
      auto hit = st.modules->by_path.find(std::string(path.substr(0, end)));
      if (hit != st.modules->by_path.end()) {
        rel_taken = end == path.size() ? std::string_view{} : path.substr(end + 1);
        for (uint32_t at : hit->second) {
          const GoModule& m = st.modules->list[at];
          bool replace = taken == nullptr;
          if (!replace) {
            bool mc = contains_file(m, st.module), tc = contains_file(*taken, st.module);
            replace = mc && (!tc || taken->dir_qname.size() < m.dir_qname.size());
          }
          if (replace) taken = &m;
        }
        break;
      }
      // An empty module path names only the empty import path.
      size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
      if (slash == std::string_view::npos || slash == 0) break;
      end = slash;
    }
  }

  auto candidates = package_name_candidates(path);
  graph::ImportModule target;
  target.alias = alias;
  if (taken) {
    std::string rel = slash_path_to_module(rel_taken);
    std::string tgt;
    if (taken->dir_qname.empty()) tgt = rel;
    else if (rel.empty()) tgt = taken->dir_qname;
    else tgt = taken->dir_qname + "::" + rel;
    if (!alias) {
      for (const auto& c : candidates) st.package_modules[c] = tgt;
    } else if (!blank_or_dot) {
      st.package_modules[*alias] = tgt;
    }
    if (tgt.empty() && !alias) target.alias = candidates.front();
    target.path = std::move(tgt);
  } else {
    if (!alias) {
      for (auto& c : candidates) st.external_packages.insert(std::move(c));
    } else if (!blank_or_dot) {
      st.external_packages.insert(*alias);
    }
    target.path = slash_path_to_module(path);
    // "log" of the standard library and a folder log/ of the root module both read "log"
    // here: only this mark tells the graph that no folder of the repository is meant.
    target.outside = true;
  }
  st.out.imports.push_back(
      graph::ImportStmt{std::string(st.module), std::move(target), start_row(spec)});
}

}  // namespace vesk::parsers::code::go
