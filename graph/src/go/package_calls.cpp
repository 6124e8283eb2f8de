// Go package call binding, the binder's language hook: bare calls to siblings of the
// package directory, pkg.F() through an import, receiver calls typed through locals,
// package variables, struct fields and return types (chains of at most six segments, four
// nested resolutions), and calls on the receiver that reach promoted members.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "go/pass.hpp"

namespace vesk::graph::go_packages {
namespace {

// The first code point of a text, or -1.
UChar32 first_code_point(std::string_view s) {
  // An empty text gives -1, and U8_NEXT stores a negative value for an ill-formed sequence, so
  // callers test for any negative result rather than for -1 alone.
  if (s.empty()) return -1;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  return c;
}

// Go's export rule: the name starts with an upper-case letter, by Unicode category and not only A
// to Z. `Server` passes; `server`, `_x` and an empty name do not.
bool is_exported(std::string_view name) {
  UChar32 c = first_code_point(name);
  return c >= 0 && u_isupper(c);
}

// One dot-separated piece of a receiver text. `a.b()` becomes {false, "a"} and {true, "b"}; the
// parentheses are kept only as the flag.
struct Segment {
  bool is_call = false;
  std::string name;
};

// Receiver texts are at most this many segments ("a.b().c").
constexpr size_t kMaxSegments = 6;
// Nested type-text resolutions end past this depth (a type typed through itself).
constexpr int kMaxDepth = 4;

// Accepts one plain identifier. Pointers, slices, generics and calls with arguments (`*T`, `[]T`,
// `f(x)`) all fail on their punctuation, which keeps such texts out of the chain resolver.
bool identifier_ok(std::string_view s) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  bool first = true;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
    bool ok;
    if (c < 0x80) {
      ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (!first && c >= '0' && c <= '9');
    } else {
      // Outside ASCII a letter may stand anywhere, while a character with a numeric type may not
      // come first, the same rule the ASCII branch applies to 0-9.
      ok = u_isalpha(c) ||
           (!first && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
    }
    if (!ok) return false;
    first = false;
  }
  // The loop does not run for an empty text, so emptiness is refused here. This is what rejects
  // `a..b`, a trailing dot and a bare `()`.
  return !s.empty();
}

// Splits a chain at its dots, or gives nothing when one piece is not an identifier or an empty
// call. `a.b().c` yields three segments, the second a call. An empty text fails on its single
// empty piece, so a result holds at least one segment and callers may read element 0 unchecked.
std::optional<std::vector<Segment>> receiver_segments(std::string_view text) {
  std::vector<Segment> out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    Segment s;
    if (piece.size() >= 2 && piece.ends_with("()")) {
      s.is_call = true;
      piece.remove_suffix(2);
    }
    if (!identifier_ok(piece)) return std::nullopt;
    s.name = std::string(piece);
    out.push_back(std::move(s));
    // The test follows the push, so six segments pass and a seventh drops the whole text; a chain
    // is never cut short and resolved in part.
    if (out.size() > kMaxSegments) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// The place from which a text is read. `module` moves to whichever file wrote the text being
// resolved, while `caller_dir` and `caller_in_test` stay those of the original call site, because
// they decide whether test declarations are visible.
struct Scope {
  bool has_locals = false;
  NodeId scope = 0;
  std::string caller_dir;
  NodeId module = 0;
  bool caller_in_test = false;
};

// Side results of one resolution, set along the way and never reset. `typed` means some type text
// was found even if it led to no node, which lets the binder count receivers that were typed yet
// left unbound.
struct Flags {
  bool typed = false, field_hop = false;
};

// A chain's value: a package directory or a type node.
struct Value {
  // When `package` is set, `type` is a placeholder 0 and must not be read. `strategy` is that of
  // the last step taken and indexes kReceiverRules.
  std::optional<std::string> package;
  NodeId type = 0;
  int strategy = 0;
};

// A null result means the scope has no such name; an empty text means the name is known there but
// has no type. Callers must keep the two apart, since a known untyped name still hides the outer
// ones. The pointer leads into the graph.
const std::string* local_type(const RepoGraph& g, NodeId scope, const std::string& name) {
  auto it = g.nav.local_types.find(scope);
  if (it == g.nav.local_types.end()) return nullptr;
  auto v = it->second.find(name);
  return v == it->second.end() ? nullptr : &v->second;
}

// The module's package directory, owned by the index (none when the module has none).
const std::string* dir_of(const GoPackageIndex& index, NodeId module) {
  auto it = index.module_dir.find(module);
  return it == index.module_dir.end() ? nullptr : &it->second;
}

// The entries of (dir, name) in the index, or none. The key is spelled on the stack when it
// fits: the look-up runs for nearly every call site.
const std::vector<DirMember>* dir_members_of(const GoPackageIndex& index, std::string_view dir,
                                             std::string_view name) {
  // Both branches must spell the same key: directory, NUL, name. `api` and `Run` take 3 + 1 + 3 =
  // 7 bytes of the buffer. `heap` is declared out here because `key` may view it until the look-up
  // is done.
  char buf[256];
  size_t n = dir.size() + 1 + name.size();
  std::string heap;
  std::string_view key;
  if (n <= sizeof buf) {
    std::copy(dir.begin(), dir.end(), buf);
    buf[dir.size()] = '\0';
    std::copy(name.begin(), name.end(), buf + dir.size() + 1);
    key = std::string_view(buf, n);
  } else {
    heap = dir_member_key(dir, name);
    key = heap;
  }
  auto it = index.dir_members.find(key);
  return it == index.dir_members.end() ? nullptr : &it->second;
}

// A method moved under its type has that type as parent, and the type may be declared in another
// file. The defining module therefore comes first: names in the method's texts have to be read
// through the imports of the file that wrote them.
std::optional<NodeId> defining_or_enclosing(const GoPackageIndex& index, const RepoGraph& g,
                                            NodeId n) {
  if (auto it = index.defining_module.find(n); it != index.defining_module.end()) return it->second;
  return enclosing_module(g.nav, n);
}

// Climbs from the parent, so a type node given as `n` is not its own answer. The step limit, the
// size of the parent table, ends the walk even if the parent links form a ring.
std::optional<NodeId> enclosing_type_of(const RepoGraph& g, NodeId n) {
  std::optional<NodeId> cur = parent_of(g.nav, n);
  for (size_t steps = 0; cur && steps <= g.nav.parents.size(); ++steps) {
    if (is_kind(g.nav, *cur, NodeKind::CLASS) || is_kind(g.nav, *cur, NodeKind::STRUCT) ||
        is_kind(g.nav, *cur, NodeKind::ENUM))
      return cur;
    cur = parent_of(g.nav, *cur);
  }
  return std::nullopt;
}

// The type text of field `name` of `owner`, and whether it is qualified by a package: the text
// a field fact keeps (`system.ApiGroup`) before the bare member type.
std::optional<std::pair<std::string_view, bool>> field_type_text(const RepoGraph& g, NodeId owner,
                                                                 std::string_view name) {
  // The qualified fact is asked first because the bare member type has lost its package. The
  // returned text is a view into the graph, valid as long as those tables do not change.
  if (auto f = g.nav.facts.find(owner); f != g.nav.facts.end())
    for (const NavFact& x : f->second)
      if (const auto* q = std::get_if<FactFieldType>(&x); q && q->field == name)
        return std::pair{std::string_view(q->type), true};
  if (auto mt = g.nav.member_types.find(owner); mt != g.nav.member_types.end())
    if (auto it = mt->second.find(std::string(name)); it != mt->second.end())
      return std::pair{std::string_view(it->second), false};
  return std::nullopt;
}

// Looks a type up by its name alone, whatever its package. Callers use it only after the package
// look-up has failed, so a namesake elsewhere cannot win over a type of the right package.
std::optional<NodeId> repo_type(const GoPackageIndex& index, const RepoGraph& g, std::string_view name,
                                bool caller_in_test) {
  auto [found, id] = find_qname_cached(index.type_cache, g, name, caller_in_test);
  if (!found) return std::nullopt;
  return id;
}

// Declared ahead because type texts and receiver chains resolve each other. Each way round that
// cycle raises `depth` by one, which is what makes the recursion end.
std::optional<NodeId> resolve_type_text(const GoPackageIndex& index, const RepoGraph& g,
                                        const Scope& sc, std::string_view text, int depth,
                                        Flags& fl);
std::optional<Value> type_receiver_chain(const GoPackageIndex& index, const RepoGraph& g,
                                         const Scope& sc, const std::vector<Segment>& segs,
                                         int depth, Flags& fl);

// Moves the reading place to the file that holds a declaration. The caller's locals mean nothing
// there, so they are switched off, and with them `self`, which the chain resolver refuses without
// locals.
Scope nested(const Scope& sc, NodeId module) {
  Scope s = sc;
  s.has_locals = false;
  s.module = module;
  return s;
}

// The type a called symbol yields: a struct or interface stands for itself, a function for its
// return type, read in the file that declares it. Other kinds give nothing. `typed` is set before
// the text is resolved, so a failure after that still counts as typed.
std::optional<NodeId> type_of_symbol(const GoPackageIndex& index, const RepoGraph& g, const Scope& sc,
                                     NodeId n, int depth, Flags& fl) {
  if (is_kind(g.nav, n, NodeKind::INTERFACE) || is_kind(g.nav, n, NodeKind::STRUCT)) return n;
  if (!is_kind(g.nav, n, NodeKind::FUNCTION)) return std::nullopt;
  auto rt = g.nav.return_types.find(n);
  if (rt == g.nav.return_types.end() || rt->second.empty()) return std::nullopt;
  fl.typed = true;
  auto m = defining_or_enclosing(index, g, n);
  if (!m) return std::nullopt;
  return resolve_type_text(index, g, nested(sc, *m), rt->second, depth + 1, fl);
}

// Types a package variable by asking each file of the directory. The files that declare the name
// must agree on both text and node, because the same text, say `cfg.Conf`, can name different
// types under two files' imports. One disagreement or one unresolved text gives nothing.
std::optional<NodeId> package_var_type(const GoPackageIndex& index, const RepoGraph& g, const Scope& sc,
                                       const std::string& d, const std::string& name, int depth,
                                       Flags& fl) {
  // Test files are visible only to a caller that is itself a test file of this same directory.
  bool admit = sc.caller_in_test && d == sc.caller_dir;
  auto it = index.dirs.find(d);
  if (it == index.dirs.end() || it->second.empty()) return std::nullopt;
  std::optional<std::string> text;
  std::optional<NodeId> type;
  for (NodeId f : it->second) {
    if (index.test_modules.contains(f) && !admit) continue;
    const std::string* t = local_type(g, f, name);
    if (!t) continue;
    // An empty text marks a variable declared without a known type. It ends the search at once
    // instead of letting a sibling file's declaration answer for it.
    if (t->empty() || (text && *text != *t)) return std::nullopt;
    text = *t;
    fl.typed = true;
    auto r = resolve_type_text(index, g, nested(sc, f), *t, depth + 1, fl);
    if (!r || (type && *type != *r)) return std::nullopt;
    type = r;
  }
  return type;
}

std::optional<NodeId> resolve_type_text(const GoPackageIndex& index, const RepoGraph& g,
                                        const Scope& sc, std::string_view text, int depth,
                                        Flags& fl) {
  // The outermost text enters at depth 0, so depths 0 to 4 are resolved and depth 5 gives nothing.
  if (depth > kMaxDepth) return std::nullopt;
  auto segs = receiver_segments(text);
  if (!segs) return std::nullopt;
  bool any_call = std::any_of(segs->begin(), segs->end(), [](const Segment& s) { return s.is_call; });
  // A text with a call, or one starting at `self`, cannot be a type name; it is the expression a
  // variable got its value from, so it goes to the chain resolver at the same depth.
  if (((*segs)[0].name == "self" && !(*segs)[0].is_call) || any_call) {
    auto v = type_receiver_chain(index, g, sc, *segs, depth, fl);
    if (!v || v->package) return std::nullopt;
    return v->type;
  }
  // A single name is a type of the file's own package first and of the whole repository second. It
  // is not tried as a variable.
  if (segs->size() == 1) {
    auto d = dir_of(index, sc.module);
    if (!d) return std::nullopt;
    if (auto t = find_type_in_package(index, g, *d, (*segs)[0].name, sc.caller_in_test && *d == sc.caller_dir))
      return t;
    return repo_type(index, g, (*segs)[0].name, sc.caller_in_test);
  }
  // `pkg.T` through this file's imports. If the folder is in the repository but has no such type,
  // control falls through to the chain below, where T may be a package variable.
  if (segs->size() == 2) {
    auto d = imported_package_dir(index, g, sc.module, (*segs)[0].name);
    if (d) {
      if (auto t = find_type_in_package(index, g, *d, (*segs)[1].name, sc.caller_in_test && *d == sc.caller_dir))
        return t;
    } else if (auto imp = index.imports.find(sc.module);
               imp != index.imports.end() && imp->second.contains((*segs)[0].name)) {
      return std::nullopt;  // a type of a package outside the repository
    }
  }
  // No type of that name: the text is the value a package variable is read from, through a
  // package or a field chain (`api.Group`, `api.ApiGroupApp.SystemApiGroup.BaseApi`).
  auto v = type_receiver_chain(index, g, sc, *segs, depth, fl);
  if (!v || v->package) return std::nullopt;
  return v->type;
}

// Finds a value for the first segment, then moves it one segment at a time; a step that fails ends
// the chain with nothing. For `api.Group.Base`, `api` gives a package, `Group` the type of its
// variable and `Base` the type of that struct's field, so the result carries strategy 3.
std::optional<Value> type_receiver_chain(const GoPackageIndex& index, const RepoGraph& g,
                                         const Scope& sc, const std::vector<Segment>& segs,
                                         int depth, Flags& fl) {
  if (segs.empty() || segs.size() > kMaxSegments) return std::nullopt;
  const Segment& s1 = segs[0];
  const std::string* local = sc.has_locals ? local_type(g, sc.scope, s1.name) : nullptr;
  Value v;
  if (!s1.is_call) {
    if (local) {
      // The local hides any import or package variable of that name, so without a type the chain
      // stops here rather than falling through to them.
      if (local->empty()) return std::nullopt;
      fl.typed = true;
      // `sc` is passed on unchanged, locals included: the text of one local may be an expression
      // over others in the same function.
      auto t = resolve_type_text(index, g, sc, *local, depth + 1, fl);
      if (!t) return std::nullopt;
      v = {std::nullopt, *t, 1};
    } else if (s1.name == "self") {
      // Without locals the scope is a module, or the text was written in another declaration; the
      // type around the caller would be the wrong owner.
      if (!sc.has_locals) return std::nullopt;
      auto t = enclosing_type_of(g, sc.scope);
      if (!t) return std::nullopt;
      v = {std::nullopt, *t, 3};
    } else if (auto d = imported_package_dir(index, g, sc.module, s1.name)) {
      v = {*d, 0, 0};
    } else {
      auto md = dir_of(index, sc.module);
      if (!md) return std::nullopt;
      auto t = package_var_type(index, g, sc, *md, s1.name, depth, fl);
      if (!t) return std::nullopt;
      v = {std::nullopt, *t, 2};
    }
  } else {
    // A called local holds a function value that hides any package function of that name, and its
    // result type is not recorded.
    if (local) return std::nullopt;
    auto d = dir_of(index, sc.module);
    if (!d) return std::nullopt;
    std::optional<NodeId> node;
    // The file's own members are asked apart because find_in_package is told to skip this module.
    if (auto mm = g.module_members.find(sc.module); mm != g.module_members.end())
      if (auto it = mm->second.find(s1.name); it != mm->second.end()) node = it->second;
    if (!node) node = find_in_package(index, g, *d, s1.name, sc.module, sc.caller_in_test && *d == sc.caller_dir);
    if (!node) return std::nullopt;
    auto t = type_of_symbol(index, g, sc, *node, depth, fl);
    if (!t) return std::nullopt;
    v = {std::nullopt, *t, 0};
  }
  if (segs.size() == 1) {
    // A lone package name is no value with methods, so it types nothing.
    if (v.package) return std::nullopt;
    return v;
  }
  for (size_t i = 1; i < segs.size(); ++i) {
    const Segment& s = segs[i];
    if (v.package) {
      const std::string p = *v.package;
      // Past an import only exported names can be reached; a lower-case one ends the chain even if
      // the folder declares it.
      if (!is_exported(s.name)) return std::nullopt;
      bool admit = sc.caller_in_test && p == sc.caller_dir;
      if (s.is_call) {
        auto n = find_in_package(index, g, p, s.name, sc.module, admit);
        if (!n) return std::nullopt;
        auto t = type_of_symbol(index, g, sc, *n, depth, fl);
        if (!t) return std::nullopt;
        v = {std::nullopt, *t, 0};
      } else {
        auto t = package_var_type(index, g, sc, p, s.name, depth, fl);
        if (!t) return std::nullopt;
        v = {std::nullopt, *t, 2};
      }
    } else if (s.is_call) {
      // Own, interface and promoted methods count alike here. The return text is then read in the
      // file that wrote the method, which may differ from the file of the type.
      auto m = type_member(index, g, v.type, s.name);
      if (!m) return std::nullopt;
      auto rt = g.nav.return_types.find(m->id);
      if (rt == g.nav.return_types.end() || rt->second.empty()) return std::nullopt;
      fl.typed = true;
      auto mod = defining_or_enclosing(index, g, m->id);
      if (!mod) return std::nullopt;
      auto t = resolve_type_text(index, g, nested(sc, *mod), rt->second, depth + 1, fl);
      if (!t) return std::nullopt;
      v = {std::nullopt, *t, 0};
    } else {
      NodeId owner = v.type;
      auto ft = field_type_text(g, owner, s.name);
      if (!ft) {
        // The struct has no field of this name itself, so the fields it gets by embedding are
        // asked. The table gives the struct that really declares the field; `owner` moves there,
        // so the text is read in that struct's file and package.
        auto pf = index.promoted_fields.find(owner);
        if (pf == index.promoted_fields.end()) return std::nullopt;
        auto hit = pf->second.find(s.name);
        if (hit == pf->second.end()) return std::nullopt;
        fl.field_hop = true;
        owner = hit->second;
        ft = field_type_text(g, owner, s.name);
      }
      if (!ft || ft->first.empty()) return std::nullopt;
      fl.typed = true;
      auto em = enclosing_module(g.nav, owner);
      const std::string* d = em ? dir_of(index, *em) : nullptr;
      if (!d) return std::nullopt;
      std::optional<NodeId> t;
      if (ft->second) {
        // `pkg.T`: the package the struct's own file imports under that name, never a namesake
        // of the struct's own package. A package whose T is no struct or interface node (a
        // defined instance of a generic type) leaves the name to the repository-wide look-up,
        // as a bare field's is.
        t = resolve_type_text(index, g, nested(sc, *em), ft->first, depth + 1, fl);
        // Takes what follows the first dot: in `system.ApiGroup` the dot is at 6, so the text from
        // 7 on, `ApiGroup`, is looked up. Without a dot npos + 1 wraps to 0 and the whole text is
        // used.
        if (!t) t = repo_type(index, g, ft->first.substr(ft->first.find('.') + 1), sc.caller_in_test);
      } else {
        t = find_type_in_package(index, g, *d, ft->first, sc.caller_in_test && *d == sc.caller_dir);
        if (!t) t = repo_type(index, g, ft->first, sc.caller_in_test);
      }
      if (!t) return std::nullopt;
      v = {std::nullopt, *t, 3};
    }
  }
  return v;
}

// The order is fixed by the strategy numbers 0 to 3 set in type_receiver_chain. The receiver
// counters and their report line use the same order, so a change here has to be made in all of
// them.
constexpr std::string_view kReceiverRules[] = {"receiver_return", "receiver_local",
                                               "receiver_package_var", "receiver_field_chain"};

std::optional<std::pair<NodeId, code_domain::Evidence>> hit(NodeId id, std::string_view rule) {
  return std::pair{id, pass_evidence(rule)};
}

}  // namespace

// Finds the one non-method declaration of a name in a directory. Two files may list the same node,
// but two different nodes make the name ambiguous and give nothing. `skip` leaves out the caller's
// own file, which callers handle themselves.
std::optional<NodeId> find_in_package(const GoPackageIndex& index, const RepoGraph& graph,
                                      std::string_view dir, std::string_view name,
                                      std::optional<NodeId> skip, bool admit_tests) {
  (void)graph;
  // Go code cannot refer to either name, though many files of a package may declare them.
  if (name == "_" || name == "init") return std::nullopt;
  const std::vector<DirMember>* list = dir_members_of(index, dir, name);
  if (!list) return std::nullopt;
  std::optional<NodeId> noted;
  for (const DirMember& m : *list) {
    if (skip && m.file == *skip) continue;
    if (!admit_tests && m.test_file) continue;
    if (m.method) continue;
    if (noted && *noted != m.node) return std::nullopt;
    noted = m.node;
  }
  return noted;
}

// Import names belong to a file, not to a package, so the look-up starts at `module`. The result
// is spelled like the keys of `dirs` and can go straight into the member look-ups.
std::optional<std::string> imported_package_dir(const GoPackageIndex& index,
                                                const RepoGraph& /*graph*/, NodeId module,
                                                std::string_view name) {
  auto t = index.imports.find(module);
  if (t == index.imports.end()) return std::nullopt;
  auto e = t->second.find(std::string(name));
  if (e == t->second.end()) return std::nullopt;
  // The folder the path names, and only it: an outside package is none of the repository's
  // folders even where one shares its path ("log" beside a folder log/).
  const ImportedPackage& p = e->second;
  if (p.outside || !index.dirs.contains(p.path)) return std::nullopt;
  return p.path;
}

std::optional<NodeId> struct_promoted_member(const GoPackageIndex& index, NodeId type,
                                             std::string_view name) {
  auto it = index.promoted_methods.find(type);
  if (it == index.promoted_methods.end()) return std::nullopt;
  auto m = it->second.find(std::string(name));
  if (m == it->second.end()) return std::nullopt;
  return m->second;
}

// The order matters: a type's own method hides one promoted from an embedded struct, so promoted
// members come last. The flag in the result tells the binder to count such a call as promoted.
std::optional<Member> type_member(const GoPackageIndex& index, const RepoGraph& graph, NodeId type,
                                  std::string_view name) {
  for (const auto* table : {&graph.type_methods, &graph.interface_methods})
    if (auto it = table->find(type); it != table->end())
      if (auto m = it->second.find(std::string(name)); m != it->second.end())
        return Member{m->second, false};
  if (auto p = struct_promoted_member(index, type, name)) return Member{*p, true};
  return std::nullopt;
}

// Like find_in_package, but it keeps only struct and interface nodes and skips no file, since a
// type text may well name a type of the file it stands in. Two different nodes again give nothing.
std::optional<NodeId> find_type_in_package(const GoPackageIndex& index, const RepoGraph& graph,
                                           std::string_view dir, std::string_view name,
                                           bool admit_tests) {
  (void)graph;
  const std::vector<DirMember>* list = dir_members_of(index, dir, name);
  if (!list) return std::nullopt;
  std::optional<NodeId> noted;
  for (const DirMember& m : *list) {
    if (!admit_tests && m.test_file) continue;
    if (!m.type) continue;
    if (noted && *noted != m.node) return std::nullopt;
    noted = m.node;
  }
  return noted;
}

// Binds a call to a package-level function without typing anything. A bare name is sought in the
// sibling files only, so the caller's own file has to be tried before this. The rule name returned
// is a literal and outlives the call.
std::optional<std::pair<NodeId, std::string_view>> package_function(const GoPackageIndex& index,
                                                                   const RepoGraph& graph,
                                                                   NodeId module,
                                                                   const CallQualifier& q) {
  bool in_test = index.test_modules.contains(module);
  if (const auto* b = std::get_if<QBare>(&q)) {
    auto d = dir_of(index, module);
    if (!d) return std::nullopt;
    auto n = find_in_package(index, graph, *d, b->name, module, in_test);
    if (!n) return std::nullopt;
    return std::pair{*n, std::string_view("package_sibling")};
  }
  const auto* a = std::get_if<QAttribute>(&q);
  if (!a || !is_exported(a->name)) return std::nullopt;
  auto d = imported_package_dir(index, graph, module, a->base);
  if (!d) return std::nullopt;
  auto md = dir_of(index, module);
  // A test file can import the package of its own folder; only then may declarations in test files
  // answer the qualified call.
  bool same_dir = md && *md == *d;
  auto n = find_in_package(index, graph, *d, a->name, module, in_test && same_dir);
  if (!n) return std::nullopt;
  return std::pair{*n, std::string_view("package_import")};
}

// Tries a package function first and a typed receiver second. `x.F()` has the same shape whether
// `x` is an import or a variable, so an attribute that names no package function goes on to
// receiver typing, while a bare name stops. A counter is raised only on the path that returns.
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_package_call(
    const GoPackageIndex& index, const RepoGraph& graph, const CallSite& call,
    HookCounts& counts) {
  const NodeId from = call.from;
  std::optional<NodeId> M = enclosing_module(graph.nav, from);
  std::optional<std::pair<std::string, std::string>> receiver;  // (text, name)
  if (std::holds_alternative<QBare>(call.qualifier) || std::holds_alternative<QAttribute>(call.qualifier))
    if (M)
      if (auto f = package_function(index, graph, *M, call.qualifier)) {
        ++counts[kSiblingCalls];
        return hit(f->first, f->second);
      }
  if (std::holds_alternative<QBare>(call.qualifier)) return std::nullopt;
  if (const auto* a = std::get_if<QAttribute>(&call.qualifier)) {
    receiver = {a->base, a->name};
  } else if (const auto* c = std::get_if<QComplexReceiver>(&call.qualifier)) {
    receiver = {c->receiver, c->name};
  } else if (const auto* s = std::get_if<QSelfMethod>(&call.qualifier)) {
    auto t = enclosing_type_of(graph, from);
    // Only promoted methods of a struct are bound here; a call on the receiver that no embedded
    // type supplies is left unbound.
    if (!t || !is_kind(graph.nav, *t, NodeKind::STRUCT)) return std::nullopt;
    auto p = struct_promoted_member(index, *t, s->name);
    if (!p) return std::nullopt;
    ++counts[kPromotedCalls];
    return hit(*p, "promoted_self");
  } else {
    return std::nullopt;
  }
  if (receiver->second.empty()) return std::nullopt;
  TypedReceiver tr = type_receiver(index, graph, from, receiver->first);
  if (tr.type) {
    if (auto mem = type_member(index, graph, *tr.type, receiver->second)) {
      // Slots 0 to 3 after kReceiverCounts follow the strategy of the chain's last step; slot 4
      // below counts receivers that had a type text but were not bound.
      ++counts[kReceiverCounts + tr.strategy];
      if (mem->promoted) ++counts[kPromotedCalls];
      if (tr.field_hop) ++counts[kFieldHops];
      return hit(mem->id, tr.rule);
    }
  }
  if (tr.typed) ++counts[kReceiverCounts + 4];
  return std::nullopt;
}

// Types a receiver text as seen from `scope`. On failure `type` stays unset, yet `typed` and
// `field_hop` still tell how far the chain came, so callers must test `type` before using `rule`
// or `strategy`.
TypedReceiver type_receiver(const GoPackageIndex& index, const RepoGraph& graph, NodeId scope,
                            std::string_view text) {
  TypedReceiver out;
  auto segs = receiver_segments(text);
  if (!segs) return out;
  auto m = defining_or_enclosing(index, graph, scope);
  if (!m) return out;
  auto d = dir_of(index, *m);
  if (!d) return out;
  Scope sc;
  // For a module the local_types entry holds its package variables. Those go through
  // package_var_type, with its check across files, and not through the locals.
  sc.has_locals = !is_kind(graph.nav, scope, NodeKind::MODULE);
  sc.scope = scope;
  sc.caller_dir = *d;
  sc.module = *m;
  sc.caller_in_test = index.test_modules.contains(*m);
  Flags fl;
  auto v = type_receiver_chain(index, graph, sc, *segs, 0, fl);
  out.typed = fl.typed;
  out.field_hop = fl.field_hop;
  if (v && !v->package) {
    out.type = v->type;
    out.strategy = static_cast<size_t>(v->strategy);
    out.rule = kReceiverRules[v->strategy];
  }
  return out;
}

}  // namespace vesk::graph::go_packages
