// Ignore matching on hostile pattern files: thousands of many-star lines over a tree of
// paths, and a deep tree with a pattern file in every folder. Prints seconds per case.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vesk/code_domain/ignore.hpp"

using namespace vesk::code_domain;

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
  {
    // 300 nested folders, each with 200 patterns; every path is judged by each level.
    std::vector<IgnoreMatcher> levels(300);
    for (size_t d = 0; d < levels.size(); ++d)
      for (int i = 0; i < 200; ++i) {
        std::string tag = std::to_string(d) + "_" + std::to_string(i);
        (void)add_ignore_line(levels[d], i % 2 ? "**/*a*a*a*." + tag : "cache" + tag + "*");
      }
    std::string dir;
    size_t ignored = 0, judged = 0;
    auto t = std::chrono::steady_clock::now();
    for (size_t d = 0; d < levels.size(); ++d) {
      dir += "d" + std::to_string(d) + "/";
      std::string path = dir + "file.py";
      for (size_t k = 0; k <= d; ++k) {
        ++judged;
        ignored += ignore_verdict(levels[k], path, false) == IgnoreVerdict::Ignore;
      }
    }
    std::printf("nested files: levels=300 patterns_per_level=200 judged=%zu ignored=%zu seconds=%.3f\n",
                judged, ignored, seconds_since(t));
  }
  return 0;
}
