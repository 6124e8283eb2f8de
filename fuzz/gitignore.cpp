// The ignore matcher: the first line of the input is a path, the rest are pattern lines;
// the path and each of its parents are matched as files and as folders, by the whole path and
// by the directory states stepped in along it, which must agree.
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
  // Stepping in one directory at a time must give each prefix the verdict of its whole path.
  // (A path with empty segments has no walk that spells it.)
  const bool walkable = !path.starts_with('/') && path.find("//") == std::string_view::npos;
  IgnoreStatePtr at = ignore_start_state(m);
  for (size_t from = 0; walkable && from < path.size();) {
    size_t slash = path.find('/', from);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view name = path.substr(from, end - from);
    if (!name.empty()) {
      for (bool dir : {false, true})
        if (ignore_verdict_at(m, *at, name, dir) != ignore_verdict(m, path.substr(0, end), dir))
          __builtin_trap();
      at = ignore_enter_dir(m, at, name);
    }
    from = end + 1;
  }
  for (size_t end = path.size(); end > 0; end = path.rfind('/', end - 1)) {
    std::string_view rel = path.substr(0, end);
    (void)ignore_verdict(m, rel, false);
    (void)ignore_verdict(m, rel, true);
    if (end == std::string_view::npos || path.rfind('/', end - 1) == std::string_view::npos) break;
  }
  return 0;
}
