// Shared by the whole-build tests: reading a dump back, and running one of the test
// program's own child-mode tests under a given VESK_THREADS to get its dump.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vesk::test_support {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs this program with only `test` selected, VESK_THREADS=threads and VESK_TEST_DUMP
// naming a temporary file; the file's text, or none when the child failed.
inline std::optional<std::string> child_dump(const std::string& test, int threads) {
  namespace fs = std::filesystem;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::path out = fs::temp_directory_path() / ("vesk-dump-" + std::to_string(threads) + "-" +
                                              std::to_string(::getpid()));
  std::string cmd = "VESK_THREADS=" + std::to_string(threads) + " VESK_TEST_DUMP=" +
                    out.string() + " '" + self + "' --gtest_filter=" + test + " >/dev/null 2>&1";
  bool ok = std::system(cmd.c_str()) == 0;
  std::string text = read_file(out);
  fs::remove(out);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace vesk::test_support
