// C and C++ calls resolved by name through scopes: the per-build scope index (includes,
// bases, namespaces, usings, free functions, prototypes), the name lookups over it and the
// call-binding hook with its implicit-this rewrite. One index per C/C++ language graph
// build; once built it is only read (its closure memo guards itself), so the hook may bind
// calls on several threads, each counting into its own record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/copies.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::cpp_scope {

// ---- scope helpers ----
// a::b::c -> a::b::c, a::b, a, ""; "" -> "".
std::vector<std::string> scope_chain(std::string_view path);
inline std::vector<std::string> enclosing_scopes(std::string_view path) { return scope_chain(path); }
std::string join_scope(std::string_view scope, std::string_view name);
std::optional<std::string> first_declared_in_scopes(const std::vector<std::string>& scopes,
                                                    std::string_view name,
                                                    const std::set<std::string, std::less<>>& known);
// Short names of the node and its CLASS / STRUCT / PACKAGE ancestors, outermost first.
std::string namespace_path(const CodeNav& nav, NodeId node);
inline std::string type_path(const CodeNav& nav, NodeId node) { return namespace_path(nav, node); }

enum class Outcome : uint8_t { Unique, Ambiguous, Missing };
struct ScopeOutcome {
  Outcome kind = Outcome::Missing;
  NodeId node = 0;  // Unique only
  bool operator==(const ScopeOutcome&) const = default;
};
// Sorted, de-duplicated: one id Unique, several Ambiguous, none Missing.
ScopeOutcome pick_unique(std::vector<NodeId> ids);

using BaseMap = std::unordered_map<NodeId, std::vector<NodeId>>;
enum class BaseFind : uint8_t { Found, Ambiguous, None };
struct BaseHit {
  BaseFind kind = BaseFind::None;
  NodeId member = 0;   // Found
  size_t count = 0;    // Ambiguous: distinct members on the first level with any
};
// Breadth-first over the bases (the class itself excluded), at most four levels; the first
// level holding the member decides. Members come from the graph's type member index.
BaseHit find_in_bases(const BaseMap& bases, const RepoGraph& g, NodeId cls, std::string_view name);

// ---- scope index ----
struct UsingFact {
  std::string within;               // scope path the using stands in ("" at file scope)
  std::string ns;                   // namespace as written
  std::optional<std::string> name;  // using-declaration: the name brought in
  NodeId module = 0;
};
// `namespace py = pybind11;`: the alias's name is the key it is listed under.
struct NamespaceAlias {
  std::string within;  // scope path the alias stands in ("" at file scope)
  std::string ns;      // the namespace as written
  NodeId module = 0;
};
struct FnDef {
  std::string dir, ns;
  NodeId node = 0, module = 0;
  bool external = false;  // in a .c/.cc/.cpp/.cxx file and not file-local
  // The argument counts a call may pass it: any in C (a list C reads may be unspecified),
  // and no fewest where a declaration elsewhere may give defaults.
  copies::ArgumentRange args;
};
struct FnProto {
  std::string ns, dir;
  NodeId module = 0;
};
// A `typedef` or `using X = …;` of a namespace, a class or a file.
struct AliasDef {
  // The type it names, without template arguments ("std::vector::iterator", "int"); empty
  // where the parser could not tell (a template parameter, a dependent name).
  std::string target;
  std::string scope;  // the path of the scope holding it, which its target is looked up from
  NodeId module = 0;
};
using VisibleSet = std::shared_ptr<const std::unordered_set<NodeId>>;

// The include closures found so far, each found once per module and never changed once
// stored; the threads binding calls share it.
struct ClosureMemo {
  std::shared_mutex mu;
  std::unordered_map<NodeId, VisibleSet> closures;
  // Per include closure (keyed by its set): the indexes into `usings` its modules hold, in
  // order, so a lookup reads the few usings a caller sees instead of every using.
  std::unordered_map<const std::unordered_set<NodeId>*, std::vector<uint32_t>> closure_usings;
};

// What the hook counts; summed over the threads that bound calls.
struct ScopeCounts {
  uint64_t qualified = 0, receiver_using = 0, prototype = 0, using_ = 0, ambiguous = 0;
};

