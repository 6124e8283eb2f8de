// The generic and Ruby import resolvers: IMPORTS edges plus local-name bindings per module.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph {
namespace {

std::optional<NodeId> module_named(const RepoGraph& g, const std::string& q) {
  auto it = g.modules_by_qname.find(q);
  if (it == g.modules_by_qname.end()) return std::nullopt;
  return it->second;
}

// What an import may name: a module or package, or a declaration of code. A node of the
// same short name that stands for data, a store, a setting or infrastructure is no target
// of an import statement, however unique its name.
bool code_target(const RepoGraph& g, NodeId id) {
  const auto kind = kind_of(g.nav, id);
  if (!kind) return false;
  switch (*kind) {
    case NodeKind::MODULE: case NodeKind::PACKAGE: case NodeKind::CLASS: case NodeKind::FUNCTION:
    case NodeKind::METHOD: case NodeKind::INTERFACE: case NodeKind::STRUCT: case NodeKind::ENUM:
    case NodeKind::COMPONENT: case NodeKind::HOOK: case NodeKind::SERVICE: case NodeKind::DIRECTIVE:
    case NodeKind::PIPE: case NodeKind::GUARD: case NodeKind::COMPOSABLE: case NodeKind::STATE_VAR:
      return true;
    default:
      return false;
  }
}

// Replaces every "." (or `sep`) in the text by "::".
std::string dotted_to_qname(std::string_view text) {
  return to_qname_path(text, '.');
}

std::string_view last_of(std::string_view q) {
  size_t cut = q.rfind("::");
  return cut == std::string_view::npos ? q : q.substr(cut + 2);
}

// The segments two qnames share from the start.
size_t shared_head(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (true) {
    size_t ca = a.find("::"), cb = b.find("::");
    if (a.substr(0, ca) != b.substr(0, cb)) return n;
    ++n;
    if (ca == std::string_view::npos || cb == std::string_view::npos) return n;
    a.remove_prefix(ca + 2), b.remove_prefix(cb + 2);
  }
}

// What an import's full path names in the repository, and nothing else: a declaration whose
// qname is that path (a C# or PHP namespace, an Elixir module under its own name), a member
// of a file's declared package (a Java or Kotlin `package` line), a member of either, or the
// one declaration whose qname ends with the whole path (a source folder above a package
// laid out as folders). A path that names nothing is external: no namesake found by its
// last segment stands in for it. Built once per run and only read while statements resolve.
class FullPaths {
 public:
  FullPaths(const RepoGraph& g, std::span<const ImportStmt> imports) : g_(g) {
    // Only the last segments some import can ask for are indexed.
    std::unordered_set<std::string> wanted;
    auto want = [&](std::string_view q) {
      wanted.emplace(last_of(q));
      if (size_t cut = q.rfind("::"); cut != std::string_view::npos) wanted.emplace(last_of(q.substr(0, cut)));
    };
    // A Scala alias (`type Hash[A] = cats.kernel.Hash[A]` in `package object cats`) stands for
    // the type it names, looked up from the alias's own scope outwards.
    for (const auto& [module, facts] : g.nav.facts) {
      if (kind_of(g.nav, module) != NodeKind::MODULE) continue;
      for (const NavFact& f : facts)
        if (const auto* a = std::get_if<FactTypeAlias>(&f)) {
          const size_t cut = a->name.rfind("::");
          if (cut == std::string::npos) continue;
          std::string target = dotted_to_qname(a->shape);
          want(target);
          aliases_[a->name].push_back({std::move(target), a->name.substr(0, cut)});
        }
    }
    for (auto& [path, list] : aliases_) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    for (const ImportStmt& st : imports) {
      for (const std::string& q : paths_of(st)) want(q);
      // An Elixir module's whole name, and the names of the modules it nests in.
      if (const auto* m = std::get_if<ImportModule>(&st.target)) {
        const std::string& p = m->path;
        wanted.emplace(p);
        for (size_t dot = p.find('.'); dot != std::string::npos; dot = p.find('.', dot + 1)) {
          wanted.emplace(p.substr(0, dot));
          size_t next = p.find('.', dot + 1);
          wanted.emplace(p.substr(dot + 1, next == std::string::npos ? next : next - dot - 1));
        }
      }
    }
    for (const Node& n : g.nodes) {
      const std::string* q = qname_of(g.nav, n.id);
      if (!q || !code_target(g, n.id)) continue;
      auto w = wanted.find(std::string(last_of(*q)));
      if (w == wanted.end()) continue;
      auto& list = by_last_[*w];
      if (std::find(list.begin(), list.end(), n.id) == list.end()) list.push_back(n.id);
    }
    auto add = [&](std::string key, NodeId node) {
      auto [it, fresh] = packaged_.try_emplace(std::move(key), Hit{node, false});
      if (!fresh && it->second.id != node) it->second.ambiguous = true;
    };
    for (const auto& [module, facts] : g.nav.facts) {
      if (kind_of(g.nav, module) != NodeKind::MODULE) continue;
      const std::string* package = calls::module_package(g, module);
      if (!package || package->empty()) continue;
      auto members = g.module_members.find(module);
      if (members == g.module_members.end()) continue;
      for (const auto& [name, node] : members->second) add(*package + "::" + name, node);
    }
    // Java names a Kotlin file's top-level functions through its file class, `UtilKt.f`.
    for (const Node& n : g.nodes) {
      if (kind_of(g.nav, n.id) != NodeKind::MODULE) continue;
      const std::string* package = calls::module_package(g, n.id);
      const std::string* name = name_of(g.nav, n.id);
      if (!package || package->empty() || !name || name->empty()) continue;
      if (auto file = calls::position_file_view(n.cells); file && file->ends_with(".kt"))
        add(*package + "::" + *name + "Kt", n.id);
    }
  }

