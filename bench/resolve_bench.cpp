// Resolve-phase time and memory over N synthetic services: each service serves routes,
// calls routes of its neighbours through their host, produces and consumes topics, reads
// config keys, depends on packages and declares schema types, so every index of the
// resolvers is exercised. Prints one line per N and one per resolver.
//   vesk_resolve_bench [N...]   (default 10 100 1000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/resolvers.hpp"

using namespace vesk::graph;

namespace {

// With these counts synth adds 78 nodes per service, so 10 services make 780 nodes before a
// resolver runs.
constexpr int kRoutes = 20, kCalls = 20, kTopics = 4, kConfig = 8, kPackages = 10, kSchemas = 5;

// The field is passed with its colon. atol skips the blanks after it and stops at the unit, so the
// result is the kernel's figure in KiB; -1 means that no line began with the field.
long rss_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

// Keeps the node list and the nav maps of one RepoGraph in step: a node goes into both under the
// same id.
struct Repo {
  RepoGraph& r;
  NodeId add(NodeKind k, const std::string& qname, std::vector<Cell> cells = {},
             std::optional<NodeId> parent = std::nullopt, const std::string& name = {}) {
    // The id is derived from repo, kind and qname, so callers vary the qname to get separate nodes
    // of one kind.
    NodeId id = node_id(r.repo, k, qname);
    r.nodes.push_back(Node{id, r.repo, Confidence::Strong, std::move(cells)});
    r.nav.kinds[id] = k;
    r.nav.qnames[id] = qname;
    if (!name.empty()) r.nav.names[id] = name;
    // The link is stored in both directions; code that walks up and code that walks down must see
    // the same tree.
    if (parent) {
      r.nav.parents[id] = *parent;
      r.nav.children[*parent].push_back(id);
    }
    return id;
  }
};

Graph synth(int n) {
  Graph g;
  // Sized before the loop because rg and Repo hold references into this vector, which growing it
  // would invalidate.
  g.repos.resize(static_cast<size_t>(n));
  for (int s = 0; s < n; ++s) {
    RepoGraph& rg = g.repos[static_cast<size_t>(s)];
    rg.repo = 1000 + static_cast<RepoId>(s);
    Repo r{rg};
    std::string svc = "svc" + std::to_string(s);
    r.add(NodeKind::PROJECT, "project:services/" + svc, {}, std::nullopt, svc);
    r.add(NodeKind::INFRA_RESOURCE, "infra:service:" + svc);
    for (int i = 0; i < kRoutes; ++i)
      r.add(NodeKind::ROUTE, "GET /api/" + svc + "/items" + std::to_string(i) + "/:id");
    for (int i = 0; i < kCalls; ++i) {
      // Calls spread over the next seven services, wrapping at n: s=8, i=3, n=10 gives (8+1+3)%10
      // = 2. With n of 7 or less some calls come back to the caller itself.
      int peer = (s + 1 + i % 7) % n;
      std::string p = "svc" + std::to_string(peer);
      // The path has no /api prefix and writes the parameter as ${id}, where the peer's route has
      // :id, so the two texts never match literally; the host in the cell names the peer.
      r.add(NodeKind::ENDPOINT, "endpoint:GET:/" + p + "/items" + std::to_string(i) + "/${id}",
            {json_cell(CellType::ENDPOINT_HIT, "{\"host\":\"" + p + "-api:8080\"}")});
    }
    for (int i = 0; i < kTopics; ++i) {
      r.add(NodeKind::QUEUE_PRODUCER, "queue_producer:" + svc + ".t" + std::to_string(i),
            {json_cell(CellType::CODE, R"({"framework":"x","family":"rabbitmq","sites":[]})")});
      // Consumes exactly the topics that the next service produces, so svc0 reads svc1.t0 to
      // svc1.t3 and the last service wraps to svc0.
      std::string from = "svc" + std::to_string((s + 1) % n);
      r.add(NodeKind::QUEUE_CONSUMER, "queue_consumer:" + from + ".t" + std::to_string(i),
            {json_cell(CellType::CODE, R"({"framework":"x","family":"rabbitmq","sites":[]})")});
    }
    r.add(NodeKind::QUEUE_CONSUMER, "queue_consumer:" + svc + ".*",
          {json_cell(CellType::CODE, R"({"framework":"x","family":"rabbitmq","sites":[]})")});
    for (int i = 0; i < kConfig; ++i)
      r.add(NodeKind::CONFIG_KEY, "config:env:" + svc + "_KEY" + std::to_string(i));
    // Integer division gives ten consecutive services the same key: 0 to 9 share SHARED_0.
    r.add(NodeKind::CONFIG_KEY, "config:env:SHARED_" + std::to_string(s / 10));
    // Neighbouring services overlap in three packages: service 0 has lib0 to lib9, service 1 lib7
    // to lib16. The modulo caps the distinct names at 500.
    for (int i = 0; i < kPackages; ++i)
      r.add(NodeKind::PACKAGE_DEP, "package:npm:lib" + std::to_string((s * 7 + i) % 500));
    NodeId mod = r.add(NodeKind::MODULE, svc + "::schemas");
    for (int i = 0; i < kSchemas; ++i) {
      // Type names repeat across services: for n=10 the modulus is 6, so service 4 declares Dto4,
      // Dto5, Dto0, Dto1 and Dto2.
      std::string t = "Dto" + std::to_string((s + i) % (n / 2 + 1));
      r.add(NodeKind::CLASS, svc + "::schemas::" + t, {}, mod, t);
    }
    r.add(NodeKind::WS_HANDLER, "ws:/" + svc + "/live");
    r.add(NodeKind::WS_CLIENT, "ws_client:/svc" + std::to_string((s + 1) % n) + "/live");
  }
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 100, 1000};
  std::freopen("/dev/null", "w", stderr);  // the resolvers' summary lines
  for (int n : sizes) {
    Graph g = synth(n);
    // Read after synth, so the figure already includes the input graph.
    long before = rss_kib("VmRSS:");
    // One context is shared by the resolvers of a size and made anew for the next size.
    resolvers::ResolveContext ctx;
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string_view, double>> per;
    const char* only = std::getenv("VESK_BENCH_ONLY");  // one resolver, for profiling
    for (const resolvers::ResolverDef& d : resolvers::resolver_table()) {
      if (only && d.name != only) continue;
      auto a = std::chrono::steady_clock::now();
      // An entry without a run function still gets its row, with a time near zero.
      if (d.run) d.run(g, ctx);
      per.emplace_back(d.name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // VmHWM is the peak of the whole process, so a smaller size run after a larger one still
    // reports the larger one's peak.
    std::printf("services=%d nodes=%zu cross_edges=%zu resolve_ms=%.1f rss_before_mib=%.1f rss_after_mib=%.1f peak_mib=%.1f\n",
                n, node_count(g), g.cross_edges.size(), ms, before / 1024.0, rss_kib("VmRSS:") / 1024.0,
                rss_kib("VmHWM:") / 1024.0);
    for (const auto& [name, t] : per) std::printf("  %-15s %8.2f ms\n", std::string(name).c_str(), t);
  }
  return 0;
}
