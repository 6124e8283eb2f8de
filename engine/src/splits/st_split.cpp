// The units a source or sink text names: the units of the rows located under it as a path
// (a project label becomes its root), else the unit of the node it names (or of that node's
// enclosing module).
#include <algorithm>

#include "splits/state.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::splits {

Endpoint resolve_endpoint(const answers::AnswerGraph& a, const SplitState& s, const SplitsOptions& o,
                          std::string_view role, std::string_view text) {
  const std::string trimmed(vesk::text::trim(text));
  Endpoint ep;
  if (!trimmed.empty()) {
    const std::string path = answers::resolve_scope(a.graph, trimmed);
    for (const SplitNode& n : s.nodes)
      if (n.file && answers::path_in_scope(*n.file, path)) ep.units.push_back(n.unit);
    std::sort(ep.units.begin(), ep.units.end());
    ep.units.erase(std::unique(ep.units.begin(), ep.units.end()), ep.units.end());
    if (!ep.units.empty()) return ep;
    if (auto id = answers::resolve_seed(a, trimmed, o.scope)) {
      auto unit_of = [&](graph::NodeId x) -> std::optional<uint32_t> {
        for (const SplitNode& n : s.nodes)
          if (n.id == x) return n.unit;
        return std::nullopt;
      };
      std::optional<uint32_t> u = unit_of(*id);
      if (!u) {
        if (auto row = graph::row_of(a.view, *id); row && *row < a.view.graph_rows)
          if (auto m = enclosing_module(a, *row)) u = unit_of(m->id);
      }
      if (u) {
        ep.units.push_back(*u);
        return ep;
      }
    }
  }
  ep.note = std::string(role) + " `" + trimmed +
            "` names no unit in scope: no member is located under it as a path, and no node it names has a unit";
  return ep;
}

}  // namespace vesk::engine::splits
