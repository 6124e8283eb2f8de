// Cost of the structure metrics against the build.
//   vesk_metrics_bench <repo>: builds it, then times hubs() and flags().
//   vesk_metrics_bench --suspected [services]: HTTP services (default 200) whose clients call
//     routes of their neighbours, one called route in ten renamed so that its clients stay
//     orphans; times the resolve phase, then the suspected-edge finder.
//   vesk_metrics_bench --synthetic [nodes...]: hubs() on code graphs of each size (default
//     100000 1000000).
// Answer lines on standard error go to /dev/null while timing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiet_timing.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/flags.hpp"
#include "vesk/engine/hubs.hpp"
#include "vesk/engine/suspected.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/resolvers.hpp"

namespace {

using namespace vesk;
using bench::Held;
using bench::Quiet;
using bench::time_ms;
using bench::wall_ms;
using graph::EdgeCategory;
using graph::NodeKind;

// The id is derived from repo, kind and qname, and the nav maps are keyed by it. Adding the same
// three twice would push a second node row but only overwrite the nav entries, so callers keep
// qnames distinct within a kind. r.repo must be set before the first call.
graph::NodeId add(graph::RepoGraph& r, NodeKind k, const std::string& qname, std::vector<graph::Cell> cells = {}) {
  const graph::NodeId id = graph::node_id(r.repo, k, qname);
  r.nodes.push_back(graph::Node{id, r.repo, graph::Confidence::Strong, std::move(cells)});
  r.nav.kinds[id] = k;
  r.nav.qnames[id] = qname;
  return id;
}

// Each service serves 20 routes and calls 20 routes of its neighbours through their host.
graph::Graph http_services(int n) {
  graph::Graph g;
  g.repos.resize(static_cast<size_t>(n));
  for (int s = 0; s < n; ++s) {
    graph::RepoGraph& r = g.repos[static_cast<size_t>(s)];
    // Each service is a repository of its own, so a call to a neighbour's route crosses
    // repositories.
    r.repo = 1000 + static_cast<graph::RepoId>(s);
    const std::string svc = "svc" + std::to_string(s);
    add(r, NodeKind::PROJECT, "project:services/" + svc);
    add(r, NodeKind::INFRA_RESOURCE, "infra:service:" + svc);
    for (int i = 0; i < 20; ++i) {
      // One route in ten is spelled in another case than its clients call it.
      const std::string item = i % 10 == 3 ? "Items" : "items";
      // Items 3 and 13 of the 20 get the capital. Service svc4 serves "/api/svc4/Items3/:id",
      // while its clients ask for "/svc4/items3/${id}".
      add(r, NodeKind::ROUTE, "GET /api/" + svc + "/" + item + std::to_string(i) + "/:id");
    }
    for (int i = 0; i < 20; ++i) {
      // The 20 calls cycle through the next seven services, wrapping at n: with n = 200, s = 198
      // and i = 2 the peer is svc1. With seven services or fewer, a service also calls itself.
      const std::string peer = "svc" + std::to_string((s + 1 + i % 7) % n);
      add(r, NodeKind::ENDPOINT, "endpoint:GET:/" + peer + "/items" + std::to_string(i) + "/${id}",
          {graph::json_cell(graph::CellType::ENDPOINT_HIT, "{\"host\":\"" + peer + "-api:8080\"}")});
    }
  }
  return g;
}

// Services of modules of functions calling within and across modules.
graph::Graph code_graph(uint64_t nodes) {
  graph::Graph g;
  g.repos.resize(1);
  graph::RepoGraph& r = g.repos[0];
  r.repo = 1;
  // Integer division rounds down to whole modules: 105 nodes asked for become 5 modules and 100
  // nodes.
  const uint64_t per_module = 20, modules = nodes / per_module;
  for (uint64_t m = 0; m < modules; ++m) {
    const std::string file = "s" + std::to_string(m % 50) + "/m" + std::to_string(m) + ".py";
    for (uint64_t k = 0; k < per_module; ++k) {
      // Ids run without gaps from 1: module m holds 1 + 20m to 20 + 20m, its first id being the
      // MODULE node. The edge targets below rely on this layout.
      const uint64_t id = 1 + m * per_module + k;
      graph::Node node{id, 1, graph::Confidence::Strong, {}};
      node.cells.push_back(graph::json_cell(graph::CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":1,\"end_line\":9}"));
      r.nodes.push_back(std::move(node));
      r.nav.kinds[id] = k == 0 ? NodeKind::MODULE : NodeKind::FUNCTION;
      r.nav.qnames[id] = "m" + std::to_string(m) + "::f" + std::to_string(k);
      r.nav.names[id] = "f" + std::to_string(k);
      graph::Edge e;
      // Since 7 and 20 share no factor, the targets are a permutation of the module: k = 0 calls
      // 3, k = 1 calls 10, and each node is called exactly once from inside, never by itself.
      e.from = id, e.to = 1 + m * per_module + (k * 7 + 3) % per_module, e.category = EdgeCategory::CALLS;
      r.edges.push_back(e);
      // One more edge per module, to the k = 1 node of a scattered module; with 5000 modules, m =
      // 1 goes to module 761, id 15222. The first edge was pushed as a copy, so changing e.to
      // leaves it alone. That makes 21 edges per 20 nodes.
      if (k == 1) e.to = 2 + ((m * 2654435761u) % modules) * per_module, r.edges.push_back(e);
    }
  }
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_metrics_bench <repo> | --suspected [services] | --synthetic [nodes...]\n");
    return 2;
  }
  // Repo id 1 matches the one code_graph gives its repository.
  const code_domain::RepoLabels labels{{1, "repo"}};
  const std::string_view mode = argv[1];
  if (mode == "--synthetic") {
    std::vector<uint64_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    double first = 0;
    for (uint64_t n : sizes) {
      const graph::Graph g = code_graph(n);
      // View and index are built here, outside the clock, so the figure covers hubs() alone.
      const Held h(g);
      size_t rows = 0;
      const double ms = time_ms([&] { rows = engine::hubs::hubs(h.answer(g), labels, {}).fan_in.size(); });
      // Zero means no baseline yet. The first size prints x_first=1.00; with the default sizes,
      // cost linear in nodes would show about 10 on the second row.
      if (first == 0) first = ms;
      std::printf("synthetic nodes=%llu edges=%u hubs_ms=%.1f fan_in=%zu x_first=%.2f\n", (unsigned long long)n,
                  graph::edge_count(h.view), ms, rows, ms / first);
    }
    return 0;
  }
  if (mode == "--suspected") {
    const int n = argc > 2 ? std::atoi(argv[2]) : 200;
    graph::Graph g = http_services(n);
    graph::resolvers::ResolveContext ctx;
    const double resolve_ms = time_ms([&] {
      // Resolvers run in table order on one graph and one context, so a later one sees what
      // earlier ones added. Entries without a run function are skipped.
      for (const graph::resolvers::ResolverDef& d : graph::resolvers::resolver_table())
        if (d.run) d.run(g, ctx);
    });
    // Has to follow the resolvers: the view and index are built from the graph as it stands at
    // this point.
    const Held h(g);
    engine::gaps::GapIdRegistry ids;
    engine::suspected::SuspectedSummary stats;
    size_t rows = 0;
    const double ms = time_ms([&] { rows = engine::suspected::suspected_edges(h.answer(g), ids, stats).size(); });
    std::printf("services=%d nodes=%u cross_edges=%zu resolve_ms=%.1f suspected_ms=%.1f rows=%zu share=%.3f %s\n", n,
                h.view.graph_rows, g.cross_edges.size(), resolve_ms, ms, rows, ms / resolve_ms,
                engine::suspected::summary_text(stats).c_str());
    return 0;
  }
  const double t = wall_ms();
  // The lambda limits Quiet to the build, so standard error is restored before the failure message
  // below is printed.
  Result<engine::BuildOutput> built = [&] {
    Quiet q;
    return engine::generate_with(argv[1], false, {});
  }();
  if (!built) {
    std::fprintf(stderr, "build failed\n");
    return 1;
  }
  const double build_ms = wall_ms() - t;
  // A reference into built, which must therefore outlive g and the answers taken from it.
  const graph::Graph& g = built->graph;
  const Held h(g);
  const auto a = h.answer(g);
  engine::hubs::HubsResult hr;
  const double hubs_ms = time_ms([&] { hr = engine::hubs::hubs(a, labels, {}); });
  engine::flags::FlagsResult fr;
  const double flags_ms = time_ms([&] { fr = engine::flags::flags(a, {}); });
  std::printf("repo=%s nodes=%u edges=%u build_wall_ms=%.0f\n", argv[1], h.view.graph_rows, graph::edge_count(h.view),
              build_ms);
  // The share is a fraction of the build's wall time: 50 ms against a build of 1000 ms prints
  // 0.050.
  std::printf("hubs_ms=%.1f fan_in=%zu fan_out=%zu cross_service=%zu share_of_build=%.3f\n", hubs_ms, hr.fan_in.size(),
              hr.fan_out.size(), hr.cross_service.size(), hubs_ms / build_ms);
  std::printf("flags_ms=%.1f flags=%zu share_of_build=%.3f\n", flags_ms, fr.flags.size(), flags_ms / build_ms);
  return 0;
}
