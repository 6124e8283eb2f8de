// Go type-alias expansion for the Go package pass: signature texts rewritten so that
// identifiers naming a visible alias read as the alias's target, to a bounded depth; the
// scope of a file for that rewrite; and the pass's cached qualified-name resolution.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::graph {

// The Go package pass's table of file modules; read-only here.
struct GoFileTable {
  std::unordered_map<NodeId, std::string> packages;              // module -> package key
  std::unordered_map<NodeId, std::vector<std::string>> imports;  // module -> import entries
  // The pass's lookup: (module, import entry) -> key of the imported package, if known.
  std::function<std::optional<std::string>(NodeId, std::string_view)> import_package;
  std::unordered_set<NodeId> test_files;  // modules whose name ends in "_test"
};

struct GoScope {
  std::optional<std::string> package;
  std::set<std::string> imports;  // package keys the file imports, ascending
  bool is_test = false;
  bool operator==(const GoScope&) const = default;
};

struct GoAliasDecl {
  std::string name;    // "ID"
  std::string target;  // "int64"
  NodeId module = 0;   // declaring file module
  bool test_file = false;
  bool operator==(const GoAliasDecl&) const = default;
};

// Working state shared by every rewrite of one pass run; the cache and counters grow
// across calls, `in_progress` is empty between top-level calls.
struct GoAliasTables {
  std::unordered_set<std::string> alias_names;
  std::map<std::pair<std::string, std::string>, std::vector<GoAliasDecl>> aliases;  // (pkg, name)
  std::map<std::pair<std::string, std::string>, NodeId> others;  // non-alias declarations
  // (declaring module, alias) -> (expanded text, depth); an absent text cannot expand.
  std::map<std::pair<NodeId, std::string>, std::pair<std::optional<std::string>, uint32_t>>
      expansions;
  std::vector<std::pair<NodeId, std::string>> in_progress;
  uint64_t ambiguous = 0;
  uint64_t shadowed = 0;
  const RepoGraph* graph = nullptr;
  const GoFileTable* files = nullptr;
};

struct GoTypeText {
  std::string text;
  uint32_t depth = 0;  // greatest expansion depth used; 0 when nothing was replaced
  bool operator==(const GoTypeText&) const = default;
};
struct GoExpandFailure {
  bool budget = false;  // from the depth budget, not a cycle or a known failure
  bool operator==(const GoExpandFailure&) const = default;
};

// Non-strict calls never fail: what cannot be expanded stays as written. The pass calls it
// with budget 8 for a method signature in the scope of its declaring file.
std::expected<GoTypeText, GoExpandFailure> go_type_text(GoAliasTables& tables,
                                                        std::string_view text, const GoScope& scope,
                                                        uint32_t budget, bool strict);

// None when the module has no package key.
std::optional<GoScope> go_file_scope(const GoFileTable& files, const RepoGraph& graph,
                                     NodeId module);

// Resolution cache of one pass run; `resolve` is call binding's qualified-name resolver.
struct GoQnameCache {
  std::unordered_map<std::string, std::pair<bool, NodeId>> cache;
  std::pair<bool, NodeId> (*resolve)(const RepoGraph&, std::string_view) = nullptr;
  const std::unordered_set<NodeId>* test_files = nullptr;
};

// Resolves each distinct text once; a node declared in a test file is found only by a
// caller that is itself in a test file. Without a resolver nothing is found.
std::pair<bool, NodeId> resolve_qname_cached(GoQnameCache& state, const RepoGraph& graph,
                                             std::string_view text, bool caller_is_test);
// As resolve_qname_cached without adding to the cache (a text it lacks goes to `resolve`
// each time): the look-up of a cache filled before a read-only run.
std::pair<bool, NodeId> find_qname_cached(const GoQnameCache& state, const RepoGraph& graph,
                                          std::string_view text, bool caller_is_test);

}  // namespace vesk::graph
