// The plain records every build produces, every store persists and every answer reads.
// They hold no pointers to each other: everything refers to nodes by NodeId. Field order is
// the serialised order (the parse cache depends on it).
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <new>
#include <variant>
#include <vector>

#include "vesk/graph/cell_list.hpp"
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

// The shared part of an EVIDENCE payload held as a record: every byte of its compact JSON
// text but the line, with the decoded emitter, rule and file. Immutable once made and
// counted by reference, so cells of any thread and any graph may share one (evidence_head.cpp).
class EvidenceHead;
// Which strings of a head are present.
struct EvidenceHeadParts {
  std::string_view prefix;  // `{"emitter":...` up to the line (or the basis)
  std::string_view suffix;  // `,"basis":"..."}`
  std::string_view emitter;
  std::optional<std::string_view> rule, file;
  uint8_t basis = 0;        // the writer's basis byte, carried for readers
};
// A new head (one reference, for the caller to hand to CellData::evidence).
const EvidenceHead* make_evidence_head(const EvidenceHeadParts& parts);
void retain_evidence_head(const EvidenceHead* h) noexcept;
void release_evidence_head(const EvidenceHead* h) noexcept;
// The head's strings, views valid while the head is.
EvidenceHeadParts evidence_head_parts(const EvidenceHead& h) noexcept;
// The bytes of the head's block.
size_t evidence_head_bytes(const EvidenceHead& h) noexcept;

// The bytes of one cell: owned (short texts inline, longer ones in an exact-size heap block),
// a piece of a buffer the cells of one file share (a declaration's text is a piece of its
// file's text, so nested declarations hold no copies), or an evidence record (a shared head
// and a line: the JSON text is head.prefix [,"line":N] head.suffix, rendered when read). 32
// bytes whatever the form, as a std::string was, with room left for the cell's kinds. Reads
// as a string_view; comparisons and ordering are by bytes (a record's rendered text).
//
// A record renders its text on the first view() and keeps it while it lives (one atomic
// swap, so readers on several threads are safe); readers that go through text_of /
// with_text, or read the record itself (evidence_record), render nothing that stays.
class CellData {
 public:
  using Buffer = std::shared_ptr<const std::string>;

  CellData() noexcept { set_small(); }
  CellData(std::string_view s) { assign(s); }
  CellData(const std::string& s) { assign(s); }
  CellData(const char* s) { assign(std::string_view(s)); }
  CellData(const CellData& o) {
    if (o.tag_ == kPiece) {
      new (&u_.piece) Piece(o.u_.piece);
      tag_ = kPiece;
    } else if (o.tag_ == kRecord) {
      retain_evidence_head(o.u_.rec.head);
      new (&u_.rec) Record{o.u_.rec.head, {nullptr}, o.u_.rec.line};
      tag_ = kRecord;
      small_len_ = o.small_len_;
    } else {
      assign(o.view());
    }
  }
  CellData(CellData&& o) noexcept { steal(o); }
  CellData& operator=(const CellData& o) {
    if (this != &o) {
      CellData t(o);
      reset();
      steal(t);
    }
    return *this;
  }
  CellData& operator=(CellData&& o) noexcept {
    if (this != &o) {
      reset();
      steal(o);
    }
    return *this;
  }
  ~CellData() { reset(); }

  // Bytes [off, off + len) of `buf`, which must hold them.
  static CellData piece(Buffer buf, size_t off, size_t len) {
    CellData d;
    new (&d.u_.piece) Piece{std::move(buf), static_cast<uint32_t>(off), static_cast<uint32_t>(len)};
    d.tag_ = kPiece;
    return d;
  }
  // An evidence record: takes over the caller's reference to `head`; `line` is written when
  // `has_line`.
  static CellData evidence(const EvidenceHead* head, bool has_line, uint32_t line) noexcept {
    CellData d;
    new (&d.u_.rec) Record{head, {nullptr}, line};
    d.tag_ = kRecord;
    d.small_len_ = has_line ? 1 : 0;
    return d;
  }
  // The record of an evidence cell, or none for the other forms.
  struct EvidenceRecord {
    const EvidenceHead* head;
    std::optional<uint32_t> line;
  };
  std::optional<EvidenceRecord> evidence_record() const noexcept {
    if (tag_ != kRecord) return std::nullopt;
    return EvidenceRecord{u_.rec.head, small_len_ ? std::optional<uint32_t>(u_.rec.line) : std::nullopt};
  }
  bool is_record() const noexcept { return tag_ == kRecord; }
  // Whether a record has rendered its text for a view() (the bytes it then keeps).
  size_t kept_text_bytes() const noexcept;
  // Calls f with a view of the bytes, rendering a record's text for the call only.
  template <class F>
  decltype(auto) with_text(F&& f) const {
    if (tag_ != kRecord) return f(view());
    if (const char* t = u_.rec.text.load(std::memory_order_acquire)) return f(kept_view(t));
    char buf[kRenderStack];
    std::string big;
    return f(render(buf, big));
  }
  // Appends the bytes to out (a record rendered in place).
  void append_to(std::string& out) const;

