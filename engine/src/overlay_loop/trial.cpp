// Build counts and verdicts, overlay try and overlay delta: builds of the same repositories
// with and without overlay text, compared by node kinds, edge categories and gap rows.
#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <set>
#include <unordered_set>

#include "cache/parse_cache.hpp"
#include "held_answers.hpp"
#include "log.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/engine/overlay/trial_steps.hpp"
#include "vesk/engine/overlay_loop.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::overlay_loop {
namespace {

// The categories a report computes without repository roots.
constexpr std::string_view kCountedGaps[] = {"unpaired_endpoint", "ambiguous_endpoint", "unresolved_endpoint",
                                             "unpaired_route",    "tag_only_queue",     "dead_symbol",
                                             "cochange_no_edge",  "suspected_edge"};
// overlay_delta sums these three into one orphan number for each side.
constexpr std::string_view kOrphanGaps[] = {"unpaired_endpoint", "unresolved_endpoint", "tag_only_queue"};

uint64_t count_total(const std::map<std::string, uint64_t>& counts) {
  uint64_t n = 0;
  for (const auto& [_, v] : counts) n += v;
  return n;
}

// Clamps a count before it is turned signed, so a difference of two counts can go below zero
// without a wrapped operand.
int64_t capped(uint64_t v) { return int64_t(std::min<uint64_t>(v, uint64_t(INT64_MAX))); }

// Computes b minus a over the names of both maps. A name missing on one side counts as 0 there,
// and names that did not change are left out, so an empty result means no difference: {x:3}
// against {x:1, y:2} gives {x:-2, y:+2}.
std::map<std::string, int64_t> map_delta(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b) {
  std::map<std::string, int64_t> out;
  std::set<std::string> names;
  for (const auto& [k, v] : a) names.insert(k);
  for (const auto& [k, v] : b) names.insert(k);
  for (const std::string& k : names) {
    auto x = a.find(k), y = b.find(k);
    const int64_t d = (y == b.end() ? 0 : capped(y->second)) - (x == a.end() ? 0 : capped(x->second));
    if (d != 0) out[k] = d;
  }
  return out;
}

uint64_t edge_total(const graph::Graph& g) {
  uint64_t n = g.cross_edges.size();
  for (const graph::RepoGraph& r : g.repos) n += r.edges.size();
  return n;
}

// What is kept of a build after its graph is freed: the gap ids for link checks and the counts for
// deltas and verdicts.
struct BuiltText {
  std::unordered_set<std::string> gap_ids;
  BuildCounts counts;
};

// State shared by the builds of one run. `texts[i]` is the overlay text that gave `builds[i]`, so
// the two vectors must grow together. `cache` is set for a single repository only, and its
// presence also selects build_repo over generate_many_with.
struct TrialContext {
  std::vector<std::string> paths;
  std::string surface;
  std::optional<cache::ParseCache> cache;
  std::vector<std::string> texts;
  std::vector<BuiltText> builds;
};

BuildCounts structure_counts(const graph::Graph& g);

// Builds the repositories with `text` as the overlay and returns the index of the result in
// `c.builds`. A text seen before returns its old index without a new build, and a failed build or
// report records nothing.
std::expected<size_t, std::string> build_text(TrialContext& c, const std::string& text) {
  if (auto it = std::ranges::find(c.texts, text); it != c.texts.end()) return size_t(it - c.texts.begin());
  BuildOptions options;
  options.overlay_text = text;
  Result<BuildOutput> built = c.cache ? build_repo(c.paths[0], c.paths[0], &*c.cache, options)
                                      : generate_many_with(c.paths, true, options);
  if (!built) return std::unexpected(built.error().message);
  BuiltText b;
  {
    // The answers are made from the graph, so this block ends their life before free_graph runs
    // below.
    const HeldAnswers held(built->graph);
    b.counts = structure_counts(built->graph);
    gaps::GapOptions go;
    go.surface = c.surface;
    // Without roots the report computes exactly the counted categories.
    auto report = gaps::report(held.answer(), {}, go);
    if (!report) return std::unexpected(report.error());
    b.counts.gaps_by_category = report->counts;
    for (const gaps::GapRow& r : report->rows) b.gap_ids.insert(r.id);
  }
  free_graph(built->graph);
  c.texts.push_back(text);
  c.builds.push_back(std::move(b));
  return c.builds.size() - 1;
}

// Writes the parse cache back for a single repository. A failed save is only logged, since the
// results do not depend on it.
void save_cache(const TrialContext& c) {
  if (!c.cache) return;
  // A run that keeps nothing on disk keeps no parse cache either.
  if (const char* np = std::getenv("VESK_NO_PERSIST"); np && std::string_view(np) == "1") return;
  if (auto s = cache::save_parse_cache(*c.cache, c.paths[0]); !s)
    log_line(fmt::format("[incremental] {}: warning: failed to save parse cache: {}", c.paths[0], s.error().message));
}

// Tells three cases apart: no overlay file gives an empty optional, a readable one its text, and
// an unreadable, too large (over 2 MiB) or non-UTF-8 one an error. Callers must not treat the
// error as an absent file, or a merge would start from an empty overlay.
std::expected<std::optional<std::string>, std::string> read_overlay(const std::string& repo) {
  const std::filesystem::path path = std::filesystem::path(repo) / ".vesk" / "overlay.toml";
  auto bytes = code_domain::read_repo_file(path, 2u << 20, repo);
  if (!bytes) {
    if (bytes.error().kind == code_domain::RepoReadError::Kind::absent) return std::nullopt;
    return std::unexpected(fmt::format("{}: cannot read: {}", kOverlayFile, bytes.error().message(2u << 20)));
  }
  if (!vesk::text::valid_utf8(*bytes)) return std::unexpected(fmt::format("{}: not valid UTF-8", kOverlayFile));
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

namespace {

// Nodes by kind and edges by category, counted by enum first: one name string per kind, not
// one per node.
BuildCounts structure_counts(const graph::Graph& g) {
  BuildCounts c;
  std::array<uint64_t, graph::kNodeKindCount> kinds{};
  std::array<uint64_t, graph::kEdgeCategoryCount> categories{};
  std::unordered_set<graph::NodeId> seen;
  // With several repositories the same node id can turn up in more than one, so `seen` lets it
  // count once. A single repository skips the set.
  const bool one_repo = g.repos.size() == 1;
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      // The kind is looked up before the id is marked as seen, so a repository that holds the node
      // without a kind does not hide it from a later one that has the kind.
      if (k == r.nav.kinds.end() || (!one_repo && !seen.insert(n.id).second)) continue;
      ++kinds[uint32_t(k->second)];
    }
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Edge& e : r.edges) ++categories[uint32_t(e.category)];
  for (const graph::Edge& e : g.cross_edges) ++categories[uint32_t(e.category)];
  // Kinds with a zero count get no entry; map_delta reads a missing name as 0.
  for (uint32_t i = 0; i < kinds.size(); ++i)
    if (kinds[i]) c.nodes_by_kind[std::string(graph::node_kind_name(graph::NodeKind(i)))] = kinds[i];
  for (uint32_t i = 0; i < categories.size(); ++i)
    if (categories[i]) c.edges_by_category[std::string(graph::category_name(graph::EdgeCategory(i)))] = categories[i];
  return c;
}

// Takes answers the caller already holds, so overlay_delta can count the orphans from the same
// ones.
BuildCounts counts_with(const graph::Graph& g, const HeldAnswers& held) {
  BuildCounts c = structure_counts(g);
  c.gaps_by_category = gaps::count(held.answer(), {}, kCountedGaps, {});
  return c;
}

}  // namespace

