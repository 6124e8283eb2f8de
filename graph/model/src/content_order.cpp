// Content order of nodes: one reading of file, name, row and kind for every choice the
// build makes between same-name candidates.
#include "vesk/graph/content_order.hpp"

namespace vesk::graph {

ContentKey content_key(const CodeNav& nav, const Node& n) {
  ContentKey k;
  if (auto in_place = node_position_in_place(n.cells)) {
    k.placed = true;
    k.file = std::string(in_place->file);
    k.row = in_place->row.value_or(0);
  } else if (auto p = node_position(n.cells)) {
    k.placed = true;
    k.file = std::move(p->file);
    k.row = p->row.value_or(0);
  }
  if (const std::string* q = qname_of(nav, n.id)) k.qname = *q;
  if (auto kind = kind_of(nav, n.id)) k.kind = static_cast<uint32_t>(*kind);
  return k;
}

std::strong_ordering content_order(const ContentKey& a, NodeId a_id, const ContentKey& b, NodeId b_id) {
  if (a.placed != b.placed) return a.placed ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = a.file <=> b.file; c != 0) return c;
  if (auto c = a.qname <=> b.qname; c != 0) return c;
  if (auto c = a.row <=> b.row; c != 0) return c;
  if (auto c = a.kind <=> b.kind; c != 0) return c;
  return a_id <=> b_id;
}

}  // namespace vesk::graph