// A class path as one module declares it: the path is a key of `CppScope::classes`.
struct ModuleClass {
  const std::string* path = nullptr;
  NodeId module = 0;
  bool operator==(const ModuleClass&) const = default;
};
struct ModuleClassHash {
  size_t operator()(const ModuleClass& k) const noexcept {
    return std::hash<const void*>()(k.path) ^ (std::hash<NodeId>()(k.module) * 0x9E3779B97F4A7C15ull);
  }
};

struct CppScope {
  std::vector<UsingFact> usings;
  std::unordered_map<std::string, std::vector<NamespaceAlias>> namespace_aliases;  // by alias name
  std::unordered_map<NodeId, NodeId> caller_modules;
  std::unordered_map<NodeId, std::vector<NodeId>> includes;
  BaseMap bases;
  std::unique_ptr<ClosureMemo> memo = std::make_unique<ClosureMemo>();
  std::map<std::string, std::vector<std::pair<NodeId, NodeId>>, std::less<>> classes;
  // The same entries by path and module: a path many modules declare (a class held in every
  // copy of a tree) is looked up through the few modules a caller sees.
  std::unordered_map<ModuleClass, std::vector<NodeId>, ModuleClassHash> classes_by_module;
  std::unordered_map<NodeId, const std::string*> class_paths;  // each class's key in `classes`
  // The entries of `classes` by the class's own name (the last segment of its path).
  std::unordered_map<std::string, std::vector<std::pair<NodeId, NodeId>>> classes_by_name;
  // The copies of one class held in several files (each a node of its own, all but the
  // first named with their file after " @"): each copy's and the first's group, and each
  // group's first (0 where no node kept the plain qname). A lookup that sees several copies
  // of one class and nothing else finds that class.
  std::unordered_map<NodeId, uint32_t> class_copy_group;
  std::vector<NodeId> copy_group_first;
  // C functions declared once and defined in several source files (one per platform) with
  // no single definition beside a declaring header: each group's definitions, in node order,
  // and the qualified names they answer for. A call through the declaration reaches the
  // group, whose nearest definitions the copies step then picks.
  std::vector<std::vector<NodeId>> spread_groups;
  std::map<std::string, size_t, std::less<>> spread_of;  // qualified name -> group
  // Functions of one qualified name in a named namespace defined in several headers
  // (overloads split over files, versioned namespaces read alike): each group's definitions
  // with their modules, in node order, and each definition's group. A call that sees
  // several of one group binds to one, and then reaches the others it sees.
  std::vector<std::vector<std::pair<NodeId, NodeId>>> header_groups;
  std::unordered_map<NodeId, uint32_t> header_group_of;
  // Per group, its definitions by module: a caller that sees few of a large group's files
  // is answered through those files.
  std::vector<std::unordered_map<NodeId, std::vector<NodeId>>> header_group_modules;
  std::set<std::string, std::less<>> namespaces;
  // Each namespace path a file opens (its own PACKAGE node) -> those files' modules, in node
  // order: whether a caller's includes show the namespace opened.
  std::unordered_map<std::string, std::vector<NodeId>> namespace_modules;
  std::map<std::string, std::vector<FnDef>, std::less<>> functions;
  // Alias path ("cache::Plain::Iterator") -> its declarations, in node order.
  std::map<std::string, std::vector<AliasDef>, std::less<>> aliases;
  // Each free function of `functions` -> the argument counts it takes.
  std::unordered_map<NodeId, copies::ArgumentRange> takes;
  std::map<std::string, std::vector<FnProto>, std::less<>> prototypes;
  // A test body a fixture's test macro opens (`TEST_F(Fixture, Name) { ... }`) to its fixture:
  // the body is a member of a class derived from it, so its calls bind as a member's do.
  std::unordered_map<NodeId, NodeId> fixtures;
  uint64_t qualified = 0, receiver_using = 0, prototype = 0, using_ = 0, ambiguous = 0;
};

