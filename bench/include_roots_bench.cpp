// Include search roots over a generated tree: a compile_commands.json of N entries (default
// 100000) that repeat a few dozen -I folders, plus a CMakeLists.txt per source folder.
// Prints the database size, the time of resolve_include_roots and the roots found.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "build/c_includes/c_includes.hpp"

namespace fs = std::filesystem;
using namespace vesk::engine;

// Only the build files are real on disk: sources and headers exist as WalkedFile rows with empty
// text, and of their folders just include is created. The process id in the root's name keeps
// concurrent runs apart.
int main(int argc, char** argv) {
  size_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  fs::path root = fs::temp_directory_path() / ("vesk-roots-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "build");
  std::vector<WalkedFile> files;
  for (int d = 0; d < 40; ++d) {
    std::string dir = "libs/l" + std::to_string(d) + "/include";
    fs::create_directories(root / dir);
    files.push_back({dir + "/h.h", ""});
    files.push_back({"libs/l" + std::to_string(d) + "/src/a.cpp", ""});
    // The stream is a temporary, so the file is flushed and closed when the statement ends.
    std::ofstream(root / ("libs/l" + std::to_string(d)) / "CMakeLists.txt")
        << "target_include_directories(l PUBLIC include PRIVATE src)\n";
  }
  {
    // The block around the stream closes it before file_size and the timed call read the database;
    // otherwise buffered entries could be absent from both.
    std::ofstream db(root / "build/compile_commands.json");
    db << "[\n";
    for (size_t i = 0; i < entries; ++i) {
      db << (i ? ",\n" : "") << "{\"directory\":\"" << root.string() << "\",\"command\":\"c++ -O2";
      // Six consecutive folders, wrapping at 40: entry 38 names l38, l39, l0, l1, l2 and l3. From
      // 35 entries up, all 40 folders occur, so more entries add repeats and no new folders.
      for (int k = 0; k < 6; ++k) db << " -Ilibs/l" << (i + k) % 40 << "/include";
      db << " -isystem /usr/include/x -c libs/l" << i % 40 << "/src/f" << i << ".cpp\",\"file\":\"f" << i
         << ".cpp\"}";
    }
    db << "\n]\n";
  }
  auto size = fs::file_size(root / "build/compile_commands.json");
  auto t0 = std::chrono::steady_clock::now();
  auto roots = build::c_includes::resolve_include_roots(root, files, {}, root.string());
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("[bench] include roots: entries=%zu bytes=%llu resolve=%.1fms roots=%zu (db=%llu cmake=%llu conventional=%llu)\n",
              entries, static_cast<unsigned long long>(size), ms, roots.roots.size(),
              static_cast<unsigned long long>(roots.compile_commands),
              static_cast<unsigned long long>(roots.cmake),
              static_cast<unsigned long long>(roots.conventional));
  // Runs after the clock has stopped, so deleting the tree is not in the figure.
  fs::remove_all(root);
  return 0;
}
