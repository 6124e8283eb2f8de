// The Go graph pass: the parse records of every Go file of one repository into its
// RepoGraph, with the steps that need whole packages (directories) or the whole repository:
// split-file receiver methods, embedded types and promoted members, the package index,
// import paths, package and receiver call binding, router mounts, package-type handlers and
// alias-expanded signatures. Everything runs on the calling thread (call binding may use the
// pool the hooks give) and never fails.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/go_alias.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::go_packages {

// One top-level name of a file of a package directory, with what the package look-ups filter
// on; files, kinds and test files do not change while the pass runs.
struct DirMember {
  NodeId file = 0, node = 0;
  bool test_file = false;  // the file is one of GoPackageIndex::test_modules
  bool method = false;     // a METHOD
  bool type = false;       // a STRUCT or INTERFACE
};

// Hashes a text key by its bytes: look-ups pass a view of a key spelled on the stack.
struct TextKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The pass's view of Go packages; built once per pass, dropped with it.
// A package a Go file imports, as its import table holds it.
struct ImportedPackage {
  std::string path;      // the package folder ("internal::store"), or an outside path ("net::http")
  bool outside = false;  // no go.mod module of the repository holds it: no folder is meant
};

struct GoPackageIndex {
  // package directory ("api::users") -> its file modules, by qname then id
  std::unordered_map<std::string, std::vector<NodeId>> dirs;
  std::unordered_map<std::string, NodeId> primary;  // directory -> module named like it
  std::unordered_map<NodeId, std::string> module_dir;
  std::unordered_set<NodeId> test_modules;  // file stem ends in "_test"
  // module -> local import name -> import path ("store" -> "internal::store")
  std::unordered_map<NodeId, std::unordered_map<std::string, ImportedPackage>> imports;
  std::unordered_map<NodeId, NodeId> defining_module;  // moved method -> file declaring it
  // struct -> promoted member name -> method (or, for fields, the declaring struct)
  std::unordered_map<NodeId, std::map<std::string, NodeId>> promoted_methods;
  std::unordered_map<NodeId, std::map<std::string, NodeId>> promoted_fields;
  uint64_t promoted_ambiguous = 0;
  GoQnameCache type_cache;  // repository-wide type look-ups by name, filled before binding
  // (directory, name) -> (file module, declaration) of every file's top-level names, in the
  // directory's module order: the directory walks of the package look-ups, built once.
  std::unordered_map<std::string, std::vector<DirMember>, TextKeyHash, std::equal_to<>> dir_members;
};

// The slots of the Go hook's counters: calls bound to a package sibling or through an
// import, calls reaching promoted members, field hops through embeds, then the receiver
// counts (return, local, package_var, field_chain, typed_unbound).
inline constexpr size_t kSiblingCalls = 0, kPromotedCalls = 1, kFieldHops = 2,
                        kReceiverCounts = 3;
static_assert(kReceiverCounts + 5 <= std::tuple_size_v<HookCounts>);

// The promoted methods of one struct as (method id, name), ascending by method id.
std::vector<std::pair<NodeId, std::string>> promoted_methods_by_id(const GoPackageIndex& index,
                                                                   NodeId type);

struct IfaceStats {
  uint64_t implemented = 0, interfaces = 0, types = 0, embedded = 0, open = 0, signature = 0,
           one_method = 0, test_side = 0, signature_checked = 0, pairs = 0, from_interface = 0,
           method_pairs = 0;
  uint64_t other_module = 0;  // pairs of two go.mod modules that no import joins, refused
  uint64_t unjoined = 0;  // pairs of two packages of one module that no import joins, refused
};
struct AliasStats {
  std::string label;
  uint64_t aliases = 0, packages = 0, sigs_rewritten = 0, interface = 0, ambiguous = 0,
           shadowed = 0;
};
struct MountStats {
  uint64_t provisional = 0, mounted = 0, extra_mounts = 0, unmounted = 0, mount_args = 0,
           unbound_args = 0, field_mounts = 0, capped = 0;
  uint64_t list_registrars = 0;  // registrars reached through a package list a loop ranges over
  uint64_t const_prefixes = 0;   // group prefixes read from another package's constant
  // Groups on a constant no file of its package gives, one parse error per constant.
  std::vector<std::string> losses;
  bool operator==(const MountStats&) const = default;
};

struct GoPassReport {
  std::optional<IfaceStats> iface;
  RepoGraph graph;
  // Lines of the services the pass calls (assembly, stem picks, call evidence), in order.
  std::vector<std::string> lines;
  CallBindStats stats;
  std::vector<std::array<NodeId, 3>> split_bound;  // (method, module, type)
  uint64_t split_ambiguous = 0, split_unmatched = 0;
  std::optional<AliasStats> alias;
  uint64_t dirs = 0, multi_file = 0, dir_bound_imports = 0, sibling_calls = 0;
  uint64_t root_imports = 0, root_bound = 0;
  std::array<uint64_t, 5> receiver_counts{};
  MountStats mounts;
  uint64_t struct_embeds = 0, embed_struct = 0, embed_interface = 0, promoted_methods = 0,
           promoted_fields = 0, promoted_ambiguous = 0, promoted_calls = 0, field_hops = 0;
  uint64_t handlers_bound = 0, handlers_other_file = 0, handlers_promoted = 0,
           handlers_unbound = 0, handlers_functions = 0, handlers_typed = 0,
           handlers_typed_promoted = 0, handlers_untyped_chains = 0,
           handlers_untyped_values = 0;
};

