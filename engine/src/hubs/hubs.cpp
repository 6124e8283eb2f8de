// The hubs answer: floors from the 99th percentiles, fan-in hubs, services on either side of
// every counted edge, HITS, the three ranked lists and their rows, the absence and the line.
#include <algorithm>
#include <fmt/format.h>
#include <set>

#include "vesk/engine/hubs.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::hubs {
namespace {

// Finds the nodes that many others depend on, that depend on many others, or that link several
// services. Degrees, edges and scope flags come from measure; the edges are then turned into
// caller and callee service lists per node, and HITS adds two scores. Nodes are handled by
// projected index throughout and become ids and labels when rows are built. The service lists must
// be complete and free of duplicates before nodes are selected, because selection tests their
// sizes.
constexpr uint32_t kHitsRounds = 20;

// callers and callees hold indexes into names, one list per projected node. names only grows, so
// an id stays valid once handed out.
struct Services {
  std::vector<std::string> names;
  std::vector<int64_t> memo;  // per projected node: -2 not computed, -1 none, else a name id
  std::vector<std::vector<uint32_t>> callers, callees;
};

// Returns the id of the node's service, or -1 if it has no file. The answer is memoised by
// reference, so a node on many edges is labelled once.
int64_t service_of(Services& s, const HubMeasure& m, const code_domain::ServiceKeying& keying,
                   const code_domain::RepoLabels& labels, uint32_t index) {
  int64_t& known = s.memo[index];
  if (known != -2) return known;
  known = -1;
  if (index < m.node_count && m.file[index]) {
    std::string name = code_domain::service_label(*m.file[index], m.repo[index], keying, labels);
    auto it = std::ranges::find(s.names, name);
    // Taken before the push_back, which may invalidate the iterator. For a new name the distance
    // equals the old size: with two names stored, the third gets id 2.
    known = it - s.names.begin();
    if (it == s.names.end()) s.names.push_back(std::move(name));
  }
  return known;
}

// Orders by in plus out, with ties by category name so the list is repeatable, and keeps five at
// most.
std::vector<CategoryLoad> busiest_categories(const HubMeasure& m, uint32_t index) {
  std::vector<CategoryLoad> out;
  for (const auto& d : activation::algo::hubs::rows_of(m.degrees, index))
    out.push_back({std::string(graph::category_name(graph::as_category(d.category))), d.in, d.out});
  std::ranges::stable_sort(out, [](const CategoryLoad& x, const CategoryLoad& y) {
    if (x.in + x.out != y.in + y.out) return x.in + x.out > y.in + y.out;
    return x.category < y.category;
  });
  if (out.size() > 5) out.resize(5);
  return out;
}

// Counts distinct services over both sides: callers {0, 1} and callees {1, 2} give 3. It works on
// a copy, and the sort is needed because unique drops only adjacent repeats.
size_t service_count(const Services& s, uint32_t i) {
  std::vector<uint32_t> all = s.callers[i];
  all.insert(all.end(), s.callees[i].begin(), s.callees[i].end());
  std::ranges::sort(all);
  return std::ranges::unique(all).begin() - all.begin();
}

// Ids follow the order in which services were first met, so the names are sorted for a stable
// listing.
std::vector<std::string> names_of(const Services& s, const std::vector<uint32_t>& ids) {
  std::vector<std::string> out;
  for (uint32_t id : ids) out.push_back(s.names[id]);
  std::ranges::sort(out);
  return out;
}

std::string absence_query(const HubsRequest& r) {
  return fmt::format("category={} min_degree={} include_tests={}{}", r.category.value_or("carry"), r.min_degree,
                     r.include_tests ? "true" : "false", r.scope ? " scope=" + *r.scope : "");
}

void log_summary(const HubsResult& out, const HubsRequest& r) {
  std::fprintf(stderr, "%s\n",
               fmt::format("[hubs] nodes={} edges={} p99_in={} p99_out={} fan_in={} fan_out={} cross_service={} "
                           "hits_iters={} surface={}",
                           out.nodes, out.edges, out.p99_in, out.p99_out, out.fan_in.size(), out.fan_out.size(),
                           out.cross_service.size(), kHitsRounds, r.surface)
                   .c_str());
}

}  // namespace

// With a fan-out floor of 10, a fan-in hub with 2 outgoing edges is a utility and with 4 a
// bottleneck. Other nodes below the floor are connectors; at 12 outgoing, 5 incoming makes a
// bottleneck and 1 an orchestrator.
std::string_view hub_label(bool fan_in_hub, uint32_t in, uint32_t out, uint32_t fan_out_floor) {
  if (fan_in_hub) return out > 3 || out >= fan_out_floor ? "bottleneck" : "utility";
  if (out < fan_out_floor) return "connector";
  return in > 3 ? "bottleneck" : "orchestrator";
}

