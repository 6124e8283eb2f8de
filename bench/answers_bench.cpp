// Latency of the answers (find, resolve, why, blast_radius, the context pack beside activate
// from its seeds, tests_for, tests_for_diff, diff_impact, implementors and effects): median
// and p99 over 100 queries, then one large pack, a dense text of 200 ids and of the whole
// graph, and the packs above budget at three budgets; on one built repository or on a
// synthetic code graph (1M nodes, 5M edges by default; the generator of the algorithm
// benchmark). The per-graph index and projection are built once first and timed apart, as
// a held graph builds them once. Answer lines on standard error are sent to /dev/null while
// timing.
//   vesk_answers_bench <repo>
//   vesk_answers_bench --synthetic [nodes] [edges] [seed]
// With VESK_ANSWERS_DUMP set to a file name, the JSON of every resolve and blast-radius
// answer (and of untimed variants: several frames, each walk direction, live_only) is
// written there, one per line, so two builds can be compared for identical answers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vesk/activation/community.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/effects.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/implementors.hpp"
#include "vesk/engine/tests_for.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/projection_text/projection_text.hpp"
#include "vesk/graph/ids.hpp"

namespace {

using namespace vesk;
using graph::EdgeCategory;
using graph::NodeKind;

// The calling thread's CPU time: figures then hold for one core on a machine busy with other
// work (the answers are single-threaded).
struct Clock {
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
  }
};
double ms_since(double t) { return Clock::now() - t; }

struct Rng {
  activation::algo::community::SplitMix64 g;
  double unit() { return double(g.next() >> 11) * (1.0 / 9007199254740992.0); }
  uint64_t below(uint64_t n) { return g.below(n); }
};

// Modules of 200 nodes: one MODULE, then classes with methods and free functions, each with
// a POSITION span inside its module's file; edges as the algorithm benchmark draws them.
graph::Graph synthetic(uint64_t n, uint64_t m, uint64_t seed) {
  Rng rng{{seed}};
  graph::Graph g;
  auto& r = g.repos.emplace_back();
  r.repo = 1;
  r.nodes.reserve(n);
  const uint64_t block = 200;
  std::vector<graph::NodeId> ids(n);
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t mod = i / block, local = i % block;
    const std::string file = "pkg" + std::to_string(mod % 97) + "/mod" + std::to_string(mod) + ".py";
    const std::string mq = "pkg" + std::to_string(mod % 97) + "::mod" + std::to_string(mod);
    NodeKind kind = local == 0 ? NodeKind::MODULE : local % 10 == 1 ? NodeKind::CLASS : local % 10 < 6 ? NodeKind::METHOD : NodeKind::FUNCTION;
    std::string name = local == 0 ? "mod" + std::to_string(mod)
                                  : (kind == NodeKind::CLASS ? "Handler" : "handle_item") + std::to_string(i);
    std::string qname = local == 0 ? mq : mq + "::" + name;
    uint32_t start = local == 0 ? 0 : uint32_t(local * 5), end = local == 0 ? uint32_t(block * 5 + 5) : start + 4;
    graph::Node node;
    node.id = graph::node_id(r.repo, kind, qname);
    node.repo = r.repo;
    node.cells.push_back(graph::json_cell(graph::CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":" +
                                                                          std::to_string(start) + ",\"end_line\":" +
                                                                          std::to_string(end) + "}"));
    graph::define(r.nav, node.id, name, qname, kind, std::nullopt);
    ids[i] = node.id;
    r.node_ids.insert(node.id);
    r.nodes.push_back(std::move(node));
  }
  const EdgeCategory mix[] = {EdgeCategory::CALLS, EdgeCategory::CALLS, EdgeCategory::CALLS, EdgeCategory::CONTAINS,
                              EdgeCategory::DEFINES, EdgeCategory::IMPORTS, EdgeCategory::USES, EdgeCategory::CALLS,
                              EdgeCategory::TESTS, EdgeCategory::IMPLEMENTS};
  r.edges.reserve(m);
  for (uint64_t i = 0; i < m; ++i) {
    uint64_t s = uint64_t(double(n) * std::pow(rng.unit(), 1.6)), t;
    if (rng.unit() < 0.75) {
      t = s - s % block + uint64_t(double(block) * std::pow(rng.unit(), 2.0));
    } else {
      t = uint64_t(double(n) * std::pow(rng.unit(), 3.0));
    }
    s = std::min(s, n - 1);
    t = std::min(t, n - 1);
    graph::Edge e;
    e.from = ids[s];
    e.to = ids[t];
    e.category = mix[rng.below(std::size(mix))];
    r.edges.push_back(std::move(e));
  }
  return g;
}

