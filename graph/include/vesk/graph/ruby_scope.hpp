// Ruby scope binding: a receiver-less call names a method of the class or module around
// the caller (implicit self), and a constant receiver (U.h, Shop::Fmt.line) names the class
// or module declared under that name, looked up from the caller's namespaces outwards.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::ruby_scope {

inline constexpr size_t kImplicitSelf = 0, kConstantReceiver = 1;

struct RubyScope {
  // Classes and modules by the name their file declares them under ("Shop::Fmt").
  std::unordered_map<std::string, std::vector<NodeId>> declared;
};

RubyScope build_ruby_scope(const RepoGraph& g);
// The language hook of call binding: emitter "graph:ruby_scope".
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_hook(const RubyScope& scope, const RepoGraph& g,
                                                                  const CallSite& call, HookCounts& counts);
std::string report(const HookCounts& counts);

}  // namespace vesk::graph::ruby_scope