BuildCounts build_counts(const graph::Graph& g) { return counts_with(g, HeldAnswers(g)); }

CountsDelta counts_delta(const BuildCounts& a, const BuildCounts& b) {
  return {map_delta(a.nodes_by_kind, b.nodes_by_kind), map_delta(a.edges_by_category, b.edges_by_category),
          map_delta(a.gaps_by_category, b.gaps_by_category)};
}

// Judges the step from `a` to `b`. One fewer dead_symbol gap alone gives "keep"; the same with one
// more unpaired_route gives "review"; three more DEFINES edges and nothing else give "drop". Gaps
// that rise with no improvement beside them also give "drop".
std::string verdict(const BuildCounts& a, const BuildCounts& b) {
  const CountsDelta d = counts_delta(a, b);
  const std::string defines(graph::category_name(graph::EdgeCategory::DEFINES));
  const std::string contains(graph::category_name(graph::EdgeCategory::CONTAINS));
  // Any one sign is enough: a gap category that falls, a node kind that grows, or an edge category
  // that grows, where DEFINES and CONTAINS do not count.
  bool improved = std::ranges::any_of(d.gaps, [](const auto& p) { return p.second < 0; }) ||
                  std::ranges::any_of(d.nodes, [](const auto& p) { return p.second > 0; }) ||
                  std::ranges::any_of(d.edges, [&](const auto& p) { return p.second > 0 && p.first != defines && p.first != contains; });
  if (!improved) return "drop";
  return std::ranges::any_of(d.gaps, [](const auto& p) { return p.second > 0; }) ? "review" : "keep";
}

