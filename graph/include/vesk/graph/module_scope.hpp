// Calls bound through the classes and modules a repository declares, by the name they are
// declared under. Ruby: a receiver-less call names a method of the class or module around
// the caller (implicit self), and a constant receiver (U.h, Shop::Fmt.line) names the class
// or module declared under that name, looked up from the caller's namespaces outwards.
// Elixir: a fully qualified call (Shop.B.h) names the function of the module declared so.
// PHP: a receiver typed with a class of the caller's own file names that class's method.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::module_scope {

inline constexpr size_t kImplicitSelf = 0, kConstantReceiver = 1;

struct ModuleScope {
  // Classes and modules by the name their file declares them under ("Shop::Fmt").
  std::unordered_map<std::string, std::vector<NodeId>> declared;
  // Ruby: the methods of classes defined on the class itself (`def self.find`); a bare call
  // reaches only a method of its own side, since self is the object in an instance method and
  // the class in a class method or the class body.
  std::unordered_set<NodeId> class_side;
};

// `ruby`: the class-side methods are read too.
ModuleScope build_module_scope(const RepoGraph& g, bool ruby = false);
// The language hooks of call binding: emitters "graph:ruby_scope", "graph:elixir_scope" and
// "graph:php_scope".
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_ruby(const ModuleScope& scope, const RepoGraph& g,
                                                                  const CallSite& call, HookCounts& counts);
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_elixir(const ModuleScope& scope, const RepoGraph& g,
                                                                    const CallSite& call, HookCounts& counts);
std::optional<std::pair<NodeId, code_domain::Evidence>> bind_php(const ModuleScope& scope, const RepoGraph& g,
                                                                 const CallSite& call, HookCounts& counts);
// "[ruby-scope] implicit_self=.. constant_receiver=.." for "ruby", and the like.
std::string report(std::string_view language, const HookCounts& counts);

}  // namespace vesk::graph::module_scope
