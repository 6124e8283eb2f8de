// What one pattern run keeps beside the frozen view: the handler pairs, the role context and
// the walk graph, all by view row so that every per-node question is an index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/engine/patterns.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::patterns {

// A node of the pattern table: a node record whose graph gives it a kind.
inline bool in_table(const graph::GraphView& v, uint32_t row) {
  return row < v.graph_rows && v.kind[row] != graph::NodeKind{};
}
inline bool is_kind(const graph::GraphView& v, uint32_t row, graph::NodeKind k) {
  return in_table(v, row) && v.kind[row] == k;
}

struct HandlerPair {
  uint32_t handler = 0;  // view rows
  uint32_t route = 0;
};

// The sets a role decision reads, filled once per run; answers are cached per row.
struct RoleContext {
  const graph::GraphView* v = nullptr;
  enum Flag : uint8_t { kHandler = 1, kOwner = 2, kServiceMember = 4 };
  std::vector<uint8_t> flags;        // per row
  std::vector<int8_t> service_role;  // per row: -1 not asked yet
  std::vector<uint8_t> role;         // per row: 0 not asked yet, else a role code + 1
};

bool has_service_role(RoleContext& c, uint32_t row);
std::optional<RoleWord> role_word(RoleContext& c, uint32_t row);

// Every route handler with its first server route (edge order), and the role context.
std::vector<HandlerPair> collect_handlers(const graph::GraphView& v, RoleContext& c);

// Positions below `rows` are view rows; positions from `rows` are sink proxies, each standing
// for one sink row, so that a walk ends where it enters a sink and never goes past it.
struct WalkGraph {
  uint32_t rows = 0;
  std::vector<uint32_t> offsets{0};  // per position: out entries, in walk-edge order
  std::vector<uint32_t> target, category;
  std::vector<uint32_t> sink_row;     // per proxy
  std::vector<uint32_t> sink_class;   // per proxy: the effect-sink row
};
WalkGraph build_walk_graph(const graph::GraphView& v);

struct WalkScratch {
  std::vector<uint32_t> seen, parent, category, queue;
  uint32_t stamp = 0;
};
HandlerMember walk_handler(const WalkGraph& w, RoleContext& c, WalkScratch& s, uint64_t max_depth,
                           const HandlerPair& pair);

}  // namespace vesk::engine::patterns