uint64_t gaps_total(const BuildCounts& c) {
  uint64_t n = 0;
  for (const auto& [k, v] : c.gaps_by_category) n += v;
  return n;
}

// Reads the overlay of the first path, merges the candidate into it in memory, and compares builds
// of the base text, the merged text and, on request, the merged text less one stanza at a time.
// The overlay file itself is not written.
std::expected<TryResult, std::string> try_candidate(const std::vector<std::string>& paths, std::string_view candidate,
                                                    bool leave_one_out, std::string surface) {
  if (paths.empty()) return std::unexpected("overlay try: no repo paths");
  auto file = read_overlay(paths[0]);
  if (!file) return std::unexpected(file.error());
  // merge_candidate falls back to the same text when there is no file, so the base build and the
  // merge start from equal overlays.
  const std::string base_text = file->value_or("version = 1\n");
  Candidate cand = parse_candidate(candidate);
  if (auto gate = overlay::candidate_gate_failure(cand.text.has_value(), cand.errors)) return std::unexpected(*gate);
  // The merge comes before the first build, so a candidate that cannot be merged fails early.
  auto merged = merge_candidate(*file, cand, std::nullopt);
  if (!merged) return std::unexpected(merged.error());
  TrialContext c;
  c.paths = paths;
  c.surface = surface.empty() ? "engine" : std::move(surface);
  if (paths.size() == 1) c.cache = cache::load_parse_cache(paths[0]);

  auto base = build_text(c, base_text);
  if (!base) return std::unexpected(base.error());
  auto with = build_text(c, merged->text);
  if (!with) return std::unexpected(with.error());
  std::vector<std::pair<MergedStanza, size_t>> outs;
  if (leave_one_out) {
    auto built = overlay::leave_one_out_builds(
        std::span<const MergedStanza>(merged->merged),
        [&](const MergedStanza& m) { return without_stanza(merged->text, m.place); },
        [&](const std::string& text) { return build_text(c, text); });
    if (!built) return std::unexpected(built.error());
    outs = std::move(*built);
  }
  // Saved once, after the last build, so the cache holds the parses of the whole run.
  save_cache(c);

  TryResult r;
  // These references are taken only now because build_text appends to `c.builds`, which may move
  // its elements.
  const BuiltText& B = c.builds[*base];
  const BuiltText& W = c.builds[*with];
  for (const auto& [m, index] : outs) {
    const BuiltText& L = c.builds[index];
    StanzaTrial t;
    t.stanza = stanza_handle(m.stanza);
    t.gaps = m.stanza.links;
    // A link counts as closed by this stanza when the gap is open in the base, gone with the whole
    // candidate, and back once the stanza is left out. A gap that two stanzas each close alone is
    // thus credited to neither here, though `r.closed` lists it.
    for (const std::string& id : m.stanza.links)
      if (B.gap_ids.contains(id) && !W.gap_ids.contains(id) && L.gap_ids.contains(id)) t.closes.push_back(id);
    t.marginal = counts_delta(L.counts, W.counts);
    // Counts alone can hide a closed gap: if one gap closes and another opens in the same
    // category, the delta is 0 and verdict() might say "drop". A stanza that closes a linked gap
    // and raises no category is therefore kept directly.
    t.verdict = !t.closes.empty() && std::ranges::none_of(t.marginal.gaps, [](const auto& p) { return p.second > 0; })
                    ? "keep"
                    : verdict(L.counts, W.counts);
    r.stanzas.push_back(std::move(t));
  }
  r.base = B.counts;
  r.with = W.counts;
  r.delta = counts_delta(B.counts, W.counts);
  r.verdict = verdict(B.counts, W.counts);
  for (const MergedStanza& m : merged->merged)
    for (const std::string& id : m.stanza.links)
      if (B.gap_ids.contains(id) && !W.gap_ids.contains(id) && std::ranges::find(r.closed, id) == r.closed.end())
        r.closed.push_back(id);
  // Distinct texts, so a build that was reused is not counted again.
  r.builds = c.texts.size();
  uint64_t keep = 0, review = 0, drop = 0;
  for (const StanzaTrial& t : r.stanzas) (t.verdict == "keep" ? keep : t.verdict == "review" ? review : drop)++;
  log_line(fmt::format("[overlay] try repo={} stanzas={} builds={} verdicts keep={} review={} drop={} gaps {}\u2192{} "
                       "closed={} surface={}",
                       paths[0], cand.stanzas.size(), r.builds, keep, review, drop, gaps_total(r.base), gaps_total(r.with),
                       r.closed.size(), c.surface));
  return r;
}

