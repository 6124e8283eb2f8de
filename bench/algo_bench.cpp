// Graph-algorithm benchmark over a synthetic code graph: 1M nodes and 5M edges by default,
// power-law degrees, edges mostly inside module-sized blocks, a category mix like a real
// build's. Prints the time of each algorithm, the peak memory and the adjacency bytes.
//   vesk_algo_bench [nodes] [edges] [seed]
#include <sys/resource.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/activation/activation.hpp"
#include "vesk/activation/community.hpp"
#include "vesk/activation/community_detect.hpp"
#include "vesk/activation/reach.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/engine/communities.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/view.hpp"

namespace {

using namespace vesk::activation;
using vesk::graph::EdgeCategory;
using vesk::graph::id;

struct Rng {
  vesk::activation::algo::community::SplitMix64 g;
  double unit() { return double(g.next() >> 11) * (1.0 / 9007199254740992.0); }
};

// Share of edges per category, in thousandths.
struct Mix {
  EdgeCategory category;
  uint32_t share;
};
constexpr Mix kMix[] = {
    {EdgeCategory::CALLS, 380},        {EdgeCategory::CONTAINS, 150},     {EdgeCategory::DEFINES, 150},
    {EdgeCategory::IMPORTS, 120},      {EdgeCategory::USES, 80},          {EdgeCategory::HAS_ATTRIBUTE, 30},
    {EdgeCategory::INHERITS_FROM, 15}, {EdgeCategory::IMPLEMENTS, 10},    {EdgeCategory::ACCESSES_DATA, 15},
    {EdgeCategory::TESTS, 20},         {EdgeCategory::CO_CHANGES, 15},    {EdgeCategory::HTTP_CALLS, 5},
    {EdgeCategory::READS_CONFIG, 5},   {EdgeCategory::RETURNS_TYPE, 5},
};

// Times are the calling thread's CPU time: the figures then hold for one core even on a
// machine busy with other work.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  }
};
double seconds_since(double t) { return Clock::now() - t; }

// FNV-1a over a labelling: equal partitions print equal digests, so a kernel change can be
// checked for identical output from the figures alone.
unsigned long long labels_digest(const std::vector<uint32_t>& labels) {
  unsigned long long h = 1469598103934665603ull;
  for (uint32_t l : labels)
    for (int b = 0; b < 4; ++b) h = (h ^ ((l >> (8 * b)) & 0xFF)) * 1099511628211ull;
  return h;
}

// Page faults of the process so far: fresh memory is a large part of the cost of a step on
// a loaded machine, and the count does not vary with the load as times do.
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

long peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The synthetic graph: node ids and edges by id; equal arguments give equal graphs.
void generate(uint64_t n, uint64_t m, uint64_t seed, std::vector<uint64_t>& ids, std::vector<algo::EdgeRef>& edges) {
  Rng rng{{seed}};
  ids.assign(n, 0);
  for (auto& x : ids) x = rng.g.next();
  std::vector<uint32_t> cat_table;
  for (const Mix& x : kMix) cat_table.insert(cat_table.end(), x.share, id(x.category));
  edges.clear();
  edges.reserve(m);
  const uint64_t block = 200;
  for (uint64_t i = 0; i < m; ++i) {
    // Sources and targets are skewed towards low positions (hubs); most targets fall in the
    // source's block, as calls and imports mostly stay inside a module.
    uint64_t s = uint64_t(double(n) * std::pow(rng.unit(), 1.6));
    uint64_t t;
    if (rng.unit() < 0.75) {
      uint64_t b = s - s % block;
      t = b + uint64_t(double(block) * std::pow(rng.unit(), 2.0));
      if (t >= n) t = n - 1;
    } else {
      t = uint64_t(double(n) * std::pow(rng.unit(), 3.0));
    }
    if (s >= n) s = n - 1;
    if (t >= n) t = n - 1;
    edges.push_back({ids[s], ids[t], cat_table[rng.g.below(cat_table.size())], 0});
  }
}