// `out_of_line`: member -> node in the file holding its body (from the out-of-line pass).
// `run`, when given, spreads the reading of the nodes over the pool.
CppScope build_scope_index(const RepoGraph& g, const std::unordered_map<NodeId, NodeId>& out_of_line,
                           RunIndexed run = nullptr);
void definition_modules(const std::unordered_map<NodeId, NodeId>& out_of_line, const CodeNav& nav,
                        std::unordered_map<NodeId, NodeId>& target);
VisibleSet include_closure(const CppScope& scope, NodeId module);
// Takes out of the file and namespace member tables the functions defined there under a
// declarator naming another scope.
void drop_foreign_scope_members(RepoGraph& g);
std::string scope_path(const CodeNav& nav, NodeId node);
std::string module_dir(const CodeNav& nav, NodeId module);
void add_namespace_path(std::set<std::string, std::less<>>& set, std::string_view path);

// ---- name lookup ----
std::optional<ScopeOutcome> lookup_class(const CppScope& s, const VisibleSet& visible, std::string_view path);
ScopeOutcome resolve_class(const CppScope& s, const VisibleSet& visible, std::string_view scope,
                           std::string_view type_name);
std::optional<std::string> first_known_namespace(const std::vector<std::string>& scopes,
                                                 const CppScope& s, std::string_view name);
std::optional<std::string> resolve_namespace(const CppScope& s, std::string_view scope, std::string_view name);
// `args`: the arguments the call passes (kArgsUnknown: any); a function that cannot take
// them is no candidate.
ScopeOutcome lookup_function(const CppScope& s, const VisibleSet& visible, std::string_view ns,
                             std::string_view name, uint16_t args = kArgsUnknown);
bool prototype_visible(const CppScope& s, const VisibleSet& visible, std::string_view ns, std::string_view name);
ScopeOutcome resolve_prototype(const CppScope& s, const VisibleSet& visible, std::string_view ns,
                               std::string_view name, uint16_t args = kArgsUnknown);
// The body of a function a visible header declares in `ns`, where that header or what it
// includes holds it (the same header further down, `impl/x_inl.hpp`, `x-inl.h`,
// `impl/x.ipp`) and the caller sees it: a header's body is never external, so the
// declaration's own includes tell where it is defined.
ScopeOutcome included_body(const CppScope& s, const VisibleSet& visible, std::string_view ns, std::string_view name,
                           uint16_t args = kArgsUnknown);
// Whether a call passing `args` may call `target`: a free function's parameters take them
// (kArgsUnknown, or any other node: yes).
bool may_take(const CppScope& s, NodeId target, uint16_t args);
// Whether a bare call names a local or a parameter in scope where it stands, or a field of
// its caller's type (a lambda, a function pointer, a `std::function`): it calls that,
// nothing outside the caller.
bool calls_a_variable(const RepoGraph& g, const CallSite& call);
// Whether `target` is a member of one copy of a class held in several files while the
// caller's includes show another copy of it and not this one: the call is the shown copy's,
// which the scope lookup finds.
bool member_of_unseen_copy(const CppScope& s, const RepoGraph& g, const CallSite& call, NodeId target);
// After call binding: a call bound to one definition of a header group also reaches each
// other definition of it the caller's includes show and that takes the call's argument
// count (`args` holds the counts of the groups' names). Returns the calls added.
uint64_t widen_header_calls(const CppScope& s, RepoGraph& g, const copies::CallArgs& args);
// The names of the functions of `header_groups`, whose call sites' counts `CallArgs` keeps.
std::vector<std::string> header_group_names(const CppScope& s, const RepoGraph& g);
ScopeOutcome member_of(const RepoGraph& g, ScopeOutcome type, std::string_view name);
std::vector<const UsingFact*> usings_in_effect(const CppScope& s, const VisibleSet& visible,
                                               std::string_view scope);
// The namespace a using names, through a namespace alias the caller's includes show.
std::string using_namespace(const CppScope& s, const VisibleSet& visible, const UsingFact& u);
// `path` with a leading namespace alias in effect at `scope` (from a visible module, in the
// scope or one around it, the innermost first) replaced by the namespace it names, as often
// as aliases chain (a few times at most); as written where none is, or where aliases of one
// scope disagree.
std::string expand_namespace_alias(const CppScope& s, const VisibleSet& visible, std::string_view scope,
                                   std::string_view path);