// The 17 steps; prints nothing of its own (the services it calls print theirs). Call
// binding goes through `hooks` with bind_package_call as the language hook.
// `module_roots`: the go.mod module roots as module-qname prefixes ("svc::api", "" for the
// root); a type and an interface of two modules are linked only where imports join them.
GoPassReport go_package_pass(RepoId repo, std::vector<FileParse>&& files,
                             const CallBindHooks& hooks = {},
                             std::span<const std::string> module_roots = {});
// The pass; its report lines ("[go-recv]" ... "[go-alias]") join `notes` in their order.
RepoGraph build_go_graph(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                         BuildNotes& notes, std::span<const std::string> module_roots = {});
// The report lines of a finished pass, each without its newline.
std::vector<std::string> report_lines(const GoPassReport& r);

// The language hook of call binding: a callee with evidence (emitter "graph:go_packages",
// rules "package_sibling", "package_import", "receiver_return", "receiver_local",
// "receiver_package_var", "receiver_field_chain", "promoted_self"), or none. Reads the index
// only (its type cache is filled before binding); counts into `counts` (the slots above).
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_package_call(
    const GoPackageIndex& index, const RepoGraph& graph, const CallSite& call,
    HookCounts& counts);
// The type a receiver text ("users", "s.store", "NewClient()") has where `scope` (a function,
// method or module node) reads it: through the scope's locals and parameters, the package's
// variables, struct fields and the result types of constructors, the typing calls bind by.
struct TypedReceiver {
  std::optional<NodeId> type;  // the STRUCT or INTERFACE, none when the text is not typed
  size_t strategy = 0;         // 0 return, 1 local, 2 package_var, 3 field_chain
  std::string_view rule;       // "receiver_local", ... (static text)
  bool typed = false;          // some step read a declared type, bound or not
  bool field_hop = false;      // a field was reached through an embedded struct
};
TypedReceiver type_receiver(const GoPackageIndex& index, const RepoGraph& graph, NodeId scope,
                            std::string_view text);
// A package-level declaration as Go scopes it from `module`: a bare name declared in another
// file of the module's package (rule "package_sibling"), or pkg.F with F exported, declared in
// any file of the repository package the module's import pkg names ("package_import"). Calls
// and route handlers both bind through it.
std::optional<std::pair<NodeId, std::string_view>> package_function(const GoPackageIndex& index,
                                                                   const RepoGraph& graph,
                                                                   NodeId module,
                                                                   const CallQualifier& q);
// The one top-level declaration of `name` among the files of directory `dir` (leaving out
// `skip`; test files only when `admit_tests`), or none when absent or ambiguous.
std::optional<NodeId> find_in_package(const GoPackageIndex& index, const RepoGraph& graph,
                                      std::string_view dir, std::string_view name,
                                      std::optional<NodeId> skip, bool admit_tests);
// The package directory a local import name of `module` refers to.
std::optional<std::string> imported_package_dir(const GoPackageIndex& index,
                                                const RepoGraph& graph, NodeId module,
                                                std::string_view name);
struct Member {
  NodeId id = 0;
  bool promoted = false;
};
std::optional<Member> type_member(const GoPackageIndex& index, const RepoGraph& graph,
                                  NodeId type, std::string_view name);
std::optional<NodeId> struct_promoted_member(const GoPackageIndex& index, NodeId type,
                                             std::string_view name);
// The one STRUCT or INTERFACE of that name among the files of `dir`.
std::optional<NodeId> find_type_in_package(const GoPackageIndex& index, const RepoGraph& graph,
                                           std::string_view dir, std::string_view name,
                                           bool admit_tests);

}  // namespace vesk::graph::go_packages

namespace vesk::graph::go_mounts {

using go_packages::MountStats;

struct ParsedMountRoute {
  std::string method;
  Mount mount;
  std::string path;
  bool operator==(const ParsedMountRoute&) const = default;
};
// "GET <mount:param:app::routes::register#0>/users" -> (GET, Param{..., 0, ""}, "/users").
std::optional<ParsedMountRoute> parse_mount_route(std::string_view base);

// Provisional routes re-minted under the prefixes their routers receive across files.
// `packages` (when given) reads the registrars a loop reaches through a package list and the
// package constants groups are built on.
MountStats resolve_mounts(RepoGraph& graph, std::vector<UnresolvedRef>& unresolved,
                          const go_packages::GoPackageIndex* packages = nullptr);

}  // namespace vesk::graph::go_mounts