// The same graph as a built graph holds it: one repository, a FUNCTION per node with a qname
// and a POSITION in a file per block of 200 nodes, then its frozen view.
struct BuiltGraph {
  vesk::graph::Graph g;
  vesk::graph::GraphView view;
};
void build_graph(const std::vector<uint64_t>& ids, const std::vector<algo::EdgeRef>& edges, BuiltGraph& out) {
  namespace graph = vesk::graph;
  graph::RepoGraph& r = out.g.repos.emplace_back();
  r.repo = 1;
  r.nodes.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string module = "pkg" + std::to_string(i / 20000) + "::mod" + std::to_string(i / 200);
    graph::Node node{ids[i], 1, graph::Confidence::Strong, {}};
    node.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                          "{\"file\":\"" + module + ".py\",\"start_line\":" +
                                              std::to_string(i % 200) + ",\"end_line\":" + std::to_string(i % 200) + "}"));
    r.nodes.push_back(std::move(node));
    r.nav.kinds[ids[i]] = graph::NodeKind::FUNCTION;
    r.nav.names[ids[i]] = "f" + std::to_string(i);
    r.nav.qnames[ids[i]] = module + "::f" + std::to_string(i);
  }
  r.edges.reserve(edges.size());
  for (const algo::EdgeRef& e : edges) {
    graph::Edge edge;
    edge.from = e.from;
    edge.to = e.to;
    edge.category = graph::EdgeCategory(e.category);
    r.edges.push_back(std::move(edge));
  }
  out.view = graph::build_view(out.g);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const uint64_t m = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5'000'000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 7;
  auto t0 = Clock::now();
  std::vector<uint64_t> ids;
  std::vector<algo::EdgeRef> edges;
  generate(n, m, seed, ids, edges);
  std::printf("generate nodes=%llu edges=%llu %.2fs\n", (unsigned long long)n, (unsigned long long)m, seconds_since(t0));

  t0 = Clock::now();
  algo::AdjacencyIndex ix = algo::build_adjacency(ids, edges, algo::CategoryFilter::every());
  const double build = seconds_since(t0);
  std::printf("adjacency build %.2fs nodes=%zu kept=%llu adjacency=%.2f MiB (%.2f bytes per edge, %.2f per arc of "
              "either side) node_table=%.2f MiB\n",
              build, ix.node_count(), (unsigned long long)ix.kept, ix.adjacency_bytes() / 1048576.0,
              double(ix.adjacency_bytes()) / double(ix.kept), double(ix.adjacency_bytes()) / double(2 * ix.kept),
              ix.node_table_bytes() / 1048576.0);
  edges.clear();
  edges.shrink_to_fit();

  // A fourth argument "communities" runs only the community detection, "answer" only the
  // communities answer over the built graph.
  const bool only_communities = argc > 4 && std::string_view(argv[4]) == "communities";
  const bool only_answer = argc > 4 && std::string_view(argv[4]) == "answer";
  // "detect": only the detection over the built graph, without the answer around it.
  const bool only_detect = argc > 4 && std::string_view(argv[4]) == "detect";
  // "pagerank": only the two activate walks and the rank over a BFS universe.
  const bool only_pagerank = argc > 4 && std::string_view(argv[4]) == "pagerank";
  ActivationParams params;
  for (const auto& [c, w] : vesk::code_domain::activation_weights(std::nullopt)) params.weights[static_cast<uint32_t>(c)] = w;
  const uint64_t seed_ids[] = {ids[n / 3]};
  size_t hub_rows = ix.node_count() == 0 ? 1 : 0;
  if (!only_communities && !only_answer && !only_detect) {
  for (Direction d : {Direction::Forward, Direction::Both}) {
    params.direction = d;
    t0 = Clock::now();
    ActivationResult a = activate(ix, seed_ids, params);
    auto name = direction_name(d);
    std::printf("pagerank activate walk=%.*s %.3fs iterations=%llu rows=%zu\n", int(name.size()), name.data(),
                seconds_since(t0), (unsigned long long)a.iterations, a.rows.size());
  }
  t0 = Clock::now();
  algo::ReachResult reach = algo::bfs(ix, seed_ids, Direction::Forward, 4);
  std::printf("bfs depth=4 walk=Forward %.3fs reached=%zu scanned=%llu\n", seconds_since(t0), reach.hits.size(),
              (unsigned long long)reach.scanned);
  t0 = Clock::now();
  algo::ReachResult both = algo::bfs(ix, seed_ids, Direction::Both, 4);
  std::printf("bfs depth=4 walk=Both %.3fs reached=%zu scanned=%llu\n", seconds_since(t0), both.hits.size(),
              (unsigned long long)both.scanned);
  {
    std::vector<uint64_t> universe;
    for (const auto& h : reach.hits) universe.push_back(h.id);
    ActivationSpec spec;
    spec.params = params;
    spec.params.direction = Direction::Forward;
    spec.params.top_k = ~uint64_t(0);
    t0 = Clock::now();
    ActivationResult r = rank(spec, ix, seed_ids, universe);
    std::printf("pagerank rank walk=Forward universe=%zu %.3fs iterations=%llu\n", universe.size(), seconds_since(t0),
                (unsigned long long)r.iterations);
  }
  if (only_pagerank) return 0;
  t0 = Clock::now();
  auto comps = algo::cycles::strongly_connected(ix);
  size_t largest = 0;
  for (const auto& c : comps) largest = std::max(largest, c.size());
  std::printf("scc %.3fs components=%zu largest=%zu\n", seconds_since(t0), comps.size(), largest);
  t0 = Clock::now();
  auto h = algo::hubs::hits(ix, 20);
  hub_rows = h.hub.size();
  std::printf("hits rounds=20 %.3fs\n", seconds_since(t0));
  }
  std::vector<algo::community::WeightRow> weights;
  if (!only_answer && !only_detect) {
  for (const auto& w : vesk::code_domain::COMMUNITY_WEIGHTS) weights.push_back({static_cast<uint32_t>(w.category), w.weight});
  {
    namespace cm = algo::community;
    t0 = Clock::now();
    auto table = cm::weight_table(weights);
    auto pairs = cm::projection_pairs(ix, table);
    const double t_pairs = seconds_since(t0);
    t0 = Clock::now();
    std::vector<uint64_t> vid(ix.node_count());
    for (size_t i = 0; i < vid.size(); ++i) vid[i] = i;
    cm::CommunityView v = cm::build_view(std::move(vid), std::move(pairs));
    const double t_view = seconds_since(t0);
    t0 = Clock::now();
    cm::CommunityPartition part = cm::leiden(v, cm::CommunityParams{});
    std::printf("communities parts: pairs %.2fs view %.2fs leiden %.2fs (levels %u) labels=%016llx\n", t_pairs,
                t_view, seconds_since(t0), part.passes, labels_digest(part.labels));
  }
  for (auto method : {algo::community::CommunityMethod::Auto, algo::community::CommunityMethod::Lpa}) {
    t0 = Clock::now();
    algo::community::CommunityParams cp;
    auto d = algo::community::detect(ix, weights, cp, method);
    std::printf("communities method=%s %.2fs pairs=%zu communities=%llu modularity=%.17g passes=%u labels=%016llx\n",
                d.partition.method == algo::community::Kernel::Leiden ? "leiden" : "label_propagation",
                seconds_since(t0), d.view.entries.size() / 2, (unsigned long long)d.partition.community_count,
                d.partition.modularity, d.partition.passes, labels_digest(d.partition.labels));
  }
  std::printf("peak memory %ld MiB\n", peak_mib());
  }

  // The whole communities answer over the same graph as a built graph: node list with its
  // order, community edges, view, kernel, grouping, links, sinks and summaries.
  {
    const uint64_t n_ids = ids.size();
    ix = {};
    generate(n, m, seed, ids, edges);
    t0 = Clock::now();
    BuiltGraph built;
    build_graph(ids, edges, built);
    std::printf("built graph and view %.2fs nodes=%llu edges=%zu\n", seconds_since(t0), (unsigned long long)n_ids,
                built.view.edges.size());
    edges = {};
    {
      t0 = Clock::now();
      const long f0 = minor_faults();
      namespace cm = algo::community;
      cm::CommunityDetection d = cm::detect_graph(built.g, built.view, cm::DetectHooks{}, {{1, "bench"}},
                                                  cm::CommunityParams{}, std::nullopt);
      std::printf("community detection over the built graph %.2fs nodes=%zu edges=%zu pairs=%zu modularity=%.17g "
                  "labels=%016llx page_faults=%ld\n",
                  seconds_since(t0), d.nodes.size(), d.edges.size(), d.view.entries.size() / 2,
                  d.partition.modularity, labels_digest(d.partition.labels), minor_faults() - f0);
    }
    if (only_detect) return 0;
    vesk::engine::communities::CommunityRequest req;
    req.surface = "bench";
    t0 = Clock::now();
    const auto index = vesk::engine::answers::build_answer_index(built.g, built.view);
    const double t_index = seconds_since(t0);
    t0 = Clock::now();
    const auto projection = vesk::engine::answers::view_projection(built.view);
    const double t_projection = seconds_since(t0);
    // A held graph builds its answer index and projection once, at its first answer.
    std::printf("answer index %.2fs projection %.2fs (once per held graph)\n", t_index, t_projection);
    t0 = Clock::now();
    auto answer = vesk::engine::communities::communities({built.g, built.view, index, projection}, {{1, "bench"}}, req);
    std::printf("communities answer method=%s %.2fs total=%llu listed=%zu modularity=%.3f\n", answer.method.c_str(),
                seconds_since(t0), (unsigned long long)answer.total, answer.communities.size(), answer.modularity);
    std::printf("peak memory with the built graph %ld MiB\n", peak_mib());
  }
  return hub_rows == 0 && !only_communities && !only_answer && !only_detect ? 1 : 0;
}
