// The Python import resolver: an import names code of the repository only through the folders
// Python would search for it (the importing file's import roots), never by a last name.
#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <unordered_set>

#include "vesk/graph/build/imports.hpp"

namespace vesk::graph {
namespace {

// The top-level modules of Python's standard library (3.11, private ones left out), sorted.
// A file's own folder, searched first when the file runs as a script or a test, never stands
// for one of them: a module of that name there is a fixture or a copy, not what the file means.
constexpr std::string_view STDLIB_MODULES[] = {
    "__future__", "abc", "aifc", "antigravity", "argparse", "array", "ast", "asynchat", "asyncio",
    "asyncore", "atexit", "audioop", "base64", "bdb", "binascii", "bisect", "builtins", "bz2",
    "cProfile", "calendar", "cgi", "cgitb", "chunk", "cmath", "cmd", "code", "codecs", "codeop",
    "collections", "colorsys", "compileall", "concurrent", "configparser", "contextlib",
    "contextvars", "copy", "copyreg", "crypt", "csv", "ctypes", "curses", "dataclasses",
    "datetime", "dbm", "decimal", "difflib", "dis", "distutils", "doctest", "email", "encodings",
    "ensurepip", "enum", "errno", "faulthandler", "fcntl", "filecmp", "fileinput", "fnmatch",
    "fractions", "ftplib", "functools", "gc", "genericpath", "getopt", "getpass", "gettext",
    "glob", "graphlib", "grp", "gzip", "hashlib", "heapq", "hmac", "html", "http", "idlelib",
    "imaplib", "imghdr", "imp", "importlib", "inspect", "io", "ipaddress", "itertools", "json",
    "keyword", "lib2to3", "linecache", "locale", "logging", "lzma", "mailbox", "mailcap",
    "marshal", "math", "mimetypes", "mmap", "modulefinder", "msilib", "msvcrt", "multiprocessing",
    "netrc", "nis", "nntplib", "nt", "ntpath", "nturl2path", "numbers", "opcode", "operator",
    "optparse", "os", "ossaudiodev", "pathlib", "pdb", "pickle", "pickletools", "pipes", "pkgutil",
    "platform", "plistlib", "poplib", "posix", "posixpath", "pprint", "profile", "pstats", "pty",
    "pwd", "py_compile", "pyclbr", "pydoc", "pydoc_data", "pyexpat", "queue", "quopri", "random",
    "re", "readline", "reprlib", "resource", "rlcompleter", "runpy", "sched", "secrets", "select",
    "selectors", "shelve", "shlex", "shutil", "signal", "site", "smtpd", "smtplib", "sndhdr",
    "socket", "socketserver", "spwd", "sqlite3", "sre_compile", "sre_constants", "sre_parse",
    "ssl", "stat", "statistics", "string", "stringprep", "struct", "subprocess", "sunau",
    "symtable", "sys", "sysconfig", "syslog", "tabnanny", "tarfile", "telnetlib", "tempfile",
    "termios", "textwrap", "this", "threading", "time", "timeit", "tkinter", "token", "tokenize",
    "tomllib", "trace", "traceback", "tracemalloc", "tty", "turtle", "turtledemo", "types",
    "typing", "unicodedata", "unittest", "urllib", "uu", "uuid", "venv", "warnings", "wave",
    "weakref", "webbrowser", "winreg", "winsound", "wsgiref", "xdrlib", "xml", "xmlrpc", "zipapp",
    "zipfile", "zipimport", "zlib", "zoneinfo",
};

bool stdlib_module(std::string_view name) {
  return std::binary_search(std::begin(STDLIB_MODULES), std::end(STDLIB_MODULES), name);
}

std::string joined(std::string_view base, std::string_view rest) {
  if (base.empty()) return std::string(rest);
  if (rest.empty()) return std::string(base);
  std::string out;
  out.reserve(base.size() + 2 + rest.size());
  out.append(base).append("::").append(rest);
  return out;
}

std::string_view parent_folder(std::string_view qname) {
  size_t cut = qname.rfind("::");
  return cut == std::string_view::npos ? std::string_view{} : qname.substr(0, cut);
}

struct PyBinding {
  NodeId importer = 0;
  std::string name;
  NodeId target = 0;
};
// A name imported from a package or module that does not declare it: bound once the
// package's own imports are (an `__init__.py` re-export).
struct Reexport {
  NodeId importer = 0;
  std::string name;
  NodeId module = 0;
  std::string member;
  uint32_t line = 0;
  size_t edge = 0;  // the statement's IMPORTS edge, moved to the declaration once it is found
  bool block = false;  // written in a module-level block: it binds, but has no edge
};
// `from <module> import *` written in `importer`: what `importer` passes on. No module: one
// outside the repository.
struct StarImport {
  NodeId importer = 0;
  std::optional<NodeId> module;
  bool block = false;
};
struct PyOut {
  std::vector<Edge> edges;
  std::vector<PyBinding> bindings;
  std::vector<std::pair<NodeId, std::string>> external;
  std::vector<Reexport> reexports;
  std::vector<StarImport> stars;
  StemCounts picks;
  uint64_t unresolved = 0;
};

// What the run reads, built once: the modules, the folders that hold them, the roots.
struct PyTree {
  const RepoGraph& g;
  const StemIndex& index;
  std::unordered_set<std::string> folders;  // every qname prefix of a module ("src", "src::pkg")
  std::unordered_set<std::string> root_set;
  std::vector<std::string> roots;  // byte-sorted, unique
  // The names each package's `__init__` binds by an import of its own, which `from pkg import
  // name` reaches before a submodule of that name.
  std::unordered_map<NodeId, std::unordered_set<std::string>> package_imports;
  // The repository folder's own name when the repository root is a package (an
  // `__init__.py` at the top): the package's files import it under that name.
  std::string_view root_package;

