// The greedy choice of levels: while some option fits, give the candidate whose next level
// buys the most weight per extra token that level. Ratios compare by exact 128-bit cross
// products. The literal form scans every option per pass; the ordered form keeps each
// candidate's options in one ordered set and makes the same choices, in O(n log n) while no
// choice lowers the tokens spent.
#include <limits>
#include <set>

#include "pack/pack_text.hpp"

namespace vesk::engine::pack {
namespace {

using u128 = unsigned __int128;

// The level a packed seed counts for under the neighbour cap: full once it is at its highest
// present level.
int seed_level(const Costed& c, Fidelity chosen) { return chosen == highest_present(c) ? 3 : int(chosen); }

// The best seed level, -1 while no seed is packed.
int best_seed_level(std::span<const Costed> c, std::span<const std::optional<Fidelity>> ch) {
  int best = -1;
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i].is_seed && ch[i]) best = std::max(best, seed_level(c[i], *ch[i]));
  return best;
}

struct Option {
  u128 gain = 0, extra = 0;
  uint32_t i = 0;
  uint8_t level = 0;
};

// Option of candidate `c` at its current level `cur` to level l, or none when it can never
// qualify (absent level, zero gain).
std::optional<Option> option_of(const Costed& c, std::optional<Fidelity> cur, uint32_t i, int l) {
  const LevelCost& to = c.levels[size_t(l)];
  if (!to.present) return std::nullopt;
  const uint64_t cur_tokens = cur ? c.levels[size_t(*cur)].tokens : 0;
  const uint64_t w_cur = cur ? fidelity_weight(*cur) : 0;
  const u128 gain = u128(fidelity_weight(Fidelity(l)) - w_cur) * c.rank;
  if (gain == 0) return std::nullopt;
  const u128 extra = to.tokens > cur_tokens ? to.tokens - cur_tokens : 0;
  return Option{gain, extra, i, uint8_t(l)};
}

// a ranks before b: a higher gain per extra token, then the earlier scan position.
struct Before {
  bool operator()(const Option& a, const Option& b) const {
    const u128 lhs = a.gain * b.extra, rhs = b.gain * a.extra;
    if (lhs != rhs) return lhs > rhs;
    if (a.i != b.i) return a.i < b.i;
    return a.level < b.level;
  }
};

bool fits(const Costed& c, std::optional<Fidelity> cur, int l, u128 used, uint64_t budget) {
  const uint64_t cur_tokens = cur ? c.levels[size_t(*cur)].tokens : 0;
  return used - cur_tokens + c.levels[size_t(l)].tokens <= budget;
}

}  // namespace

std::vector<std::optional<Fidelity>> greedy_scan(std::span<const Costed> c, uint64_t budget) {
  std::vector<std::optional<Fidelity>> ch(c.size());
  u128 used = 0;
  for (;;) {
    const int best_seed = best_seed_level(c, ch);
    std::optional<Option> best;
    for (uint32_t i = 0; i < c.size(); ++i) {
      for (int l = ch[i] ? int(*ch[i]) + 1 : 0; l < 4; ++l) {
        if (!c[i].is_seed && (best_seed < 0 || l > best_seed)) continue;
        auto o = option_of(c[i], ch[i], i, l);
        if (!o || !fits(c[i], ch[i], l, used, budget)) continue;
        if (!best || best->gain * o->extra < o->gain * best->extra) best = o;
      }
    }
    if (!best) break;
    const Costed& b = c[best->i];
    const uint64_t cur_tokens = ch[best->i] ? b.levels[size_t(*ch[best->i])].tokens : 0;
    used = used - cur_tokens + b.levels[best->level].tokens;
    ch[best->i] = Fidelity(best->level);
  }
  return ch;
}

std::vector<std::optional<Fidelity>> greedy_levels(std::span<const Costed> c, uint64_t budget) {
  if (c.size() >= std::numeric_limits<uint32_t>::max()) return greedy_scan(c, budget);
  // Every option of every candidate at its current level sits in `options` (best first) or,
  // once found not to fit, in `dropped`. Spending only grows, except through an option that
  // costs fewer tokens than the level it replaces: then the dropped options are tried again.
  // Neighbours' options above the best seed level wait until a seed reaches them.
  std::vector<std::optional<Fidelity>> ch(c.size());
  std::set<Option, Before> options;
  std::vector<std::vector<std::set<Option, Before>::iterator>> held(c.size());
  std::vector<std::vector<Option>> dropped(c.size());
  std::vector<uint32_t> dropped_by;  // candidates with dropped options
  u128 used = 0;
  int cap = -1;                        // the best seed level
  std::array<uint64_t, 4> seeds_at{};  // packed seeds by the level they count for

  auto add = [&](uint32_t i, int lo, int hi) {
    for (int l = std::max(lo, ch[i] ? int(*ch[i]) + 1 : 0); l <= hi && l < 4; ++l)
      if (auto o = option_of(c[i], ch[i], i, l)) held[i].push_back(options.insert(*o).first);
  };
  for (uint32_t i = 0; i < c.size(); ++i)
    if (c[i].is_seed) add(i, 0, 3);

  while (!options.empty()) {
    auto top = options.begin();
    const uint32_t i = top->i;
    const int l = top->level;
    if (!fits(c[i], ch[i], l, used, budget)) {
      if (dropped[i].empty()) dropped_by.push_back(i);
      dropped[i].push_back(*top);
      std::erase(held[i], top);
      options.erase(top);
      continue;
    }
    const u128 before = used;
    const uint64_t cur_tokens = ch[i] ? c[i].levels[size_t(*ch[i])].tokens : 0;
    used = used - cur_tokens + c[i].levels[size_t(l)].tokens;
    if (c[i].is_seed && ch[i]) --seeds_at[size_t(seed_level(c[i], *ch[i]))];
    for (auto it : held[i]) options.erase(it);
    held[i].clear();
    dropped[i].clear();
    ch[i] = Fidelity(l);
    if (c[i].is_seed) {
      ++seeds_at[size_t(seed_level(c[i], *ch[i]))];
      add(i, 0, 3);
    } else {
      add(i, 0, cap);
    }
    if (used < before) {
      for (uint32_t j : dropped_by) {
        for (const Option& o : dropped[j]) held[j].push_back(options.insert(o).first);
        dropped[j].clear();
      }
      dropped_by.clear();
    }
    int now = -1;
    for (int s = 3; s >= 0 && now < 0; --s)
      if (seeds_at[size_t(s)]) now = s;
    if (now > cap) {
      for (uint32_t j = 0; j < c.size(); ++j)
        if (!c[j].is_seed) add(j, cap + 1, now);
      cap = now;
    }
  }
  return ch;
}

}  // namespace vesk::engine::pack
