// Ignore matching on hostile pattern files: thousands of many-star lines over a tree of
// paths, and a deep tree with a pattern file in every folder. Prints seconds per case.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

#include "vesk/code_domain/ignore.hpp"
#include "vesk/code_domain/walk.hpp"

using namespace vesk::code_domain;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  {
    IgnoreMatcher m;
    std::string glob = "**/";
    for (int i = 0; i < 30; ++i) glob += "*a";
    for (int i = 0; i < 3000; ++i) (void)add_ignore_line(m, glob + "*b" + std::to_string(i));
    std::vector<std::string> paths;
    for (int i = 0; i < 2400; ++i)
      paths.push_back("src/pkg" + std::to_string(i % 40) + "/aaaa/module_" + std::to_string(i) + ".py");
    auto t = std::chrono::steady_clock::now();
    size_t ignored = 0;
    for (const auto& p : paths) ignored += ignore_verdict(m, p, false) == IgnoreVerdict::Ignore;
    std::printf("many-star lines: patterns=3000 paths=2400 ignored=%zu seconds=%.3f\n", ignored,
                seconds_since(t));
  }
  // Nested folders, each with 200 patterns and 20 files; every file is judged by each level
  // above it. Cost should follow files x applicable patterns (x4 for twice the depth): the
  // ratio of seconds is printed beside that of the judged pairs, at two depths, for the
  // matcher alone and for a walk of the same tree on disk.
  double seconds[2] = {}, walked[2] = {}, state_seconds[2] = {};
  size_t pairs[2] = {};
  const size_t kDepths[2] = {100, 200};
  for (int run = 0; run < 2; ++run) {
    const size_t depth = kDepths[run];
    std::vector<IgnoreMatcher> levels(depth);
    std::vector<std::string> lines(depth);
    for (size_t d = 0; d < levels.size(); ++d)
      for (int i = 0; i < 200; ++i) {
        std::string tag = std::to_string(d) + "_" + std::to_string(i);
        std::string line = i % 2 ? "**/*a*a*a*." + tag : "cache" + tag + "*";
        (void)add_ignore_line(levels[d], line);
        lines[d] += line + "\n";
      }
    std::string dir;
    size_t ignored = 0, judged = 0;
    auto t = std::chrono::steady_clock::now();
    for (size_t d = 0; d < levels.size(); ++d) {
      dir += "d" + std::to_string(d) + "/";
      for (int f = 0; f < 20; ++f) {
        std::string path = dir + "file" + std::to_string(f) + ".py";
        for (size_t k = 0; k <= d; ++k) {
          ++judged;
          ignored += ignore_verdict(levels[k], path, false) == IgnoreVerdict::Ignore;
        }
      }
    }
    seconds[run] = seconds_since(t);
    pairs[run] = judged * 200;
    std::printf("nested files: levels=%zu patterns_per_level=200 files=%zu judged=%zu ignored=%zu seconds=%.3f\n",
                depth, depth * 20, judged, ignored, seconds[run]);
    // The same judged from each level's directory state, stepped in as a walk descends.
    {
      size_t state_ignored = 0;
      auto ts = std::chrono::steady_clock::now();
      std::vector<IgnoreStatePtr> states;
      for (size_t d = 0; d < levels.size(); ++d) {
        for (size_t k = 0; k < states.size(); ++k)
          states[k] = ignore_enter_dir(levels[k], states[k], "d" + std::to_string(d));
        states.push_back(ignore_start_state(levels[d]));
        for (int f = 0; f < 20; ++f) {
          std::string name = "file" + std::to_string(f) + ".py";
          for (size_t k = 0; k <= d; ++k)
            state_ignored += ignore_verdict_at(levels[k], *states[k], name, false) == IgnoreVerdict::Ignore;
        }
      }
      state_seconds[run] = seconds_since(ts);
      std::printf("nested files by directory state: levels=%zu ignored=%zu seconds=%.3f\n", depth,
                  state_ignored, state_seconds[run]);
    }

    // The same tree on disk, walked as a build walks it.
    fs::path root = fs::temp_directory_path() / ("vesk_ignore_bench_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::path at = root;
    for (size_t d = 0; d < depth; ++d) {
      fs::create_directories(at);
      std::ofstream(at / ".gitignore") << lines[d];
      for (int f = 0; f < 20; ++f) std::ofstream(at / ("file" + std::to_string(f) + ".py")) << "x = 1\n";
      at /= "d" + std::to_string(d);
    }
    t = std::chrono::steady_clock::now();
    WalkHooks hooks;
    hooks.has_language = [](std::string_view rel) { return rel.ends_with(".py"); };
    auto out = walk_repo(root, {}, hooks);
    walked[run] = seconds_since(t);
    std::printf("nested walk: levels=%zu files=%zu seconds=%.3f\n", depth, out.files.size(), walked[run]);
    fs::remove_all(root);
  }
  std::printf("depth x2: judged pairs x%.2f, matcher seconds x%.2f, by state x%.2f, walk seconds x%.2f\n",
              double(pairs[1]) / double(pairs[0]), seconds[1] / seconds[0],
              state_seconds[1] / state_seconds[0], walked[1] / walked[0]);
  return 0;
}
