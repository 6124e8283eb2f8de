// Nodes whose qname runs through a test, mock, fixture or example folder become weak, before
// the demotion and the later passes judge confidences. No undo, no line.
#include <algorithm>

#include "passes/pass_bodies.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::passes::body {
namespace {

constexpr std::string_view kTestWords[] = {"test",     "tests",    "spec",     "specs",   "mocks",
                                           "__tests__", "__mocks__", "fixture", "fixtures",
                                           "example",  "examples", "testdata", "e2e"};

bool has_test_segment(std::string_view q) {
  while (true) {
    size_t cut = q.find("::");
    std::string_view seg = q.substr(0, cut);
    for (std::string_view w : kTestWords)
      if (text::iequals(seg, w)) return true;
    if (cut == std::string_view::npos) return false;
    q.remove_prefix(cut + 2);
  }
}

}  // namespace

void downgrade_test_paths(graph::Graph& g, const PassContext&) {
  // Each node is judged on its own qname and only its own confidence changes, so chunks of
  // nodes run on the pool.
  constexpr size_t kChunk = 4096;
  for (graph::RepoGraph& r : g.repos) {
    if (r.nodes.empty() || r.nav.qnames.empty()) continue;
    parallel::run_indexed((r.nodes.size() + kChunk - 1) / kChunk, [&](size_t part) {
      size_t end = std::min(r.nodes.size(), (part + 1) * kChunk);
      for (size_t k = part * kChunk; k < end; ++k) {
        graph::Node& n = r.nodes[k];
        const std::string* q = graph::qname_of(r.nav, n.id);
        if (!q || q->starts_with("route:")) continue;
        if (has_test_segment(*q)) n.confidence = graph::Confidence::Weak;
      }
    });
  }
}

}  // namespace vesk::engine::passes::body
