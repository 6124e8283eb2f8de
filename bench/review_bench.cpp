// The review of a change on a repository whose working tree differs from a revision: the
// delta, the review over it, and the markdown rendering of the answer, best of a few runs each.
// Prints the rendering's share of the whole review (goal <= 0.01).
//   vesk_review_bench REPO [REV] [RUNS] [MARKDOWN_ROWS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vesk/engine/delta.hpp"
#include "vesk/engine/review.hpp"

using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_review_bench REPO [REV] [RUNS] [MARKDOWN_ROWS]\n");
    return 2;
  }
  const std::string repo = argv[1];
  const std::string rev = argc > 2 ? argv[2] : "HEAD";
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const uint64_t rows = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20;
  double best_delta = 1e300, best_review = 1e300, best_render = 1e300;
  size_t bytes = 0;
  vesk::engine::review::ReviewCounts counts;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto d = vesk::engine::delta::graph_delta_vs_rev(repo, rev);
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().c_str());
      return 1;
    }
    best_delta = std::min(best_delta, ms_since(t0));
    t0 = Clock::now();
    auto r = vesk::engine::review::review(*d, {});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    best_review = std::min(best_review, ms_since(t0));
    counts = r->counts;
    // One rendering is far below the clock's noise: the mean of a batch.
    constexpr int kBatch = 20;
    t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) bytes = vesk::engine::review::render_markdown(*r, rows).size();
    best_render = std::min(best_render, ms_since(t0) / kBatch);
  }
  const double whole = best_delta + best_review;
  std::printf("delta_ms=%.0f review_ms=%.0f (review over the delta) render_ms=%.3f bytes=%zu share=%.4f (goal <= 0.01) "
              "changed=%llu impact=%llu tests=%llu new=%llu resolved=%llu\n",
              best_delta, best_review, best_render, bytes, best_render / whole, (unsigned long long)counts.nodes_changed,
              (unsigned long long)counts.impact, (unsigned long long)counts.tests,
              (unsigned long long)counts.new_violations, (unsigned long long)counts.resolved_violations);
  return 0;
}
