// Stores written from two or more parts: every data access of the whole graph from a row of
// the split, with the mode each part touches the store in and its first writers.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "splits/state.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::splits {
namespace {

// Walks the ACCESSES_DATA edges that leave the nodes of the split and groups them by store id,
// gathering for each store the access flags of each part and the nodes that may write to it.
// Stores are found through the view's out edges because the node table holds none: both unit
// builders drop them. A second pass turns flags into modes, keeps stores with at least two parts
// that are not plain readers, and ranks them. part_of must run parallel to s.nodes.
constexpr size_t kWriters = 5;

// Flags are only ever set, never cleared, so the order in which a part's edges arrive does not
// matter.
struct Flags {
  bool read = false, write = false, unknown = false;
};

struct Entity {
  uint32_t row = 0;  // view row of the store
  std::map<uint32_t, Flags> parts;
  std::vector<uint32_t> writers;  // table indices, repeats included
};

bool store_kind(graph::NodeKind k) {
  using graph::NodeKind;
  return k == NodeKind::DATA_ENTITY || k == NodeKind::DATABASE || k == NodeKind::CACHE ||
         k == NodeKind::BLOB_STORE || k == NodeKind::SEARCH_INDEX;
}

// A known write outweighs doubt but a known read does not: write plus unknown stays "write", while
// read plus unknown becomes "unknown", since the unlabelled access might be a write.
std::string_view mode_of(const Flags& f) {
  if (f.read && f.write) return "read_write";
  if (f.write) return "write";
  if (f.read) return f.unknown ? "unknown" : "read";
  return "unknown";
}

// The text of the edge's first ACCESS_MODE cell when it is one of the three words.
std::optional<std::string_view> access_mode(const graph::Edge& e) {
  const graph::Cell* c = graph::find_cell(e.cells, graph::CellType::ACCESS_MODE);
  // No cell, a byte payload and any other spelling, such as "READ", all end as nullopt, which the
  // caller treats as a possible write.
  if (!c || c->payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  const std::string_view t = c->payload.data.view();
  if (t == "read" || t == "write" || t == "read_write") return t;
  return std::nullopt;
}

}  // namespace

std::vector<SharedWriteRow> shared_writes(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                          const SplitState& s, std::span<const uint32_t> part_of) {
  const graph::GraphView& v = a.view;
  std::vector<uint32_t> index_of_row(graph::row_count(v), kNoIndex);
  for (uint32_t i = 0; i < s.nodes.size(); ++i) index_of_row[s.nodes[i].row] = i;
  std::unordered_map<graph::NodeId, Entity> entities;
  for (uint32_t i = 0; i < s.nodes.size(); ++i) {
    for (const graph::ViewEdge& e : graph::out_edges(v, s.nodes[i].row, graph::EdgeCategory::ACCESSES_DATA)) {
      // The first repository graph holding the store decides its kind.
      if (e.neighbour >= v.graph_rows || !store_kind(v.kind[e.neighbour])) continue;
      const uint32_t part = part_of[i];
      Entity& ent = entities[v.ids[e.neighbour]];
      ent.row = e.neighbour;
      Flags& f = ent.parts[part];
      const auto mode = access_mode(*v.edges[e.edge]);
      if (!mode) f.unknown = true;
      else if (*mode == "read") f.read = true;
      else if (*mode == "write") f.write = true;
      else f.read = f.write = true;
      // Compares the optional itself, so an absent mode also differs from "read" and its node is
      // listed as a writer.
      if (mode != "read") ent.writers.push_back(i);
    }
  }
  std::vector<SharedWriteRow> rows;
  for (auto& [id, ent] : entities) {
    SharedWriteRow row;
    size_t writing = 0;
    bool unknown = false;
    for (const auto& [part, flags] : ent.parts) {
      const std::string_view m = mode_of(flags);
      row.parts.push_back(part);
      row.modes.emplace_back(part, std::string(m));
      // An unknown mode counts as writing: "write" in part 0 and "unknown" in part 1 give 2 and
      // the store is reported, while "write" and "read" give 1 and it is dropped.
      writing += m != "read";
      unknown = unknown || m == "unknown";
    }
    if (writing < 2) continue;
    row.entity = answers::node_label(a, id);
    row.kind = graph::node_kind_name(v.kind[ent.row]);
    // Writers by part, qname, then the row order.
    std::sort(ent.writers.begin(), ent.writers.end());
    // unique removes only adjacent repeats, hence the sort by index first.
    ent.writers.erase(std::unique(ent.writers.begin(), ent.writers.end()), ent.writers.end());
    std::sort(ent.writers.begin(), ent.writers.end(), [&](uint32_t x, uint32_t y) {
      if (part_of[x] != part_of[y]) return part_of[x] < part_of[y];
      if (s.nodes[x].qname != s.nodes[y].qname) return s.nodes[x].qname < s.nodes[y].qname;
      return row_before(s, labels, x, y);
    });
    for (uint32_t index : ent.writers) {
      if (row.writers.size() == kWriters) break;
      row.writers.push_back(answers::node_label(a, s.nodes[index].id));
    }
    // Counted after repeats are gone but before the cap: eight distinct writers give five labels
    // and a total of 8.
    row.writers_total = ent.writers.size();
    row.tier = unknown ? "heuristic" : "derived";
    rows.push_back(std::move(row));
  }
  // The rows come out of an unordered_map in no fixed order, so the comparison goes down to the
  // entity id to keep the output repeatable.
  std::stable_sort(rows.begin(), rows.end(), [](const SharedWriteRow& x, const SharedWriteRow& y) {
    if (x.parts.size() != y.parts.size()) return x.parts.size() > y.parts.size();
    if (x.writers_total != y.writers_total) return x.writers_total > y.writers_total;
    if (x.entity.qname != y.entity.qname) return x.entity.qname < y.entity.qname;
    return x.entity.id < y.entity.id;
  });
  return rows;
}

}  // namespace vesk::engine::splits
