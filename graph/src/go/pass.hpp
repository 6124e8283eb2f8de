// The steps of the Go graph pass, one file each, in the order the pass runs them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/graph/go_packages.hpp"

namespace vesk::graph {
// The names a Go type text may use unqualified that belong to no package: the predeclared
// types and the type keywords.
bool go_predeclared(std::string_view name);
}  // namespace vesk::graph

namespace vesk::graph::go_packages {

// A module's package directory: its qname without the last "::" segment ("" at the top).
std::string_view package_dir_of(std::string_view qname);
// Its file stem: the last "::" segment.
std::string_view file_stem_of(std::string_view qname);
bool is_kind(const CodeNav& nav, NodeId id, NodeKind k);
// Module id -> file path, from the modules' POSITION cells; for evidence sites.
std::unordered_map<NodeId, std::string> module_files(const RepoGraph& graph);
code_domain::Evidence pass_evidence(std::string_view rule);
// The key of GoPackageIndex::dir_members.
std::string dir_member_key(std::string_view dir, std::string_view name);

struct SplitResult {
  std::vector<std::array<NodeId, 3>> bound;  // (method, module, type)
  uint64_t ambiguous = 0, unmatched = 0;
};
SplitResult bind_split_receivers(RepoGraph& graph);

std::pair<std::vector<UnresolvedRef>, std::vector<UnresolvedRef>> partition_embed_refs(
    std::vector<UnresolvedRef>&& refs, const CodeNav& nav);

struct EmbedBinding {
  std::string strategy;  // "embed_import" / "embed_package"
  NodeId from = 0, to = 0;
  uint32_t line = 0;
};
struct EmbedResult {
  std::vector<EmbedBinding> bindings;
  std::vector<UnresolvedRef> unbound;
  uint64_t struct_embeds = 0, embed_struct = 0, embed_interface = 0;
};
EmbedResult resolve_embeds(const RepoGraph& graph, const std::vector<ImportStmt>& imports,
                           std::vector<UnresolvedRef>&& embeds);
void compute_promoted_members(const RepoGraph& graph, const std::vector<EmbedBinding>& bindings,
                              GoPackageIndex& index);
void append_embed_edges(RepoGraph& graph, const std::vector<EmbedBinding>& bindings);

// The index's tables are filled side by side on `run` (when set).
GoPackageIndex build_package_index(const RepoGraph& graph, const std::vector<ImportStmt>& imports,
                                   RunIndexed run = nullptr);

struct ImportPathStats {
  uint64_t dir_bound_imports = 0, root_imports = 0, root_bound = 0;
};
ImportPathStats resolve_import_paths(RepoGraph& graph, const std::vector<ImportStmt>& imports,
                                     const GoPackageIndex& index);

struct HandlerStats {
  uint64_t bound = 0, other_file = 0, promoted = 0, unbound = 0;
  uint64_t functions = 0;  // package-level function handlers bound in another file of their package
  uint64_t typed = 0, typed_promoted = 0;  // method values bound by their variable's type
  uint64_t untyped_chains = 0;  // method values on a field chain whose type is not known
  uint64_t untyped_values = 0;  // method values on a variable whose type is not known
};
std::vector<UnresolvedRef> bind_package_type_handlers(RepoGraph& graph, GoPackageIndex& index,
                                                      std::vector<UnresolvedRef>&& refs,
                                                      HandlerStats& stats);
// Handler references by a package-level function's name, bare or through an import, that
// the registering file (or the import's bound file) does not declare: bound wherever in the
// package the function is, through package_function. The rest are returned in order.
std::vector<UnresolvedRef> bind_package_function_handlers(RepoGraph& graph,
                                                          const GoPackageIndex& index,
                                                          std::vector<UnresolvedRef>&& refs,
                                                          HandlerStats& stats);

// Identifier tokens of a signature text ("(Handler,int)(*Job)" gives Handler, int, Job).
std::vector<std::string_view> signature_identifiers(std::string_view s);

std::optional<AliasStats> expand_signature_aliases(RepoGraph& graph, const GoPackageIndex& index);
// Step 17: implicit interface implementation (IMPLEMENTS type -> interface, medium); none
// when the graph holds no interface. The interfaces are matched in chunks on `run` (when set).
// A type and an interface of two packages are linked only where imports join the packages;
// `module_roots` tells refusals across go.mod modules apart in the counts.
std::optional<IfaceStats> bind_interface_impls(RepoGraph& graph, const GoPackageIndex& index,
                                               RunIndexed run = nullptr,
                                               std::span<const std::string> module_roots = {});

}  // namespace vesk::graph::go_packages