  std::optional<NodeId> module(const std::string& q) const {
    auto it = g.modules_by_qname.find(q);
    if (it == g.modules_by_qname.end()) return std::nullopt;
    return it->second;
  }
  bool regular_package(std::string_view folder) const {
    return g.modules_by_qname.contains(joined(folder, "__init__"));
  }
  // The module a dotted path names: the file, else the package's `__init__`.
  std::optional<NodeId> module_or_package(const std::string& q) const {
    if (q.empty()) return module("__init__");  // the repository root as a package
    if (auto m = module(q)) return m;
    return module(q + "::__init__");
  }
  // Whether `base` holds `first` as a module, a package or a folder of modules.
  bool holds(std::string_view base, std::string_view first) const {
    const std::string key = joined(base, first);
    return g.modules_by_qname.contains(key) || folders.contains(key) || index.stems.contains(key);
  }
  // Whether what `base` holds as `first` hides the same name in later roots: a module or a
  // regular package does, a namespace package's folder does not.
  bool final_in(std::string_view base, std::string_view first) const {
    const std::string key = joined(base, first);
    return g.modules_by_qname.contains(key) || regular_package(key);
  }

  // The folders an absolute import of `importer` is searched in, in Python's order: the
  // folder above the importer's package (a script's or test's own folder), the project
  // folders above it with their `src/` (and the folder holding a project that is itself a
  // package), then the repository root.
  // `script_folder`: the first root is the importer's own folder, which is no package.
  std::vector<std::string> roots_of(std::string_view importer, bool& under_root,
                                    bool& script_folder) const {
    std::vector<std::string> out;
    auto add = [&](std::string_view r) {
      if (std::find(out.begin(), out.end(), r) == out.end()) out.emplace_back(r);
    };
    const std::string_view own = parent_folder(importer);
    std::string_view base = own;
    while (!base.empty() && regular_package(base)) base = parent_folder(base);
    script_folder = base == own;
    add(base);
    under_root = false;
    for (size_t cut = importer.rfind("::"); cut != std::string_view::npos && cut > 0;
         cut = importer.rfind("::", cut - 1)) {
      std::string_view r = importer.substr(0, cut);
      if (root_set.contains(std::string(r))) {
        under_root = true;
        add(r);
        if (const std::string src = joined(r, "src"); root_set.contains(src)) add(src);
        if (regular_package(r)) add(parent_folder(r));
      }
      if (cut < 2) break;
    }
    add("");
    return out;
  }
};


struct PyReader {
  const PyTree& t;
  PyOut& out;
  // Reading the imports of module-level blocks: what they bind is only passed on, and they
  // draw no edge.
  bool block = false;

