// The call binders of the build, as the language graph builds of the tests take them.
#pragma once

#include <string>
#include <vector>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::testing {

inline CallBindHooks binders() {
  CallBindHooks h;
  h.bind_calls = [](RepoGraph& g, std::vector<CallSite>& c, CallBindStats& s, std::vector<std::string>& l) {
    calls::bind_calls(g, c, s, l, nullptr);
  };
  h.bind_calls_with_hook = [](RepoGraph& g, std::vector<CallSite>& c, CallBindStats& s,
                              std::vector<std::string>& l, const CallBindHook& hook) {
    calls::bind_calls(g, c, s, l, &hook);
  };
  h.post_bind_pass = [](RepoGraph& g, std::vector<UnresolvedRef>& r, CallBindStats& s,
                        std::vector<std::string>& l) { calls::post_bind_pass(g, r, s, l); };
  return h;
}

}  // namespace vesk::graph::testing
