// Call and reference binding inside one repository graph: the strategy table, the call
// binder with its language hook, the post-bind pass over unresolved references, method-level
// implements and the superclass binders of TypeScript/JavaScript. Everything runs on the
// thread that builds the graph (call binding may spread read-only chunks over the pool it is
// given), touches only that graph and the counters handed in, and never fails: what cannot be bound stays in the graph's call or unresolved list. Summary
// lines are appended to `lines` (no newline), never printed here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/id_positions.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

// The call binder's repository-wide indexes, each built on first use (all at once before a
// run split over the pool). They read the graph's nodes, kinds and member tables only, so
// one set serves every batch bound over a graph whose nodes and members stay as they are.
struct CallIndexes {
  struct TypeHit {
    NodeId id = 0;
    bool ambiguous = false;
  };
  std::optional<IdPositions> node_index;  // last position of an id
  std::optional<std::unordered_map<std::string, TypeHit>> types_by_name;
  std::optional<SymbolLookup> symbols;
  // package ("okhttp3") -> top-level name -> the one declaration the package's files give it,
  // from the modules' FactPackage facts (Java's, Kotlin's and PHP's `package`/`namespace` lines)
  using PackageMembers = std::unordered_map<std::string, std::unordered_map<std::string, TypeHit>>;
  std::optional<PackageMembers> package_members;
};

}  // namespace vesk::graph

