// A revision's tree written out: materialize_tree against `git archive | tar -x` of the same
// revision into a fresh folder, best of a few runs each.
//   vesk_materialize_bench REPO [REV] [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vesk/code_domain/process.hpp"
#include "vesk/engine/git_rev.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_materialize_bench REPO [REV] [RUNS]\n");
    return 2;
  }
  const fs::path repo = argv[1];
  const std::string rev = argc > 2 ? argv[2] : "HEAD";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  // Resolved once, ahead of both clocks: each side then works on the same commit, and the lookup
  // is in neither figure.
  auto resolved = vesk::engine::git_rev::resolve_rev(repo, rev);
  if (!resolved) {
    std::fprintf(stderr, "%s\n", resolved.error().c_str());
    return 1;
  }
  // Start values above any real timing, so the first run replaces them through std::min.
  double best_tree = 1e300, best_archive = 1e300;
  uint64_t files = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto tree = vesk::engine::git_rev::materialize_tree(repo, *resolved);
    // The clock is read before the result is checked, so error handling and the later steps stay
    // outside the figure.
    const double ms = ms_since(t0);
    if (!tree) {
      std::fprintf(stderr, "%s\n", tree.error().c_str());
      return 1;
    }
    files = tree->files;
    // Declared inside the loop body, so each run's folder has its own owner, which lives until
    // that iteration ends.
    vesk::engine::git_rev::TreeDir owner(tree->dir);
    best_tree = std::min(best_tree, ms);

    const fs::path out = fs::temp_directory_path() / ("vesk-archive-bench-" + std::to_string(i));
    // The name depends on the run index alone, so a folder left by an earlier run may be there;
    // tar has to start from an empty one.
    fs::remove_all(out);
    fs::create_directories(out);
    // The second "sh" fills $0, which makes the repository $1, the commit $2 and the folder $3.
    // Passed as quoted arguments, paths with spaces stay whole.
    vesk::process::Command sh{"sh", {"-c", "git -C \"$1\" archive \"$2\" | tar -x -C \"$3\"", "sh", repo.string(),
                                     resolved->sha, out.string()}, {}};
    t0 = Clock::now();
    auto r = vesk::process::run(sh, false);
    best_archive = std::min(best_archive, ms_since(t0));
    // Removal comes after the time is taken and before the status check, so a failed run leaves no
    // folder behind either.
    fs::remove_all(out);
    if (!r || vesk::process::exit_code(r->status) != 0) {
      std::fprintf(stderr, "git archive failed\n");
      return 1;
    }
  }
  std::printf("files=%llu materialize_ms=%.1f archive_tar_ms=%.1f ratio=%.2f (goal <= 1.5)\n",
              static_cast<unsigned long long>(files), best_tree, best_archive, best_tree / best_archive);
  return 0;
}
