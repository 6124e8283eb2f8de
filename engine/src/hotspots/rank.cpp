// Ranking one hotspot level: churn and centrality competition ranks, rows by the exact rank
// product, the cut to `top`. Every sort orders member positions and reads the members, the
// scores and the ranks through them; all three are stable, so members equal in every key keep
// the order the report listed them in.
#include <algorithm>
#include <bit>
#include <compare>
#include <numeric>

#include "vesk/engine/hotspots.hpp"

namespace vesk::engine::hotspots {
namespace {

struct Ranking {
  std::span<const HotspotMember> members;
  std::vector<answers::LocatedNode> nodes;  // per member
  std::vector<double> score;                // per member
  std::vector<uint64_t> churn_rank, centrality_rank;
};

std::strong_ordering name_then_id(const Ranking& l, size_t x, size_t y) {
  if (auto c = l.nodes[x].qname <=> l.nodes[y].qname; c != 0) return c;
  return l.members[x].node <=> l.members[y].node;
}

std::strong_ordering churn_order(const Ranking& l, size_t x, size_t y) {
  const HotspotMember &a = l.members[x], &b = l.members[y];
  if (a.churn != b.churn) return b.churn <=> a.churn;
  if (a.tie_key != b.tie_key) return b.tie_key < a.tie_key ? std::strong_ordering::less : std::strong_ordering::greater;
  return name_then_id(l, x, y);
}

// IEEE 754 totalOrder as an integer key: negative values have their magnitude bits flipped,
// so -0.0 sorts below +0.0 and NaNs sit at either end by sign.
int64_t total_order_key(double d) {
  const auto bits = std::bit_cast<int64_t>(d);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

std::strong_ordering centrality_order(const Ranking& l, size_t x, size_t y) {
  const int64_t a = total_order_key(l.score[x]), b = total_order_key(l.score[y]);
  if (a != b) return b <=> a;
  return name_then_id(l, x, y);
}

unsigned __int128 rank_product(const Ranking& l, size_t x) {
  return static_cast<unsigned __int128>(l.churn_rank[x]) * l.centrality_rank[x];
}

bool row_order(const Ranking& l, size_t x, size_t y) {
  const unsigned __int128 px = rank_product(l, x), py = rank_product(l, y);
  if (px != py) return px < py;
  const uint64_t mx = std::max(l.churn_rank[x], l.centrality_rank[x]);
  const uint64_t my = std::max(l.churn_rank[y], l.centrality_rank[y]);
  if (mx != my) return mx < my;
  return name_then_id(l, x, y) < 0;
}

// Competition ranks along `order`: a member tied with the one before it takes its rank,
// any other its own 1-based place (1, 1, 3).
template <class Tied>
std::vector<uint64_t> competition_ranks(std::span<const size_t> order, Tied&& tied) {
  std::vector<uint64_t> rank(order.size(), 0);
  for (size_t i = 0; i < order.size(); ++i)
    rank[order[i]] = i > 0 && tied(order[i - 1], order[i]) ? rank[order[i - 1]] : i + 1;
  return rank;
}

std::vector<size_t> sorted_positions(size_t n, auto&& less) {
  std::vector<size_t> p(n);
  std::iota(p.begin(), p.end(), size_t{0});
  std::ranges::stable_sort(p, less);
  return p;
}

void build_rows(const Ranking& l, std::span<const size_t> kept, std::string_view level, std::vector<HotspotRow>& out) {
  for (size_t i : kept) {
    const HotspotMember& m = l.members[i];
    HotspotRow r;
    r.level = level;
    r.node = l.nodes[i];
    r.churn = m.churn;
    r.lines_changed = m.lines_changed;
    r.last_change = m.last_change;
    r.churn_rank = l.churn_rank[i];
    r.centrality_rank = l.centrality_rank[i];
    r.ranked = l.members.size();
    out.push_back(std::move(r));
  }
}

}  // namespace

std::vector<HotspotRow> rank_level(const answers::AnswerGraph& a, std::span<const HotspotMember> members,
                                   std::string_view level, const Scores& centrality, uint64_t top) {
  Ranking l;
  l.members = members;
  const size_t n = members.size();
  l.nodes.reserve(n);
  l.score.reserve(n);
  for (const HotspotMember& m : members) {
    l.nodes.push_back(answers::node_label(a, m.node));
    auto s = centrality.find(m.node);
    l.score.push_back(s == centrality.end() ? 0.0 : s->second);
  }
  const auto by_churn = sorted_positions(n, [&](size_t x, size_t y) { return churn_order(l, x, y) < 0; });
  l.churn_rank = competition_ranks(by_churn, [&](size_t p, size_t q) {
    return members[p].churn == members[q].churn && members[p].tie_key == members[q].tie_key;
  });
  const auto by_score = sorted_positions(n, [&](size_t x, size_t y) { return centrality_order(l, x, y) < 0; });
  l.centrality_rank = competition_ranks(by_score, [&](size_t p, size_t q) {
    return std::bit_cast<uint64_t>(l.score[p]) == std::bit_cast<uint64_t>(l.score[q]);
  });
  auto rows = sorted_positions(n, [&](size_t x, size_t y) { return row_order(l, x, y); });
  if (top != 0 && top < rows.size()) rows.resize(top);
  std::vector<HotspotRow> out;
  out.reserve(rows.size());
  build_rows(l, rows, level, out);
  return out;
}

}  // namespace vesk::engine::hotspots
