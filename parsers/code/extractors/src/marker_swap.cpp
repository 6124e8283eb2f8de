// The marker swap after constant folding: a family's old site nodes leave the file's record
// with all that hangs on them, the rescan's sites take their places, and are anchored again.
#include <algorithm>

#include "vesk/parsers/code/extractors/anchoring.hpp"

namespace vesk::parsers::code::extractors::marker_swap {
namespace {

using graph::EdgeCategory;

// Swaps a set of old site nodes in a parsed file for the nodes of a rescan, keeping their place in
// the node list, the edge list and the module's children. Each position is taken before its erase
// and used for the later insert. Once the new nodes, edges and nav entries are in, the old
// anchoring edges are dropped and anchoring runs again over the rescan's markers. The edges it
// adds are cut off the tail, stamped with evidence and moved to where the old ones began.
template <class T, class Pred>
size_t first_pos(const std::vector<T>& v, Pred p) {
  return static_cast<size_t>(std::find_if(v.begin(), v.end(), p) - v.begin());
}

}  // namespace

void anchor_markers(graph::FileParse& file, graph::NodeId module, std::string_view language,
                    const std::unordered_set<graph::NodeId>& old_sites, Rescan&& rescan,
                    std::string_view path, const SwapHooks& hooks) {
  auto is_old = [&](graph::NodeId id) { return old_sites.contains(id); };
  // Asked before the erase below, which takes the cells away with the nodes.
  bool had_imports = std::any_of(file.nodes.begin(), file.nodes.end(), [&](const graph::Node& n) {
    return is_old(n.id) && graph::find_cell(n.cells, graph::CellType::IMPORTS);
  });
  // Nothing before the first old node is erased, so the index stays good: in [a, X, b, Y] with X
  // and Y old, s is 1 and the new nodes land between a and b. With no old node, s is the list's
  // size and they go to the end.
  size_t s = first_pos(file.nodes, [&](const graph::Node& n) { return is_old(n.id); });
  std::erase_if(file.nodes, [&](const graph::Node& n) { return is_old(n.id); });
  auto module_contains_old = [&](const graph::Edge& e) {
    return e.category == EdgeCategory::CONTAINS && e.from == module && is_old(e.to);
  };
  size_t u = first_pos(file.edges, module_contains_old);
  std::erase_if(file.edges, module_contains_old);
  for (graph::NodeId id : old_sites) {
    file.nav.names.erase(id);
    file.nav.qnames.erase(id);
    file.nav.kinds.erase(id);
    file.nav.parents.erase(id);
  }
  size_t e_pos = 0;
  if (auto ch = file.nav.children.find(module); ch != file.nav.children.end()) {
    e_pos = first_pos(ch->second, is_old);
    std::erase_if(ch->second, is_old);
  }
  // Ids are collected before the nodes are moved out. An id may be both old and fresh; only ids in
  // `gone` lose their remaining edges and unresolved references.
  std::unordered_set<graph::NodeId> fresh;
  for (const auto& n : rescan.nodes) fresh.insert(n.id);
  std::unordered_set<graph::NodeId> gone;
  for (graph::NodeId id : old_sites)
    if (!fresh.contains(id)) gone.insert(id);
  std::optional<graph::Cell> imports;
  if (had_imports && hooks.imports_cell) imports = hooks.imports_cell(file, language);

  s = std::min(s, file.nodes.size());
  file.nodes.insert(file.nodes.begin() + static_cast<ptrdiff_t>(s),
                    std::make_move_iterator(rescan.nodes.begin()),
                    std::make_move_iterator(rescan.nodes.end()));
  u = std::min(u, file.edges.size());
  file.edges.insert(file.edges.begin() + static_cast<ptrdiff_t>(u),
                    std::make_move_iterator(rescan.edges.begin()),
                    std::make_move_iterator(rescan.edges.end()));
  for (auto& nav : rescan.navs) {
    for (auto& [id, v] : nav.names) file.nav.names[id] = std::move(v);
    for (auto& [id, v] : nav.qnames) file.nav.qnames[id] = std::move(v);
    for (auto& [id, v] : nav.kinds) file.nav.kinds[id] = v;
    for (auto& [id, v] : nav.parents) file.nav.parents[id] = v;
    // Children lists are merged in id order so the result does not depend on map order.
    std::vector<graph::NodeId> parents;
    for (const auto& [p, _] : nav.children) parents.push_back(p);
    std::sort(parents.begin(), parents.end());
    for (graph::NodeId p : parents) {
      auto& src = nav.children[p];
      auto& dst = file.nav.children[p];
      if (p == module) {
        size_t at = std::min(e_pos, dst.size());
        dst.insert(dst.begin() + static_cast<ptrdiff_t>(at), src.begin(), src.end());
        // The next nav's children follow this one's: from 2, a list of three moves the position to
        // 5.
        e_pos = at + src.size();
      } else {
        dst.insert(dst.end(), src.begin(), src.end());
      }
    }
  }
  // Reused ids match too, so anchoring again does not double their edges.
  auto anchoring_old = [&](const graph::Edge& e) {
    return (e.category == EdgeCategory::HANDLED_BY && is_old(e.from)) ||
           (e.category == EdgeCategory::USES && is_old(e.to));
  };
  size_t p = first_pos(file.edges, anchoring_old);
  std::erase_if(file.edges, anchoring_old);
  std::erase_if(file.edges, [&](const graph::Edge& e) { return gone.contains(e.from) || gone.contains(e.to); });
  std::erase_if(file.unresolved, [&](const graph::UnresolvedRef& r) { return gone.contains(r.from); });
  // Edges from here on count as newly anchored, the hook's included, so both calls must only
  // append.
  size_t mark = file.edges.size();
  anchor_spans(file, path, module, rescan.markers);
  if (hooks.after_anchor) hooks.after_anchor(file, module, hooks.context);
  if (imports)
    for (auto& n : file.nodes)
      if (fresh.contains(n.id)) n.cells.push_back(*imports);
  std::vector<graph::Edge> added(std::make_move_iterator(file.edges.begin() + static_cast<ptrdiff_t>(mark)),
                                 std::make_move_iterator(file.edges.end()));
  file.edges.resize(mark);
  code_domain::Evidence ev;
  ev.emitter = "extractor:anchor";
  ev.rule = "const_fold";
  stamp_evidence_with(std::span(added), ev);
  // Dropping the edges of gone ids can leave the list shorter than p.
  p = std::min(p, file.edges.size());
  file.edges.insert(file.edges.begin() + static_cast<ptrdiff_t>(p),
                    std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace vesk::parsers::code::extractors::marker_swap
