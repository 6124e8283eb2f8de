// The pack core: the seeds' neighbours by spreading activation, every candidate costed at
// four levels on the subgraph, the greedy fit of the budget, then trimming while the text is
// still estimated above the budget. Trimming measures the text from its parts' lengths
// (title, blocks, outline, also and links parts), which gives the bytes a rendering would;
// the text itself is rendered once at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "pack/pack_text.hpp"

namespace vesk::engine::pack {
namespace {

using u128 = unsigned __int128;
// Seeds count down from here while a neighbour's rank is at most 1,000,000,000, so the leading
// seeds outrank every neighbour.
constexpr uint64_t kSeedRankTop = 1'999'999'999;

// Clamps a score to 0..1 and scales it to an integer: 0.25 becomes 250,000,000. A NaN fails the
// comparison inside max and becomes 0.
uint64_t rank_key(double score) {
  const double x = std::min(1.0, std::max(0.0, score));
  return uint64_t(std::llround(x * 1e9));
}

// The highest present level below `l`, or none.
std::optional<Fidelity> step_below(const Costed& c, Fidelity l) {
  // Levels can be missing: a node without code has just outline and qname. No result means the
  // next step down removes the candidate from the pack.
  for (int x = int(l) - 1; x >= 0; --x)
    if (c.levels[size_t(x)].present) return Fidelity(x);
  return std::nullopt;
}

// Measures one candidate: none when it is absent (not in the subgraph, or a level it would
// show renders nothing).
std::optional<Costed> measure(const NodeView& v, uint64_t t) {
  Costed c;
  for (int l = 0; l < 4; ++l) {
    const Fidelity f = Fidelity(l);
    // A level that would fall back to another stays absent, so the same text is not offered twice
    // at different levels.
    if (effective_level(v, f) != f) continue;
    const std::string text = render_at_level(v, f);
    if (text.empty()) return std::nullopt;
    // The token cost allows one byte more than the text, while bytes keeps the exact length that
    // TextLength adds up.
    c.levels[size_t(l)] = {true, level_tokens(text.size(), t)};
    c.bytes[size_t(l)] = text.size();
  }
  return c;
}

// The pack text's length for the chosen levels, kept part by part.
struct TextLength {
  size_t title = 0;
  size_t blocks = 0, block_count = 0;
  size_t outline = 0, outline_count = 0;
  size_t also = 0, also_count = 0;
  size_t links = 0;
  std::vector<uint8_t> shown;  // per candidate
  size_t shown_count = 0;

