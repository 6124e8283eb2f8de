// The ignore matcher: the first line of the input is a path, the rest are pattern lines;
// the path and each of its parents are matched as files and as folders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/code_domain/ignore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::code_domain;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  std::string_view path = text.substr(0, nl);
  IgnoreMatcher m;
  uint32_t line_no = 0;
  while (nl != std::string_view::npos) {
    text.remove_prefix(nl + 1);
    nl = text.find('\n');
    (void)add_ignore_line(m, text.substr(0, nl), ++line_no);
  }
  for (size_t end = path.size(); end > 0; end = path.rfind('/', end - 1)) {
    std::string_view rel = path.substr(0, end);
    (void)ignore_verdict(m, rel, false);
    (void)ignore_verdict(m, rel, true);
    if (end == std::string_view::npos || path.rfind('/', end - 1) == std::string_view::npos) break;
  }
  return 0;
}
