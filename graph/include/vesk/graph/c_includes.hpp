// C and C++ bare calls bound through the scope a member's body is written in and through
// the headers the caller's file includes directly: the first language strategy of the C/C++
// call binder. One context per repository graph, on that build's thread.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::c_includes {

struct IncludeContext {
  // member -> MODULE or PACKAGE of the file its out-of-line body is written in
  std::unordered_map<NodeId, NodeId> defining_modules;
  std::unordered_map<NodeId, std::vector<NodeId>> includes;  // IMPORTS from -> to, edge order
  // module -> its namespaces (PACKAGE nodes) with their paths ("testing::internal"), node order
  std::unordered_map<NodeId, std::vector<std::pair<std::string, NodeId>>> namespaces;
  uint64_t bound = 0, ambiguous = 0;
};

IncludeContext include_context(const RepoGraph& g, std::unordered_map<NodeId, NodeId> defining_modules);
// Bare calls only: "defining_scope" (emitter "graph:cpp_members"), then "include"
// (emitter "graph:c_includes") when exactly one directly included module declares the name,
// else when, in the innermost of the caller's enclosing namespaces where any does, exactly
// one namespace of that path in the directly included modules declares it.
// Reads `ctx` only; the calls bound and left ambiguous are counted into `bound` and
// `ambiguous` (the caller's record: binding may run on several threads).
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_include_call(const IncludeContext& ctx,
                                                                          const RepoGraph& g,
                                                                          const CallSite& call,
                                                                          uint64_t& bound,
                                                                          uint64_t& ambiguous);
// "[c-includes] bare calls bound through a direct #include: ..." or none.
std::optional<std::string> report(const IncludeContext& ctx);

}  // namespace vesk::graph::c_includes