  // The texts a statement's path is looked up under: as written with "::", and with a
  // Clojure namespace's dashes as the underscores of its file's path (its members keep
  // their dashes).
  static std::vector<std::string> paths_of(const ImportStmt& st) {
    std::string ns, name;
    if (const auto* m = std::get_if<ImportModule>(&st.target)) {
      ns = to_qname_path(m->path, '.');
    } else {
      const auto& s = std::get<ImportSymbol>(st.target);
      if (s.level != 0) return {};
      ns = to_qname_path(s.module, '.');
      name = s.name;
    }
    auto joined = [&](const std::string& head) {
      if (name.empty()) return head;
      return head.empty() ? name : head + "::" + name;
    };
    std::vector<std::string> out{joined(ns)};
    if (ns.find('-') != std::string::npos) {
      std::string u = ns;
      std::replace(u.begin(), u.end(), '-', '_');
      out.push_back(joined(u));
    }
    return out;
  }

  // The one declaration `st`'s path names, seen from the importing module's qname.
  std::optional<NodeId> find(const ImportStmt& st, std::string_view importer) const {
    const auto* m = std::get_if<ImportModule>(&st.target);
    for (const std::string& q : paths_of(st))
      if (auto hit = find_path(q, m ? &m->path : nullptr, importer)) return hit;
    return std::nullopt;
  }

 private:
  struct Hit {
    NodeId id = 0;
    bool ambiguous = false;
  };
  struct Alias {
    std::string target;  // the type path it stands for, "::"-joined as written
    std::string scope;   // where it is declared ("cats"), searched before the target as written
    auto operator<=>(const Alias&) const = default;
  };
  static constexpr int kAliasDepth = 4;  // an alias of an alias of ...: a cycle stops here

