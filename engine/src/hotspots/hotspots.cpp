// The hotspots answer: each level's population from the history ATTN cells, the floors, one
// whole-graph PageRank for centrality (a module also carries the scores of what it contains),
// the two ranked levels, the summary line and the absence.
#include <fmt/format.h>

#include <unordered_set>

#include "log.hpp"
#include "vesk/engine/external.hpp"
#include "vesk/engine/gaps.hpp"
#include "vesk/engine/hotspots.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::hotspots {
namespace {

using graph::NodeKind;

// A module's walk up its parents stops after this many steps: parent maps from hostile
// inputs may hold cycles.
constexpr int kParentSteps = 256;

bool test_or_generated(std::span<const graph::Cell> cells) {
  for (std::string_view word : {"test_fixture", "generated", "generated_proto"})
    if (gaps::has_provenance(cells, word)) return true;
  return false;
}

// Comparing against UINT64_MAX - b avoids the wrapping sum: UINT64_MAX - 1 plus 5 gives
// UINT64_MAX, not 3.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Candidates that passed the filters, plus what the absence note needs. tests and out_of_scope
// count nodes that had already met the churn floor, so they tell how many were lost to those two
// filters alone.
struct Population {
  std::vector<HotspotMember> modules, symbols;
  std::optional<int64_t> head;  // history_now, gathered in the same pass
  uint64_t tests = 0, out_of_scope = 0;
  bool any_blame = false;
};

// One pass over the rows. The order of the checks matters: history time first, then level and
// churn floor, then duplicates, tests and scope, so a node that is both a test and out of scope
// counts as a test.
Population population(const answers::AnswerGraph& a, const HotspotsRequest& r, Level level,
                      const std::optional<std::string>& scope) {
  const graph::GraphView& v = a.view;
  const bool want_modules = level != Level::symbol, want_symbols = level != Level::module;
  Population p;
  // Holds admitted ids only. When several rows share an id, the first one to pass the filters
  // supplies the member.
  std::unordered_set<graph::NodeId> taken;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    const NodeKind kind = v.kind[row];
    const auto cells = graph::cells_of(v, row);
    // Every node's record counts for the history time, whatever its kind.
    const external::HistoryAttnIn h = external::history_attn(cells);
    // Keeps the latest time seen. It has to run before the continues below, or rows that are
    // filtered out would not count.
    if (auto last = external::history_last(h); last && (!p.head || *last > *p.head)) p.head = last;
    HotspotMember m;
    m.node = v.ids[row];
    bool is_module = false;
    if (kind == NodeKind::MODULE) {
      const auto& attn = h.module;
      if (!attn || attn->commits < r.min_churn || !want_modules) continue;
      m.churn = attn->commits;
      m.lines_changed = saturating_add(attn->lines_added, attn->lines_deleted);
      m.last_change = attn->last;
      // Equal churn is broken by lines changed for modules and by last change for symbols. The
      // 128-bit type holds the full uint64_t range without turning negative.
      m.tie_key = static_cast<__int128>(*m.lines_changed);
      is_module = true;
    } else if (kind == NodeKind::CLASS || kind == NodeKind::FUNCTION || kind == NodeKind::METHOD) {
      const auto& attn = h.symbol;
      // Set before the floor is applied, so the absence note can tell missing blame data from
      // blame data below min_churn.
      if (attn) p.any_blame = true;
      if (!attn || attn->span_changes < r.min_churn || !want_symbols) continue;
      // Clamped because a plain cast would wrap: 5000000000 changes become 4294967295, not
      // 705032704.
      m.churn = static_cast<uint32_t>(std::min<uint64_t>(attn->span_changes, UINT32_MAX));
      m.last_change = attn->last;
      m.tie_key = attn->last;
    } else {
      continue;
    }
    if (taken.contains(m.node)) continue;
    if (!r.include_tests && test_or_generated(cells)) {
      ++p.tests;
      continue;
    }
    if (scope) {
      // A node with no known location stays in; only a located file outside the scope removes it.
      auto loc = answers::locate(a, m.node);
      if (loc && !answers::path_in_scope(loc->file, *scope)) {
        ++p.out_of_scope;
        continue;
      }
    }
    taken.insert(m.node);
    (is_module ? p.modules : p.symbols).push_back(m);
  }
  return p;
}

// The view's rows that first hold each id, in row order: the graph's distinct nodes.
std::vector<uint32_t> first_rows(const graph::GraphView& v) {
  // Marking rows first and scanning them afterwards gives row order, whatever order by_id is
  // iterated in.
  std::vector<bool> first(v.graph_rows, false);
  for (const auto& [id, row] : v.by_id)
    if (row < v.graph_rows) first[row] = true;
  std::vector<uint32_t> out;
  out.reserve(v.by_id.size());
  for (uint32_t row = 0; row < v.graph_rows; ++row)
    if (first[row]) out.push_back(row);
  return out;
}

// An id without a score counts as 0.0, so callers can add or rank it without a separate case.
double score_of(const Scores& s, graph::NodeId id) {
  auto it = s.find(id);
  return it == s.end() ? 0.0 : it->second;
}

// Whole-graph PageRank under the "centrality" weights: every node a seed, no cut.
std::pair<Scores, uint64_t> centrality(const answers::AnswerGraph& a, std::span<const uint32_t> rows) {
  std::vector<uint64_t> seeds;
  seeds.reserve(rows.size());
  for (uint32_t row : rows) seeds.push_back(a.view.ids[row]);
  activation::ActivationParams params = pack::activation_params("centrality");
  // These assignments override the preset's values, so they must come after activation_params.
  params.alpha = 0.85;
  params.top_k = seeds.size();
  params.direction = activation::Direction::Forward;
  params.degree_mode = 0;
  const activation::ActivationResult result = pack::activate_ids(a, seeds, params);
  Scores scores;
  scores.reserve(result.rows.size());
  for (const activation::ScoredRow& s : result.rows) scores.insert_or_assign(s.id, s.score);
  return {std::move(scores), result.iterations};
}