namespace vesk::graph::calls {

// The strategies of call and reference binding; the value selects the counter (calls at
// the value, references at 10 + value) and the name is the evidence rule.
enum class Strategy : uint8_t {
  import_binding = 0,
  module_symbol = 1,
  package_symbol = 2,
  attribute = 3,
  self_method = 4,
  receiver_type = 5,
  global_unique = 6,
  enum_member = 7,
  global_unique_method = 8,
  type_method = 9,
};
struct StrategyDef {
  Strategy strategy{};
  std::string_view name;  // "import_binding"
  bool calls = false;     // used by bind_calls
  bool refs = false;      // used by post_bind_pass
};
extern const std::array<StrategyDef, 10> STRATEGIES;
inline std::string_view strategy_name(Strategy s) { return STRATEGIES[size_t(s)].name; }
inline constexpr size_t kRefCounterBase = 10;
inline constexpr size_t kExtraHookCounter = 20;

// Evidence with emitter and rule set, no file, no line, basis none.
code_domain::Evidence strategy_evidence(std::string_view emitter, std::string_view rule);

// ---- lookups shared by the binders ----
// The module a node belongs to: home module, else the nearest MODULE on the parent chain.
std::optional<NodeId> module_of(const RepoGraph& g, NodeId node);
std::optional<NodeId> container_member(const RepoGraph& g, NodeId container, std::string_view name);
// Whether `module` imports `name` from outside the repository (RepoGraph::external_imports).
bool imported_from_outside(const RepoGraph& g, NodeId module, std::string_view name);
// Classes, structs and modules (PACKAGE) declaring members, by the name their file declares
// them under: the qname past the file module's ("Admin::UsersController"), or the short name
// where the qname is the module's own. Each list is sorted.
std::unordered_map<std::string, std::vector<NodeId>> declared_types(const RepoGraph& g);
// Nearest proper ancestor of kind CLASS, STRUCT or ENUM.
std::optional<NodeId> enclosing_type(const CodeNav& nav, NodeId node);
std::optional<NodeId> type_or_interface_member(const RepoGraph& g, NodeId type, std::string_view name);
std::optional<std::string> local_type_of(const RepoGraph& g, NodeId caller, std::string_view name);
std::optional<std::string> member_type_of(const RepoGraph& g, NodeId caller, std::string_view name);
// The declared type text of a call's receiver or base (locals first, then fields).
std::optional<std::string> field_receiver_type(const RepoGraph& g, const CallSite& c);
// From `start` (normally at `open`): (true, the position after the matching `close`), quoted
// runs skipped; (false, a position at or past the end) when the text ends first.
std::pair<bool, size_t> skip_balanced(std::string_view text, size_t start, char open, char close);
// The target of `base.name` through the module's import bindings, by the bound node's kind.
std::optional<NodeId> attribute_target(const RepoGraph& g, const MemberMap* bindings,
                                       std::string_view base, std::string_view name);
// The member `name` of the node a base names, by its kind: a type's method, a module's or
// package's member, an interface's method.
std::optional<NodeId> named_base_member(const RepoGraph& g, NodeId base, std::string_view name);
// The package a module declares itself in (its FactPackage), or none.
const std::string* module_package(const RepoGraph& g, NodeId module);
// Every package's top-level names, each with the one declaration its files give it.
CallIndexes::PackageMembers package_members_of(const RepoGraph& g);
// A simple name as `module`'s file sees it through packages: its own package's declaration
// of it (a name the package declares twice names none), else the one declaration the packages
// it imports on demand give it (RepoGraph::on_demand_packages; two different ones are a tie
// and name none). The file's own declarations and single-type imports come before this.
std::optional<NodeId> package_visible_member(const RepoGraph& g, const CallIndexes::PackageMembers& packages,
                                             NodeId module, std::string_view name);
// The type a name written with its package names (base "okhttp3", name "Authenticator"; or
// base "com.x.Outer", name "Inner" for a nested type), or none.
std::optional<NodeId> package_qualified_type(const RepoGraph& g, const CallIndexes::PackageMembers& packages,
                                             std::string_view base, std::string_view name);
// T, or when T is a MODULE its member `name` (none when it has none).
std::optional<NodeId> heritage_import_target(const RepoGraph& g, NodeId target, std::string_view name);
// The file of the first POSITION cell (JSON payload) that names one, verbatim.
std::optional<std::string> position_file_of(std::span<const Cell> cells);
// position_file_of without a copy: a view of the cell's payload, valid while the cell is.
std::optional<std::string_view> position_file_view(std::span<const Cell> cells);
// The extension of the file of the id with the smallest qname ("?" when none).
std::string representative_extension(const RepoGraph& g, const std::vector<NodeId>& ids);
// Node id -> file of its first node with a readable position (of the ids in `only`, when
// given; read on `pool` when given).
std::unordered_map<NodeId, std::string> position_file_index(
    const RepoGraph& g, const std::unordered_set<NodeId>* only = nullptr,
    RunIndexed pool = nullptr);

using graph::CallIndexes;

// ---- binders ----
// Binds call sites in order: built-in strategies, the receiver-typed binder, then `hook`
// (may be null). Unbound call sites stay in `calls`, in order; bound ones leave it. With
// `pool`, many call sites and no hook or a shared one, chunks of them are bound on the pool;
// edges, left sites, counters and lines come out as from one run in order.
void bind_calls(RepoGraph& g, std::vector<CallSite>& calls, CallBindStats& stats,
                std::vector<std::string>& lines, const CallBindHook* hook,
                RunIndexed pool = nullptr);
// Binds unresolved references; those left unbound stay in `refs`, in order. Navigation
// links leave `refs`: they become NAVIGATES_TO edges, dead ones go to `g.unresolved`, and
// module-level ends move to the page component ("[nav]" line when any link or move).
// Chunks of references bind side by side on `pool` (null: on the calling thread).
void post_bind_pass(RepoGraph& g, std::vector<UnresolvedRef>& refs, CallBindStats& stats,
                    std::vector<std::string>& lines, RunIndexed pool = nullptr);

// A candidate member for the Go variant: the method of `type` named `name` that the type
// gets from an embedded struct, or none.
struct PromotedLookup {
  const void* state = nullptr;
  std::optional<NodeId> (*member)(const void* state, NodeId type, std::string_view name) = nullptr;
};
// Interface methods linked to the implementing type's methods of the same name (and, with
// `promoted`, to promoted methods). Returns the number of edges drawn.
uint64_t method_level_implements(RepoGraph& g, std::vector<std::string>& lines,
                                 const PromotedLookup* promoted = nullptr);

// ---- TypeScript/JavaScript inheritance ----
using SuperclassMap = std::map<NodeId, std::vector<NodeId>>;
SuperclassMap superclass_map(const RepoGraph& g);
enum class InheritedKind : uint8_t { Found, Ambiguous, NotFound };
struct Inherited {
  InheritedKind kind = InheritedKind::NotFound;
  NodeId member = 0;
};
Inherited find_inherited_member(const RepoGraph& g, const SuperclassMap& supers, NodeId cls,
                                std::string_view name);
struct InheritStats {
  uint64_t self = 0, super = 0, ambiguous = 0, abstract_implements = 0;
};
// Unbound self/super calls of `calls` bound through superclasses; the rest stay in order.
void inherited_method_calls(RepoGraph& g, std::vector<CallSite>& calls, InheritStats& stats);
void abstract_override_implements(RepoGraph& g, InheritStats& stats);
std::optional<std::string> inherit_report(std::string_view tag, const InheritStats& stats);

}  // namespace vesk::graph::calls
