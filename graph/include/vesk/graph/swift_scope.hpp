// Swift scope binding: implicit self, members declared in extensions of the enclosing type,
// and constructions and static calls of types of the same directory module. Built once per
// Swift graph build; runs on that build's thread over its own graph.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::swift_scope {

struct TypeGroup {
  std::vector<NodeId> ids;         // module-level declarations of one name, node-list order
  std::optional<NodeId> primary;   // the one genuine type declaration among them
};

struct SwiftScope {
  std::unordered_map<NodeId, std::pair<std::string, std::string>> homes;  // type -> (dir, name)
  std::map<std::string, std::map<std::string, TypeGroup>> groups;          // dir -> name -> group
  uint64_t same_module_static = 0, same_module_type = 0, extension_member = 0;
};

SwiftScope build_swift_scope(const RepoGraph& g);
// A type is one node however many files extend it: a module-level extension whose type no
// declaration of its own folder holds under its kind (`extension ImageCache` in
// Sources/General for `class ImageCache` in Sources/Cache, or `extension Cart` beside
// `struct Cart`) joins the declared type (class, struct, enum or actor) whose
// folder shares the longest path with the extension's, when one alone does. Its members are
// re-keyed under the type and keep their file as their home module; the type keeps its place
// and kind. An extension of a type the repository does not declare, or of a name declared
// twice as near, stays as it is, as does a protocol's. Runs before the name indexes; the
// scope then counts the joined type in the extensions' folders too. Returns how many joined.
uint64_t join_extensions(RepoGraph& g, std::vector<CallSite>& calls, std::vector<UnresolvedRef>& unresolved);
// A type several files show keeps their cells in file order, so an extension in a file that
// sorts before the type's own (`Feed+X.swift` before `Feed.swift`) would lead, and every
// reader of the first CODE and POSITION cells would place the type at the extension. Moves
// the cells of the first genuine declaration (its CODE cell and the POSITION and DOC cells
// after it) in front of the extensions' on each such node; returns how many moved.
uint64_t lead_with_declarations(RepoGraph& g);
// Bare calls naming a member of the enclosing type (or of one of its extensions) become
// self calls; returns how many.
uint64_t bind_receivers(const RepoGraph& g, const SwiftScope& scope, std::vector<CallSite>& calls);
// What the hook counts, per chunk of call sites when binding runs on the pool.
struct SwiftCounts {
  uint64_t same_module_static = 0, same_module_type = 0, extension_member = 0;
};
// The language hook of call binding: emitter "graph:swift_scope". Reads the scope only.
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_hook(const SwiftScope& scope, const RepoGraph& g,
                                                                  const CallSite& call, SwiftCounts& counts);
void add_counts(SwiftScope& scope, const SwiftCounts& counts);
std::string report(const SwiftScope& scope, uint64_t implicit_self);

}  // namespace vesk::graph::swift_scope
