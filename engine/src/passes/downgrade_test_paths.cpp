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

bool test_word(std::string_view seg) {
  for (std::string_view w : kTestWords)
    if (text::iequals(seg, w)) return true;
  return false;
}

// Whether a "::" segment of `q` is a test word. `clean` is a prefix of an earlier qname, cut
// before one of its "::", whose segments are none: a qname that continues it past a "::"
// is split there as it would be from its start, so only the rest is read. A qname with no
// test segment leaves its own clean prefix for the next, as a file's nodes share theirs.
bool has_test_segment(std::string_view q, std::string_view& clean) {
  size_t at = 0;
  if (!clean.empty() && q.size() >= clean.size() + 2 && q.starts_with(clean) &&
      q.compare(clean.size(), 2, "::") == 0)
    at = clean.size() + 2;
  size_t last_cut = std::string_view::npos;
  while (true) {
    size_t cut = q.find("::", at);
    if (test_word(q.substr(at, cut == std::string_view::npos ? cut : cut - at))) return true;
    if (cut == std::string_view::npos) break;
    last_cut = cut;
    at = cut + 2;
  }
  // A prefix ending in ':' could be split across its end: it is not kept.
  if (last_cut != std::string_view::npos && last_cut > 0 && q[last_cut - 1] != ':')
    clean = q.substr(0, last_cut);
  return false;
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
      std::string_view clean;
      for (size_t k = part * kChunk; k < end; ++k) {
        graph::Node& n = r.nodes[k];
        const std::string* q = graph::qname_of(r.nav, n.id);
        if (!q || q->starts_with("route:")) continue;
        if (has_test_segment(*q, clean)) n.confidence = graph::Confidence::Weak;
      }
    });
  }
}

}  // namespace vesk::engine::passes::body
