// Cost of the splits and cycles answers. On a built repository: the build (wall and CPU),
// then communities, splits by community units, splits by module units under the largest
// top-level folder that holds at most 5,000 modules, and cycles, each as a multiple of the
// build. On synthetic code graphs (services of modules of functions, a few hundred injected
// loops across services): cycles at each size. Answer lines on standard error go to
// /dev/null while timing.
//   vesk_splits_bench <repo>
//   vesk_splits_bench --synthetic [nodes...]   (default 100000 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "vesk/activation/community.hpp"
#include "quiet_timing.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/communities.hpp"
#include "vesk/engine/cycles.hpp"
#include "vesk/engine/splits.hpp"

namespace {

using namespace vesk;
using graph::EdgeCategory;
using graph::NodeKind;

using bench::Held;
using bench::Quiet;
using bench::cpu_ms;
using bench::time_ms;
using bench::wall_ms;

// Services s0.. of modules of functions: calls inside a module, imports and calls between
// modules of one service, and `loops` loops that leave a service over HTTP and come back over
// a queue.
graph::Graph synthetic(uint64_t nodes, uint64_t loops) {
  graph::Graph g;
  g.repos.resize(1);
  graph::RepoGraph& r = g.repos[0];
  r.repo = 1;
  activation::algo::community::SplitMix64 rng{7};
  const uint64_t per_module = 20, modules = nodes / per_module, services = 50;
  auto add = [&](uint64_t id, NodeKind k, std::string q, const std::string& file, uint64_t parent) {
    graph::Node n{id, 1, graph::Confidence::Strong, {}};
    n.cells.push_back(graph::json_cell(graph::CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":1,\"end_line\":9}"));
    r.nodes.push_back(std::move(n));
    r.nav.kinds[id] = k;
    r.nav.names[id] = q;
    r.nav.qnames[id] = std::move(q);
    if (parent) r.nav.parents[id] = parent;
  };
  auto edge = [&](uint64_t f, uint64_t t, EdgeCategory c) {
    graph::Edge e;
    e.from = f, e.to = t, e.category = c;
    r.edges.push_back(std::move(e));
  };
  for (uint64_t m = 0; m < modules; ++m) {
    const uint64_t svc = m % services, base = 1 + m * per_module;
    const std::string file = "s" + std::to_string(svc) + "/m" + std::to_string(m) + ".py";
    add(base, NodeKind::MODULE, "s" + std::to_string(svc) + "::m" + std::to_string(m), file, 0);
    for (uint64_t k = 1; k < per_module; ++k)
      add(base + k, NodeKind::FUNCTION, "s" + std::to_string(svc) + "::m" + std::to_string(m) + "::f" + std::to_string(k),
          file, base);
    for (uint64_t k = 1; k + 1 < per_module; ++k) edge(base + k, base + k + 1 + rng.below(per_module - k - 1), EdgeCategory::CALLS);
    // A module of the same service, earlier in the list: no import cycles but in the loops.
    if (m >= services) {
      const uint64_t other = 1 + (m - services * (1 + rng.below(m / services))) * per_module;
      edge(base, other, EdgeCategory::IMPORTS);
      edge(base + 1, other + 1 + rng.below(per_module - 1), EdgeCategory::CALLS);
    }
  }
  for (uint64_t l = 0; l < loops && modules > 1; ++l) {
    const uint64_t a = rng.below(modules), b = rng.below(modules);
    if (a % services == b % services) continue;
    const uint64_t fa = 1 + a * per_module + 1 + rng.below(per_module - 1), fb = 1 + b * per_module + 1 + rng.below(per_module - 1);
    edge(fa, fb, EdgeCategory::HTTP_CALLS);
    edge(fb, fa, EdgeCategory::QUEUE_FLOWS);
  }
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_splits_bench <repo> | --synthetic [nodes...]\n");
    return 2;
  }
  const code_domain::RepoLabels labels{{1, "repo"}};
  if (std::string_view(argv[1]) == "--synthetic") {
    std::vector<uint64_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    double first = 0;
    for (uint64_t n : sizes) {
      const graph::Graph g = synthetic(n, 300);
      const Held h(g);
      size_t rows = 0;
      const double ms = time_ms([&] { rows = engine::cycles::cycles(h.answer(g), labels, {}).size(); });
      if (first == 0) first = ms;
      std::printf("synthetic nodes=%llu edges=%u cycles_ms=%.1f rows=%zu x_first=%.2f\n", (unsigned long long)n,
                  graph::edge_count(h.view), ms, rows, ms / first);
    }
    return 0;
  }
  double t = wall_ms(), c = cpu_ms();
  Result<engine::BuildOutput> built = [&] {
    Quiet q;
    return engine::generate_with(argv[1], false, {});
  }();
  if (!built) {
    std::fprintf(stderr, "build failed\n");
    return 1;
  }
  const double build_ms = wall_ms() - t, build_cpu = cpu_ms() - c;
  const graph::Graph& g = built->graph;
  const Held h(g);
  const auto a = h.answer(g);
  // The largest top-level folder with at most 5,000 MODULE nodes.
  std::map<std::string, uint64_t> modules;
  for (uint32_t r = 0; r < h.view.graph_rows; ++r)
    if (h.view.kind[r] == NodeKind::MODULE && h.view.site_path[r] != graph::kNone) {
      const std::string_view p = graph::path_text(h.view, h.view.site_path[r]);
      if (auto slash = p.find('/'); slash != std::string_view::npos) ++modules[std::string(p.substr(0, slash))];
    }
  std::string folder;
  for (const auto& [f, n] : modules)
    if (n <= 5000 && (folder.empty() || n > modules[folder])) folder = f;
  engine::communities::CommunityRequest creq;
  const double comm_ms = time_ms([&] { engine::communities::communities(a, labels, creq); });
  engine::splits::SplitsOptions so;
  so.quotient = "community";
  engine::splits::SplitsResult community;
  const double csplit_ms = time_ms([&] { community = engine::splits::splits(a, labels, so); });
  so = {};
  so.scope = folder;
  engine::splits::SplitsResult module;
  const double msplit_ms = time_ms([&] { module = engine::splits::splits(a, labels, so); });
  size_t cycle_rows = 0;
  const double cycles_ms = time_ms([&] { cycle_rows = engine::cycles::cycles(a, labels, {}).size(); });
  std::printf("repo=%s nodes=%u edges=%u build_wall_ms=%.0f build_cpu_ms=%.0f\n", argv[1], h.view.graph_rows,
              graph::edge_count(h.view), build_ms, build_cpu);
  std::printf("communities_ms=%.0f\n", comm_ms);
  std::printf("splits_community_ms=%.0f units=%llu x_communities=%.2f\n", csplit_ms,
              (unsigned long long)community.units, csplit_ms / comm_ms);
  std::printf("splits_module_ms=%.0f scope=%s units=%llu share_of_build=%.3f%s\n", msplit_ms, folder.c_str(),
              (unsigned long long)module.units, msplit_ms / build_ms, module.absence ? " (absent)" : "");
  std::printf("cycles_ms=%.0f rows=%zu share_of_build=%.3f\n", cycles_ms, cycle_rows, cycles_ms / build_ms);
  return 0;
}
