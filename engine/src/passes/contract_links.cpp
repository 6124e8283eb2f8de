// Contract links: AsyncAPI channels and OpenAPI operations, carried as DOC_SECTION nodes
// with a "contract" ORIGIN, linked by DOCUMENTS cross edges to the queue nodes of their
// topic and to the routes that serve them.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "log.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/serves.hpp"
#include "vesk/graph/build/identity.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::passes::body {
namespace {

using graph::NodeId;

// One HTTP operation read from a section. The method is stored upper-cased, the path as written,
// and repo and file later decide which of several matching routes belong to the same service.
struct ContractOp {
  NodeId node = 0;
  std::string method, path;
  // Second spelling of the path, tried only when path itself finds no route.
  std::optional<std::string> raw_path;
  graph::RepoId repo = 0;
  std::optional<std::string> file;  // "catalog/controller/controller.go"
};
struct ContractChannel {
  NodeId node = 0;
  std::string channel, action;
};

// Returns a view into the argument, so the caller's string must outlive it. Inner slashes stay:
// "/orders/new/" gives "orders/new", while "/" gives an empty view.
std::string_view trim_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

graph::Edge documents_edge(NodeId from, NodeId to, graph::Confidence c, std::string_view emitter,
                           std::string_view rule) {
  graph::Edge e{from, to, graph::EdgeCategory::DOCUMENTS, c, {}};
  code_domain::Evidence ev;
  ev.emitter = std::string(emitter);
  ev.rule = std::string(rule);
  e.cells.push_back(code_domain::to_cell(ev));
  return e;
}

// Compared without regard to case; a section whose method is not in this list yields no operation
// at all.
constexpr std::string_view kMethods[] = {"get", "put", "head", "post", "trace", "patch", "delete", "options"};

// The service of a route: its repository and the host label its name carries (" @catalog").
using RouteOwner = std::pair<graph::RepoId, std::optional<std::string>>;

// Keyed by node id. A route without a qualified name gets no entry, and an id present in several
// repositories keeps the owner from the first one visited.
std::unordered_map<NodeId, RouteOwner> route_owners(const graph::Graph& g,
                                                    const graph::resolvers::KindIndex& kinds) {
  std::unordered_map<NodeId, RouteOwner> out;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : graph::resolvers::nodes_of_kind(kinds, ri, graph::NodeKind::ROUTE)) {
      const graph::RepoGraph& r = g.repos[ri];
      const graph::Node& n = r.nodes[at];
      const std::string* q = graph::qname_of(r.nav, n.id);
      if (!q || out.contains(n.id)) continue;
      // An empty host label is stored as no label, so such a route counts as belonging to its
      // whole repository.
      auto host = code_domain::split_host_suffix(*q).host;
      out.emplace(n.id, RouteOwner{r.repo, host && !host->empty() ? std::optional<std::string>(*host)
                                                                   : std::nullopt});
    }
  return out;
}

// An operation documents what its own service serves: of the routes found, those in its
// repository and under the project its file lies in, when there are any. Routes left in
// several services are none of them: the whole list goes, and true is returned.
bool own_or_single_service(std::vector<serves::RouteHit>& hits, std::span<const RouteOwner* const> owners,
                           graph::RepoId repo, const std::optional<std::string>& file) {
  // A route without a host label is owned by every operation of its repository. One with a label
  // needs the operation's file to lie below that label: the '/' test keeps the label "cat" from
  // claiming a file under "catalog/", and the strict size test keeps that index in range.
  auto own = [&](size_t i) {
    const RouteOwner* o = owners[i];
    if (!o || o->first != repo) return false;
    if (!o->second) return true;
    if (!file) return false;
    const std::string f = graph::resolvers::host::encode_label(*file);
    return f.size() > o->second->size() && f.starts_with(*o->second) && f[o->second->size()] == '/';
  };
  std::vector<serves::RouteHit> mine;
  for (size_t i = 0; i < hits.size(); ++i)
    if (own(i)) mine.push_back(hits[i]);
  if (!mine.empty()) {
    // From here hits no longer lines up with owners by index, so nothing may read the two together
    // afterwards.
    hits = std::move(mine);
    return false;
  }
  // A single hit passes even when its owner is unknown. With two or more, an unknown owner counts
  // as a different service, so routes of repositories 1 and 2 found for an operation of repository
  // 3 are all dropped.
  for (size_t i = 1; i < hits.size(); ++i)
    if (!owners[i] || !owners[0] || *owners[i] != *owners[0]) {
      hits.clear();
      return true;
    }
  return false;
}

}  // namespace

