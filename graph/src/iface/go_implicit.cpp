// Go's implicit interfaces: a struct or class implements an interface when its method set
// (declared, promoted through embedding, an embedded `error`) carries every method of the
// interface's method set, with the package check for unexported names, equal signatures
// where both sides have one (each type named by its package, the import path a qualifier
// names in each file: two packages' Entry types are two types, so two copies of one module
// do not implement each other's interfaces), and the package-scope rules: a type of another
// package only where imports join the two packages, a test file only toward what it imports.
// Candidates come from the rarest method name only.
#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <unordered_set>

#include "go/pass.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::go_packages {
namespace {

constexpr std::string_view kErrorSignature = "()(string)";

enum class MethodOrigin : uint8_t { DECLARED = 0, PROMOTED = 1, PROMOTED_FROM_INTERFACE = 2, EMBEDDED_ERROR = 3 };

struct TypeMethod {
  std::optional<std::string> package;
  std::optional<std::string> signature;
  MethodOrigin origin = MethodOrigin::DECLARED;
};

struct MethodKey {
  std::string name;
  std::optional<std::string> package;  // only for an unexported name
  auto operator<=>(const MethodKey&) const = default;
};

std::optional<std::string> node_package_dir(const CodeNav& nav, NodeId node) {
  auto p = parent_of(nav, node);
  if (!p || kind_of(nav, *p) != NodeKind::MODULE) return std::nullopt;
  const std::string* q = qname_of(nav, *p);
  if (!q) return std::nullopt;
  return std::string(package_dir_of(*q));
}


bool exported(std::string_view name) {
  if (name.empty()) return false;
  size_t i = 0;
  int32_t cp = text::next_char(name, i);
  if (cp >= 'A' && cp <= 'Z') return true;
  return cp >= 0x80 && u_hasBinaryProperty(UChar32(cp), UCHAR_UPPERCASE);
}

// The package import graph and the scope rules.
struct NodePackage {
  std::string path;
  NodeId module = 0;
  bool is_test = false;
};

// `by_module` holds every file's imports; the package tables only those of files that are
// not tests, since a test file is built into no package another one imports. The test files
// that import a package are kept apart, with the package each lies in.
struct ImportGraph {
  std::unordered_map<NodeId, std::set<std::string>> by_module;
  std::map<std::string, std::set<std::string>> by_package;
  std::map<std::string, std::set<std::string>> importers;
  std::map<std::string, std::vector<NodeId>> test_importers;  // ascending module id
  std::unordered_map<NodeId, std::string> test_package;
  std::map<std::string, std::set<std::string>> closure;
};

ImportGraph build_import_graph(const GoPackageIndex& index) {
  ImportGraph ig;
  if (index.module_dir.empty()) return ig;
  for (const auto& [m, names] : index.imports) {
    auto p = index.module_dir.find(m);
    if (p == index.module_dir.end()) continue;
    for (const auto& [local, imported] : names) {
      // Only a folder of the repository is a package of this graph: an outside path that
      // reads like one ("log", "errors") would join packages no import joins.
      if (imported.outside || !index.dirs.contains(imported.path)) continue;
      const std::string& path = imported.path;
      ig.by_module[m].insert(path);
      if (index.test_modules.contains(m)) {
        ig.test_importers[path].push_back(m);
        ig.test_package.emplace(m, p->second);
        continue;
      }
      ig.by_package[p->second].insert(path);
      ig.importers[path].insert(p->second);
    }
  }
  for (auto& [path, modules] : ig.test_importers) {
    std::sort(modules.begin(), modules.end());
    modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
  }
  return ig;
}

std::optional<NodePackage> node_package(const GoPackageIndex& index, const RepoGraph& g, NodeId node) {
  std::optional<NodeId> module;
  if (auto h = g.home_modules.find(node); h != g.home_modules.end()) module = h->second;
  if (!module) module = enclosing_module(g.nav, node);
  if (!module) return std::nullopt;
  auto p = index.module_dir.find(*module);
  if (p == index.module_dir.end()) return std::nullopt;
  return NodePackage{p->second, *module, index.test_modules.contains(*module)};
}

// The packages reachable through imports from `start`, itself included.
std::set<std::string> import_closure(const ImportGraph& ig, const std::string& start) {
  std::set<std::string> seen;
  std::vector<std::string> stack{start};
  while (!stack.empty()) {
    std::string p = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(p).second) continue;
    if (auto d = ig.by_package.find(p); d != ig.by_package.end())
      for (const std::string& n : d->second) stack.push_back(n);
  }
  return seen;
}

