// The Rust pass's shared records: the module tree with its crates and path counters, path
// targets, the use table and the view through which path walks read use bindings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/rust_paths.hpp"

namespace vesk::graph::rust_paths {

struct CrateRoots {
  std::string name, prefix;
  std::optional<std::string> lib;
  std::map<std::string, std::vector<std::string>> roots_by_dir;
};

struct ImplMethod {
  std::string qname;
  NodeId method = 0;
  std::optional<size_t> crate;
};

// Head kinds in counter order, with their rule words.
enum class HeadKind : uint8_t { Crate, Self, Super, SelfType, Import, Child, Type, CrateName };
inline constexpr std::array<std::string_view, 8> kHeadWords = {
    "crate", "self_mod", "super", "self_type", "import", "child", "type", "crate_name"};
inline std::string_view head_word(HeadKind k) { return kHeadWords[static_cast<size_t>(k)]; }

// Receiver-hook counters, in this order.
enum RecvHook : size_t { kCrossFileSelfField = 0, kEnumMember, kImplElsewhere, kScopedType };

struct RustModuleTree {
  std::vector<CrateRoots> crates;  // by prefix, then name
  std::unordered_map<std::string, size_t> root_crate;
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<NodeId>>> crate_items;
  std::map<std::pair<std::string, std::string>, std::vector<ImplMethod>> impl_methods;
  std::unordered_map<NodeId, size_t> node_index;
  // scope -> name -> the inline module of that name with the smallest qname: asked for nearly
  // every path head, so a scope's children are not scanned per question.
  std::unordered_map<NodeId, std::unordered_map<std::string, NodeId>> inline_modules;
  uint64_t crate_count = 0;
  std::array<uint64_t, 8> heads{};
  std::array<uint64_t, 4> recv_hooks{};
  uint64_t resolved = 0, unique_in_crate = 0, receiver_skipped = 0;
  uint64_t receiver_calls = 0;  // calls answered through a receiver type
  // The traits each type implements, from its `impl Trait for Type` blocks in any file: by the
  // type's node, or by its name within a crate where the name is no type of the repository.
  std::unordered_map<NodeId, std::vector<NodeId>> type_traits;
  std::map<std::pair<std::string, std::optional<size_t>>, std::vector<NodeId>> named_traits;
  // The traits with no node a type implements (`impl fmt::Display for T`, a trait a macro
  // writes), by name within the impl's crate: a blanket impl over that name admits the type.
  std::unordered_map<NodeId, std::vector<std::pair<std::string, std::optional<size_t>>>> type_named_traits;
  // Blanket impls (`impl<R: Rng> Ext for R`): each one's trait (0 where it is no trait of the
  // repository) and methods, listed by the bound that admits a type: a trait of the repository,
  // or a trait's name within a crate where it names none.
  struct Blanket {
    NodeId trait = 0;
    std::unordered_map<std::string, NodeId> methods;
    NodeId module = 0;  // where the impl is written, at `line`
    uint32_t line = 0;
    bool bound_alone = false;  // the bound is all the impl asks of a type
    NodeId container = 0;      // the impl's container: the parser's IMPLEMENTS edge leaves it
    bool admitted = false;     // some type of the build implements the trait through it
    // Bounds on the bound's associated types (`C::Response: AsyncRead`): the associated type's
    // member name on an admitted type ("Service::Response"), and the trait it must implement
    // (its node, 0 for a trait outside the repository, known by its name).
    struct Projection {
      std::string member;
      NodeId trait = 0;
      std::string name;
    };
    std::vector<Projection> projections;
  };
  std::vector<Blanket> blankets;
  std::unordered_map<NodeId, std::vector<size_t>> blankets_by_trait;
  // (trait, name) where a trait blanket impls are over declares a method of a name they give
  // (`TypedValueParser::parse_ref`): on a value of that trait, its own method is what a call means.
  std::set<std::pair<NodeId, std::string>> bound_declares;
  std::map<std::pair<std::string, std::optional<size_t>>, std::vector<size_t>> blankets_by_name;
  // source_shows_field_access per (node, base, name): a function's text is scanned once per
  // distinct question, not once per call.
  std::map<std::tuple<NodeId, std::string, std::string>, bool> field_access;

