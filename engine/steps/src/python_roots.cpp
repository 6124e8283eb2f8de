// Python import roots from the project roots and the walked paths.
#include "vesk/engine/steps/python_roots.hpp"

#include <algorithm>

namespace vesk::engine::build::lang_build {
namespace {

// Turns a folder path into a qualified-name prefix by replacing each slash, so "a/b" becomes
// "a::b".
std::string qname_prefix(std::string_view folder) {
  std::string out;
  for (char c : folder) {
    if (c == '/') out += "::";
    else out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> python_import_roots(std::span<const code_domain::ProjectRootEntry> roots,
                                             std::span<const std::string> files) {
  std::vector<std::string> out;
  for (const auto& r : roots)
    if (!r.path.empty() && (r.ecosystem == "python" || r.ecosystem == "declared"))
      out.push_back(qname_prefix(r.path));
  for (const std::string& f : files) {
    if (!f.ends_with(".py")) continue;
    // Searching on from at + 1 finds nested roots too: "src/pkg/src/a.py" yields "src" and
    // "src::pkg::src". The slash test keeps "mysrc/a.py" out, and at + 3 leaves off the trailing
    // slash.
    for (size_t at = f.find("src/"); at != std::string::npos; at = f.find("src/", at + 1))
      if (at == 0 || f[at - 1] == '/') out.push_back(qname_prefix(std::string_view(f).substr(0, at + 3)));
  }
  // std::unique drops only adjacent repeats, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vesk::engine::build::lang_build
