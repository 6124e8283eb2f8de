// websocket: WS_CLIENT paths to WS_HANDLER paths by segments (exact, wildcard, param,
// suffix); "default"/"ws" handlers inherit the route paths of the functions handling them.
#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/resolver_host.hpp"

namespace vesk::graph::resolvers {
namespace {

// The values index kKindWords, so the two must keep the same order.
enum class WsKind : uint8_t { exact, suffix, param, wildcard };
constexpr std::string_view kKindWords[] = {"exact", "suffix", "param", "wildcard"};
// The order of the counters in run_websocket. It differs from WsKind (wildcard is 3 there and 4
// here), so a counter is found by its word and not by the enum value.
constexpr std::string_view kWords[] = {"exact", "suffix", "param", "inherited", "wildcard", "host"};

// A handler with one variant per path it answers: its own path split into segments, or the
// inherited paths when generic is set. A "*" handler is generic with no variants, so it pairs with
// nothing.
struct WsHandler {
  std::string path;
  NodeId node = 0;
  RepoId repo = 0;
  Confidence confidence = Confidence::Strong;
  std::optional<uint32_t> host_label;
  std::vector<std::vector<std::string>> variants;
  bool generic = false;
};

// The cells point into the graph's nodes, so those nodes must stay unchanged while clients are in
// use.
struct WsClient {
  std::vector<const Cell*> cells;
  std::string path;
  NodeId node = 0;
  Confidence confidence = Confidence::Strong;
};

// Repository and host label are copied from the handler, so narrowing can work out the owner
// without the handler list.
struct WsCandidate {
  std::optional<uint32_t> host_label;
  size_t handler = 0;
  RepoId repo = 0;
  WsKind kind = WsKind::exact;
};

// Handler-side parameters: ":id", "{id}" and "<id>". A lone ":" is literal text.
bool is_param(std::string_view s) {
  return (s.size() >= 2 && s[0] == ':') || (s.size() >= 2 && s.front() == '{' && s.back() == '}') ||
         (s.size() >= 3 && s.front() == '<' && s.back() == '>');
}
// On the client side only the brace form stands for a value filled in at run time.
bool is_template(std::string_view s) { return s.size() >= 2 && s.front() == '{' && s.back() == '}'; }

// A suffix match needs at least one segment on each side: a handler at "/" (or one that
// inherits "/") would otherwise answer every client.
std::optional<WsKind> match_variant(const std::vector<std::string>& S,
                                    const std::vector<std::string>& C) {
  size_t m = S.size(), n = C.size();
  if (n == 0 || m == 0) return std::nullopt;
  // A lone star names no path, so it pairs with nothing rather than with everything.
  if ((n == 1 && C[0] == "*") || (m == 1 && S[0] == "*")) return std::nullopt;
  if (m == n && S == C) return WsKind::exact;
  const std::string& L = S.back();
  // A trailing star matches inside the last segment only: "rooms/chat*" takes "rooms/chat-1" but
  // not "rooms/chat/1". Such a handler is decided here and never reaches the parameter or suffix
  // tests.
  if (L.size() >= 2 && L.back() == '*') {
    if (m != n || !std::equal(S.begin(), S.end() - 1, C.begin())) return std::nullopt;
    if (!C.back().starts_with(std::string_view(L).substr(0, L.size() - 1))) return std::nullopt;
    return WsKind::wildcard;
  }
  // One parameter on either side rules out suffix matching. Handler "/rooms/:id" takes
  // "/rooms/42", but not "/api/rooms/42", since the lengths must agree.
  bool params = std::any_of(S.begin(), S.end(), [](const auto& s) { return is_param(s); }) ||
                std::any_of(C.begin(), C.end(), [](const auto& s) { return is_template(s); });
  if (params) {
    if (m != n) return std::nullopt;
    for (size_t i = 0; i < m; ++i)
      if (S[i] != C[i] && !is_param(S[i]) && !is_template(C[i])) return std::nullopt;
    return WsKind::param;
  }
  // The shorter path may be on either side: handler "/chat" meets client "/api/chat", and handler
  // "/api/chat" meets client "/chat". Whole segments are compared, so "/mychat" does not end in
  // "/chat".
  const auto& shorter = m <= n ? S : C;
  const auto& longer = m <= n ? C : S;
  if (std::equal(shorter.begin(), shorter.end(), longer.end() - static_cast<std::ptrdiff_t>(shorter.size())))
    return WsKind::suffix;
  return std::nullopt;
}

// route paths by function, functions by handler, callers by function
struct Inheritance {
  std::unordered_map<NodeId, std::vector<std::string>> route_paths;
  std::unordered_map<NodeId, std::vector<NodeId>> functions;
  std::unordered_map<NodeId, std::vector<NodeId>> callers;
};

// Two scans per repository: the first collects routes and handlers by the function that serves
// them, the second the direct callers of those functions. The second needs the result of the
// first, so they cannot be merged.
Inheritance build_inheritance(const Graph& g) {
  Inheritance inh;
  for (const RepoGraph& r : g.repos) {
    for (const Edge& e : r.edges) {
      if (e.category != EdgeCategory::HANDLED_BY) continue;
      auto k = kind_of(r, e.from);
      if (k == NodeKind::ROUTE) {
        const std::string* q = qname_of(r, e.from);
        if (!q) continue;
        std::string_view base = code_domain::split_host_suffix(*q).base;
        // Route names come in two forms: "route:/ws/chat" and "GET /ws/chat" both yield
        // "/ws/chat". In the second, the text after the first space must begin with a slash.
        if (base.starts_with("route:")) inh.route_paths[e.to].emplace_back(base.substr(6));
        else if (size_t b = base.find(' '); b != std::string_view::npos && b + 1 < base.size() && base[b + 1] == '/')
          inh.route_paths[e.to].emplace_back(base.substr(b + 1));
      } else if (k == NodeKind::WS_HANDLER) {
        inh.functions[e.from].push_back(e.to);
      }
    }
    std::unordered_set<NodeId> fns;
    // The functions map grows from repository to repository, so this set holds the targets of
    // earlier ones as well as this one's.
    for (const auto& [h, list] : inh.functions) fns.insert(list.begin(), list.end());
    if (fns.empty()) continue;
    for (const Edge& e : r.edges)
      if (e.category == EdgeCategory::CALLS && fns.contains(e.to) && e.from != e.to)
        inh.callers[e.to].push_back(e.from);
  }
  return inh;
}

// Takes the routes of the handler's own functions and of their direct callers, one level up and no
// further. The set removes repeats and fixes the order in which variants are tried.
std::set<std::string> inherited_paths(const Inheritance& inh, NodeId handler) {
  std::set<std::string> out;
  auto add = [&](NodeId fn) {
    if (auto it = inh.route_paths.find(fn); it != inh.route_paths.end())
      out.insert(it->second.begin(), it->second.end());
  };
  auto fit = inh.functions.find(handler);
  if (fit == inh.functions.end()) return out;
  for (NodeId fn : fit->second) {
    add(fn);
    if (auto c = inh.callers.find(fn); c != inh.callers.end())
      for (NodeId caller : c->second) add(caller);
  }
  return out;
}

}  // namespace

std::vector<std::string> ws_path_segments(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Both sides go through this function, so paths compare without regard to case: "/Chat//Room"
  // gives "chat" and "room".
  std::string lower = unicode_lower(path);
  std::vector<std::string> out;
  for (std::string_view s : split_nonempty(lower, '/')) out.emplace_back(s);
  return out;
}

void run_websocket(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  // Shared with the host owner index built later, so that labels from both can be compared as
  // numbers.
  host::LabelInterner labels;
  std::vector<WsHandler> handlers;
  std::unordered_set<NodeId> met;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::WS_HANDLER)) {
      const Node& n = r.nodes[at];
      // The first occurrence of an id settles it, even if that one turns out to have no usable
      // name.
      if (!met.insert(n.id).second) continue;
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      auto split = code_domain::split_host_suffix(*q);
      if (split.base.size() < 3 || !split.base.starts_with("ws:")) continue;
      WsHandler h;
      h.path = std::string(split.base.substr(3));
      h.node = n.id;
      h.repo = r.repo;
      h.confidence = n.confidence;
      if (split.host) h.host_label = labels.intern(*split.host);
      handlers.push_back(std::move(h));
    }
  }
  // Building the inheritance reads every edge of every repository, so it is done only when some
  // handler has no path of its own.
  bool need_inheritance = std::any_of(handlers.begin(), handlers.end(), [](const WsHandler& h) {
    return h.path == "default" || h.path == "ws";
  });
  Inheritance inh;
  if (need_inheritance) inh = build_inheritance(g);
  for (WsHandler& h : handlers) {
    if (h.path == "*") {
      h.generic = true;
    } else if (h.path == "default" || h.path == "ws") {
      h.generic = true;
      for (const std::string& p : inherited_paths(inh, h.node)) h.variants.push_back(ws_path_segments(p));
    } else {
      h.variants.push_back(ws_path_segments(h.path));
    }
  }
  // With no handlers nothing can pair, and neither clients nor a report are produced.
  if (handlers.empty()) return;

  std::vector<WsClient> clients;
  std::unordered_map<NodeId, std::optional<size_t>> client_at;  // none: first node not kept
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::WS_CLIENT)) {
      const Node& n = r.nodes[at];
      if (auto it = client_at.find(n.id); it != client_at.end()) {
        // The same client seen again adds its cells, so host names recorded on any copy are
        // available for narrowing.
        if (it->second)
          for (const Cell& c : n.cells) clients[*it->second].cells.push_back(&c);
        continue;
      }
      const std::string* q = qname_of(r, n.id);
      // Nothing is recorded here, so a later copy of the node that does have a name can still be
      // used. A wrongly named one is recorded as none below, and its later copies are ignored.
      if (!q) continue;
      std::string_view base = code_domain::split_host_suffix(*q).base;
      if (base.size() < 10 || !base.starts_with("ws_client:")) {
        client_at.emplace(n.id, std::nullopt);
        continue;
      }
      WsClient c;
      for (const Cell& cell : n.cells) c.cells.push_back(&cell);
      c.path = std::string(base.substr(10));
      c.node = n.id;
      c.confidence = n.confidence;
      client_at.emplace(n.id, clients.size());
      clients.push_back(std::move(c));
    }
  }

  uint64_t counts[6] = {};  // in kWords order
  uint64_t dropped_generic = 0, narrowed = 0;
  std::optional<host::HostOwnerIndex> owners;
  std::vector<Edge> edges;
  for (const WsClient& c : clients) {
    if (c.path == "*" || c.path == "default" || c.path == "ws") {
      // A client without a real path could reach any handler, so it pairs with none and counts
      // once for each handler.
      dropped_generic += handlers.size();
      continue;
    }
    auto C = ws_path_segments(c.path);
    std::vector<WsCandidate> cands;
    for (size_t hi = 0; hi < handlers.size(); ++hi) {
      const WsHandler& h = handlers[hi];
      bool found = false;
      // The first variant that matches decides the kind, so a handler becomes a candidate at most
      // once for each client.
      for (const auto& S : h.variants)
        if (auto k = match_variant(S, C)) {
          cands.push_back({h.host_label, hi, h.repo, *k});
          found = true;
          break;
        }
      if (!found && h.generic) ++dropped_generic;
    }
    bool host_pairs = false;
    // A single candidate leaves nothing to choose between, so its hosts are not even read.
    if (cands.size() >= 2) {
      auto hosts = host::host_names(std::span<const Cell* const>(c.cells));
      if (hosts) {
        // Built at the first client that needs it and kept for the rest.
        if (!owners) owners = host::HostOwnerIndex::build(g.repos, labels, &kinds);
        int r = host::narrow_by_owner(*owners, hosts, cands, [](const WsCandidate& w) {
          return host::OwnerKey{w.repo, w.host_label};
        });
        // A nonzero result means the owner decided, and every pair left for this client is then
        // labelled "host".
        if (r != 0) {
          ++narrowed;
          host_pairs = true;
        }
      }
    }
    for (const WsCandidate& w : cands) {
      const WsHandler& h = handlers[w.handler];
      // Host evidence outranks inheritance, and inheritance outranks the match kind: an exact
      // match on an inherited path is reported as "inherited".
      std::string_view label = host_pairs ? "host"
                               : h.generic ? "inherited"
                                           : kKindWords[static_cast<size_t>(w.kind)];
      for (size_t i = 0; i < 6; ++i)
        if (kWords[i] == label) ++counts[i];
      edges.push_back(Edge{c.node, h.node, EdgeCategory::WS_CONNECTS,
                           weaker(c.confidence, h.confidence), {}}
                          .with_cell(code_domain::to_cell(resolver_evidence("websocket", label))));
    }
  }
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));
  EvidenceRules rules("websocket", kWords);
  uint64_t total = 0;
  for (size_t i = 0; i < 6; ++i) {
    rules.add(kWords[i], counts[i]);
    total += counts[i];
  }
  rules.report();
  if (total || dropped_generic)
    fmt::print(stderr,
               "[ws-resolve] {} pairs (exact={} suffix={} param={} inherited={} wildcard={} host={}) "
               "dropped-generic={} narrowed-by-host={}\n",
               total, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5],
               dropped_generic, narrowed);
}

}  // namespace vesk::graph::resolvers