  bool is_crate_root(std::string_view q) const;
};

enum class RootLookup : uint8_t { Found, NoRoot, Ambiguous };
struct CrateRootLookup {
  RootLookup kind = RootLookup::NoRoot;
  std::string root;
};

RustModuleTree build_module_tree(const RepoGraph& g, std::span<const CargoCrate> crates);
std::string module_dir(const RustModuleTree& t, std::string_view q);
CrateRootLookup crate_root_of(const RustModuleTree& t, const RepoGraph& g, std::string_view q);
std::optional<size_t> crate_index_of(std::span<const CrateRoots> crates, std::string_view q);
std::string_view rust_parent_path(std::string_view q);  // "" without "::"
std::string_view rust_last_segment(std::string_view q);

struct PathTarget {
  enum class Kind : uint8_t { Module, Root, Type, TypeName };
  Kind kind = Kind::Root;
  NodeId node = 0;
  std::string name;  // TypeName
  static PathTarget module(NodeId n) { return {Kind::Module, n, {}}; }
  static PathTarget type(NodeId n) { return {Kind::Type, n, {}}; }
  static PathTarget root() { return {Kind::Root, 0, {}}; }
  static PathTarget type_name(std::string t) { return {Kind::TypeName, 0, std::move(t)}; }
};

using Bindings = std::unordered_map<NodeId, std::map<std::string, NodeId>>;
using Globs = std::unordered_map<NodeId, std::vector<NodeId>>;

struct UseTable {
  Bindings bindings;  // FUNCTION and METHOD scopes only; the rest went to the import index
  Globs globs;
};

// Use bindings as a path walk reads them: the finished table, or the previous iteration's
// tables while the uses are being resolved (then one binding is left out and hops count).
struct UseView {
  const RepoGraph* graph = nullptr;
  const UseTable* table = nullptr;  // the finished form when set
  const Bindings* bindings = nullptr;
  const Globs* globs = nullptr;
  NodeId skip_scope = 0;
  std::string_view skip_name;
  bool skipping = false;
  uint64_t* hops = nullptr;
};
std::optional<NodeId> view_lookup(const UseView& v, NodeId scope, std::string_view name);
const std::vector<NodeId>& view_glob_sources(const UseView& v, NodeId scope);
inline void note_hop(const UseView& v) {
  if (v.hops) ++*v.hops;
}
inline UseView table_view(const RepoGraph& g, const UseTable& t) {
  UseView v;
  v.graph = &g;
  v.table = &t;
  return v;
}

using KindFilter = bool (*)(NodeKind);
bool is_use_target_kind(NodeKind k);
bool is_callable_kind(NodeKind k);
bool is_scope_kind(NodeKind k);
bool is_type_kind(NodeKind k);
bool is_module_kind(NodeKind k);
std::optional<NodeKind> rust_kind(const RepoGraph& g, NodeId n);
bool rust_kind_in(const RepoGraph& g, NodeId n, KindFilter f);
std::optional<NodeId> module_node(const RepoGraph& g, std::string_view qname);
std::optional<NodeId> symbol_entry(const RepoGraph& g, NodeId scope, std::string_view name);

// Non-empty, only letters, digits (Unicode alphabetic or numeric) and '_'.
bool is_rust_ident_text(std::string_view s);
std::optional<std::vector<std::string>> split_rust_path(std::string_view text);
std::optional<NodeId> enclosing_scope(const RepoGraph& g, NodeId n, bool allow_inline);
std::optional<PathTarget> parent_module(const RustModuleTree& t, const RepoGraph& g, NodeId n);
std::optional<PathTarget> child_module(const RustModuleTree& t, const RepoGraph& g,
                                       const PathTarget& at, std::string_view name);
std::optional<PathTarget> self_type_of(const RepoGraph& g, NodeId n);
std::optional<PathTarget> target_via_uses(const RepoGraph& g, const UseView& v, NodeId scope,
                                          std::string_view name);
std::optional<std::pair<PathTarget, HeadKind>> resolve_path_head(
    const RustModuleTree& t, const RepoGraph& g, const UseView& v, NodeId caller, NodeId m1,
    NodeId m0, std::string_view segment);
std::optional<PathTarget> walk_path_rest(const RustModuleTree& t, const RepoGraph& g,
                                         const UseView& v, PathTarget at,
                                         std::span<const std::string> segments, bool& unique);
std::optional<NodeId> glob_lookup(const RustModuleTree& t, const RepoGraph& g, const UseView& v,
                                  NodeId scope, std::string_view name, KindFilter filter);
std::optional<PathTarget> type_in_module(const RepoGraph& g, NodeId module, std::string_view name);
std::optional<NodeId> unique_in_crate(const RustModuleTree& t, const RepoGraph& g, NodeId module,
                                      std::string_view name, bool types_only);
std::vector<NodeId> crate_items_named(const RustModuleTree& t, const RepoGraph& g, NodeId module,
                                      std::string_view name);
PathTarget pin_type_name(const RustModuleTree& t, const RepoGraph& g, PathTarget at,
                         NodeId module);

// Use resolution (uses.cpp): prints nothing; its line goes to `lines`.
UseTable resolve_uses(RepoGraph& g, const std::vector<ImportStmt>& imports,
                      const RustModuleTree& t, std::vector<std::string>& lines);
std::optional<std::pair<NodeId, std::string_view>> bind_use_kind(const RustModuleTree& t,
                                                                  const RepoGraph& g,
                                                                  const CallSite& c,
                                                                  const UseTable& table);

// Path calls (path_calls.cpp).
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_path_call(RustModuleTree& t,
                                                                       const RepoGraph& g,
                                                                       const CallSite& c,
                                                                       const UseTable& table);
bool text_has_access(std::string_view text, std::string_view needle, std::string_view sep,
                     std::string_view name);

std::optional<PathTarget> resolve_type_text(const RustModuleTree& t, const RepoGraph& g,
                                            const UseView& v, NodeId c, std::string_view text);
std::optional<size_t> crate_of_module(const RustModuleTree& t, const RepoGraph& g, NodeId m0);

// Trait impls (trait_impls.cpp): the parser's trait-impl references resolved into the tree's
// trait and blanket tables and taken out of `refs`, giving the type -> trait pairs of the impls
// whose type is a node of the repository (`admitted` where a blanket impl over a trait the type
// implements gives it the trait); then the method of `name` a type's traits and the blanket
// impls its bounds admit give it, where exactly one does (a trait target counts as a bound of a
// `value` only).
struct TraitImplEdge {
  NodeId type = 0, trait = 0;
  NodeId module = 0;  // the file the impl is written in, at `line`
  uint32_t line = 0;
  bool admitted = false;
};
std::vector<TraitImplEdge> resolve_trait_impls(RustModuleTree& t, const RepoGraph& g,
                                               const UseTable& table,
                                               std::vector<UnresolvedRef>& refs);
std::optional<NodeId> trait_default_method(const RustModuleTree& t, const RepoGraph& g,
                                           const PathTarget& at, std::string_view name,
                                           std::optional<size_t> crate, bool value);

// Enum variants (pass.cpp).
void bind_enum_variants(const RustModuleTree& t, RepoGraph& g, const UseTable& table);

code_domain::Evidence rust_evidence(std::string_view rule);

}  // namespace vesk::graph::rust_paths