  // The one declaration the qualified path `q` names. `dotted`: the module path as written,
  // for a name an Elixir file declares whole.
  std::optional<NodeId> find_path(const std::string& q, const std::string* dotted, std::string_view importer,
                                  int depth = 0) const {
    std::vector<NodeId> declared;
    add_exact(q, declared);
    if (auto p = packaged(q)) declared.push_back(*p);
    if (size_t cut = q.rfind("::"); cut != std::string::npos) {
      const std::string head = q.substr(0, cut);
      const std::string_view name = std::string_view(q).substr(cut + 2);
      std::vector<NodeId> owners;
      add_exact(head, owners);
      if (auto p = packaged(head)) owners.push_back(*p);
      for (NodeId o : owners)
        if (auto m = calls::named_base_member(g_, o, name); m && code_target(g_, *m)) declared.push_back(*m);
    }
    // An Elixir module is declared in its file under its whole dotted name.
    if (dotted) add_declared_in_file(*dotted, declared);
    if (auto hit = pick(declared, importer)) return hit;
    // A path of one segment is a last name, never a folder's suffix.
    if (q.find("::") == std::string::npos) return std::nullopt;
    std::vector<NodeId> under;
    auto it = by_last_.find(std::string(last_of(q)));
    if (it != by_last_.end())
      for (NodeId id : it->second)
        if (const std::string* n = qname_of(g_.nav, id);
            n->size() > q.size() + 2 && n->ends_with(q) && n->substr(n->size() - q.size() - 2, 2) == "::")
          under.push_back(id);
    if (auto hit = pick(under, importer)) return hit;
    auto alias = aliases_.find(q);
    if (alias == aliases_.end() || depth >= kAliasDepth) return std::nullopt;
    // Each declaration of the alias names its target from its scope outwards, then as
    // written; declarations naming different targets are picked among as any candidates are.
    std::vector<NodeId> targets;
    for (const Alias& a : alias->second) {
      std::string_view scope = a.scope;
      while (true) {
        const std::string path = scope.empty() ? a.target : std::string(scope) + "::" + a.target;
        if (auto hit = find_path(path, nullptr, importer, depth + 1)) {
          targets.push_back(*hit);
          break;
        }
        if (scope.empty()) break;
        const size_t cut = scope.rfind("::");
        scope = cut == std::string_view::npos ? std::string_view{} : scope.substr(0, cut);
      }
    }
    return pick(targets, importer);
  }

  std::optional<NodeId> packaged(const std::string& q) const {
    auto it = packaged_.find(q);
    if (it == packaged_.end() || it->second.ambiguous) return std::nullopt;
    return it->second.id;
  }
  // The declarations whose qname is `q`.
  void add_exact(std::string_view q, std::vector<NodeId>& out) const {
    auto it = by_last_.find(std::string(last_of(q)));
    if (it == by_last_.end()) return;
    for (NodeId id : it->second)
      if (*qname_of(g_.nav, id) == q) out.push_back(id);
  }
  // The packages an Elixir module's whole dotted name names: declared at the top of a file
  // under that name (qname: the file module's, then the name), or nested by its last name
  // in a module the rest of the name names.
  void add_declared_in_file(std::string_view name, std::vector<NodeId>& out, int depth = 0) const {
    auto it = by_last_.find(std::string(name));
    if (it != by_last_.end())
      for (NodeId id : it->second) {
        if (kind_of(g_.nav, id) != NodeKind::PACKAGE) continue;
        auto parent = parent_of(g_.nav, id);
        if (!parent || kind_of(g_.nav, *parent) != NodeKind::MODULE) continue;
        const std::string* q = qname_of(g_.nav, id);
        const std::string* pq = qname_of(g_.nav, *parent);
        if (pq && q->size() == pq->size() + 2 + name.size() && q->starts_with(*pq) &&
            std::string_view(*q).substr(pq->size(), 2) == "::")
          out.push_back(id);
      }
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || depth > 16) return;
    std::vector<NodeId> outer;
    add_declared_in_file(name.substr(0, dot), outer, depth + 1);
    if (outer.empty()) return;
    auto inner = by_last_.find(std::string(name.substr(dot + 1)));
    if (inner == by_last_.end()) return;
    for (NodeId id : inner->second)
      if (kind_of(g_.nav, id) == NodeKind::PACKAGE)
        if (auto parent = parent_of(g_.nav, id); parent && std::find(outer.begin(), outer.end(), *parent) != outer.end())
          out.push_back(id);
  }

