// Cycles of imports between modules: every strongly connected group of the module import
// graph, with a shortest import cycle through its first module located at its imports.
#include <algorithm>

#include "cycles/context.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/engine/check.hpp"

namespace vesk::engine::cycles {

std::vector<CycleRow> import_cycles(ServiceContext& c, uint64_t& sccs, uint64_t& nodes) {
  const answers::AnswerGraph& a = *c.answer;
  const check::ModuleImportGraph g = check::group_import_graph(a.view);
  const uint32_t imports = graph::id(graph::EdgeCategory::IMPORTS);
  const auto ix = activation::algo::build_adjacency(g.modules, g.edges,
                                                    activation::algo::CategoryFilter::from_slice({&imports, 1}));
  std::vector<CycleRow> rows;
  for (const auto& comp : activation::algo::cycles::strongly_connected(ix)) {
    ++sccs;
    nodes += comp.size();
    std::vector<std::pair<std::string, graph::NodeId>> by_qname;
    for (uint64_t id : comp) by_qname.emplace_back(answers::node_label(a, id).qname, id);
    std::sort(by_qname.begin(), by_qname.end());
    CycleRow row;
    for (const auto& hop : activation::algo::cycles::cycle_through(ix, comp, by_qname.front().second)) {
      std::optional<code_domain::Evidence> ev;
      if (auto it = g.edge_of.find({hop.from, hop.to}); it != g.edge_of.end()) ev = g.evidence[it->second];
      // IMPORTS is no link category: the hop has no channel.
      row.witness.push_back(hop_row(c, {hop.from, imports, hop.to}, ev));
    }
    std::vector<graph::NodeId> members(comp.begin(), comp.end());
    row.kind = "import_cycle";
    row.tier = "derived";
    row.services = component_services(c, members);
    row.mechanisms = {"IMPORTS"};
    row.members = member_qnames(a, members);
    row.size = members.size();
    row.member_ids = std::move(members);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vesk::engine::cycles
