// The plain records every build produces, every store persists and every answer reads.
// They hold no pointers to each other: everything refers to nodes by NodeId. Field order is
// the serialised order (the parse cache depends on it).
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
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

// The bytes of one cell: owned, or a piece of a buffer the cells of one file share (a
// declaration's text is a piece of its file's text, so nested declarations hold no copies).
// Reads as a string_view; comparisons and ordering are by bytes, whatever the form.
class CellData {
 public:
  using Buffer = std::shared_ptr<const std::string>;

  CellData() = default;
  CellData(std::string s) : v_(std::move(s)) {}
  CellData(std::string_view s) : v_(std::string(s)) {}
  CellData(const char* s) : v_(std::string(s)) {}
  // Bytes [off, off + len) of `buf`, which must hold them.
  static CellData piece(Buffer buf, size_t off, size_t len) {
    CellData d;
    d.v_ = Piece{std::move(buf), static_cast<uint32_t>(off), static_cast<uint32_t>(len)};
    return d;
  }

  std::string_view view() const noexcept {
    if (const auto* p = std::get_if<Piece>(&v_))
      return std::string_view(p->buf->data() + p->off, p->len);
    return std::get<std::string>(v_);
  }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  // The bytes as an owned string, leaving this empty (no copy when owned).
  std::string take() {
    std::string out;
    if (auto* s = std::get_if<std::string>(&v_))
      out = std::move(*s);
    else
      out = std::string(view());
    v_ = std::string();
    return out;
  }
  bool is_piece() const noexcept { return std::holds_alternative<Piece>(v_); }

  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return view().size(); }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view::const_iterator begin() const noexcept { return view().begin(); }
  std::string_view::const_iterator end() const noexcept { return view().end(); }
  char operator[](size_t i) const noexcept { return view()[i]; }
  char front() const noexcept { return view().front(); }
  char back() const noexcept { return view().back(); }
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = std::string_view::npos) const noexcept {
    return view().rfind(s, pos);
  }
  size_t rfind(char c, size_t pos = std::string_view::npos) const noexcept {
    return view().rfind(c, pos);
  }
  std::string substr(size_t pos = 0, size_t n = std::string_view::npos) const {
    return std::string(view().substr(pos, n));
  }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  bool contains(std::string_view s) const noexcept { return view().find(s) != std::string_view::npos; }
  CellData& operator+=(std::string_view s) {
    std::string t = take();
    t += s;
    v_ = std::move(t);
    return *this;
  }

  friend bool operator==(const CellData& a, const CellData& b) noexcept { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const CellData& a, const CellData& b) noexcept {
    return a.view() <=> b.view();
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, CellData>)
  friend bool operator==(const CellData& a, const T& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, CellData>)
  friend std::strong_ordering operator<=>(const CellData& a, const T& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const CellData& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
  }
  friend std::string operator+(std::string_view a, const CellData& b) {
    std::string out(a);
    out += b.view();
    return out;
  }

 private:
  struct Piece {
    Buffer buf;
    uint32_t off = 0, len = 0;
  };
  std::variant<std::string, Piece> v_;
};

struct CellPayload {
  PayloadKind kind = PayloadKind::Text;
  CellData data;  // text, JSON text or raw bytes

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