std::expected<DeltaResult, std::string> overlay_delta(const std::vector<std::string>& paths, bool incremental) {
  if (paths.empty()) return std::unexpected("overlay_delta: no repo paths");
  // One repository: both builds share a parse cache, so the second reuses the first's parses
  // (from disk too when incremental).
  TrialContext c;
  c.paths = paths;
  // Without `incremental` the shared cache starts empty, and it is not saved below.
  if (paths.size() == 1) c.cache = incremental ? cache::load_parse_cache(paths[0]) : cache::ParseCache{};
  auto build = [&](bool overlay) {
    BuildOptions o;
    o.overlay = overlay;
    return c.cache ? build_repo(paths[0], paths[0], &*c.cache, o) : generate_many_with(paths, incremental, o);
  };
  auto without = build(false);
  if (!without) return std::unexpected(without.error().message);
  auto with = build(true);
  if (!with) return std::unexpected(with.error().message);
  if (incremental) save_cache(c);
  DeltaResult r;
  for (const std::string& p : paths)
    if (auto f = overlay::load(p)) {
      const overlay::VeskConfig& c = f->config;
      // Entrypoints are not part of the rule count, and a repository whose overlay does not load
      // adds nothing.
      r.rules += c.route_prefix.size() + c.wrapper.size() + c.edge.size() + c.constants.size();
    }
  const gaps::RepoRoots roots(with->repo_roots.begin(), with->repo_roots.end());
  // The declared wrappers go only into the orphan count of the build with the overlay; the build
  // without it is counted with none. The gap counts behind the verdict use none on either side.
  const gaps::HttpWrappers wrappers = gaps::declared_http_wrappers(roots);
  {
    const HeldAnswers held(without->graph);
    r.without = counts_with(without->graph, held);
    r.orphans_without = count_total(gaps::count(held.answer(), {}, kOrphanGaps, {}));
  }
  {
    const HeldAnswers held(with->graph);
    r.with = counts_with(with->graph, held);
    r.orphans_with = count_total(gaps::count(held.answer(), {}, kOrphanGaps, wrappers));
  }
  r.added_by_category = map_delta(r.without.edges_by_category, r.with.edges_by_category);
  r.nodes_added_by_kind = map_delta(r.without.nodes_by_kind, r.with.nodes_by_kind);
  r.verdict = verdict(r.without, r.with);
  // Edge totals read the graphs, so they must be taken before both are freed.
  r.edges_without = edge_total(without->graph);
  r.edges_with = edge_total(with->graph);
  free_graph(without->graph);
  free_graph(with->graph);
  const int64_t d = capped(r.edges_with) - capped(r.edges_without);
  log_line(fmt::format("[overlay] {} rules, {:+} edges, orphans {}\u2192{}, gaps {}\u2192{}, verdict={}", r.rules, d,
                       r.orphans_without, r.orphans_with, gaps_total(r.without), gaps_total(r.with), r.verdict));
  return r;
}

}  // namespace vesk::engine::overlay_loop