  // Adds or takes away one candidate at one level. A removal must name the level it was added at,
  // as the sums are unsigned. A qname returns before the shown flag is touched: it stays 0 from
  // the start or from the removal that came before.
  void add(const Costed& c, size_t at, Fidelity f, int sign) {
    const size_t b = c.bytes[size_t(f)];
    auto apply = [&](size_t& sum, size_t& count) {
      sum = sign > 0 ? sum + b : sum - b;
      count = sign > 0 ? count + 1 : count - 1;
    };
    switch (f) {
      case Fidelity::qname: apply(also, also_count); return;
      case Fidelity::outline: apply(outline, outline_count); break;
      case Fidelity::preview:
      case Fidelity::full: apply(blocks, block_count); break;
    }
    shown[at] = sign > 0;
    shown_count = sign > 0 ? shown_count + 1 : shown_count - 1;
  }
  // Each part after the title costs one more byte for the empty line before it. A 10-byte title,
  // one 100-byte block and two 20-byte outline lines give 110 + (11 + 40 + 2) = 163 bytes in 3
  // parts, so 165.
  size_t total() const {
    size_t bytes = title + blocks, parts = 1 + block_count;
    if (outline_count) bytes += 11 + outline + outline_count, ++parts;  // "## outline\n", joins, "\n"
    if (also_count) bytes += 6 + also + 2 * (also_count - 1) + 1, ++parts;  // "also: ", ", ", "\n"
    if (shown_count && links) bytes += 9 + links, ++parts;                 // "## links\n"
    return bytes + parts - 1;
  }
};

// Keeps candidate order, seeds before neighbours, and leaves out those without a level.
std::vector<PackEntry> entries_of(std::span<const PackCandidate> cand, std::span<const std::optional<Fidelity>> ch) {
  std::vector<PackEntry> out;
  for (size_t i = 0; i < cand.size(); ++i)
    if (ch[i]) out.push_back({cand[i].id, *ch[i]});
  return out;
}

// The rate is held in tenths of a byte per token: 35 prints as "3.5".
std::string rate_text(uint64_t t) { return fmt::format("{}.{}", t / 10, t % 10); }

PackRow pack_row(size_t position, const PackCandidate& c, Fidelity chosen, const answers::AnswerGraph& a,
                 const ViewMap& views) {
  const answers::LocatedNode n = answers::node_label(a, c.id);
  PackRow row;
  row.id = c.id;
  row.qname = n.qname;
  row.kind = n.kind;
  row.file = n.file;
  row.line = n.line;
  auto v = views.find(c.id);
  row.fidelity = fidelity_name(v == views.end() ? chosen : effective_level(v->second, chosen));
  row.tokens = c.levels[size_t(chosen)].tokens;
  // This is the place in the candidate list, not the scaled score, so the numbers have gaps where
  // candidates were left out.
  row.rank = position + 1;
  row.tier = c.tier;
  row.reason = c.is_seed ? "seed" : "neighbour";
  row.matched = c.matched;
  return row;
}

}  // namespace

// Rounds bytes * 10 / t up, with t in tenths and not zero: 14 bytes at 35 are 140 / 35 = 4 tokens.
// The 128-bit product cannot overflow, and a result too large for 64 bits is capped.
uint64_t estimate_tokens(uint64_t bytes, uint64_t t) {
  const u128 p = u128(bytes) * 10;
  const u128 v = (p + t - 1) / t;
  return v > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(v);
}

// As estimate_tokens, but with one byte added for a separator: 14 bytes at 35 become 150 / 35,
// rounded up to 5.
uint64_t level_tokens(uint64_t bytes, uint64_t t) {
  const u128 p = (u128(bytes) + 1) * 10;
  const u128 v = (p + t - 1) / t;
  return v > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(v);
}

void log_pack(const PackResult& r, uint64_t seed_count) {
  std::array<uint64_t, 4> at{};
  for (const PackRow& row : r.nodes)
    for (size_t l = 0; l < 4; ++l)
      if (row.fidelity == fidelity_name(Fidelity(l))) ++at[l];
  std::fprintf(stderr, "%s\n",
               fmt::format("[pack] query={} seeds={} candidates={} packed={} (full={} preview={} outline={} "
                           "qname={}) tokens={}/{} bytes={} bpt={} rerenders={}",
                           words_joined(r.query), seed_count, r.candidates, r.nodes.size(), at[3], at[2], at[1],
                           at[0], r.used_tokens, r.budget_tokens, r.bytes, r.bytes_per_token, r.rerenders)
                   .c_str());
}

// Takes the rate as the request gave it and passes it through rate_tenths itself. With nothing
// packed, every candidate counts as dropped.
PackResult empty_result(std::string query, uint64_t budget, uint32_t tenths, uint64_t seed_count,
                        uint64_t candidate_count, answers::Absence absence) {
  PackResult r;
  r.query = std::move(query);
  r.budget_tokens = budget;
  r.bytes_per_token = rate_text(rate_tenths(tenths));
  r.candidates = candidate_count;
  r.dropped = candidate_count;
  r.absence = std::move(absence);
  log_pack(r, seed_count);
  return r;
}

// With `literal` set, levels come from greedy_scan and each trimming step measures a real
// rendering; otherwise greedy_levels and the running length sums are used. Seed ids should be
// distinct, because the renderer shows an id once while the sums count each candidate.
PackResult pack_core_with(const answers::AnswerGraph& a, std::string query, std::vector<PackSeed> seeds,
                          const PackRequest& req, bool literal) {
  const uint64_t t = rate_tenths(req.bytes_per_token_tenths);
  std::vector<uint64_t> seed_ids;
  seed_ids.reserve(seeds.size());
  for (const PackSeed& s : seeds) seed_ids.push_back(s.id);

  // Neighbours: callers and callees both ways, every positive score, best first.
  activation::ActivationParams params = activation_params(req.preset);
  params.direction = graph::Direction::Both;
  params.top_k = std::numeric_limits<uint64_t>::max();
  // The candidate limit includes the seeds: 40 with 5 seeds leaves room for 35 neighbours. More
  // seeds than the limit leaves 0 instead of wrapping, and the seeds stay.
  const uint64_t room = req.candidates > seeds.size() ? req.candidates - seeds.size() : 0;
  // Without a scope only the first rows past the seeds are kept, so only that many (plus the
  // seeds, which may be among them) are put in order; the scope line counts every row.
  if (!req.scope) params.top_k = room + seeds.size() < room ? params.top_k : room + seeds.size();
  auto act = activate_ids(a, seed_ids, params);
  std::vector<activation::ScoredRow> rows;
  {
    // Starting from the seeds, one set keeps out both the seeds themselves and repeated rows.
    IdSet skip(seed_ids.begin(), seed_ids.end());
    for (const auto& row : act.rows)
      if (row.score > 0 && skip.insert(row.id).second) rows.push_back(row);
  }
  // The filter runs before the cut to `room`, so places are not spent on rows outside the scope.
  // Seeds are not filtered here.
  if (req.scope) {
    const std::string path = answers::resolve_scope(a.graph, *req.scope);
    const size_t before = rows.size();
    const size_t unlocatable = answers::retain_in_scope(a, rows, path, [](const activation::ScoredRow& row) { return row.id; });
    std::fprintf(stderr, "%s\n",
                 fmt::format("[scope] pack scope={}: {} -> {} (unlocatable={})", path, before, rows.size(), unlocatable)
                     .c_str());
  }
  if (rows.size() > room) rows.resize(room);

  std::vector<uint64_t> ids = seed_ids;
  for (const auto& row : rows) ids.push_back(row.id);
  // The subgraph's views and edges, read in place through the view where it can say them;
  // otherwise from a copied subgraph.
  const auto in_place = view_subset(a.graph, a.view, ids);
  // The graph stays empty when the view is read in place. It can still be passed to the renderer
  // below, since those calls supply the links.
  const graph::Graph sub = in_place ? graph::Graph{} : subgraph(a.graph, ids);
  ViewMap views;
  if (in_place) {
    for (uint32_t row : in_place->rows)
      views.emplace(a.view.ids[row], node_view(a.graph.repos[a.view.repo[row]], *a.view.nodes[row]));
  } else {
    views = node_views(sub);
  }

  std::vector<PackCandidate> cand;
  std::vector<Costed> costed;
  // Adds to both lists or to neither, so cand[i], costed[i] and later ch[i] describe the same
  // node. Ids without a view or with an empty rendering are dropped here.
  auto take = [&](PackCandidate c) {
    auto v = views.find(c.id);
    if (v == views.end()) return;
    auto m = measure(v->second, t);
    if (!m) return;
    c.levels = m->levels;
    m->rank = c.rank;
    m->is_seed = c.is_seed;
    costed.push_back(*m);
    cand.push_back(std::move(c));
  };
  for (size_t i = 0; i < seeds.size(); ++i)
    take({{}, seeds[i].tier, seeds[i].id, i < kSeedRankTop ? kSeedRankTop - i : 0, seeds[i].matched, true});
  for (const auto& row : rows) take({{}, "derived", row.id, rank_key(row.score), std::nullopt, false});

  std::vector<std::optional<Fidelity>> ch = literal ? greedy_scan(costed, req.budget) : greedy_levels(costed, req.budget);
  const std::string title = "context for " + query;
  // Only candidates are ever shown: the links and renderings read their views alone.
  {
    ViewMap kept;
    for (const PackCandidate& c : cand) kept.emplace(c.id, views.at(c.id));
    views = std::move(kept);
  }
  std::vector<Link> links;
  if (in_place) {
    std::vector<const graph::Edge*> edges;
    edges.reserve(in_place->edges.size());
    for (uint32_t e : in_place->edges) edges.push_back(a.view.edges[e]);
    links = links_among(edges, views);
  } else {
    links = candidate_links(sub, views);
  }

  // Trimming: lower the candidate of least value per token one step at a time.
  std::vector<std::pair<uint32_t, uint32_t>> link_ends;
  {
    // Every link end is found, because the links were built from views that now hold candidates
    // only; at() would throw otherwise.
    std::unordered_map<uint64_t, uint32_t> at;
    for (size_t i = 0; i < cand.size(); ++i) at.emplace(cand[i].id, uint32_t(i));
    link_ends.reserve(links.size());
    for (const Link& l : links) link_ends.emplace_back(at.at(l.from), at.at(l.to));
  }
  TextLength len;
  len.title = title_line(title).size();
  len.shown.assign(cand.size(), 0);
  size_t packed = 0, neighbours_packed = 0;
  std::array<uint64_t, 4> neighbours_at{}, seeds_at{};
  uint64_t seeds_packed = 0;
  // A seed at its own highest level counts as full. One without code at outline is thus counted at
  // 3, not 1, and does not look worse than a neighbour shown in preview.
  auto seed_level = [&](size_t i, Fidelity f) { return size_t(f == highest_present(costed[i]) ? Fidelity::full : f); };
  for (size_t i = 0; i < cand.size(); ++i) {
    if (!ch[i]) continue;
    ++packed;
    len.add(costed[i], i, *ch[i], +1);
    if (cand[i].is_seed) {
      ++seeds_packed;
      ++seeds_at[seed_level(i, *ch[i])];
    } else {
      ++neighbours_packed;
      ++neighbours_at[size_t(*ch[i])];
    }
  }
  len.links = links_length(links, link_ends, len.shown);
  auto text_bytes = [&]() -> size_t {
    if (!literal) return len.total();
    return render_markdown_views(sub, views, title, entries_of(cand, ch), &links).size();
  };
  // A candidate can take at most four steps: full, preview, outline, qname, gone.
  const uint64_t bound = 4 * uint64_t(packed);
  uint64_t rerenders = 0;
  while (estimate_tokens(text_bytes(), t) > req.budget && rerenders < bound) {
    // The highest level any packed neighbour holds, or -1 without neighbours.
    int cap = -1;
    for (int l = 3; l >= 0 && cap < 0; --l)
      if (neighbours_at[size_t(l)]) cap = l;
    std::optional<size_t> target;
    u128 t_value = 0, t_cost = 0;
    // Runs from the last candidate to the first with a strict comparison, so on a tie the later
    // one is lowered.
    for (size_t k = cand.size(); k-- > 0;) {
      if (!ch[k]) continue;
      // While neighbours remain, a seed may not be lowered if that removes the last seed or leaves
      // the best seed level under the best neighbour level. With cap 2, a lone seed may go from
      // full to preview but not on to outline until the neighbours come down.
      if (cand[k].is_seed && neighbours_packed) {
        auto lowered = step_below(costed[k], *ch[k]);
        auto at = seeds_at;
        --at[seed_level(k, *ch[k])];
        if (lowered) ++at[size_t(*lowered)];
        int best = -1;
        for (int l = 3; l >= 0 && best < 0; --l)
          if (at[size_t(l)]) best = l;
        if (seeds_packed - (lowered ? 0 : 1) == 0 || best < cap) continue;
      }
      const u128 value = u128(fidelity_weight(*ch[k])) * cand[k].rank;
      const u128 cost = std::max<uint64_t>(costed[k].levels[size_t(*ch[k])].tokens, 1);
      // Compares value per token by cross-multiplying, which avoids rounding. At rank 500,000,000,
      // a full block of 200 tokens is worth 25,000,000 per token and a qname of 5 tokens
      // 100,000,000, so the block is lowered first.
      if (!target || value * t_cost < t_value * cost) target = k, t_value = value, t_cost = cost;
    }
    if (!target) break;
    const size_t k = *target;
    const auto lowered = step_below(costed[k], *ch[k]);
    // The old level is taken out of the sums and counts before ch[k] changes, since they are read
    // from it.
    len.add(costed[k], k, *ch[k], -1);
    const bool was_shown = *ch[k] != Fidelity::qname;
    if (cand[k].is_seed) {
      --seeds_at[seed_level(k, *ch[k])];
      if (lowered) ++seeds_at[size_t(*lowered)]; else --seeds_packed;
    } else {
      --neighbours_at[size_t(*ch[k])];
      if (lowered) ++neighbours_at[size_t(*lowered)]; else --neighbours_packed;
    }
    ch[k] = lowered;
    if (lowered) len.add(costed[k], k, *lowered, +1);
    // The links part changes only when a node stops being shown, so a step such as preview to
    // outline needs no recount.
    if (was_shown && (!lowered || *lowered == Fidelity::qname)) len.links = links_length(links, link_ends, len.shown);
    ++rerenders;
  }

  PackResult r;
  if (std::none_of(ch.begin(), ch.end(), [](const auto& c) { return c.has_value(); })) {
    std::optional<size_t> smallest;
    for (size_t i = 0; i < cand.size(); ++i) {
      if (!costed[i].levels[0].present) continue;
      // Picks the cheapest bare qname, with the smaller id on a tie, so the note does not depend
      // on candidate order.
      if (!smallest || costed[i].levels[0].tokens < costed[*smallest].levels[0].tokens ||
          (costed[i].levels[0].tokens == costed[*smallest].levels[0].tokens && cand[i].id < cand[*smallest].id))
        smallest = i;
    }
    std::string note;
    if (!smallest) {
      note = fmt::format("a budget of {} tokens packs no node: there is no candidate to pack", req.budget);
    } else {
      const PackEntry one{cand[*smallest].id, Fidelity::qname};
      // Estimated from a real rendering of that one entry, title included, to tell the caller what
      // budget would do.
      const uint64_t est = estimate_tokens(render_markdown_views(sub, views, title, {&one, 1}, &links).size(), t);
      const std::string bare = render_at_level(views.at(one.id), Fidelity::qname);
      note = fmt::format(
          "a budget of {} tokens packs no node: the smallest pack, the title and `{}` as a bare qname, is {} tokens "
          "at {} bytes per token",
          req.budget, bare, est, rate_text(t));
    }
    // The query is still needed here and is moved only in the return below.
    auto ab = answers::absence_fact(a, query, "budget_too_small", note, {}, std::nullopt);
    answers::log_absence(ab, "pack");
    return empty_result(std::move(query), req.budget, req.bytes_per_token_tenths, seeds.size(), cand.size(),
                        std::move(ab));
  }
  r.text = render_markdown_views(sub, views, title, entries_of(cand, ch), &links);
  r.query = std::move(query);
  r.budget_tokens = req.budget;
  // Taken from the rendered text, not from the rows: their token counts include the added
  // separator byte and separate rounding, so they need not sum to this.
  r.used_tokens = estimate_tokens(r.text.size(), t);
  r.bytes = r.text.size();
  r.bytes_per_token = rate_text(t);
  r.candidates = cand.size();
  for (size_t i = 0; i < cand.size(); ++i)
    if (ch[i]) r.nodes.push_back(pack_row(i, cand[i], *ch[i], a, views));
  r.dropped = r.candidates - r.nodes.size();
  r.rerenders = rerenders;
  log_pack(r, seeds.size());
  return r;
}

PackResult pack_core(const answers::AnswerGraph& a, std::string query, std::vector<PackSeed> seeds,
                     const PackRequest& r) {
  return pack_core_with(a, std::move(query), std::move(seeds), r, false);
}

}  // namespace vesk::engine::pack