  // One of the candidates: a file's declaration before the file module of its qname, one of
  // a declaration's parts, else the one nearest the importer (most leading qname segments
  // shared); a tie names none.
  std::optional<NodeId> pick(std::vector<NodeId>& c, std::string_view importer) const {
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    if (c.size() > 1)
      std::erase_if(c, [&](NodeId id) {
        if (kind_of(g_.nav, id) != NodeKind::MODULE) return false;
        const std::string* q = qname_of(g_.nav, id);
        return std::any_of(c.begin(), c.end(), [&](NodeId o) {
          return o != id && kind_of(g_.nav, o) != NodeKind::MODULE && *qname_of(g_.nav, o) == *q;
        });
      });
    if (c.empty()) return std::nullopt;
    if (c.size() == 1) return c.front();
    // One qname: a namespace or a partial type declared in parts, file by file, or a type
    // with its companion object; the one its container lists under the name, else the first.
    const std::string* q0 = qname_of(g_.nav, c.front());
    if (std::all_of(c.begin(), c.end(), [&](NodeId id) { return *qname_of(g_.nav, id) == *q0; })) {
      if (auto parent = parent_of(g_.nav, c.front()))
        if (auto m = g_.module_members.find(*parent); m != g_.module_members.end())
          if (auto hit = m->second.find(std::string(last_of(*q0)));
              hit != m->second.end() && std::find(c.begin(), c.end(), hit->second) != c.end())
            return hit->second;
      return c.front();
    }
    size_t best = 0, count = 0;
    NodeId hit = 0;
    for (NodeId id : c) {
      size_t s = shared_head(*qname_of(g_.nav, id), importer);
      if (s > best || count == 0) {
        best = s, count = 1, hit = id;
      } else if (s == best) {
        ++count;
      }
    }
    if (count != 1) return std::nullopt;
    return hit;
  }

  const RepoGraph& g_;
  std::unordered_map<std::string, std::vector<NodeId>> by_last_;
  std::unordered_map<std::string, Hit> packaged_;
  std::unordered_map<std::string, std::vector<Alias>> aliases_;  // alias path -> its declarations
};

void add_binding(RepoGraph& g, NodeId importer, const std::string& name, NodeId target) {
  g.import_bindings[importer].insert_or_assign(name, target);
}

// What the resolution of a run of statements gives, in statement order: the IMPORTS edges,
// the local-name bindings and the counters. The graph is only read while it is made.
struct ImportBinding {
  NodeId importer = 0;
  std::string name;
  NodeId target = 0;
};
struct ImportsOut {
  std::vector<Edge> edges;
  std::vector<ImportBinding> bindings;
  // (importer, local name) of the imports whose path names nothing in the repository
  std::vector<std::pair<NodeId, std::string>> external;
  StemCounts picks;
  uint64_t unresolved = 0;
};


struct ImportReader {
  const RepoGraph& g;
  const StemIndex& index;
  const SymbolLookup& lookup;
  const FullPaths& paths;
  ImportsOut& out;

  void edge(NodeId importer, NodeId target, std::string_view rule, uint32_t line) {
    out.edges.push_back(import_edge_of(importer, target, rule, line));
  }
  void bind(NodeId importer, std::string name, NodeId target) {
    out.bindings.push_back({importer, std::move(name), target});
  }
  // A Clojure namespace's dashes are underscores in its file's path, so in its stem too.
  StemPick find(std::string_view path, NodeId importer) {
    StemPick pick = find_module(index, out.picks, g, path, importer);
    if (pick.kind != PickKind::None || path.find('-') == std::string_view::npos) return pick;
    std::string file_path(path);
    std::replace(file_path.begin(), file_path.end(), '-', '_');
    return find_module(index, out.picks, g, file_path, importer);
  }
};

