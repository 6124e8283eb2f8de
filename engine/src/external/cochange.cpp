// Module files that keep changing in the same commits, as weak CO_CHANGES cross edges with the
// pair's support and ratio; and the per-commit path sets the co-change answers count.
#include <algorithm>

#include "external/external.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::external {

// Filters and ranks counted file pairs, then turns the survivors into graph edges. history_index
// calls keep_cochange_pair and cochange_pairs while it builds the index, so the churn map must be
// complete by then. add_cochange_edges later takes the finished pairs through history_once and
// only looks up their nodes.
std::optional<CochangePair> keep_cochange_pair(std::string_view a, std::string_view b, uint32_t cochanges,
                                               const ChurnMap& churn) {
  if (cochanges < kCochangeSupport) return std::nullopt;
  auto ca = churn.find(a), cb = churn.find(b);
  if (ca == churn.end() || cb == churn.end()) return std::nullopt;
  const uint64_t m = std::min(ca->second.commits, cb->second.commits);
  if (m == 0) return std::nullopt;
  // Integer permille, rounded down: 3 co-changes against 10 commits of the less-changed file give
  // 300 and stay, 3 against 11 give 272 and go. The 64-bit product cannot overflow.
  const uint64_t ratio = 1000 * uint64_t(cochanges) / m;
  if (ratio < kCochangeRatio) return std::nullopt;
  return CochangePair{std::string(a), std::string(b), ratio, cochanges};
}

std::vector<CochangePair> cochange_pairs(std::vector<CochangePair> kept) {
  auto before = [](const CochangePair& x, const CochangePair& y) {
    if (x.cochanges != y.cochanges) return x.cochanges > y.cochanges;
    if (x.file_a != y.file_a) return x.file_a < y.file_a;
    return x.file_b < y.file_b;
  };
  if (kept.size() > kCochangeMaxPairs) {
    // Only the best entries are moved to the front, so the full sort below runs on the kept part.
    // Ties fall back to both paths, so the cut does not depend on the order in which the pairs
    // arrive.
    std::ranges::nth_element(kept, kept.begin() + kCochangeMaxPairs, before);
    kept.resize(kCochangeMaxPairs);
  }
  std::ranges::sort(kept, before);
  return kept;
}

uint64_t add_cochange_edges(graph::Graph& g, const RepoSetup& setup) {
  auto ix = history_once(g, setup);
  if (!ix || ix->module_by_file.empty()) return 0;
  code_domain::Evidence ev;
  ev.emitter = "history:cochange";
  ev.file = ".vesk/history-snapshot/meta.json";
  ev.basis = code_domain::EvidenceBasis::file;
  // One cell serves all the edges, since the evidence is the snapshot, not a line.
  const graph::Cell evidence = code_domain::to_cell(ev);
  const uint64_t window = ix->snapshot.commits.size();
  uint64_t added = 0;
  for (const CochangePair& p : ix->pairs) {
    auto a = ix->module_by_file.find(p.file_a), b = ix->module_by_file.find(p.file_b);
    if (a == ix->module_by_file.end() || b == ix->module_by_file.end()) continue;
    vesk::json::Writer w;
    w.begin_object()
        .field("cochanges", uint64_t(p.cochanges))
        .field("ratio_permille", p.ratio_permille)
        .field("window_commits", window);
    graph::Edge e;
    e.from = a->second;
    e.to = b->second;
    e.category = graph::EdgeCategory::CO_CHANGES;
    e.confidence = graph::Confidence::Weak;
    g.cross_edges.push_back(
        std::move(e).with_cell(graph::json_cell(graph::CellType::ATTN, w.end_object().take())).with_cell(evidence));
    ++added;
  }
  return added;
}

std::vector<std::set<std::string>> commit_file_sets(const code_domain::snapshots::HistorySnapshot& s) {
  std::vector<std::set<std::string>> out;
  out.reserve(s.commits.size());
  // A path listed twice in a commit collapses to one, and a commit without files still gets an
  // empty set, so positions match the commit rows.
  for (auto& paths : resolve_commit_paths(s.commits))
    out.emplace_back(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  return out;
}

}  // namespace vesk::engine::external
