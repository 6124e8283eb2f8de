// The "[timing]" lines.
#include <fmt/format.h>

#include "build/repo_steps.hpp"

namespace vesk::engine::build {

// Turns measured durations into "[timing]" text; the formatters only return their line. The
// per-repository line and the build line write each duration through duration_text, and the build
// line names its slowest pass as name:duration, or "none" when there is no such pass.
std::string print_repo_timing(const RepoTimings& t, std::string_view root_text) {
  return fmt::format("[timing] repo={} walk={} parse={} const_scan={} grafts={} language_build={}",
                     root_text, duration_text(t.walk), duration_text(t.parse),
                     duration_text(t.const_scan), duration_text(t.grafts),
                     duration_text(t.language_build));
}

std::optional<std::pair<std::string_view, Duration>> slowest_pass(
    const std::vector<std::pair<std::string_view, Duration>>& timings) {
  std::optional<std::pair<std::string_view, Duration>> best;
  // The strict comparison keeps the earliest of equally slow passes, and an empty list leaves the
  // result empty.
  for (const auto& t : timings)
    if (!best || t.second > best->second) best = t;
  return best;
}

std::string print_build_timing(const BuildTimings& t) {
  // The optional field brings its own leading space, so leaving it out gives no double gap before
  // total.
  std::string external =
      t.external_cells ? fmt::format(" external_cells={}", duration_text(*t.external_cells)) : "";
  std::string slowest = t.slowest_pass ? fmt::format("{}:{}", t.slowest_pass->first,
                                                     duration_text(t.slowest_pass->second))
                                       : "none";
  return fmt::format("[timing] build repos={} resolve={} post={} finalize={}{} total={} slowest_pass={}",
                     t.repos, duration_text(t.resolve), duration_text(t.post),
                     duration_text(t.finalize), external, duration_text(t.total), slowest);
}

}  // namespace vesk::engine::build