void resolve_module_import(ImportReader& r, NodeId importer, const ImportStmt& st) {
  const RepoGraph& g = r.g;
  const ImportModule& m = std::get<ImportModule>(st.target);
  const std::string q = dotted_to_qname(m.path);
  std::optional<NodeId> target;
  const char* rule = nullptr;
  bool tail_binding = false;
  StemPick pick;
  if (auto t = module_named(g, q)) {
    target = t;
    rule = "module";
  } else if (pick = r.find(q, importer); pick.kind == PickKind::Picked) {
    target = pick.module;
    rule = "same_stem";
  }
  std::string tail;
  if (!target) {
    size_t cut = q.find_last_of("./:");
    tail = cut == std::string::npos ? q : q.substr(cut + 1);
    if (pick.kind == PickKind::Unresolved) {
      ++r.out.unresolved;
      return;
    }
    target = r.paths.find(st, st.from_module);
    if (!target) {
      r.out.external.emplace_back(importer, m.alias ? *m.alias : tail);
      return;
    }
    rule = "full_path";
    tail_binding = true;
  }
  std::string name;
  if (m.alias) {
    name = *m.alias;
  } else if (tail_binding) {
    name = tail;
  } else {
    name = m.path.substr(0, m.path.find('.'));  // "os.path" binds os
  }
  r.edge(importer, *target, rule, st.line);
  r.bind(importer, std::move(name), *target);
}