  std::string_view view() const noexcept {
    switch (tag_) {
      case kPiece: return std::string_view(u_.piece.buf->data() + u_.piece.off, u_.piece.len);
      case kHeap: return std::string_view(u_.heap.p, u_.heap.len);
      case kRecord: return record_view();
      default: return std::string_view(u_.small, small_len_);
    }
  }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return str(); }
  std::string str() const {
    std::string out;
    append_to(out);
    return out;
  }
  // The bytes as an owned string, leaving this empty.
  std::string take() {
    std::string out = str();
    reset();
    return out;
  }
  bool is_piece() const noexcept { return tag_ == kPiece; }
  // Owned bytes in a block of their own (too long to sit inline).
  bool is_block() const noexcept { return tag_ == kHeap; }
  // The buffer a piece reads from; null for the other forms. Lives as long as this.
  const Buffer* piece_buffer() const noexcept { return tag_ == kPiece ? &u_.piece.buf : nullptr; }

  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return tag_ == kRecord ? record_size() : view().size(); }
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
  // Appends in place when owned on the heap with room (growth doubles, so repeated appends
  // stay linear); otherwise moves the bytes to a block of their own first.
  CellData& operator+=(std::string_view s) {
    std::string_view cur = view();
    size_t n = cur.size() + s.size();
    if (n <= kSmallMax && tag_ == kSmall) {
      std::memmove(u_.small + small_len_, s.data(), s.size());
      small_len_ = static_cast<uint8_t>(n);
      return *this;
    }
    if (tag_ == kHeap && n <= u_.heap.cap) {
      std::memmove(u_.heap.p + u_.heap.len, s.data(), s.size());
      u_.heap.len = n;
      return *this;
    }
    size_t cap = std::max(n, 2 * cur.size());
    char* p = new char[cap];
    std::memcpy(p, cur.data(), cur.size());
    std::memcpy(p + cur.size(), s.data(), s.size());
    reset();
    u_.heap = Heap{p, n, cap};
    tag_ = kHeap;
    return *this;
  }

  friend bool operator==(const CellData& a, const CellData& b) noexcept {
    if (a.tag_ != kRecord && b.tag_ != kRecord) return a.view() == b.view();
    return compare_records(a, b) == 0;
  }
  friend std::strong_ordering operator<=>(const CellData& a, const CellData& b) noexcept {
    if (a.tag_ != kRecord && b.tag_ != kRecord) return a.view() <=> b.view();
    return compare_records(a, b);
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, CellData>)
  friend bool operator==(const CellData& a, const T& b) noexcept {
    return a.with_text([&](std::string_view t) { return t == std::string_view(b); });
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, CellData>)
  friend std::strong_ordering operator<=>(const CellData& a, const T& b) noexcept {
    return a.with_text([&](std::string_view t) { return t <=> std::string_view(b); });
  }
  friend std::string operator+(const CellData& a, std::string_view b) {
    std::string out = a.str();
    out += b;
    return out;
  }
  friend std::string operator+(std::string_view a, const CellData& b) {
    std::string out(a);
    b.append_to(out);
    return out;
  }

 private:
  struct Piece {
    Buffer buf;
    uint32_t off = 0, len = 0;
  };
  struct Heap {
    char* p;
    size_t len, cap;
  };
  // `text` is the rendered text once a view() asked for it: a block of a uint32 length and the
  // bytes. small_len_ says whether the line is written.
  struct Record {
    const EvidenceHead* head;
    mutable std::atomic<const char*> text;
    uint32_t line;
  };
  static constexpr uint8_t kSmall = 0, kHeap = 1, kPiece = 2, kRecord = 3;
  static constexpr size_t kSmallMax = sizeof(Piece);
  static constexpr size_t kRenderStack = 256;

  std::string_view record_view() const noexcept;
  size_t record_size() const noexcept;
  static std::string_view kept_view(const char* t) noexcept {
    uint32_t n;
    std::memcpy(&n, t, sizeof n);
    return std::string_view(t + sizeof n, n);
  }
  // The record's text in buf when it fits, else in big.
  std::string_view render(char (&buf)[kRenderStack], std::string& big) const;
  static std::strong_ordering compare_records(const CellData& a, const CellData& b) noexcept;

  void set_small() noexcept {
    tag_ = kSmall;
    small_len_ = 0;
  }
  void assign(std::string_view s) {
    if (s.size() <= kSmallMax) {
      if (!s.empty()) std::memcpy(u_.small, s.data(), s.size());
      tag_ = kSmall;
      small_len_ = static_cast<uint8_t>(s.size());
      return;
    }
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    u_.heap = Heap{p, s.size(), s.size()};
    tag_ = kHeap;
  }
  // Takes o's bytes into this (which holds none), leaving o empty.
  void steal(CellData& o) noexcept {
    tag_ = o.tag_;
    small_len_ = o.small_len_;
    if (o.tag_ == kPiece) {
      new (&u_.piece) Piece(std::move(o.u_.piece));
      o.u_.piece.~Piece();
    } else if (o.tag_ == kRecord) {
      new (&u_.rec) Record{o.u_.rec.head, {o.u_.rec.text.load(std::memory_order_relaxed)}, o.u_.rec.line};
      o.u_.rec.~Record();
    } else if (o.tag_ == kHeap) {
      u_.heap = o.u_.heap;
    } else {
      std::memcpy(u_.small, o.u_.small, o.small_len_);
    }
    o.set_small();
  }
  void reset() noexcept {
    if (tag_ == kPiece) {
      u_.piece.~Piece();
    } else if (tag_ == kHeap) {
      delete[] u_.heap.p;
    } else if (tag_ == kRecord) {
      release_evidence_head(u_.rec.head);
      delete[] u_.rec.text.load(std::memory_order_relaxed);
      u_.rec.~Record();
    }
    set_small();
  }

  union U {
    U() noexcept {}
    ~U() {}
    Piece piece;
    Heap heap;
    Record rec;
    char small[sizeof(Piece)];
  } u_;
  uint8_t tag_ = kSmall;
  uint8_t small_len_ = 0;  // read by every move, whatever the form
};
static_assert(sizeof(CellData) == 32);