const std::set<std::string>* direct_imports(const ImportGraph& ig, const std::string& package) {
  auto it = ig.by_package.find(package);
  return it == ig.by_package.end() ? nullptr : &it->second;
}

// The packages with a file that is not a test and imports `package`.
const std::set<std::string>* importers_of(const ImportGraph& ig, const std::string& package) {
  auto it = ig.importers.find(package);
  return it == ig.importers.end() ? nullptr : &it->second;
}

// Whether some package of `starts` is or reaches `target` through imports; every start's
// closure is in `ig.closure`.
bool reaches_package(const ImportGraph& ig, const std::set<std::string>* starts,
                     const std::string& target) {
  if (!starts) return false;
  for (const std::string& s : *starts)
    if (ig.closure.at(s).contains(target)) return true;
  return false;
}

// Whether a test file that imports the type's package meets the interface's: the test lies in
// it, or (for an exported interface, the only kind code elsewhere can name) imports it or its
// own package imports it. The test then hands the type (a mock) to code that takes the
// interface; that code names the interface, so its package imports the interface's directly.
// A test reaching it only through a chain of packages names no such use. Asked only for pairs
// whose signatures were compared: a name alone (a generic method's) is no mock of it.
bool joined_by_test(const ImportGraph& ig, const std::string& type_package,
                    const std::string& iface_package, bool iface_exported) {
  auto it = ig.test_importers.find(type_package);
  if (it == ig.test_importers.end()) return false;
  for (NodeId m : it->second) {
    const std::string& own = ig.test_package.at(m);
    if (own == iface_package) return true;
    if (!iface_exported) continue;
    if (ig.by_module.at(m).contains(iface_package)) return true;
    if (const auto* d = direct_imports(ig, own); d && d->contains(iface_package)) return true;
  }
  return false;
}

// The package-scope rule for one (interface, type) pair, up to the import reachability of two
// unrelated non-test packages, which `reach` then holds.
enum class ScopeKind : uint8_t { Allowed, TestSide, Reach };
// The counter a refused Reach pair adds to: a one-method interface, two go.mod modules, or
// two packages of one module.
enum class Unjoined : uint8_t { OneMethod, OtherModule, Package };
struct ScopeAsk {
  ScopeKind scope = ScopeKind::Allowed;
  std::string type_package, iface_package;  // for Reach
  Unjoined unjoined = Unjoined::OneMethod;  // for Reach
};

// The go.mod module root a package path sits in: the longest root it is or lies under.
std::optional<std::string_view> module_root_of(std::span<const std::string> roots, std::string_view path) {
  std::optional<std::string_view> best;
  for (const std::string& r : roots)
    if (r.empty() || path == r || (path.size() > r.size() + 2 && path.starts_with(r) && path.substr(r.size(), 2) == "::"))
      if (!best || r.size() > best->size()) best = r;
  return best;
}

// Two go.mod modules hold the same names without sharing their types: a type of one
// implements an interface of the other only where imports join the two packages.
bool across_modules(std::span<const std::string> roots, const std::string& a, const std::string& b) {
  if (roots.size() < 2) return false;
  auto ra = module_root_of(roots, a), rb = module_root_of(roots, b);
  return ra && rb && *ra != *rb;
}

ScopeAsk scope_of(const GoPackageIndex& index, const RepoGraph& g, const ImportGraph& ig,
                  const std::optional<NodePackage>& iface, NodeId type, bool one_method,
                  std::span<const std::string> roots) {
  auto t = node_package(index, g, type);
  if (!t || !iface) return {};
  if (t->path == iface->path) return {};
  // A type of another package implements the interface only where imports join the two
  // packages, however many methods match: one reaches the other, or a package that imports
  // the type's reaches the interface's and so may hand the one as the other (the wiring of
  // adapters into ports), or a test file that imports the type's meets the interface's (a mock
  // handed to the code under test).
  // Separate programs of one module (two package main folders, which nothing imports) or
  // unrelated packages only repeat a shape.
  const bool across = across_modules(roots, t->path, iface->path);
  auto imports_of = [&](NodeId m, const std::string& path) {
    auto it = ig.by_module.find(m);
    return it != ig.by_module.end() && it->second.contains(path);
  };
  bool ok;
  if (t->is_test && iface->is_test) {
    ok = false;
  } else if (t->is_test) {
    ok = imports_of(t->module, iface->path);
  } else if (iface->is_test) {
    ok = imports_of(iface->module, t->path);
  } else {
    return {ScopeKind::Reach, t->path, iface->path,
            one_method ? Unjoined::OneMethod : across ? Unjoined::OtherModule : Unjoined::Package};
  }
  return ok ? ScopeAsk{} : ScopeAsk{ScopeKind::TestSide, {}, {}};
}

