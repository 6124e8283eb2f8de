// CellList: the inline first cell, the spill to a heap block and back, copies and moves of
// both forms, erase/insert, and an order equal to a std::vector's of the same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::graph {
namespace cell_list_test {

static_assert(std::is_nothrow_move_constructible_v<CellList>);
static_assert(std::is_nothrow_move_assignable_v<CellList>);
static_assert(std::is_nothrow_move_constructible_v<Edge>);
static_assert(std::is_same_v<decltype(CellList{} <=> CellList{}), std::strong_ordering>);
static_assert(std::ranges::contiguous_range<CellList> && std::ranges::sized_range<CellList>);

// "d:x" a DOC text cell, "e:x" an EVIDENCE JSON cell, "b:x" an EVIDENCE bytes cell. Texts
// longer than a cell holds inline own a block, so a leaked or doubly freed cell shows under
// the sanitizers.
Cell cell(std::string_view spec) {
  std::string text(spec.substr(2));
  switch (spec[0]) {
    case 'e': return json_cell(CellType::EVIDENCE, text);
    case 'b': return bytes_cell(CellType::EVIDENCE, text);
    default: return text_cell(CellType::DOC, text);
  }
}
std::vector<Cell> cells(std::initializer_list<std::string_view> specs) {
  std::vector<Cell> out;
  for (auto s : specs) out.push_back(cell(s));
  return out;
}
std::vector<Cell> as_vector(const CellList& l) { return std::vector<Cell>(l.begin(), l.end()); }

const std::string kLong(80, 'L');  // owns a heap block inside the cell

TEST(CellList, InlineThenSpillThenClear) {
  CellList l;
  EXPECT_TRUE(l.empty());
  EXPECT_FALSE(l.spilled());
  EXPECT_EQ(l.capacity(), 1u);
  l.push_back(cell("e:" + kLong));
  EXPECT_EQ(l.size(), 1u);
  EXPECT_FALSE(l.spilled());  // one cell: no heap block
  l.emplace_back(CellType::DOC, CellPayload{PayloadKind::Text, "second"});
  ASSERT_TRUE(l.spilled());
  EXPECT_EQ(as_vector(l), cells({"e:" + kLong, "d:second"}));
  for (int i = 0; i < 5; ++i) l.push_back(cell("d:" + std::to_string(i)));
  EXPECT_EQ(l.size(), 7u);
  EXPECT_GE(l.capacity(), 7u);
  EXPECT_EQ(l.front(), cell("e:" + kLong));
  EXPECT_EQ(l.back(), cell("d:4"));
  EXPECT_EQ(l[2], cell("d:0"));
  EXPECT_EQ(l.at(3), cell("d:1"));
  EXPECT_THROW((void)l.at(7), std::out_of_range);
  l.pop_back();
  EXPECT_EQ(l.size(), 6u);
  // A clear keeps the block, as a vector keeps its capacity; a shrink brings it back inline.
  l.clear();
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(l.spilled());
  EXPECT_EQ(l.begin(), l.end());
  l.shrink_to_fit();
  EXPECT_FALSE(l.spilled());
  l.push_back(cell("d:again"));
  EXPECT_FALSE(l.spilled());
  EXPECT_EQ(as_vector(l), cells({"d:again"}));
}

TEST(CellList, ShrinkToFit) {
  struct Case {
    const char* name;
    size_t keep;         // cells left after spilling to a block of eight
    bool spilled_after;  // one or none go back inline
  };
  constexpr Case kCases[] = {{"none", 0, false}, {"one", 1, false}, {"three", 3, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CellList l;
    l.reserve(8);
    for (int i = 0; i < 8; ++i) l.push_back(cell("d:" + kLong + std::to_string(i)));
    l.resize(c.keep);
    l.shrink_to_fit();
    EXPECT_EQ(l.spilled(), c.spilled_after);
    EXPECT_EQ(l.capacity(), std::max<size_t>(c.keep, 1));
    ASSERT_EQ(l.size(), c.keep);
    for (size_t i = 0; i < c.keep; ++i) EXPECT_EQ(l[i], cell("d:" + kLong + std::to_string(i)));
  }
}

// Appending one of its own cells works as with a vector, including when that spills.
TEST(CellList, AppendsOwnCell) {
  CellList l{cell("d:" + kLong)};
  l.push_back(l[0]);  // inline -> block of two
  l.push_back(l[1]);  // full block -> larger block
  l.emplace_back(l.front());
  EXPECT_EQ(as_vector(l), std::vector<Cell>(4, cell("d:" + kLong)));
  l.insert(l.begin(), l.back());
  EXPECT_EQ(l.size(), 5u);
}

TEST(CellList, CopiesAndMovesBothForms) {
  const std::vector<std::vector<Cell>> kLists = {
      {}, cells({"e:" + kLong}), cells({"e:a", "d:" + kLong}), cells({"d:1", "d:2", "e:3", "b:4"})};
  for (const auto& src : kLists) {
    SCOPED_TRACE(src.size());
    CellList a(src);
    CellList copy(a);
    EXPECT_EQ(as_vector(copy), src);
    EXPECT_EQ(as_vector(a), src);
    EXPECT_EQ(copy.spilled(), src.size() > 1);  // a copy is exact-size
    CellList moved(std::move(a));
    EXPECT_EQ(as_vector(moved), src);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a move leaves it empty
    a.push_back(cell("d:reused"));
    EXPECT_EQ(as_vector(a), cells({"d:reused"}));
    // Assignment over every other form, then self-assignment.
    for (const auto& other : kLists) {
      CellList to(other);
      to = copy;
      EXPECT_EQ(as_vector(to), src);
      CellList to2(other);
      CellList from(src);
      to2 = std::move(from);
      EXPECT_EQ(as_vector(to2), src);
      EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move)
      CellList x(other), y(src);
      swap(x, y);
      EXPECT_EQ(as_vector(x), src);
      EXPECT_EQ(as_vector(y), other);
    }
    CellList& self = copy;
    copy = self;
    EXPECT_EQ(as_vector(copy), src);
    copy = std::move(self);
    EXPECT_EQ(as_vector(copy), src);
  }
}

TEST(CellList, FromAndToVectorsAndSpans) {
  std::vector<Cell> v = cells({"d:a", "d:b"});
  CellList l = v;
  EXPECT_EQ(as_vector(l), v);
  l = std::vector<Cell>{cell("d:z")};
  EXPECT_EQ(as_vector(l), cells({"d:z"}));
  l = {cell("d:p"), cell("d:q"), cell("d:r")};
  EXPECT_EQ(as_vector(l), cells({"d:p", "d:q", "d:r"}));
  l = {};
  EXPECT_TRUE(l.empty());
  std::vector<Cell> taken = cells({"e:" + kLong});
  l = std::move(taken);
  EXPECT_EQ(as_vector(l), cells({"e:" + kLong}));
  l.push_back(cell("d:x"));
  std::span<const Cell> ro = l;
  EXPECT_EQ(ro.size(), 2u);
  EXPECT_EQ(ro.data(), l.data());
  std::span<Cell> rw = l;
  rw[1] = cell("d:y");
  EXPECT_EQ(l[1], cell("d:y"));
  EXPECT_EQ(find_cell(l, CellType::DOC), &l[1]);
  EXPECT_EQ(std::vector<Cell>(l.rbegin(), l.rend()), cells({"d:y", "e:" + kLong}));
}

TEST(CellList, InsertAndErase) {
  struct Case {
    const char* name;
    std::vector<Cell> start;
    void (*op)(CellList&);
    std::vector<Cell> want;
  };
  const Case kCases[] = {
      {"insert into empty", {}, [](CellList& l) { l.insert(l.begin(), cell("d:x")); }, cells({"d:x"})},
      {"insert before the inline cell",
       cells({"d:b"}),
       [](CellList& l) {
         auto at = l.insert(l.begin(), cell("d:a"));
         EXPECT_EQ(at, l.begin());
       },
       cells({"d:a", "d:b"})},
      {"insert in the middle",
       cells({"d:a", "d:c"}),
       [](CellList& l) { EXPECT_EQ(*l.insert(l.begin() + 1, cell("d:b")), cell("d:b")); },
       cells({"d:a", "d:b", "d:c"})},
      {"insert at the end", cells({"d:a"}), [](CellList& l) { l.insert(l.end(), cell("d:b")); },
       cells({"d:a", "d:b"})},
      {"insert a range",
       cells({"d:a", "d:d"}),
       [](CellList& l) {
         const auto more = cells({"d:b", "d:c"});
         l.insert(l.begin() + 1, more.begin(), more.end());
       },
       cells({"d:a", "d:b", "d:c", "d:d"})},
      {"erase the inline cell", cells({"d:a"}), [](CellList& l) {
         auto at = l.erase(l.begin());
         EXPECT_EQ(at, l.end());
       },
       {}},
      {"erase the first of three",
       cells({"d:a", "d:b", "d:c"}),
       [](CellList& l) { EXPECT_EQ(*l.erase(l.begin()), cell("d:b")); },
       cells({"d:b", "d:c"})},
      {"erase a range",
       cells({"d:a", "d:b", "d:c", "d:d"}),
       [](CellList& l) { l.erase(l.begin() + 1, l.begin() + 3); },
       cells({"d:a", "d:d"})},
      {"erase an empty range", cells({"d:a"}), [](CellList& l) { l.erase(l.begin(), l.begin()); },
       cells({"d:a"})},
      {"erase-remove",
       cells({"e:1", "d:a", "e:2", "d:b"}),
       [](CellList& l) {
         l.erase(std::remove_if(l.begin(), l.end(), [](const Cell& c) { return c.kind == CellType::EVIDENCE; }),
                 l.end());
       },
       cells({"d:a", "d:b"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CellList l(c.start);
    c.op(l);
    EXPECT_EQ(as_vector(l), c.want);
  }
}

// The order of Edge depends on this: element-wise, a shorter list first, exactly as a vector.
TEST(CellList, OrdersAsAVector) {
  struct Case {
    const char* name;
    std::vector<Cell> a, b;
  };
  const Case kCases[] = {
      {"both empty", {}, {}},
      {"empty before one", {}, cells({"e:"})},
      {"one before two with it first", cells({"e:a"}), cells({"e:a", "d:a"})},
      {"equal single", cells({"e:x"}), cells({"e:x"})},
      {"equal spilled", cells({"e:x", "d:y", "d:z"}), cells({"e:x", "d:y", "d:z"})},
      {"bytes of the first cell", cells({"e:a"}), cells({"e:b"})},
      {"first cell decides over length", cells({"e:b"}), cells({"e:a", "e:z"})},
      {"kind before payload", cells({"d:z"}), cells({"e:a"})},
      {"payload kind before bytes", cells({"e:zzz"}), cells({"b:a"})},
      {"second cell decides", cells({"e:a", "d:b"}), cells({"e:a", "d:c"})},
      {"high bytes after ascii", cells({"d:a"}), cells({"d:\xff"})},
      {"prefix first", cells({"d:ab"}), cells({"d:abc"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CellList a(c.a), b(c.b);
    EXPECT_EQ(a <=> b, c.a <=> c.b);
    EXPECT_EQ(b <=> a, c.b <=> c.a);
    EXPECT_EQ(a == b, c.a == c.b);
    EXPECT_EQ(a != b, c.a != c.b);
    // The same through the edge's defaulted order.
    Edge ea{1, 2, EdgeCategory{}, Confidence::Strong, a}, eb{1, 2, EdgeCategory{}, Confidence::Strong, b};
    EXPECT_EQ(ea <=> eb, c.a <=> c.b);
    EXPECT_EQ(ea == eb, c.a == c.b);
  }
}

TEST(CellList, EdgeHoldsItsCellIn64Bytes) {
  EXPECT_LE(sizeof(Edge), 64u);
  EXPECT_EQ(sizeof(CellList), sizeof(Cell) + 8);
}

}  // namespace
}  // namespace vesk::graph
