// Path text normalisation shared by answers and re-identification: callers hand in paths
// from git, diffs and users in any of these spellings.
#include "vesk/graph/model.hpp"

namespace vesk::graph {

std::string normalize_path(std::string_view path) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t b = path.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = path.find_last_not_of(kSpace);
  std::string out(path.substr(b, e - b + 1));
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  size_t skip = 0;
  while (out.compare(skip, 2, "./") == 0) skip += 2;
  out.erase(0, skip);
  return out;
}

}  // namespace vesk::graph