  void edge(NodeId importer, NodeId target, std::string_view rule, uint32_t line) {
    if (!block) out.edges.push_back(import_edge_of(importer, target, rule, line));
  }
  void bind(NodeId importer, std::string name, NodeId target) {
    out.bindings.push_back({importer, std::move(name), target});
  }

  // `from <y> import <name>` once the folder `y` is decided: a submodule, else a member of the
  // module or package (or a name the package imports itself). False when `y` names nothing.
  bool from_module(NodeId importer, const std::string& y, const ImportSymbol& s, uint32_t line) {
    const std::string w = s.alias ? *s.alias : s.name;
    // A package's own name hides its submodule of that name, as Python looks at the
    // package's attributes first (`from .simplify import simplify` in an `__init__`).
    const std::optional<NodeId> package = t.module(joined(y, "__init__"));
    const bool own_name =
        package && ((t.g.module_members.contains(*package) && t.g.module_members.at(*package).contains(s.name)) ||
                    (t.package_imports.contains(*package) && t.package_imports.at(*package).contains(s.name)));
    if (auto sub = own_name ? std::nullopt : t.module_or_package(joined(y, s.name))) {
      edge(importer, *sub, "submodule", line);
      bind(importer, w, *sub);
      return true;
    }
    std::optional<NodeId> m = t.module_or_package(y);
    const char* rule = "symbol";
    if (!m) {
      StemPick pick = find_module(t.index, out.picks, t.g, y, importer);
      if (pick.kind == PickKind::Unresolved) ++out.unresolved;
      if (pick.kind != PickKind::Picked) return false;
      m = pick.module, rule = "same_stem";
    }
    edge(importer, *m, rule, line);
    auto mm = t.g.module_members.find(*m);
    if (mm != t.g.module_members.end())
      if (auto member = mm->second.find(s.name); member != mm->second.end()) {
        bind(importer, w, member->second);
        return true;
      }
    out.reexports.push_back({importer, w, *m, s.name, line, block ? SIZE_MAX : out.edges.size() - 1, block});
    return true;
  }

  // `from <y> import *` once the folder `y` is decided. False when `y` names nothing.
  bool star_module(NodeId importer, const std::string& y) {
    std::optional<NodeId> m = t.module_or_package(y);
    if (!m) {
      StemPick pick = find_module(t.index, out.picks, t.g, y, importer);
      if (pick.kind == PickKind::Unresolved) ++out.unresolved;
      if (pick.kind != PickKind::Picked) return false;
      m = pick.module;
    }
    out.stars.push_back({importer, *m, block});
    return true;
  }

  // `import <q>`: the module or package under `base`, bound to the alias or the first name.
  bool module_import(NodeId importer, const std::string& q, const ImportModule& m, uint32_t line) {
    std::optional<NodeId> target = t.module_or_package(q);
    const char* rule = "module";
    if (!target) {
      StemPick pick = find_module(t.index, out.picks, t.g, q, importer);
      if (pick.kind == PickKind::Unresolved) ++out.unresolved;
      if (pick.kind != PickKind::Picked) return false;
      target = pick.module, rule = "same_stem";
    }
    edge(importer, *target, rule, line);
    bind(importer, m.alias ? *m.alias : m.path.substr(0, m.path.find('.')), *target);
    return true;
  }

  // Tries the roots holding the first name in order; a root whose module or regular package
  // has that name ends the search, as it hides the later ones. False: no root holds it.
  template <class Try>
  bool search(std::string_view importer_q, std::string_view first, Try&& attempt) {
    bool under_root = false, script_folder = false;
    bool held = false;
    const std::vector<std::string> own = t.roots_of(importer_q, under_root, script_folder);
    const bool stdlib = stdlib_module(first);
    // The folder above the importer's package bearing the first name is that name's
    // namespace package (`src/poetry/` without an `__init__.py`, importing `poetry.x`): its
    // folder is read first, before a module of the same name it holds.
    if (const std::string_view top = own.front(); !top.empty() && !stdlib) {
      const size_t cut = top.rfind("::");
      if (top.substr(cut == std::string_view::npos ? 0 : cut + 2) == first) {
        held = true;
        if (attempt(parent_folder(top))) return true;
      }
    }
    for (size_t k = 0; k < own.size(); ++k) {
      const std::string& r = own[k];
      if (!t.holds(r, first) || (k == 0 && script_folder && stdlib)) continue;
      held = true;
      if (attempt(r) || t.final_in(r, first)) return true;
    }
    if (held && under_root) return true;
    // A name its own roots leave open is the one other root's that holds it, as an installed
    // package would be (a conftest.py beside a src folder, a service's shared library); a
    // standard-library name is never guessed so.
    if (stdlib) return held;
    std::optional<std::string_view> only;
    for (const std::string& r : t.roots) {
      if (std::find(own.begin(), own.end(), r) != own.end() || !t.holds(r, first)) continue;
      if (only) return true;  // held, but by two roots: undecided
      only = r;
    }
    if (only) attempt(*only);
    return held || only;
  }

