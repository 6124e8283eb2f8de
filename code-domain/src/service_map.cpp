// The service map: nodes located in files, files keyed to services, cross edges bucketed
// into links by mechanism and channel.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "text.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {

namespace {

using graph::NodeId;

// Returns the "file" string of a JSON payload. Binary, malformed or non-object payloads and a
// missing or empty value all give nullopt, so that node_file can go on to the next cell.
std::optional<std::string> cell_file(const graph::Cell& c) {
  if (c.payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto f = doc.find("file");
  if (f == doc.end() || !f->is_string() || f->get_ref<const std::string&>().empty())
    return std::nullopt;
  return f->get<std::string>();
}

// Two passes on purpose: a decoded position in any cell wins over the file named in a route or
// endpoint cell, even when that cell comes first. In one pass the order of cells would decide.
std::optional<std::string> node_file(const graph::Node& n) {
  for (const auto& c : n.cells)
    if (auto p = graph::decode_position(c); p && !p->file.empty()) return std::move(p->file);
  for (const auto& c : n.cells)
    if (c.kind == graph::CellType::ROUTE_METHOD ||
        c.kind == graph::CellType::ENDPOINT_HIT)
      if (auto f = cell_file(c)) return f;
  return std::nullopt;
}

// For these categories direction carries no meaning. bucket_cross_links orders their two services
// by name, so that edges seen from either side fall into one bucket.
bool is_symmetric(graph::EdgeCategory category) {
  using C = graph::EdgeCategory;
  for (C c : {C::SHARES_SCHEMA, C::SHARES_DATA_ENTITY, C::SHARES_CRON_SCHEDULE, C::SHARES_CONFIG,
              C::SHARES_INFRA_REF, C::SHARES_DEPENDENCY, C::CO_CHANGES})
    if (c == category) return true;
  return false;
}

// What documentation and tests say of code: no mechanism the services use at run time.
bool documents_or_tests(std::string_view mechanism) {
  return mechanism == graph::category_name(graph::EdgeCategory::DOCUMENTS) ||
         mechanism == graph::category_name(graph::EdgeCategory::TESTS);
}

// Across these edges service_links lends the file of a located node to a neighbour that has none.
bool locates(graph::EdgeCategory category) {
  using C = graph::EdgeCategory;
  return category == C::DEFINES || category == C::CONTAINS || category == C::CALLS ||
         category == C::HANDLED_BY;
}

// The fallback has the same form as the one in service_label, for example "repo7", so an
// unlabelled repository reads the same in both places.
std::string repo_label_of(graph::RepoId repo, const RepoLabels& labels) {
  if (auto it = labels.find(repo); it != labels.end()) return it->second;
  return "repo" + std::to_string(repo);
}

}  // namespace

// Splits at the first colon after the prefix, so colons in the path survive: "endpoint:get:/a:b"
// gives "GET" and "/a:b". Without a second colon there is no method to read and the result is
// nullopt.
std::optional<std::pair<std::string, std::string>> parse_endpoint_name(std::string_view name) {
  std::string_view base = split_host_suffix(name).base;
  constexpr std::string_view kPrefix = "endpoint:";
  if (!base.starts_with(kPrefix) || base.size() <= kPrefix.size()) return std::nullopt;
  std::string_view rest = base.substr(kPrefix.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{text::ascii_upper(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

// An endpoint becomes "GET /users", and a known prefix is cut, so "config:DB_URL" becomes
// "DB_URL". Otherwise the fallback is used, or the base name if that is empty. A name that is only
// a prefix gives an empty channel, which the caller must handle.
std::string link_channel(std::string_view qname, std::string_view fallback) {
  std::string_view base = split_host_suffix(qname).base;
  if (auto ep = parse_endpoint_name(base)) return ep->first + " " + ep->second;
  static constexpr std::string_view kPrefixes[] = {
      "queue_producer:", "queue_consumer:", "grpc_client:", "grpc:",       "ws_client:",
      "graphql_op:",     "graphql_resolver:", "event_emit:", "cli_invoke:", "data_entity:",
      "config:",         "cron:",           "infra:",      "route:",
  };
  // Adding a prefix means changing this count too. The order of the list does not matter: each
  // entry ends at its only colon, so none can be the start of another.
  static_assert(std::size(kPrefixes) == 14);
  for (auto p : kPrefixes)
    if (base.starts_with(p)) return std::string(base.substr(p.size()));
  return std::string(fallback.empty() ? base : fallback);
}

// Searches the raw payload text without parsing it, so the mark is found only in this exact
// spelling, with no space around the colon.
bool test_code_cells(std::span<const graph::Cell> cells) {
  return std::any_of(cells.begin(), cells.end(), [](const graph::Cell& c) {
    return c.kind == graph::CellType::ORIGIN && c.payload.kind != graph::PayloadKind::Bytes &&
           c.payload.data.view().find(R"("provenance":"test_fixture")") != std::string_view::npos;
  });
}

// Turns cross edges into counted links between services and also returns how many could not be
// placed. The contract and test predicates may be empty functions; then no node is a contract or
// no edge counts as test code. service_of is called unchecked and must be set.
std::pair<std::vector<LinkBucket>, uint64_t> bucket_cross_links(const graph::Graph& g,
                                                                const ServiceOf& service_of,
                                                                const IsContract& contract,
                                                                const IsTestCode& test_code) {
  struct Info {
    std::string qname, name;
  };
  std::unordered_map<NodeId, Info> info;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      // A node id may occur in several repositories; the names from the first one are kept.
      if (info.contains(n.id)) continue;
      const std::string* q = graph::qname_of(r.nav, n.id);
      const std::string* s = graph::name_of(r.nav, n.id);
      info.emplace(n.id, Info{q ? *q : "", s ? *s : ""});
    }
  auto info_of = [&](NodeId id) -> const Info& {
    static const Info kEmpty;
    auto it = info.find(id);
    return it == info.end() ? kEmpty : it->second;
  };
  // The test mark last: within runtime and within test buckets the order stays (from, to,
  // mechanism, channel).
  using Key = std::tuple<std::string, std::string, std::string, std::string, bool>;
  // An ordered map, so the links come out in key order and repeated runs over the same graph
  // agree.
  std::map<Key, LinkBucket> buckets;
  uint64_t unplaced = 0;
  // Edges into and out of contract nodes, by contract; a contract with both sides joins them.
  std::unordered_map<NodeId, std::vector<const graph::Edge*>> into, out_of;
  auto is_contract = [&](NodeId id) { return contract && contract(id); };
  if (contract)
    for (const auto& e : g.cross_edges) {
      // An edge between two contracts goes into neither map, so it cannot give a contract a caller
      // or a server by itself.
      bool cf = is_contract(e.from), ct = is_contract(e.to);
      if (ct && !cf) into[e.to].push_back(&e);
      else if (cf && !ct) out_of[e.from].push_back(&e);
    }
  // True when either end is a contract with edges on both sides. The edges into such a contract
  // produce the links and the edges out of it add nothing themselves: two callers and three
  // servers give six calls of add, and the three server edges are skipped.
  auto joined = [&](const graph::Edge& e) {
    return (into.contains(e.to) && out_of.contains(e.to)) ||
           (into.contains(e.from) && out_of.contains(e.from));
  };
  // Adds one hop, or a chain of two when second is set; in a chain, e.to is the contract and to_id
  // the server behind it.
  auto add = [&](const graph::Edge& e, NodeId from_id, NodeId to_id, const graph::Edge* second) {
    auto from = service_of(from_id), to = service_of(to_id);
    if (!from || !to) {
      // Counted per attempted link and not per edge, so one call expanded to three servers can
      // count three times.
      ++unplaced;
      return;
    }
    const Info& fi = info_of(from_id);
    const Info& ti = info_of(to_id);
    const Info& mi = info_of(e.to);
    std::string channel;
    if (e.category == graph::EdgeCategory::CO_CHANGES) {
      channel = "history";
    } else {
      channel = link_channel(fi.qname, fi.name);
      // The sending side names the channel first. If it yields nothing, the contract is asked in a
      // chain and the receiving node otherwise.
      if (channel.empty()) channel = link_channel(second ? mi.qname : ti.qname, second ? mi.name : ti.name);
    }
    std::string ex_from = fi.qname, ex_to = ti.qname;
    // Services and example names must be swapped together, or the example would describe the wrong
    // end. An edge from "web" to "api" is filed as "api" to "web".
    if (is_symmetric(e.category) && *from > *to) {
      std::swap(*from, *to);
      std::swap(ex_from, ex_to);
    }
    // A chain is only as certain as its weaker hop.
    graph::Confidence confidence = second ? graph::weaker(e.confidence, second->confidence) : e.confidence;
    std::string mechanism(graph::category_name(e.category));
    // A test sending to a topic or calling a route is no link the services use at run time.
    const bool test = test_code && (test_code(e.from) || test_code(e.to) || (second && test_code(second->to)));
    Key key{*from, *to, mechanism, channel, test};
    // The first edge of a bucket supplies the example names. Later ones only raise the count and
    // can lower the confidence, so a bucket shows the weakest confidence among its edges.
    auto it = buckets.find(key);
    if (it == buckets.end()) {
      buckets.emplace(key, LinkBucket{*from, *to, mechanism, channel, ex_from, ex_to, 1, confidence, test});
    } else {
      ++it->second.count;
      it->second.confidence = graph::weaker(it->second.confidence, confidence);
    }
  };
  // A call into a contract that no server of the build serves reaches no service, and a server
  // behind a contract that no client calls is called by nobody: the contract's holder (a folder
  // of proto files, a service's copy of them) is no party to either.
  uint64_t unserved = 0, uncalled = 0;
  for (const auto& e : g.cross_edges) {
    // These two tests must come before the one for joined edges. A contract with one side only is
    // not joined, so the edge would otherwise become a link with the contract's own service as an
    // end. Edges of other categories at such a contract still reach add.
    if (e.category == graph::EdgeCategory::GRPC_CALLS && into.contains(e.to) && !out_of.contains(e.to)) {
      ++unserved;
    } else if (e.category == graph::EdgeCategory::HANDLED_BY && out_of.contains(e.from) &&
               !into.contains(e.from)) {
      ++uncalled;
    } else if (!joined(e)) {
      add(e, e.from, e.to, nullptr);
    } else if (into.contains(e.to) && out_of.contains(e.to)) {
      // The call edge carries the chain: one link to each server behind the contract.
      for (const graph::Edge* next : out_of.at(e.to)) add(e, e.from, next->to, next);
    }
  }
  std::vector<LinkBucket> out;
  out.reserve(buckets.size());
  for (auto& [k, b] : buckets) out.push_back(std::move(b));
  std::fprintf(stderr, "[cross-links] buckets=%zu unplaced=%llu cross_edges=%zu\n", out.size(),
               static_cast<unsigned long long>(unplaced), g.cross_edges.size());
  if (unserved)
    std::fprintf(stderr, "[cross-links] %llu gRPC calls reach a contract no server serves: no link\n",
                 static_cast<unsigned long long>(unserved));
  if (uncalled)
    std::fprintf(stderr, "[cross-links] %llu gRPC servers serve a contract no client calls: no link\n",
                 static_cast<unsigned long long>(uncalled));
  return {std::move(out), unplaced};
}

// Works in stages that depend on each other: find a file for each node, infer missing ones from
// neighbours, turn files into services, bucket the cross edges, then sort the buckets into links,
// documentation or test links, and self links. Every stage reads the maps filled by the one
// before.
ServiceMap service_links(const graph::Graph& g, const RepoLabels& labels, const ServiceKeying& k) {
  const auto kProject = graph::NodeKind::PROJECT;
  std::unordered_map<NodeId, std::string> file_of;
  std::unordered_set<NodeId> seen, test_nodes;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      auto kind = graph::kind_of(r.nav, n.id);
      // Project nodes take no file from their own cells and are not counted as unlocated.
      if (kind && *kind == kProject) continue;
      seen.insert(n.id);
      // Runs before the duplicate check below, so one marked copy of a node is enough to make its
      // id test code in every repository.
      if (test_code_cells(n.cells)) test_nodes.insert(n.id);
      // The first copy with a file decides. A copy without one leaves the id open for a later
      // repository to fill.
      if (file_of.contains(n.id)) continue;
      if (auto f = node_file(n)) file_of.emplace(n.id, std::move(*f));
    }
  // One step of inference from located neighbours; inferred files are not passed on.
  std::unordered_map<NodeId, std::vector<std::pair<std::string, NodeId>>> candidates;
  // Candidates are only collected here. Writing to file_of inside the loop would let inferred
  // files spread further and make the outcome depend on edge order.
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (!locates(e.category)) return;
    auto a = file_of.find(e.from), b = file_of.find(e.to);
    bool fa = a != file_of.end(), fb = b != file_of.end();
    if (fa && !fb) candidates[e.to].emplace_back(a->second, e.from);
    else if (fb && !fa) candidates[e.from].emplace_back(b->second, e.to);
  });
  for (auto& [id, list] : candidates) {
    // Sorting makes the choice independent of edge order: the smallest file name wins, so "a.go"
    // is taken over "b.go".
    std::sort(list.begin(), list.end());
    file_of.emplace(id, list.front().first);
  }
  ServiceMap m;
  m.keying = k;
  for (NodeId id : seen)
    if (!file_of.contains(id)) ++m.unlocated_nodes;

  std::unordered_map<NodeId, std::string> service_of;
  std::unordered_map<NodeId, graph::NodeKind> kinds;  // of located nodes, the first repository's
  std::map<std::string, ServiceTally> services;
  for (const auto& r : g.repos) {
    std::string repo_label = repo_label_of(r.repo, labels);
    for (const auto& n : r.nodes) {
      auto f = file_of.find(n.id);
      if (f == file_of.end()) continue;
      std::string svc = service_label(f->second, r.repo, k, labels);
      // For an id found in several repositories, emplace keeps the first service, and links use
      // that one. The tallies below still count each copy under its own repository's service.
      service_of.emplace(n.id, svc);
      if (auto kind = graph::kind_of(r.nav, n.id)) kinds.emplace(n.id, *kind);
      auto [it, fresh] = services.try_emplace(svc);
      if (fresh) it->second.repo = repo_label;
      ServiceTally& a = it->second;
      a.files.insert(f->second);
      ++a.nodes;
      auto kind = graph::kind_of(r.nav, n.id).value_or(graph::NodeKind{});
      if (kind == graph::NodeKind::ROUTE) ++a.routes;
      else if (kind == graph::NodeKind::ENDPOINT) ++a.endpoints;
      else if (kind == graph::NodeKind::CLI_COMMAND) ++a.cli_commands;
      else if (kind == graph::NodeKind::QUEUE_CONSUMER) ++a.queue_consumers;
    }
  }
  // A proto service is a contract under every keying, wherever its file lies (a folder or module
  // of its own, a service's copy, the server's own folder): a call reaches the server behind it,
  // as one build of all the services draws it.
  IsContract contract = [&](NodeId id) {
    // Only located nodes are in this map, so a proto service without a known file is not treated
    // as a contract.
    auto kind = kinds.find(id);
    return kind != kinds.end() && kind->second == graph::NodeKind::GRPC_SERVICE;
  };
  auto [buckets, unplaced] = bucket_cross_links(
      g,
      [&](NodeId id) -> std::optional<std::string> {
        auto it = service_of.find(id);
        if (it == service_of.end()) return std::nullopt;
        return it->second;
      },
      contract, [&](NodeId id) { return test_nodes.contains(id); });
  LinkCounts in_out;
  for (auto& b : buckets) {
    if (b.from == b.to) {
      // Counts buckets and not edges: forty calls within one service over the same channel and
      // mechanism add one.
      ++m.self_links;
      continue;
    }
    ServiceLink link{b.from, b.to, b.mechanism, b.channel, b.count, b.confidence,
                     b.example_from_qname, b.example_to_qname};
    // Test and documentation links are kept apart and leave before the counters below, so they do
    // not raise a service's inbound or outbound number.
    if (b.test || documents_or_tests(b.mechanism)) {
      m.doc_test_links.push_back(std::move(link));
      continue;
    }
    // The pair holds inbound first and outbound second, as service_rows reads it. Each distinct
    // link counts once, however many edges it stands for.
    ++in_out[b.from].second;
    ++in_out[b.to].first;
    m.links.push_back(std::move(link));
  }
  // Has to follow the loop above, which fills in_out. The tallies are moved away here and must not
  // be read afterwards.
  m.services = service_rows(std::move(services), in_out);
  // This block only reports the folds in the log and changes nothing in the map. The folding
  // itself took effect when the keying left those roots out.
  if (k.rule == ServiceKeying::Rule::project_roots) {
    const std::vector<std::string> folded = folded_host_pairs(platform_hosts(g), k.roots);
    if (!folded.empty()) {
      std::string joined;
      for (const auto& f : folded) joined += (joined.empty() ? "" : ", ") + f;
      std::fprintf(stderr, "[arch] platform hosts folded: %zu (%s)\n", folded.size(), joined.c_str());
    }
  }
  std::fprintf(stderr,
               "[arch] %zu services, %zu links (keying=%s buckets=%zu unplaced=%llu self=%llu "
               "unlocated=%llu)\n",
               m.services.size(), m.links.size(), std::string(keying_name(k)).c_str(),
               buckets.size(), static_cast<unsigned long long>(unplaced),
               static_cast<unsigned long long>(m.self_links),
               static_cast<unsigned long long>(m.unlocated_nodes));
  return m;
}

// Builds one row per tallied service, ordered by id. A service without links keeps the row's
// default counts, and a link count for an id with no tally is ignored.
std::vector<ServiceRow> service_rows(std::map<std::string, ServiceTally> tallies, const LinkCounts& links) {
  std::vector<ServiceRow> rows;
  for (auto& [id, a] : tallies) {
    ServiceRow row;
    row.id = id;
    row.repo = std::move(a.repo);
    // The set removes repeats and sorts: a service with .h and .cpp files lists "c_cpp" once.
    // Files of no known language add nothing here but still count as files.
    std::set<std::string> langs;
    for (const auto& f : a.files)
      if (auto l = code_language_of_path(f)) langs.insert(std::string(*l));
    row.languages.assign(langs.begin(), langs.end());
    row.files = a.files.size();
    row.nodes = a.nodes;
    row.routes = a.routes;
    row.endpoints = a.endpoints;
    row.cli_commands = a.cli_commands;
    row.queue_consumers = a.queue_consumers;
    if (auto it = links.find(id); it != links.end()) {
      row.inbound = it->second.first;
      row.outbound = it->second.second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The roots must be sorted, because binary_search gives no meaningful answer otherwise. Each pair
// reads host first, as in "android->.".
std::vector<std::string> folded_host_pairs(PlatformHostMap folds, std::span<const std::string> roots) {
  std::vector<std::string> out;
  // A folded root that is itself a project root keeps its own service.
  for (auto& [host, app] : folds)
    if (!std::binary_search(roots.begin(), roots.end(), host)) out.push_back(host + "->" + app);
  return out;
}

// Chooses the keying from the graph; a caller that already has one can call service_links
// directly.
ServiceMap service_map(const graph::Graph& g, const RepoLabels& labels) {
  return service_links(g, labels, service_keying(g));
}

// Fields are written in a fixed order, and the rows and links keep the order they have in the map,
// so equal maps give equal text.
std::string service_map_json(const ServiceMap& m) {
  json::Writer w;
  w.begin_object().field("keying", keying_name(m.keying)).key("services").begin_array();
  for (const auto& s : m.services) {
    w.begin_object().field("id", s.id).field("repo", s.repo).key("languages").begin_array();
    for (const auto& l : s.languages) w.value(l);
    w.end_array()
        .field("files", s.files)
        .field("nodes", s.nodes)
        .field("routes", s.routes)
        .field("endpoints", s.endpoints)
        .field("cli_commands", s.cli_commands)
        .field("queue_consumers", s.queue_consumers)
        .field("inbound", s.inbound)
        .field("outbound", s.outbound)
        .end_object();
  }
  w.end_array();
  // Both lists are written by the same loop and so share one shape. The pairs hold pointers into
  // m, which avoids copying the links.
  for (auto [key, links] : {std::pair{"links", &m.links}, std::pair{"doc_test_links", &m.doc_test_links}}) {
    w.key(key).begin_array();
    for (const auto& l : *links)
      w.begin_object()
          .field("from", l.from)
          .field("to", l.to)
          .field("mechanism", l.mechanism)
          .field("channel", l.channel)
          .field("count", l.count)
          .field("confidence", graph::confidence_name(l.confidence))
          .field("example_from_qname", l.example_from_qname)
          .field("example_to_qname", l.example_to_qname)
          .end_object();
    w.end_array();
  }
  // Self links and unlocated nodes appear only as totals. The number of unplaced edges is not part
  // of the map and goes to the log alone.
  w.field("self_links", m.self_links).field("unlocated_nodes", m.unlocated_nodes).end_object();
  return w.take();
}

}  // namespace vesk::code_domain
