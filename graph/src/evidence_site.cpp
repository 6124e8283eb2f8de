// Evidence placed at the site of an unresolved reference, for the passes that bind them.
#include "vesk/graph/build/assemble.hpp"

namespace vesk::graph {

code_domain::Evidence evidence_with_site(code_domain::Evidence ev, const UnresolvedRef& ref,
                                         const std::unordered_map<NodeId, std::string>& files) {
  auto it = files.find(ref.from_module);
  if (it == files.end()) it = files.find(ref.from);
  if (it != files.end()) ev.file = it->second;
  ev.line = ref.line;
  ev.basis = code_domain::EvidenceBasis::site;
  return ev;
}

}  // namespace vesk::graph
