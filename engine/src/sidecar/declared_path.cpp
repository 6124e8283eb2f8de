// The one normal form of a path an entry declares, shared by the entry writers and the rule
// check, so that "./svc/", "/svc" and "svc" name one scope.
#include "sidecar/cells.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::sidecar {

std::string normalize_declared_path(std::string_view path) {
  std::string_view p = vesk::text::trim(path);
  if (p.size() >= 2 && p.substr(0, 2) == "./") p.remove_prefix(2);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p.empty() ? std::string(".") : std::string(p);
}

}  // namespace vesk::engine::sidecar