  // The path past its first name when that name is the repository's own package.
  std::optional<std::string> in_root_package(const std::string& q) const {
    if (t.root_package.empty() || !t.module("__init__")) return std::nullopt;
    if (q == t.root_package) return std::string();
    if (q.size() > t.root_package.size() + 2 && q.starts_with(t.root_package) &&
        q.compare(t.root_package.size(), 2, "::") == 0)
      return q.substr(t.root_package.size() + 2);
    return std::nullopt;
  }

  void statement(const ImportStmt& st) {
    auto importer = t.module(st.from_module);
    if (!importer) return;
    if (const auto* m = std::get_if<ImportModule>(&st.target)) {
      const std::string q = to_qname_path(m->path, '.');
      const std::string first = q.substr(0, q.find("::"));
      if (first.empty()) return;
      if (auto rest = in_root_package(q)) {
        module_import(*importer, *rest, *m, st.line);
        return;
      }
      bool held = search(st.from_module, first, [&](std::string_view r) {
        return module_import(*importer, joined(r, q), *m, st.line);
      });
      if (!held)
        out.external.emplace_back(*importer, m->alias ? *m->alias : m->path.substr(0, m->path.find('.')));
      return;
    }
    const auto& s = std::get<ImportSymbol>(st.target);
    const std::string mq = to_qname_path(s.module, '.');
    // A star import draws no edge of its own: it only says where the importer's names may
    // come from.
    const bool star = s.name == "*";
    if (star && mq.empty() && s.level == 0) return;
    auto read = [&](const std::string& y) {
      return star ? star_module(*importer, y) : from_module(*importer, y, s, st.line);
    };
    if (s.level > 0) {
      // Relative: the importing file's own package, never another project's.
      std::string_view base = st.from_module;
      for (uint32_t i = 0; i < s.level && !base.empty(); ++i) base = parent_folder(base);
      read(joined(base, mq));
      return;
    }
    const std::string first = mq.empty() ? s.name : mq.substr(0, mq.find("::"));
    if (auto rest = mq.empty() ? std::nullopt : in_root_package(mq)) {
      read(*rest);
      return;
    }
    bool held = search(st.from_module, first, [&](std::string_view r) { return read(joined(r, mq)); });
    if (held) return;
    if (star) out.stars.push_back({*importer, std::nullopt, block});
    else out.external.emplace_back(*importer, s.alias ? *s.alias : s.name);
  }
};

}  // namespace

void resolve_python_imports(RepoGraph& g, const std::vector<ImportStmt>& imports, StemIndex& index,
                            RunIndexed run, std::span<const std::string> roots,
                            std::string_view root_folder, std::span<const ImportStmt> block_imports) {
  if (g.modules_by_qname.empty()) return;
  prepare_stem_picks(index, g);
  PyTree tree{g, index, {}, {roots.begin(), roots.end()}, {roots.begin(), roots.end()}, {}, root_folder};
  std::sort(tree.roots.begin(), tree.roots.end());
  tree.roots.erase(std::unique(tree.roots.begin(), tree.roots.end()), tree.roots.end());
  for (const auto& [q, id] : g.modules_by_qname)
    for (size_t cut = q.find("::"); cut != std::string::npos; cut = q.find("::", cut + 2))
      tree.folders.emplace(q.substr(0, cut));
  // A package's own imports, in a block or not, name its attributes.
  auto note_package_import = [&](const ImportStmt& st) {
    if (!st.from_module.ends_with("::__init__") && st.from_module != "__init__") return;
    auto importer = tree.module(st.from_module);
    if (!importer) return;
    if (const auto* m = std::get_if<ImportModule>(&st.target)) {
      tree.package_imports[*importer].insert(m->alias ? *m->alias : m->path.substr(0, m->path.find('.')));
    } else {
      // `from . import sub` in the package's own `__init__` names its submodule, no attribute.
      const auto& sym = std::get<ImportSymbol>(st.target);
      if (sym.name == "*") return;
      const std::string_view folder = parent_folder(st.from_module);
      const std::string mq = to_qname_path(sym.module, '.');
      const bool itself = sym.level == 1 ? mq.empty()
                                         : sym.level == 0 && !mq.empty() &&
                                               (folder == mq || folder.ends_with("::" + mq));
      if (!itself) tree.package_imports[*importer].insert(sym.alias ? *sym.alias : sym.name);
    }
  };
  for (const ImportStmt& st : imports) note_package_import(st);
  for (const ImportStmt& st : block_imports) note_package_import(st);
  // Each statement reads tables the run does not change: chunks resolve side by side and are
  // applied in statement order, the blocks' statements after the others.
  constexpr size_t kChunk = 1024;
  const size_t plain_parts = (imports.size() + kChunk - 1) / kChunk;
  const size_t parts = std::max<size_t>(1, plain_parts + (block_imports.size() + kChunk - 1) / kChunk);
  std::vector<PyOut> outs(parts);
  auto part = [&](size_t k) {
    const bool block = k >= plain_parts;
    std::span<const ImportStmt> list = block ? block_imports : std::span<const ImportStmt>(imports);
    const size_t begin = (block ? k - plain_parts : k) * kChunk;
    const size_t end = std::min(list.size(), begin + kChunk);
    PyReader reader{tree, outs[k], block};
    for (size_t i = begin; i < end; ++i) reader.statement(list[i]);
  };
  if (run && parts > 1) {
    run(parts, part);
  } else {
    for (size_t k = 0; k < parts; ++k) part(k);
  }
  // What the blocks' imports bind and take from outside: read as a package's attributes only,
  // never by the calls of the file that writes them.
  std::unordered_map<NodeId, MemberMap> block_bindings;
  std::unordered_map<NodeId, std::unordered_set<std::string>> block_external;
  std::vector<Reexport> reexports;
  struct StarSource {
    NodeId module = 0;
    bool block = false;
  };
  std::unordered_map<NodeId, std::vector<StarSource>> stars;  // importer -> star-imported modules
  std::unordered_set<NodeId> outside_stars;                   // importers star-importing from outside
  for (size_t k = 0; k < outs.size(); ++k) {
    PyOut& o = outs[k];
    const bool block = k >= plain_parts;
    if (!block)
      for (Reexport& r : o.reexports) r.edge += g.edges.size();
    for (const StarImport& s : o.stars) {
      if (s.module) stars[s.importer].push_back({*s.module, s.block});
      else outside_stars.insert(s.importer);
    }
    g.edges.insert(g.edges.end(), std::make_move_iterator(o.edges.begin()),
                   std::make_move_iterator(o.edges.end()));
    auto& bindings = block ? block_bindings : g.import_bindings;
    for (PyBinding& b : o.bindings) bindings[b.importer].insert_or_assign(std::move(b.name), b.target);
    auto& external = block ? block_external : g.external_imports;
    for (auto& [importer, name] : o.external) external[importer].insert(std::move(name));
    reexports.insert(reexports.end(), std::make_move_iterator(o.reexports.begin()),
                     std::make_move_iterator(o.reexports.end()));
    index.explicit_picks += o.picks.explicit_picks;
    index.importer_picks += o.picks.importer_picks;
    index.unresolved += o.unresolved;
    o = PyOut();
  }
  // The name a re-export stands for: the statement binds it and its edge names it.
  auto settle = [&](const Reexport& r, NodeId target) {
    if (r.block) {
      block_bindings[r.importer].insert_or_assign(r.name, target);
      return;
    }
    g.import_bindings[r.importer].insert_or_assign(r.name, target);
    g.edges[r.edge] = import_edge_of(r.importer, target, "reexport", r.line);
  };
  auto bound_in = [](const std::unordered_map<NodeId, MemberMap>& map, NodeId m, const std::string& name) {
    std::optional<NodeId> hit;
    if (auto b = map.find(m); b != map.end())
      if (auto it = b->second.find(name); it != b->second.end()) hit = it->second;
    return hit;
  };
  auto listed_in = [](const std::unordered_map<NodeId, std::unordered_set<std::string>>& map, NodeId m,
                      const std::string& name) {
    auto e = map.find(m);
    return e != map.end() && e->second.contains(name);
  };
  // What `module` passes on as `member`: a name it imports itself (its blocks' imports after
  // the others), else what one of the modules it star-imports declares or passes on, the first
  // in statement order (as the last star import would hide nothing an earlier one gave).
  // `external`: a name one of them imports from outside the repository, or a name none of
  // them gives while one of them star-imports from outside. A module whose own re-export of
  // the name is still open decides nothing yet: its import hides what its star imports give.
  std::set<std::pair<NodeId, std::string>> open;
  auto passed_on = [&](NodeId module, const std::string& member, bool& external) {
    std::vector<NodeId> todo{module}, seen;
    for (size_t k = 0; k < todo.size() && k < 64; ++k) {
      const NodeId m = todo[k];
      if (std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
      seen.push_back(m);
      if (open.contains({m, member})) return std::optional<NodeId>();
      if (m != module)
        if (auto mm = g.module_members.find(m); mm != g.module_members.end())
          if (auto hit = mm->second.find(member); hit != mm->second.end()) return std::optional(hit->second);
      if (auto hit = bound_in(g.import_bindings, m, member)) return hit;
      if (listed_in(g.external_imports, m, member)) {
        external = true;
        return std::optional<NodeId>();
      }
      if (auto hit = bound_in(block_bindings, m, member)) return hit;
      if (listed_in(block_external, m, member)) {
        external = true;
        return std::optional<NodeId>();
      }
      if (auto s = stars.find(m); s != stars.end())
        for (const StarSource& source : s->second) todo.push_back(source.module);
    }
    external = std::ranges::any_of(seen, [&](NodeId m) { return outside_stars.contains(m); });
    return std::optional<NodeId>();
  };
  // A package's re-export is the name its own import bound, which may itself be a re-export:
  // passes in statement order until one binds nothing (a chain is bounded by its length).
  for (size_t pass = 0; pass < 16 && !reexports.empty(); ++pass) {
    open.clear();
    for (const Reexport& r : reexports) open.emplace(r.importer, r.name);
    size_t kept = 0;
    for (size_t k = 0; k < reexports.size(); ++k) {
      Reexport& r = reexports[k];
      bool external = false;
      const std::optional<NodeId> target = passed_on(r.module, r.member, external);
      if (target) {
        settle(r, *target);
      } else if (external) {
        (r.block ? block_external : g.external_imports)[r.importer].insert(r.name);
      } else {
        if (kept != k) reexports[kept] = std::move(r);
        ++kept;
      }
    }
    if (kept == reexports.size()) break;
    reexports.resize(kept);
  }
  // A star import binds the public names of its module in the importer, as Python does
  // (`httpx.get` where httpx's `__init__` star-imports `_api`): each module's own names, then
  // those it binds, itself through star imports, until a pass adds none. A name the importer
  // binds itself stays its own.
  if (stars.empty()) return;
  std::vector<NodeId> importers;
  importers.reserve(stars.size());
  for (const auto& [importer, sources] : stars) importers.push_back(importer);
  std::sort(importers.begin(), importers.end());
  for (size_t pass = 0; pass < 16; ++pass) {
    bool added = false;
    for (NodeId importer : importers) {
      for (const StarSource& source : stars.at(importer)) {
        if (source.module == importer) continue;
        MemberMap& into = (source.block ? block_bindings : g.import_bindings)[importer];
        auto give = [&](const MemberMap& names) {
          for (const auto& [name, target] : names) {
            if (name.empty() || name.front() == '_') continue;
            added = into.try_emplace(name, target).second || added;
          }
        };
        if (auto mm = g.module_members.find(source.module); mm != g.module_members.end()) give(mm->second);
        for (const auto* map : {&g.import_bindings, &block_bindings})
          if (auto b = map->find(source.module); b != map->end()) {
            const MemberMap copy = b->second;  // the importer's map may be this one's neighbour
            give(copy);
          }
      }
    }
    if (!added) break;
  }
}

}  // namespace vesk::graph