// The Go package name an import path gives by default: its last segment, without a major
// version ("v2", "yaml.v3") or a "go-" / "-go" affix.
std::string_view default_package_name(std::string_view path) {
  std::string_view seg = file_stem_of(path);
  auto is_version = [](std::string_view v) {
    return v.size() >= 2 && v[0] == 'v' &&
           std::all_of(v.begin() + 1, v.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (is_version(seg) && seg.size() < path.size()) seg = file_stem_of(package_dir_of(path));
  if (size_t dot = seg.rfind('.'); dot != std::string_view::npos && is_version(seg.substr(dot + 1)))
    seg = seg.substr(0, dot);
  if (seg.size() > 3 && seg.starts_with("go-")) seg.remove_prefix(3);
  if (seg.size() > 3 && seg.ends_with("-go")) seg.remove_suffix(3);
  return seg;
}

// The package a qualifier of `module` names: the directory of a package of the repository,
// else the name of the package outside it; none when no import of the file gives that name.
std::optional<std::string> qualifier_package(const GoPackageIndex& index, const RepoGraph& g, NodeId module,
                                             std::string_view qualifier) {
  auto t = index.imports.find(module);
  if (t == index.imports.end()) return std::nullopt;
  const std::string* path = nullptr;
  if (auto e = t->second.find(std::string(qualifier)); e != t->second.end()) {
    path = &e->second.path;
  } else {
    // An import under its package's own name ("yaml" of gopkg.in/yaml.v3), when one alone
    // gives it.
    for (const auto& [local, p] : t->second)
      if (default_package_name(p.path) == qualifier) {
        if (path && *path != p.path) return std::nullopt;
        path = &p.path;
      }
    if (!path) return std::nullopt;
  }
  if (auto d = imported_package_dir(index, g, module, qualifier)) return d;
  // A package outside the repository is known by its name alone: its types may be aliases of
  // another's (golang.org/x/net/context.Context is context.Context), which no file here says.
  return std::string(default_package_name(*path));
}

// A method signature with every type named by its package: a qualified type by the package
// its qualifier imports in the method's file, an unqualified one (neither predeclared nor a
// member name of an inline struct or interface, which a '(' follows) by the method's own
// package: "(*model.Entry)(error)" reads "(*ledger::model.Entry)(error)". Two packages'
// Entry types are then two types, and one type reads the same from both sides.
std::string canonical_signature(const GoPackageIndex& index, const RepoGraph& g, NodeId method,
                                const std::string& sig) {
  std::optional<NodeId> module;
  if (auto d = index.defining_module.find(method); d != index.defining_module.end()) module = d->second;
  if (!module) module = enclosing_module(g.nav, method);
  if (!module) return sig;
  const std::string* dir = nullptr;
  if (auto m = index.module_dir.find(*module); m != index.module_dir.end()) dir = &m->second;
  std::string out;
  size_t at = 0;
  const auto tokens = signature_identifiers(sig);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const size_t start = size_t(tokens[i].data() - sig.data());
    out.append(sig, at, start - at);
    at = start + tokens[i].size();
    const bool qualifies = i + 1 < tokens.size() && at < sig.size() && sig[at] == '.' &&
                           size_t(tokens[i + 1].data() - sig.data()) == at + 1;
    const char first = tokens[i].front();
    if (qualifies) {
      const std::string_view name = tokens[i + 1];
      if (auto p = qualifier_package(index, g, *module, tokens[i])) {
        out += *p;
      } else {
        out += tokens[i];
      }
      out += '.';
      out += name;
      at += 1 + name.size();
      ++i;
    } else if (dir && !(first >= '0' && first <= '9') && !go_predeclared(tokens[i]) &&
               !(at < sig.size() && sig[at] == '(')) {
      out += *dir;
      out += '.';
      out += tokens[i];
    } else {
      out += tokens[i];
    }
  }
  out.append(sig, at, std::string::npos);
  return out;
}

struct ImplPair {
  NodeId type = 0, iface = 0;
  bool signature_checked = false, promoted = false, from_interface = false;
};

}  // namespace