void resolve_symbol_import(ImportReader& r, NodeId importer, const ImportStmt& st) {
  const RepoGraph& g = r.g;
  const std::string& from_module = st.from_module;
  const ImportSymbol& s = std::get<ImportSymbol>(st.target);
  const uint32_t line = st.line;
  const std::string m = dotted_to_qname(s.module);
  std::string y;
  if (s.level == 0) {
    y = m;
  } else {
    // Drop the last `level` segments of the importing module: the relative base.
    std::vector<std::string_view> segs;
    std::string_view rest = from_module;
    while (true) {
      size_t cut = rest.find("::");
      segs.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
    size_t keep = segs.size() > s.level ? segs.size() - s.level : 0;
    std::string base;
    for (size_t i = 0; i < keep; ++i) {
      if (i) base += "::";
      base += segs[i];
    }
    if (!base.empty() && !m.empty()) {
      y = base + "::" + m;
    } else {
      y = base.empty() ? m : base;
    }
  }
  const std::string u = y.empty() ? s.name : y + "::" + s.name;
  const std::string w = s.alias ? *s.alias : s.name;

  auto bind_member = [&](NodeId module) {
    auto mm = g.module_members.find(module);
    if (mm == g.module_members.end()) return;
    auto member = mm->second.find(s.name);
    if (member != mm->second.end()) r.bind(importer, w, member->second);
  };
  if (auto t = module_named(g, u)) {
    r.edge(importer, *t, "submodule", line);
    r.bind(importer, w, *t);
    return;
  }
  if (auto t = module_named(g, y)) {
    r.edge(importer, *t, "symbol", line);
    bind_member(*t);
    return;
  }
  // `from app import crud` in a tree rooted above the package: the name is the package's
  // submodule, the one module so named whose qname ends with the package's path. A module
  // declaring a member of its own name (a Java class's file) is imported for that member.
  if (auto sub = r.lookup.module_by_tail(s.name))
    if (const std::string* q = qname_of(g.nav, *sub);
        q && q->ends_with("::" + u) &&
        !(g.module_members.contains(*sub) && g.module_members.at(*sub).contains(s.name))) {
      r.edge(importer, *sub, "submodule", line);
      r.bind(importer, w, *sub);
      return;
    }
  StemPick pick = r.find(y, importer);
  if (pick.kind == PickKind::Picked) {
    r.edge(importer, pick.module, "same_stem", line);
    bind_member(pick.module);
    return;
  }
  if (auto t = r.paths.find(st, from_module)) {
    r.edge(importer, *t, "full_path", line);
    r.bind(importer, w, *t);
    return;
  }
  if (pick.kind == PickKind::Unresolved) {
    ++r.out.unresolved;
    return;
  }
  if (s.level == 0 && s.name != "*") r.out.external.emplace_back(importer, w);
}

void resolve_statements(ImportReader& r, std::span<const ImportStmt> imports) {
  for (const ImportStmt& st : imports) {
    auto importer = module_named(r.g, st.from_module);
    if (!importer) continue;
    if (std::holds_alternative<ImportModule>(st.target)) {
      resolve_module_import(r, *importer, st);
    } else {
      resolve_symbol_import(r, *importer, st);
    }
  }
}

// One import path naming several imports: `import a.B, c.D` (Scala) is two, and a brace
// list `a.b.{C, D => E, F => _, _}` (Scala; `as` in Scala 3; an Elixir alias group) imports
// each selector under the prefix: C, D as E, nothing for the hidden F, and the wildcard as
// its plain `a.b._`. Any other path is returned as the one statement it is. None of these
// paths names a module as written, so splitting one loses no binding it had.
void split_selectors(const ImportStmt& st, std::vector<ImportStmt>& out) {
  const auto* m = std::get_if<ImportModule>(&st.target);
  if (!m || (m->path.find(',') == std::string::npos && m->path.find('{') == std::string::npos)) {
    out.push_back(st);
    return;
  }
  auto trim = [](std::string_view t) { return text::trim_ascii(t); };
  auto push = [&](std::string path, std::optional<std::string> alias) {
    ImportStmt one = st;
    one.target = ImportModule{std::move(path), std::move(alias)};
    out.push_back(std::move(one));
  };
  // A list whose braces do not pair, or a path without a prefix, stays as written.
  auto one_path = [&](std::string_view p) {
    p = trim(p);
    const size_t open = p.find('{');
    if (open == std::string_view::npos) {
      if (!p.empty()) push(std::string(p), m->alias);
      return;
    }
    std::string_view prefix = trim(p.substr(0, open));
    if (!prefix.ends_with('.') || prefix.size() < 2 || !p.ends_with('}') ||
        p.find_first_of("{}", open + 1) != p.size() - 1) {
      push(std::string(p), m->alias);
      return;
    }
    std::string_view list = p.substr(open + 1, p.size() - open - 2);
    for (size_t at = 0; at <= list.size();) {
      size_t comma = std::min(list.find(',', at), list.size());
      std::string_view sel = trim(list.substr(at, comma - at));
      at = comma + 1;
      if (sel.empty() || sel == "given" || sel.starts_with("given ")) continue;
      if (sel == "_" || sel == "*") {
        push(std::string(prefix) + std::string(sel), std::nullopt);
        continue;
      }
      std::string_view name = sel, alias;
      if (size_t arrow = sel.find("=>"); arrow != std::string_view::npos) {
        name = trim(sel.substr(0, arrow)), alias = trim(sel.substr(arrow + 2));
      } else if (size_t as = sel.find(" as "); as != std::string_view::npos) {
        name = trim(sel.substr(0, as)), alias = trim(sel.substr(as + 4));
      }
      if (name.empty() || alias == "_") continue;  // hidden from the wildcard, imported as nothing
      push(std::string(prefix) + std::string(name),
           alias.empty() || alias == name ? std::nullopt : std::optional<std::string>(alias));
    }
  };
  // Commas outside the braces separate whole paths.
  std::string_view all = m->path;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '{') ++depth;
    if (all[i] == '}' && depth > 0) --depth;
    if (all[i] == ',' && depth == 0) {
      one_path(all.substr(start, i - start));
      start = i + 1;
    }
  }
  one_path(all.substr(start));
}

}  // namespace