// The bytes of a cell as an owned string, a record rendered without keeping its text.
inline std::string text_of(const CellData& d) { return d.str(); }

// The bytes come first so that the kinds sit in their spare tail bytes: a cell is 32 bytes,
// not 48, and a graph holds several per node. Built and compared as {kind, bytes}: kind first.
struct CellPayload {
  [[no_unique_address]] CellData data;  // text, JSON text or raw bytes
  PayloadKind kind = PayloadKind::Text;

  CellPayload() = default;
  CellPayload(PayloadKind k, CellData d) : data(std::move(d)), kind(k) {}

  friend std::strong_ordering operator<=>(const CellPayload& a, const CellPayload& b) noexcept {
    if (auto c = a.kind <=> b.kind; c != 0) return c;
    return a.data <=> b.data;
  }
  friend bool operator==(const CellPayload& a, const CellPayload& b) noexcept {
    return a.kind == b.kind && a.data == b.data;
  }
};

struct Cell {
  [[no_unique_address]] CellPayload payload;
  CellType kind{};  // 0 only in a default-made cell

  Cell() = default;
  Cell(CellType k, CellPayload p) : payload(std::move(p)), kind(k) {}

  friend std::strong_ordering operator<=>(const Cell& a, const Cell& b) noexcept {
    if (auto c = a.kind <=> b.kind; c != 0) return c;
    return a.payload <=> b.payload;
  }
  friend bool operator==(const Cell& a, const Cell& b) noexcept {
    return a.kind == b.kind && a.payload == b.payload;
  }
};
static_assert(sizeof(CellPayload) == sizeof(CellData));
static_assert(sizeof(Cell) == sizeof(CellData));

// An edge's cells: the first one inline, so the usual single EVIDENCE cell costs no
// allocation of its own (cell_list.hpp).
using CellList = InlineFirstList<Cell>;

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
  CellList cells = {};  // normally exactly one EVIDENCE cell, held inline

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
// 24 bytes of ids, category and confidence, then the list with its inline cell: 64 in all. A
// larger edge costs every graph's edge vector 8 bytes per edge or more.
static_assert(sizeof(Edge) <= 64);

enum class Direction : uint8_t { Forward = 0, Backward = 1, Both = 2 };
std::string_view direction_name(Direction d);  // "Forward", "Backward", "Both"

// The first cell of a type in a list, or nullptr. The pointer lives as long as the list.
const Cell* find_cell(std::span<const Cell> cells, CellType kind);

}  // namespace vesk::graph