struct Stats {
  double median = 0, p99 = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(std::ceil(0.99 * double(v.size()))) - 1)]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_answers_bench <repo> | --synthetic [nodes] [edges] [seed]\n");
    return 2;
  }
  graph::Graph g;
  std::string label;
  auto t0 = Clock::now();
  if (std::string_view(argv[1]) == "--synthetic") {
    const uint64_t n = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
    const uint64_t m = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 5 * n;
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 7;
    g = synthetic(n, m, seed);
    label = "synthetic";
  } else {
    auto built = engine::generate_with(argv[1], false, {});
    if (!built) {
      std::fprintf(stderr, "build failed\n");
      return 1;
    }
    g = std::move(built->graph);
    label = argv[1];
  }
  const double gen_ms = ms_since(t0);
  t0 = Clock::now();
  const graph::GraphView view = graph::build_view(g);
  const double view_ms = ms_since(t0);
  t0 = Clock::now();
  const auto projection = engine::answers::view_projection(view);
  const double proj_ms = ms_since(t0);
  t0 = Clock::now();
  const auto index = engine::answers::build_answer_index(g, view);
  const double index_ms = ms_since(t0);
  std::fflush(stderr);
  const int saved_stderr = dup(2);
  if (int null = open("/dev/null", O_WRONLY); null >= 0) {
    dup2(null, 2);
    close(null);
  }
  t0 = Clock::now();
  const auto live = engine::answers::live_set(view);
  const double live_ms = ms_since(t0);
  // Reused by every answer, as a held graph keeps one beside its projection.
  activation::ActivationScratch scratch;
  const engine::answers::AnswerGraph a{g, view, index, projection, &scratch};
  std::printf("graph=%s nodes=%u edges=%u load_ms=%.0f view_ms=%.0f projection_ms=%.0f index_ms=%.0f live_ms=%.0f\n",
              label.c_str(), view.graph_rows, graph::edge_count(view), gen_ms, view_ms, proj_ms, index_ms, live_ms);

  // 100 query nodes spread over the rows that have a position and a name.
  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < view.graph_rows && rows.size() < 100000; ++r)
    if (!view.name[r].empty() && view.span_path[r] != graph::kNone) rows.push_back(r);
  if (rows.empty()) {
    std::printf("no located named nodes\n");
    return 0;
  }
  Rng rng{{11}};
  std::vector<uint32_t> picks;
  for (int i = 0; i < 100; ++i) picks.push_back(rows[rng.below(rows.size())]);

  std::FILE* dump = nullptr;
  if (const char* path = std::getenv("VESK_ANSWERS_DUMP")) dump = std::fopen(path, "w");
  auto put = [&](const std::string& json) {
    if (dump) std::fprintf(dump, "%s\n", json.c_str());
  };
  std::vector<double> find_ms, resolve_ms, why_ms, blast_ms;
  std::string frames;  // the frames of the last three picks
  size_t pick = 0;
  for (uint32_t r : picks) {
    engine::find::FindOptions fo;
    fo.top_k = 20;
    auto t = Clock::now();
    auto f = engine::find::find(a, live, view.name[r], fo);
    find_ms.push_back(ms_since(t));

    std::string frame = std::string(graph::path_text(view, view.span_path[r])) + ":" +
                        std::to_string(view.span_start[r] + 1);
    t = Clock::now();
    auto s = engine::answers::resolve(a, live, frame, "stacktrace", std::nullopt, std::nullopt);
    resolve_ms.push_back(ms_since(t));
    put(engine::answers::scored_json(s));
    if (dump) {
      frames = (pick % 3 == 0 ? std::string() : frames + "\n") + frame;
      put(engine::answers::scored_json(
          engine::answers::resolve(a, live, frames, "stacktrace", std::nullopt, std::nullopt)));
    }
    ++pick;

    // To the first out-neighbour with a qname, else to itself.
    std::string to(view.qname[r]);
    for (const auto& e : graph::out_edges(view, r))
      if (e.neighbour < view.graph_rows && !view.qname[e.neighbour].empty()) {
        to = view.qname[e.neighbour];
        break;
      }
    t = Clock::now();
    auto w = engine::why::why(a, view.qname[r], to, std::nullopt);
    why_ms.push_back(ms_since(t));

    engine::answers::BlastOptions bo;
    bo.top_k = 50;
    const std::string q[] = {std::string(view.qname[r])};
    t = Clock::now();
    auto b = engine::answers::blast_radius_entry(a, live, q, bo);
    blast_ms.push_back(ms_since(t));
    put(engine::answers::blast_json(b));
    if (dump) {
      for (auto d : {graph::Direction::Forward, graph::Direction::Backward}) {
        engine::answers::BlastOptions o = bo;
        o.direction = d;
        put(engine::answers::blast_json(engine::answers::blast_radius_entry(a, live, q, o)));
      }
      engine::answers::BlastOptions o = bo;
      o.live_only = true;
      o.depth = 2;
      put(engine::answers::blast_json(engine::answers::blast_radius_entry(a, live, q, o)));
    }
  }
  // Change impact: tests for one seed and for 256, for a 20-hunk diff, and the diff impact of
  // a 50-file list.
  std::vector<double> tests1_ms, tests256_ms, tests_diff_ms, diff_impact_ms, implementors_ms, effects1_ms,
      effects64_ms, effects64x_ms;
  Rng impact_rng{{13}};  // its own draws: the later cases keep their picks
  for (int i = 0; i < 100; ++i) {
    auto pick_row = [&] { return rows[impact_rng.below(rows.size())]; };
    engine::tests_for::TestsForOptions to;
    const std::string one[] = {std::string(view.qname[pick_row()])};
    auto t = Clock::now();
    auto r1 = engine::tests_for::tests_for(a, one, to);
    tests1_ms.push_back(ms_since(t));
    std::vector<graph::NodeId> many;
    for (int k = 0; k < 256; ++k) many.push_back(view.ids[pick_row()]);
    t = Clock::now();
    auto r256 = engine::tests_for::answer_for_seeds(
        a, many, "bench", {}, to,
        [](const engine::answers::AnswerGraph& ag, std::string_view q, std::span<const std::string>,
           std::span<const std::string>) { return engine::answers::absence_fact(ag, q, "none", "", {}, std::nullopt); });
    tests256_ms.push_back(ms_since(t));
    std::string diff, list;
    for (int k = 0; k < 20; ++k) {
      const uint32_t r = pick_row();
      const std::string line = std::to_string(view.span_start[r] + 1);
      diff += "+++ b/" + std::string(graph::path_text(view, view.span_path[r])) + "\n@@ -" + line + " +" + line +
              " @@\n+changed\n";
    }
    for (int k = 0; k < 50; ++k) list += std::string(graph::path_text(view, view.span_path[pick_row()])) + "\n";
    t = Clock::now();
    auto rd = engine::tests_for::tests_for_diff(a, diff, to);
    tests_diff_ms.push_back(ms_since(t));
    engine::answers::BlastOptions bo;
    t = Clock::now();
    auto di = engine::diff_impact::diff_impact(a, live, list, bo);
    diff_impact_ms.push_back(ms_since(t));
    const std::string one_name[] = {std::string(view.qname[pick_row()])};
    t = Clock::now();
    auto im = engine::implementors::implementors(a, live, one_name[0], engine::implementors::HeritageDirection::Down, true);
    implementors_ms.push_back(ms_since(t));
    engine::effects::EffectsOptions eo;
    t = Clock::now();
    auto e1 = engine::effects::effects(a, {}, one_name, eo);
    effects1_ms.push_back(ms_since(t));
    std::vector<std::string> names64;
    for (int k = 0; k < 64; ++k) names64.emplace_back(view.qname[pick_row()]);
    t = Clock::now();
    auto e64 = engine::effects::effects(a, {}, names64, eo);
    effects64_ms.push_back(ms_since(t));
    eo.cross_service = true;
    t = Clock::now();
    auto e64x = engine::effects::effects(a, {}, names64, eo);
    effects64x_ms.push_back(ms_since(t));
    if (dump && e1 && e64 && e64x) {
      put(engine::implementors::implementors_json(im));
      put(engine::effects::effects_json(*e1));
      put(engine::effects::effects_json(*e64));
      put(engine::effects::effects_json(*e64x));
    }
    if (dump && r1 && r256 && rd) {
      put(engine::tests_for::tests_for_json(*r1));
      put(engine::tests_for::tests_for_json(*r256));
      put(engine::tests_for::tests_for_json(*rd));
      put(engine::diff_impact::diff_impact_json(di));
    }
  }
  if (dump) std::fclose(dump);

  // The pack of each query's name, beside activate (its default parameters, as
  // PyGraph.activate runs them) from the pack's own seeds.
  std::vector<double> pack_ms, activate_ms, both_ms;
  for (uint32_t r : picks) {
    auto t = Clock::now();
    auto p = engine::pack::pack(a, live, std::string(view.name[r]), {});
    pack_ms.push_back(ms_since(t));
    std::vector<uint64_t> seeds;
    for (const auto& row : p.nodes)
      if (row.reason == "seed") seeds.push_back(row.id);
    t = Clock::now();
    auto act = engine::pack::activate_ids(a, seeds, engine::pack::activation_params(std::nullopt));
    activate_ms.push_back(ms_since(t));
    // The pack's own activation: both ways, every row its candidates may take.
    auto params = engine::pack::activation_params(std::nullopt);
    params.direction = graph::Direction::Both;
    params.top_k = 200;
    t = Clock::now();
    auto both = engine::pack::activate_ids(a, seeds, params);
    both_ms.push_back(ms_since(t));
  }
  engine::pack::PackRequest large;
  large.candidates = 20000;
  large.budget = 1'000'000;
  t0 = Clock::now();
  const auto big = engine::pack::pack(a, live, std::string(view.name[picks[0]]), large);
  const double large_ms = ms_since(t0);
  std::vector<uint64_t> subset;
  for (int i = 0; i < 200; ++i) subset.push_back(view.ids[rows[rng.below(rows.size())]]);
  t0 = Clock::now();
  const size_t subset_bytes = projection_text::dense_text(engine::pack::subgraph_of(g, view, subset)).size();
  const double subset_ms = ms_since(t0);
  t0 = Clock::now();
  const size_t dense_bytes = projection_text::dense_text(g).size();
  const double dense_ms = ms_since(t0);
  std::array<int, 3> above{};
  const uint64_t budgets[] = {2000, 8000, 32000};
  for (size_t b = 0; b < 3; ++b)
    for (uint32_t r : picks) {
      engine::pack::PackRequest req;
      req.budget = budgets[b];
      above[b] += engine::pack::pack(a, live, std::string(view.name[r]), req).used_tokens > budgets[b];
    }

  std::fflush(stderr);
  if (saved_stderr >= 0) dup2(saved_stderr, 2);
  for (auto [name, v] : {std::pair{"find", &find_ms}, {"resolve", &resolve_ms}, {"why", &why_ms},
                         {"blast_radius", &blast_ms}, {"pack", &pack_ms}, {"activate", &activate_ms},
                         {"activate_both", &both_ms}, {"tests_for_1", &tests1_ms}, {"tests_for_256", &tests256_ms},
                         {"tests_for_diff", &tests_diff_ms}, {"diff_impact", &diff_impact_ms},
                         {"implementors", &implementors_ms}, {"effects_1", &effects1_ms}, {"effects_64", &effects64_ms},
                         {"effects_64_x", &effects64x_ms}}) {
    Stats st = stats(*v);
    std::printf("%-14s queries=100 median_ms=%.2f p99_ms=%.2f\n", name, st.median, st.p99);
  }
  const double cold_ms = gen_ms + view_ms + proj_ms + index_ms + live_ms;
  std::printf("pack_large   candidates=%llu packed=%zu tokens=%llu rerenders=%llu ms=%.0f share_of_load=%.1f%%\n",
              (unsigned long long)big.candidates, big.nodes.size(), (unsigned long long)big.used_tokens,
              (unsigned long long)big.rerenders, large_ms, 100 * large_ms / cold_ms);
  std::printf("dense_subset ids=200 bytes=%zu ms=%.1f\n", subset_bytes, subset_ms);
  std::printf("dense_text   mb=%.1f ms=%.0f mb_per_s=%.0f share_of_load=%.1f%%\n", double(dense_bytes) / 1e6,
              dense_ms, double(dense_bytes) / 1e3 / dense_ms, 100 * dense_ms / cold_ms);
  for (size_t b = 0; b < 3; ++b)
    std::printf("over_budget  budget=%llu packs=100 above=%d\n", (unsigned long long)budgets[b], above[b]);
  return 0;
}
