// The plain records every build produces, every store persists and every answer reads.
// They hold no pointers to each other: everything refers to nodes by NodeId. Field order is
// the serialised order (the parse cache depends on it).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/names.hpp"

namespace vesk::graph {

using NodeId = uint64_t;
using RepoId = uint64_t;

// Byte values are persisted; a larger value is a weaker confidence.
enum class Confidence : uint8_t { Strong = 0, Medium = 1, Weak = 2 };

// "strong" / "medium" / "weak".
std::string_view confidence_name(Confidence c);
// The weaker of the two.
constexpr Confidence weaker(Confidence a, Confidence b) { return a > b ? a : b; }

// Variant order fixes the serialised index and the ordering: Text < Json < Bytes.
enum class PayloadKind : uint8_t { Text = 0, Json = 1, Bytes = 2 };

struct CellPayload {
  PayloadKind kind = PayloadKind::Text;
  std::string data;  // text, JSON text or raw bytes

  auto operator<=>(const CellPayload&) const = default;
  bool operator==(const CellPayload&) const = default;
};

struct Cell {
  CellType kind{};  // 0 only in a default-made cell
  CellPayload payload;

  auto operator<=>(const Cell&) const = default;
  bool operator==(const Cell&) const = default;
};

inline Cell text_cell(CellType t, std::string s) {
  return Cell{t, {PayloadKind::Text, std::move(s)}};
}
inline Cell json_cell(CellType t, std::string s) {
  return Cell{t, {PayloadKind::Json, std::move(s)}};
}
inline Cell bytes_cell(CellType t, std::string s) {
  return Cell{t, {PayloadKind::Bytes, std::move(s)}};
}

struct Node {
  NodeId id = 0;
  RepoId repo = 0;
  Confidence confidence = Confidence::Strong;
  std::vector<Cell> cells;

  bool operator==(const Node&) const = default;
};

struct Edge {
  NodeId from = 0;
  NodeId to = 0;
  EdgeCategory category{};
  Confidence confidence = Confidence::Strong;
  std::vector<Cell> cells;  // normally exactly one EVIDENCE cell

  // The total edge order: from, to, category, confidence, then cells element-wise
  // (kind, payload variant, bytes), a shorter list first.
  auto operator<=>(const Edge&) const = default;
  bool operator==(const Edge&) const = default;

  // Appends one cell and returns the edge (builder style).
  Edge with_cell(Cell c) && {
    cells.push_back(std::move(c));
    return std::move(*this);
  }
};

enum class Direction : uint8_t { Forward = 0, Backward = 1, Both = 2 };
std::string_view direction_name(Direction d);  // "Forward", "Backward", "Both"

// The first cell of a type in a list, or nullptr. The pointer lives as long as the list.
const Cell* find_cell(std::span<const Cell> cells, CellType kind);

}  // namespace vesk::graph