HubsResult hubs(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels, const HubsRequest& r) {
  HubsResult out;
  std::optional<HubMeasure> measured = measure(a, r);
  // This path dereferences r.category, so it relies on measure returning nullopt only when a
  // category was given.
  if (!measured) {
    out.absence = answers::absence_fact(
        a, absence_query(r), "no_match",
        fmt::format("no edge category is named `{}`; pass a registered name such as CALLS", *r.category), {},
        std::nullopt);
    answers::log_absence(*out.absence, "hubs");
    log_summary(out, r);
    return out;
  }
  const HubMeasure& m = *measured;
  const auto& din = m.degrees.in_degree;
  const auto& dout = m.degrees.out_degree;
  out.p99_in = p99_degree(m, din);
  out.p99_out = p99_degree(m, dout);
  // min_degree is a lower bound on the percentile: with min_degree 5, a p99 of 2 gives floor 5 and
  // a p99 of 40 gives 40.
  const uint32_t in_floor = std::max(r.min_degree, out.p99_in), out_floor = std::max(r.min_degree, out.p99_out);
  const std::vector<graph::NodeId> fan_in_hubs = utility_hubs(m, in_floor);
  // The binary search needs utility_hubs to return its ids in ascending order.
  auto is_fan_in_hub = [&](uint32_t i) { return std::ranges::binary_search(fan_in_hubs, m.adjacency.ids[i]); };

  const code_domain::ServiceKeying keying = code_domain::service_keying(a.graph);
  const size_t projected = m.adjacency.node_count();
  Services s;
  s.memo.assign(projected, -2);
  s.callers.resize(projected), s.callees.resize(projected);
  for (const auto& [from, to] : m.edge_pairs) {
    // An edge within one service is recorded too, so a node's own service can appear in its lists.
    if (int64_t f = service_of(s, m, keying, labels, from); f >= 0) s.callers[to].push_back(uint32_t(f));
    if (int64_t t = service_of(s, m, keying, labels, to); t >= 0) s.callees[from].push_back(uint32_t(t));
  }
  // Repeated edges add the same service again. Without this step, two calls from one service would
  // look like two services in the size tests below.
  for (auto* lists : {&s.callers, &s.callees})
    for (auto& l : *lists) {
      std::ranges::sort(l);
      l.erase(std::ranges::unique(l).begin(), l.end());
    }
  const activation::algo::hubs::HitsScores hits = activation::algo::hubs::hits(m.adjacency, kHitsRounds);

  std::vector<uint32_t> candidates;
  // Scope limits which nodes can be listed; the service lists and HITS scores above were not
  // narrowed by it.
  for (uint32_t i = 0; i < m.node_count; ++i)
    if (m.in_scope[i]) candidates.push_back(i);
  out.nodes = candidates.size();
  out.edges = m.adjacency.kept;
  std::vector<uint32_t> fan_in, fan_out, cross;
  for (uint32_t i : candidates) {
    if (is_fan_in_hub(i)) fan_in.push_back(i);
    if (dout[i] >= out_floor) fan_out.push_back(i);
    // Two services are needed on the same side: one caller service and a different callee service
    // do not qualify. The three tests are independent, so a node can enter several lists.
    if (s.callers[i].size() > 1 || s.callees[i].size() > 1) cross.push_back(i);
  }
  std::ranges::stable_sort(fan_in, [&](uint32_t x, uint32_t y) { return din[x] > din[y]; });
  std::ranges::stable_sort(fan_out, [&](uint32_t x, uint32_t y) { return dout[x] > dout[y]; });
  std::ranges::stable_sort(cross, [&](uint32_t x, uint32_t y) {
    const size_t sx = service_count(s, x), sy = service_count(s, y);
    if (sx != sy) return sx > sy;
    if (din[x] != din[y]) return din[x] > din[y];
    return dout[x] > dout[y];
  });
  // A top of 0 leaves the lists whole, so the cut cannot empty a list and cause a false absence
  // below.
  if (r.top)
    for (auto* l : {&fan_in, &fan_out, &cross})
      if (l->size() > r.top) l->resize(r.top);

  answers::LiveSet live;
  // The live set is built from the whole view, so it is skipped when there are no rows to flag.
  if (!fan_in.empty() || !fan_out.empty() || !cross.empty()) live = answers::live_set(a.view);
  auto row = [&](uint32_t i) {
    HubRow h;
    h.node = answers::node_label(a, m.adjacency.ids[i]);
    // Uses the same floor as the selection, so a node gets the same label in whichever list it
    // appears.
    h.label = hub_label(is_fan_in_hub(i), din[i], dout[i], out_floor);
    h.fan_in = din[i], h.fan_out = dout[i];
    h.by_category = busiest_categories(m, i);
    h.caller_services = names_of(s, s.callers[i]);
    h.callee_services = names_of(s, s.callees[i]);
    if (i < hits.authority.size()) h.authority = hits.authority[i], h.hub = hits.hub[i];
    h.live = live.nodes.contains(h.node.id);
    return h;
  };
  for (uint32_t i : fan_in) out.fan_in.push_back(row(i));
  for (uint32_t i : fan_out) out.fan_out.push_back(row(i));
  for (uint32_t i : cross) out.cross_service.push_back(row(i));

  if (out.fan_in.empty() && out.fan_out.empty() && out.cross_service.empty()) {
    // The message quotes the floors actually applied, which may be above the requested min_degree.
    out.absence = answers::absence_fact(
        a, absence_query(r), "no_match",
        fmt::format("no node{} has fan-in >= {} or fan-out >= {}, and none has callers or callees in two services "
                    "({} nodes, {} counted edges; {} test nodes left out)",
                    r.scope ? " under scope `" + *r.scope + "`" : "", in_floor, out_floor, out.nodes, out.edges,
                    m.test_nodes),
        m.category_names, std::nullopt);
    answers::log_absence(*out.absence, "hubs");
  }
  log_summary(out, r);
  return out;
}

}  // namespace vesk::engine::hubs