std::optional<IfaceStats> bind_interface_impls(RepoGraph& g, const GoPackageIndex& index,
                                               RunIndexed run, std::span<const std::string> module_roots) {
  const CodeNav& nav = g.nav;
  std::vector<NodeId> interfaces;
  for (const Node& n : g.nodes)
    if (kind_of(nav, n.id) == NodeKind::INTERFACE) interfaces.push_back(n.id);
  if (interfaces.empty()) return std::nullopt;
  IfaceStats st;
  ImportGraph ig = build_import_graph(index);
  // Signatures compare with every type named by its package, each read once.
  std::unordered_map<NodeId, std::string> signatures;
  signatures.reserve(nav.signatures.size());
  for (const auto& [id, sig] : nav.signatures) signatures.emplace(id, canonical_signature(index, g, id, sig));
  auto signature_of = [&](const CodeNav&, NodeId id) -> std::optional<std::string> {
    auto it = signatures.find(id);
    if (it == signatures.end()) return std::nullopt;
    return it->second;
  };
  std::unordered_map<NodeId, std::vector<NodeId>> embedded;
  std::set<std::pair<NodeId, NodeId>> seen_embeds;
  std::unordered_set<NodeId> open;
  for (const Edge& e : g.edges) {
    if (e.category != EdgeCategory::INHERITS_FROM || kind_of(nav, e.from) != NodeKind::INTERFACE) continue;
    if (kind_of(nav, e.to) == NodeKind::INTERFACE) {
      if (seen_embeds.emplace(e.from, e.to).second) embedded[e.from].push_back(e.to);
    } else {
      open.insert(e.from);
    }
  }
  st.embedded = seen_embeds.size();
  std::unordered_map<NodeId, uint32_t> error_embeds;
  auto is_bare_error = [](const UnresolvedRef& r) {
    const auto* b = std::get_if<QBare>(&r.qualifier);
    return b && b->name == "error";
  };
  for (const UnresolvedRef& r : g.unresolved) {
    if (r.category != EdgeCategory::INHERITS_FROM || kind_of(nav, r.from) != NodeKind::INTERFACE) continue;
    if (is_bare_error(r)) {
      error_embeds[r.from] += 1;
    } else {
      open.insert(r.from);
    }
  }
  std::unordered_map<NodeId, std::map<std::string, TypeMethod>> sets;
  for (const auto& [type, members] : g.type_methods) {
    auto k = kind_of(nav, type);
    if (k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
    auto p = node_package_dir(nav, type);
    auto& s = sets[type];
    for (const auto& [name, id] : members) s[name] = {p, signature_of(nav, id), MethodOrigin::DECLARED};
  }
  for (const auto& [type, by_name] : index.promoted_methods) {
    auto& s = sets[type];
    std::vector<std::pair<NodeId, std::string>> by_id;
    for (const auto& [name, m] : by_name) by_id.emplace_back(m, name);
    std::sort(by_id.begin(), by_id.end());
    for (const auto& [m, name] : by_id) {
      if (s.contains(name)) continue;
      auto parent = parent_of(nav, m);
      std::optional<std::string> pkg = parent ? node_package_dir(nav, *parent) : std::nullopt;
      bool from_iface = parent && kind_of(nav, *parent) == NodeKind::INTERFACE;
      s[name] = {pkg, signature_of(nav, m),
                 from_iface ? MethodOrigin::PROMOTED_FROM_INTERFACE : MethodOrigin::PROMOTED};
    }
  }
  for (const UnresolvedRef& r : g.unresolved) {
    if (r.category != EdgeCategory::INHERITS_FROM || kind_of(nav, r.from) != NodeKind::STRUCT ||
        !is_bare_error(r))
      continue;
    auto& s = sets[r.from];
    auto it = s.find("Error");
    if (it == s.end()) {
      s["Error"] = {std::nullopt, std::string(kErrorSignature), MethodOrigin::EMBEDDED_ERROR};
    } else if (it->second.origin == MethodOrigin::PROMOTED ||
               it->second.origin == MethodOrigin::PROMOTED_FROM_INTERFACE) {
      s.erase(it);
    }
  }
  // Types by method name, each list in ascending type order so candidates come out stable.
  std::unordered_map<std::string, std::vector<NodeId>> by_name;
  for (const auto& [type, s] : sets)
    for (const auto& [name, m] : s) by_name[name].push_back(type);
  for (auto& [name, types] : by_name) std::sort(types.begin(), types.end());

  // Each interface is matched against its candidates on the pool, in chunks that read the
  // graph and the tables above only; the package-scope rules, whose import closures are
  // remembered as they are asked, then run here over the matches in interface order.
  struct Match {
    NodeId type = 0, iface = 0;
    bool signature_checked = false, promoted = false, from_interface = false, one_method = false;
  };
  struct Scan {
    std::vector<Match> matches;
    uint64_t open = 0, interfaces = 0, signature = 0;
  };
  struct IfaceMethod {
    std::optional<std::string> signature;
  };
  auto scan = [&](NodeId iface, Scan& out) {
    std::map<MethodKey, IfaceMethod> methods;
    std::unordered_set<NodeId> visited;
    std::vector<NodeId> stack{iface};
    bool abandoned = false;
    while (!stack.empty() && !abandoned) {
      NodeId x = stack.back();
      stack.pop_back();
      if (!visited.insert(x).second) continue;
      if (open.contains(x)) {
        abandoned = true;
        break;
      }
      const std::optional<std::string> x_package = node_package_dir(nav, x);
      if (auto im = g.interface_methods.find(x); im != g.interface_methods.end())
        for (const auto& [name, id] : im->second) {
          MethodKey key{name, std::nullopt};
          if (!exported(name)) {
            key.package = x_package;
            if (!key.package) {
              abandoned = true;
              break;
            }
          }
          methods.try_emplace(std::move(key), IfaceMethod{signature_of(nav, id)});
        }
      if (abandoned) break;
      if (auto e = error_embeds.find(x); e != error_embeds.end())
        methods.try_emplace(MethodKey{"Error", std::nullopt}, IfaceMethod{std::string(kErrorSignature)});
      if (auto em = embedded.find(x); em != embedded.end())
        for (NodeId n : em->second) stack.push_back(n);
    }
    if (abandoned) {
      ++out.open;
      return;
    }
    if (methods.empty()) return;
    ++out.interfaces;
    const std::vector<NodeId>* cands = nullptr;
    static const std::vector<NodeId> kNone;
    for (const auto& [key, im] : methods) {
      auto it = by_name.find(key.name);
      const std::vector<NodeId>* list = it == by_name.end() ? &kNone : &it->second;
      if (!cands || list->size() < cands->size()) cands = list;
    }
    for (NodeId t : *cands) {
      const auto& s = sets.at(t);
      bool names_ok = true, sig_ok = true, checked = true, promoted = false, from_iface = false;
      for (const auto& [key, im] : methods) {
        auto m = s.find(key.name);
        if (m == s.end() || (key.package && m->second.package != key.package)) {
          names_ok = false;
          break;
        }
      }
      if (!names_ok) continue;
      for (const auto& [key, im] : methods) {
        const TypeMethod& m = s.at(key.name);
        if (!im.signature || !m.signature) checked = false;
        else if (*im.signature != *m.signature)
          sig_ok = false;
        promoted |= m.origin != MethodOrigin::DECLARED;
        from_iface |= m.origin == MethodOrigin::PROMOTED_FROM_INTERFACE;
      }
      if (!sig_ok) {
        ++out.signature;
        continue;
      }
      out.matches.push_back({t, iface, checked, promoted, from_iface, methods.size() == 1});
    }
  };
  constexpr size_t kIfaceChunk = 32;
  std::vector<Scan> scans((interfaces.size() + kIfaceChunk - 1) / kIfaceChunk);
  auto scan_chunk = [&](size_t part) {
    size_t end = std::min(interfaces.size(), (part + 1) * kIfaceChunk);
    for (size_t i = part * kIfaceChunk; i < end; ++i) scan(interfaces[i], scans[part]);
  };
  if (run && scans.size() >= 2) {
    run(scans.size(), scan_chunk);
  } else {
    for (size_t part = 0; part < scans.size(); ++part) scan_chunk(part);
  }
  // The scope rule of every match, on the pool; the import closures the undecided ones need
  // are built first (one job each), so the asks only read.
  std::vector<const Match*> all;
  for (const Scan& sc : scans) {
    st.open += sc.open;
    st.interfaces += sc.interfaces;
    st.signature += sc.signature;
    for (const Match& m : sc.matches) all.push_back(&m);
  }
  constexpr size_t kMatchChunk = 256;
  const size_t match_parts = (all.size() + kMatchChunk - 1) / kMatchChunk;
  auto on_pool = [&](size_t n, const std::function<void(size_t)>& job) {
    if (run && n >= 2) {
      run(n, job);
    } else {
      for (size_t i = 0; i < n; ++i) job(i);
    }
  };
  std::vector<ScopeAsk> asks(all.size());
  on_pool(match_parts, [&](size_t part) {
    std::optional<NodeId> ipkg_of;
    std::optional<NodePackage> ipkg;
    size_t end = std::min(all.size(), (part + 1) * kMatchChunk);
    for (size_t i = part * kMatchChunk; i < end; ++i) {
      const Match& m = *all[i];
      if (ipkg_of != m.iface) {
        ipkg_of = m.iface;
        ipkg = node_package(index, g, m.iface);
      }
      asks[i] = scope_of(index, g, ig, ipkg, m.type, m.one_method, module_roots);
    }
  });
  std::set<std::string> starts;
  for (const ScopeAsk& a : asks) {
    if (a.scope != ScopeKind::Reach) continue;
    for (const std::string* p : {&a.type_package, &a.iface_package})
      if (const auto* d = direct_imports(ig, *p)) starts.insert(d->begin(), d->end());
    if (const auto* w = importers_of(ig, a.type_package)) starts.insert(w->begin(), w->end());
  }
  std::vector<std::string> start_list(starts.begin(), starts.end());
  std::vector<std::set<std::string>> closures(start_list.size());
  on_pool(start_list.size(), [&](size_t i) { closures[i] = import_closure(ig, start_list[i]); });
  for (size_t i = 0; i < start_list.size(); ++i)
    ig.closure.emplace(std::move(start_list[i]), std::move(closures[i]));
  auto iface_exported = [&](NodeId iface) {
    const std::string* name = name_of(nav, iface);
    return name && exported(*name);
  };
  std::vector<char> reached(all.size(), 0);
  on_pool(match_parts, [&](size_t part) {
    size_t end = std::min(all.size(), (part + 1) * kMatchChunk);
    for (size_t i = part * kMatchChunk; i < end; ++i) {
      const ScopeAsk& a = asks[i];
      if (a.scope != ScopeKind::Reach) continue;
      reached[i] = reaches_package(ig, direct_imports(ig, a.type_package), a.iface_package) ||
                   reaches_package(ig, direct_imports(ig, a.iface_package), a.type_package) ||
                   reaches_package(ig, importers_of(ig, a.type_package), a.iface_package) ||
                   (all[i]->signature_checked &&
                    joined_by_test(ig, a.type_package, a.iface_package, iface_exported(all[i]->iface)));
    }
  });
  std::vector<ImplPair> pairs;
  for (size_t i = 0; i < all.size(); ++i) {
    const Match& m = *all[i];
    if (asks[i].scope == ScopeKind::TestSide) {
      ++st.test_side;
      continue;
    }
    if (asks[i].scope == ScopeKind::Reach && !reached[i]) {
      switch (asks[i].unjoined) {
        case Unjoined::OneMethod: ++st.one_method; break;
        case Unjoined::OtherModule: ++st.other_module; break;
        case Unjoined::Package: ++st.unjoined; break;
      }
      continue;
    }
    pairs.push_back({m.type, m.iface, m.signature_checked, m.promoted, m.from_interface});
  }
  std::sort(pairs.begin(), pairs.end(), [](const ImplPair& a, const ImplPair& b) {
    return std::pair(a.type, a.iface) < std::pair(b.type, b.iface);
  });
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const ImplPair& a, const ImplPair& b) { return a.type == b.type && a.iface == b.iface; }),
              pairs.end());
  std::set<std::pair<NodeId, NodeId>> existing;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::IMPLEMENTS) existing.emplace(e.from, e.to);
  std::erase_if(pairs, [&](const ImplPair& p) { return existing.contains({p.type, p.iface}); });
  const Cell signature_cell = code_domain::to_cell(calls::strategy_evidence("graph:iface", "method_signature"));
  const Cell set_cell = code_domain::to_cell(calls::strategy_evidence("graph:iface", "method_set"));
  std::set<NodeId> types;
  for (const ImplPair& p : pairs) {
    Edge e{p.type, p.iface, EdgeCategory::IMPLEMENTS, Confidence::Medium, {}};
    e.cells.push_back(p.signature_checked ? signature_cell : set_cell);
    g.edges.push_back(std::move(e));
    types.insert(p.type);
    st.signature_checked += p.signature_checked;
    st.pairs += p.promoted;
    st.from_interface += p.from_interface;
  }
  st.implemented = pairs.size();
  st.types = types.size();
  return st;
}

}  // namespace vesk::graph::go_packages