// How many leading "::" segments two paths share (src::a::b.h and src::a::c.h: 2).
size_t shared_scope_segments(std::string_view a, std::string_view b);
// pick_unique over classes, where several copies of one class (and nothing else) are that
// class: the copy that kept the qname when it is among them, else the lowest id. The copies
// step then takes the member definitions nearest the caller.
ScopeOutcome pick_class(const CppScope& s, std::vector<NodeId> ids);
// pick_unique over free functions, where several definitions of one qualified name in
// headers (one group of `header_group_of`, and nothing else) stand for that group.
ScopeOutcome pick_function(const CppScope& s, std::vector<NodeId> ids);
// nearest_class, then pick_class where several stay as near.
ScopeOutcome nearest_class_copy(const CppScope& s, const RepoGraph& g,
                                const std::vector<std::pair<NodeId, NodeId>>& candidates, NodeId from_module);
// Of several classes (type, module), the one whose module shares the most leading path
// segments with `from_module`: a tree held twice sees its own copy first. Ties, or no
// candidates, give Ambiguous or Missing.
ScopeOutcome nearest_class(const RepoGraph& g, const std::vector<std::pair<NodeId, NodeId>>& candidates,
                           NodeId from_module);
// Through the bases of `type`: the hook's view of inherited members.
ScopeOutcome inherited_member(const CppScope& s, const RepoGraph& g, NodeId type, std::string_view name);

// ---- binding ----
using HookResult = std::optional<std::pair<NodeId, code_domain::Evidence>>;
// Bare calls in methods naming a member of the method's type (own or uniquely inherited)
// become self-method calls; returns how many.
uint64_t rewrite_implicit_this(const RepoGraph& g, const CppScope& scope, std::span<CallSite> calls);
// The names of the repository's function and class templates.
std::unordered_set<std::string> template_names(const RepoGraph& g);
// A bare call written with template arguments (`get<0>(t)`, the parser's receiver `get<0>`
// with the name `get`) becomes a plain call of that name where `templates` holds it; else it
// reaches nothing, as a non-template `int get(int)` is not what it calls. Runs before the
// implicit-this rewrite; returns how many became plain calls.
uint64_t name_template_calls(const std::unordered_set<std::string>& templates, std::span<CallSite> calls);
// The call-binding hook, emitter "graph:cpp_scope": the shareable form counts into `counts`,
// the other into the scope's own counters.
HookResult resolve_call(const CppScope& scope, const RepoGraph& g, const CallSite& call,
                        ScopeCounts& counts);
HookResult resolve_call(CppScope& scope, const RepoGraph& g, const CallSite& call);
HookResult record_qualified(ScopeCounts& counts, ScopeOutcome outcome);
// The bases the parser read (INHERITS_FROM references of classes), each looked up as a class
// name from the scope around its class, through what its file includes: a unique class gives
// an INHERITS_FROM edge (rule "base"), also entered in `bases`. Where the includes show no
// such class, the one class of the repository by that path gives it (rule
// "unique_in_repo", counted `by_name`). A test body's reference to its fixture is looked up
// so too and enters `fixtures`, drawing no edge (`fixtures` counts those found). The
// references leave `refs`, bound or not; the others stay.
struct BaseCounts {
  uint64_t bound = 0, by_name = 0, outside = 0, ambiguous = 0, fixtures = 0;
};
BaseCounts bind_bases(CppScope& scope, RepoGraph& g, std::vector<UnresolvedRef>& refs);
// "[cpp-bases] bound=… by_name=… outside=… ambiguous=…"; none when no class names a base.
std::optional<std::string> bases_report(const BaseCounts& counts);
void add_counts(CppScope& scope, const ScopeCounts& counts);
std::string report(const CppScope& scope, uint64_t implicit_this);

}  // namespace vesk::graph::cpp_scope