// Each module's own score plus the scores of the nodes whose nearest MODULE ancestor it is.
Scores module_centrality(const answers::AnswerGraph& a, std::span<const HotspotMember> modules,
                         std::span<const uint32_t> rows, const Scores& scores) {
  // Only the given modules get an entry, starting from their own score; the walk below adds to
  // these entries and creates none.
  Scores out;
  for (const HotspotMember& m : modules) out.emplace(m.node, score_of(scores, m.node));
  if (out.empty()) return out;
  const graph::GraphView& v = a.view;
  for (uint32_t row : rows) {
    const uint32_t repo = v.repo[row];
    // The range check must come first, as it guards the index into repos. Rows from a repo without
    // parent data add nothing to a module.
    if (repo >= a.graph.repos.size() || a.graph.repos[repo].nav.parents.empty()) continue;
    uint32_t at = row;
    for (int step = 0; step < kParentSteps; ++step) {
      const uint32_t parent = v.parent[at];
      if (parent == graph::kNone) break;
      // The first MODULE met ends the walk even if it is not a candidate, so a score goes to one
      // module at most. With function f (0.02) in class C (0.01) in module M (0.05), M ends at
      // 0.08. A module nested in M passes up its own score but not those of its contents.
      if (v.kind[parent] == NodeKind::MODULE) {
        if (auto it = out.find(v.ids[parent]); it != out.end()) it->second += score_of(scores, v.ids[row]);
        break;
      }
      at = parent;
    }
  }
  return out;
}

// Names only the levels that were asked for, joined by "; " when both were. The blame hint appears
// when no symbol row carried blame data at all.
std::string absence_note(const HotspotsRequest& r, Level level, const Population& p) {
  std::vector<std::string> parts;
  if (level != Level::symbol) parts.push_back(fmt::format("no MODULE has >= {} commits", r.min_churn));
  if (level != Level::module)
    parts.push_back(fmt::format("no FUNCTION / METHOD / CLASS has >= {} blame span changes{}", r.min_churn,
                                p.any_blame ? "" : " (no blame ATTN: run `vesk history sync <repo> --blame` for symbol rows)"));
  return fmt::format("{} in the history window ({} test / generated and {} out-of-scope nodes left out)",
                     fmt::join(parts, "; "), p.tests, p.out_of_scope);
}

}  // namespace

// Matches exactly, case included. A new level also has to be added to the list in
// unknown_level_message.
std::optional<Level> parse_level(std::string_view text) {
  if (text == "module") return Level::module;
  if (text == "symbol") return Level::symbol;
  if (text == "both") return Level::both;
  return std::nullopt;
}

std::string unknown_level_message(std::string_view text) {
  return fmt::format("unknown level '{}'; valid levels: module, symbol, both", text);
}

// Runs filter, score, rank, then absence. An unknown level is not an error here: the population
// stays empty, the history time comes from the graph instead, and the result carries an absence.
HotspotsResult hotspots(const answers::AnswerGraph& a, const HotspotsRequest& r) {
  HotspotsResult out;
  const std::optional<Level> level = parse_level(r.level);
  std::optional<std::string> scope;
  if (r.scope) scope = answers::resolve_scope(a.graph, *r.scope);
  Population p;
  if (level) p = population(a, r, *level, scope);
  out.history_head = level ? p.head : external::history_now(a.graph);

  Scores scores;
  uint64_t iterations = 0;
  // PageRank covers the whole graph, so it is skipped when there is nothing to rank; the log line
  // then shows 0 iterations.
  if (!p.modules.empty() || !p.symbols.empty()) {
    const std::vector<uint32_t> rows = first_rows(a.view);
    std::tie(scores, iterations) = centrality(a, rows);
    // Modules are ranked on these summed scores, symbols on the raw ones. The two levels are
    // ranked apart, so the different scales never meet.
    const Scores modules = module_centrality(a, p.modules, rows, scores);
    out.modules = rank_level(a, p.modules, "module", modules, r.top);
    out.symbols = rank_level(a, p.symbols, "symbol", scores, r.top);
  }
  log_line(fmt::format("[hotspots] modules={}/{} symbols={}/{} pagerank_iterations={} head={}", out.modules.size(),
                       p.modules.size(), out.symbols.size(), p.symbols.size(), iterations,
                       out.history_head ? std::to_string(*out.history_head) : "-"));
  if (!out.modules.empty() || !out.symbols.empty()) return out;
  const std::string query = fmt::format("level={} min_churn={} include_tests={}{}", r.level, r.min_churn,
                                        r.include_tests ? "true" : "false", r.scope ? " scope=" + *r.scope : "");
  // Without a history time the graph has no data to judge, which calls for a sync; with one, the
  // filters left nothing and the note gives the floor and the counts.
  if (!out.history_head)
    out.absence = answers::absence_fact(a, query, "no_history",
                                        "no git-history ATTN in the graph; run `vesk history sync <repo>` (add --blame "
                                        "for symbol rows) and rebuild",
                                        {}, std::nullopt);
  else
    out.absence = answers::absence_fact(a, query, "no_match", absence_note(r, level.value_or(Level::both), p), {},
                                        std::nullopt);
  answers::log_absence(*out.absence, "hotspots");
  return out;
}

}  // namespace vesk::engine::hotspots
