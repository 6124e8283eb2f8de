// The compilation-database reader and the CMake scanner: the input is streamed in pieces of
// varying size as one database, then scanned as one CMakeLists.txt; every entry's command
// line is split and its include flags taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "build/c_includes/c_includes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::engine::build::c_includes;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  size_t piece = size == 0 ? 1 : 1 + data[0] % 7;  // small pieces cross every refill edge
  ByteSource src = [&](char* buf, size_t n, std::string&) -> long {
    size_t take = std::min({n, piece, text.size() - at});
    std::copy_n(text.data() + at, take, buf);
    at += take;
    return static_cast<long>(take);
  };
  (void)stream_compile_entries(src, [](CompileEntry&& e) {
    std::vector<std::string> words = e.arguments ? *e.arguments : std::vector<std::string>{};
    if (e.command) words = split_command_line(*e.command);
    (void)include_flag_values(words);
  });
  (void)cmake_include_dirs(text, "lib", {});
  return 0;
}