std::string to_qname_path(std::string_view text, char sep) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == sep) {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

Edge import_edge_of(NodeId from, NodeId to, std::string_view rule, uint32_t line) {
  Edge e{from, to, EdgeCategory::IMPORTS, Confidence::Strong, {}};
  code_domain::Evidence ev;
  ev.emitter = "graph:imports";
  ev.rule = std::string(rule);
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  code_domain::set_evidence(e, ev);
  return e;
}

void import_edge(RepoGraph& g, NodeId from, NodeId to, std::string_view rule, uint32_t line) {
  g.edges.push_back(import_edge_of(from, to, rule, line));
}

void resolve_imports(RepoGraph& g, const std::vector<ImportStmt>& written, StemIndex& index,
                     RunIndexed run) {
  if (g.modules_by_qname.empty()) return;
  std::vector<ImportStmt> split;
  const bool lists = std::any_of(written.begin(), written.end(), [](const ImportStmt& st) {
    const auto* m = std::get_if<ImportModule>(&st.target);
    return m && m->path.find_first_of(",{") != std::string::npos;
  });
  if (lists) {
    split.reserve(written.size());
    for (const ImportStmt& st : written) split_selectors(st, split);
  }
  const std::vector<ImportStmt>& imports = lists ? split : written;
  // Built once: the fallbacks would otherwise scan every module for every import.
  const SymbolLookup lookup(g, run);
  const FullPaths paths(g, imports);
  prepare_stem_picks(index, g);
  // Each statement is resolved against tables the run does not change (it writes edges and
  // bindings only), so chunks resolve side by side and are applied in statement order.
  constexpr size_t kChunk = 1024;
  const size_t parts = std::max<size_t>(1, (imports.size() + kChunk - 1) / kChunk);
  std::vector<ImportsOut> outs(parts);
  auto part = [&](size_t k) {
    size_t begin = k * kChunk, end = std::min(imports.size(), begin + kChunk);
    ImportReader reader{g, index, lookup, paths, outs[k]};
    resolve_statements(reader, std::span(imports).subspan(begin, end - begin));
  };
  if (run && parts > 1) {
    run(parts, part);
  } else {
    for (size_t k = 0; k < parts; ++k) part(k);
  }
  size_t drawn = 0;
  for (const ImportsOut& o : outs) drawn += o.edges.size();
  g.edges.reserve(g.edges.size() + drawn);
  for (ImportsOut& o : outs) {
    g.edges.insert(g.edges.end(), std::make_move_iterator(o.edges.begin()),
                   std::make_move_iterator(o.edges.end()));
    for (const ImportBinding& b : o.bindings) add_binding(g, b.importer, b.name, b.target);
    for (auto& [importer, name] : o.external) g.external_imports[importer].insert(std::move(name));
    index.explicit_picks += o.picks.explicit_picks;
    index.importer_picks += o.picks.importer_picks;
    index.unresolved += o.unresolved;
    o = ImportsOut();
  }
  // What a file imports on demand is read where a simple name is looked up (call binding).
  for (const ImportStmt& st : imports) {
    const auto* m = std::get_if<ImportModule>(&st.target);
    if (!m || !m->on_demand) continue;
    if (auto importer = module_named(g, st.from_module)) g.on_demand_packages[*importer].push_back(m->path);
  }
  // What a file imports by name and nothing bound stays that import's name.
  for (const ImportStmt& st : imports) {
    const auto* s = std::get_if<ImportSymbol>(&st.target);
    if (!s || s->level != 0 || s->name == "*") continue;
    auto importer = module_named(g, st.from_module);
    if (!importer) continue;
    const std::string& w = s->alias ? *s->alias : s->name;
    auto b = g.import_bindings.find(*importer);
    if (b == g.import_bindings.end() || !b->second.contains(w)) g.unbound_imports[*importer].insert(w);
  }
}

void resolve_ruby_imports(RepoGraph& g, const std::vector<ImportStmt>& imports) {
  if (g.modules_by_qname.empty()) return;
  for (const ImportStmt& st : imports) {
    auto importer = module_named(g, st.from_module);
    if (!importer) continue;
    const auto* m = std::get_if<ImportModule>(&st.target);
    if (!m) continue;
    const std::string q = to_qname_path(m->path, '/');
    auto t = module_named(g, q);
    if (!t) continue;
    std::string name;
    if (m->alias) {
      name = *m->alias;
    } else {
      size_t cut = q.rfind("::");
      name = cut == std::string::npos ? q : q.substr(cut + 2);
    }
    import_edge(g, *importer, *t, "module", st.line);
    add_binding(g, *importer, name, *t);
  }
}

}  // namespace vesk::graph