// Works in three steps: collect operations and channels from the contract sections, match channels
// to queue topics, then match operations to routes. New edges are gathered in local vectors and
// appended at the end.
void link_contract_routes(graph::Graph& g, const PassContext& ctx) {
  std::optional<graph::resolvers::KindIndex> own_kinds;
  const graph::resolvers::KindIndex& kinds =
      graph::resolvers::current_kind_index(g.repos, ctx.kinds, own_kinds);
  std::vector<ContractOp> ops;
  std::vector<ContractChannel> channels;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : graph::resolvers::nodes_of_kind(kinds, ri, graph::NodeKind::DOC_SECTION)) {
      const graph::RepoGraph& r = g.repos[ri];
      const graph::Node& n = r.nodes[at];
      const graph::Cell* origin = nullptr;
      for (const graph::Cell& c : n.cells)
        if (c.kind == graph::CellType::ORIGIN && c.payload.kind == graph::PayloadKind::Json) {
          origin = &c;
          break;
        }
      // A cheap text test that spares parsing most other origins. It is not proof, since the word
      // may stand under another key, so provenance is checked again after the parse.
      if (!origin || origin->payload.data.find("\"contract\"") == std::string::npos) continue;
      // With exceptions turned off, malformed JSON comes back as a discarded value and the section
      // is skipped.
      auto j = nlohmann::json::parse(origin->payload.data, nullptr, false);
      if (j.is_discarded() || !j.is_object()) continue;
      auto prov = j.find("provenance");
      if (prov == j.end() || !prov->is_string() || prov->get<std::string>() != "contract") continue;
      // The presence of "method" alone makes the section an operation. If its fields are then
      // unusable it is dropped, not retried as a channel.
      if (auto m = j.find("method"); m != j.end()) {
        auto p = j.find("path");
        if (!m->is_string() || p == j.end() || !p->is_string()) continue;
        std::string method = m->get<std::string>();
        if (std::none_of(std::begin(kMethods), std::end(kMethods),
                         [&](std::string_view k) { return text::iequals(method, k); }))
          continue;
        for (char& c : method) c = text::ascii_upper(c);
        ContractOp op{n.id, std::move(method), p->get<std::string>(), std::nullopt, r.repo, graph::position_file(n.cells)};
        if (auto raw = j.find("raw_path"); raw != j.end() && raw->is_string()) op.raw_path = raw->get<std::string>();
        ops.push_back(std::move(op));
        continue;
      }
      auto a = j.find("action");
      auto ch = j.find("channel");
      if (a == j.end() || !a->is_string() || ch == j.end() || !ch->is_string()) continue;
      std::string action = a->get<std::string>();
      // Unlike the method, the action must match in exact lower case.
      if (action != "subscribe" && action != "publish") continue;
      std::string channel = ch->get<std::string>();
      // A channel made only of slashes would leave an empty topic key.
      if (trim_slashes(channel).empty()) continue;
      channels.push_back({n.id, std::move(channel), std::move(action)});
    }
  std::vector<graph::Edge> channel_edges, op_edges;
  uint64_t paired = 0, crossed = 0, channels_unmatched = 0;
  if (!channels.empty()) {
    using TopicMap = std::map<std::string, std::vector<std::pair<NodeId, graph::Confidence>>>;
    TopicMap producers, consumers;
    for (const graph::RepoGraph& r : g.repos)
      for (const graph::Node& n : r.nodes) {
        auto k = graph::kind_of(r.nav, n.id);
        bool producer = k == graph::NodeKind::QUEUE_PRODUCER;
        if (!producer && k != graph::NodeKind::QUEUE_CONSUMER) continue;
        const std::string* q = graph::qname_of(r.nav, n.id);
        if (!q) continue;
        // The host label is cut off first, so a queue node is found by its topic whatever host its
        // name carries.
        std::string_view base = code_domain::split_host_suffix(*q).base;
        std::string_view prefix = producer ? "queue_producer:" : "queue_consumer:";
        if (!base.starts_with(prefix)) continue;
        std::string_view rest = base.substr(prefix.size());
        if (rest.starts_with("unresolved:")) continue;
        std::string_view topic = trim_slashes(rest);
        if (topic.empty()) continue;
        (producer ? producers : consumers)[std::string(topic)].emplace_back(n.id, n.confidence);
      }
    for (const ContractChannel& c : channels) {
      std::string key(trim_slashes(c.channel));
      // A subscribe channel looks among consumers first and a publish channel among producers. The
      // opposite side is consulted only when the first has no such topic, so one channel never
      // links to both.
      bool subscribe = c.action == "subscribe";
      const TopicMap& same = subscribe ? consumers : producers;
      const TopicMap& other = subscribe ? producers : consumers;
      const std::vector<std::pair<NodeId, graph::Confidence>>* list = nullptr;
      std::string_view side;
      graph::Confidence side_conf{};
      if (auto it = same.find(key); it != same.end()) {
        list = &it->second, side = "same_side", side_conf = graph::Confidence::Strong;
      } else if (auto ot = other.find(key); ot != other.end()) {
        list = &ot->second, side = "other_side", side_conf = graph::Confidence::Medium;
        ++crossed;
      } else {
        ++channels_unmatched;
        continue;
      }
      // Crossed channels are counted here too, so paired plus unmatched equals the number of
      // channels.
      ++paired;
      // The side sets a ceiling: a strong producer reached from a subscribe channel links as
      // medium, and a weak one stays weak.
      for (const auto& [queue, conf] : *list)
        channel_edges.push_back(documents_edge(c.node, queue, graph::weaker(conf, side_conf),
                                               "pass:contract_channel", side));
    }
  }
  uint64_t exact = 0, prefix = 0, ops_unmatched = 0, several = 0;
  if (!ops.empty()) {
    const serves::RouteIndex index = serves::route_index(g.repos);
    const std::unordered_map<NodeId, RouteOwner> owners = route_owners(g, kinds);
    if (index.tables.exact_routes.empty() && index.tables.stripped_routes.empty()) {
      ops_unmatched = ops.size();
    } else {
      for (const ContractOp& op : ops) {
        auto hits = serves::match_route(index, op.method, op.path);
        bool is_exact = false;
        if (!hits.empty()) {
          // The first hit's flag grades the whole list.
          is_exact = hits.front().exact;
          ++(is_exact ? exact : prefix);
        } else if (op.raw_path && *op.raw_path != op.path) {
          // A route found through the raw path counts as a prefix match even if that lookup was
          // exact, because is_exact stays false; its edges are therefore at most medium.
          hits = serves::match_route(index, op.method, *op.raw_path);
          if (!hits.empty()) ++prefix;
        }
        if (hits.empty()) {
          ++ops_unmatched;
          continue;
        }
        // Parallel to hits, with null for a route of unknown owner. The pointers lead into owners,
        // which stays unchanged while they are in use.
        std::vector<const RouteOwner*> of(hits.size(), nullptr);
        for (size_t i = 0; i < hits.size(); ++i)
          if (auto it = owners.find(hits[i].node); it != owners.end()) of[i] = &it->second;
        if (own_or_single_service(hits, of, op.repo, op.file)) {
          ++several;
          continue;
        }
        // The same route can appear more than once among the hits; an operation links to it once.
        std::unordered_set<NodeId> linked;
        for (const auto& h : hits) {
          if (!linked.insert(h.node).second) continue;
          graph::Confidence c = is_exact ? h.confidence : graph::weaker(h.confidence, graph::Confidence::Medium);
          op_edges.push_back(documents_edge(op.node, h.node, c, "pass:contract_link",
                                            is_exact ? "exact" : "prefix"));
        }
      }
    }
  }
  uint64_t channel_count = channel_edges.size(), op_count = op_edges.size();
  g.cross_edges.insert(g.cross_edges.end(), std::make_move_iterator(channel_edges.begin()),
                       std::make_move_iterator(channel_edges.end()));
  g.cross_edges.insert(g.cross_edges.end(), std::make_move_iterator(op_edges.begin()),
                       std::make_move_iterator(op_edges.end()));
  if (!ops.empty())
    log_line(fmt::format("[contract-link] ops={} exact={} prefix={} unmatched={} edges={}", ops.size(),
                         exact, prefix, ops_unmatched, op_count));
  // These operations were already counted as exact or prefix above, though they add no edges.
  if (several)
    log_line(fmt::format("[contract-link] ops left unlinked: routes in several services={}", several));
  if (!channels.empty())
    log_line(fmt::format("[contract-link] channels={} paired={} crossed={} unmatched={} edges={}",
                         channels.size(), paired, crossed, channels_unmatched, channel_count));
}

}  // namespace vesk::engine::passes::body
