// The serves answer: the routes an HTTP channel reaches, the consumers of a topic, or the
// client endpoints whose server lies outside the build; near misses when nothing serves it.
#include <algorithm>
#include <cstdio>

#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/serves.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::serves {
namespace {

using graph::NodeId;
using graph::NodeKind;

// The order carries meaning: the first kBarePathVerbs entries are tried for a path without a verb,
// and their order decides which verb claims a route first.
constexpr std::string_view kVerbs[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "ANY"};
constexpr size_t kBarePathVerbs = 5;

struct ServeMatch {
  std::string match;
  NodeId node = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
};

// The verb is a position in the query's own verb list, not in kVerbs, and serves as the sort rank.
// The cells are borrowed pointers into the graph, which must outlive the candidate.
struct ExternalCandidate {
  NodeId node = 0;
  size_t verb = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
  std::vector<const graph::Cell*> cells;
  std::vector<std::string> hosts;
};

// Here rest is the name with the host suffix and the searched prefix removed, for example the bare
// topic of a queue node.
struct PrefixNode {
  std::string rest;
  NodeId id = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
};

// A node id can occur in several repos, so seen lets it through once, with the confidence of its
// first accepted occurrence. An id enters seen only after the prefix test, so a nameless copy in
// one repo doesn't hide a named one in another.
std::vector<PrefixNode> nodes_with_prefix(const graph::Graph& g, NodeKind kind, std::string_view prefix) {
  std::vector<PrefixNode> out;
  std::unordered_set<NodeId> seen;
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end() || k->second != kind) continue;
      auto q = r.nav.qnames.find(n.id);
      if (q == r.nav.qnames.end()) continue;
      std::string_view base = code_domain::split_host_suffix(q->second).base;
      if (!base.starts_with(prefix) || !seen.insert(n.id).second) continue;
      out.push_back({std::string(base.substr(prefix.size())), n.id, n.confidence});
    }
  return out;
}

std::optional<std::string> qname_of(const graph::Graph& g, NodeId id) {
  for (const graph::RepoGraph& r : g.repos)
    if (auto q = r.nav.qnames.find(id); q != r.nav.qnames.end()) return q->second;
  return std::nullopt;
}

// Matched routes come first and external endpoints after them, without handlers. With neither, it
// returns before walking the edges.
std::vector<ServesRow> build_rows(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                  std::span<const ServeMatch> matches, std::span<const ExternalCandidate> external) {
  std::vector<ServesRow> out;
  if (matches.empty() && external.empty()) return out;
  std::unordered_map<NodeId, std::vector<NodeId>> handlers;
  // Seeding the map with the matched nodes lets a single pass over the edges collect the handlers
  // of every match, and edges from other nodes fall out at the lookup.
  for (const ServeMatch& m : matches) handlers.emplace(m.node, std::vector<NodeId>{});
  graph::for_each_edge(a.graph, [&](const graph::Edge& e) {
    if (e.category != graph::EdgeCategory::HANDLED_BY) return;
    auto h = handlers.find(e.from);
    // Parallel edges to the same handler are listed once, in the order they are met.
    if (h != handlers.end() && std::find(h->second.begin(), h->second.end(), e.to) == h->second.end())
      h->second.push_back(e.to);
  });
  for (const ServeMatch& m : matches) {
    ServesRow row{answers::node_label(a, m.node), live.contains(m.node), m.match, m.confidence, {}, {}};
    for (NodeId h : handlers[m.node]) row.handlers.push_back(answers::node_label(a, h));
    out.push_back(std::move(row));
  }
  for (const ExternalCandidate& c : external)
    out.push_back({answers::node_label(a, c.node), live.contains(c.node), "external", c.confidence, {}, c.hosts});
  uint64_t lit = 0;
  for (const ServesRow& r : out) lit += r.live;
  std::fprintf(stderr, "[live] annotate surface=serves rows=%zu live=%llu entry_kinds=11\n", out.size(),
               static_cast<unsigned long long>(lit));
  return out;
}

// Where a query or fragment starts: a '?' or '#' outside braces, for `{username?}` is an
// optional parameter of the path.
size_t query_start(std::string_view p) {
  // Depth counts open braces, so `/users/{id?}?x=1` is cut at index 12, after the parameter. A
  // stray closing brace can't push the depth below zero, but an unclosed opening one prevents any
  // later cut.
  size_t depth = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '{') ++depth;
    else if (p[i] == '}' && depth > 0) --depth;
    else if ((p[i] == '?' || p[i] == '#') && depth == 0) return i;
  }
  return std::string_view::npos;
}

std::string serve_path(std::string_view text) {
  std::string_view p = text::trim(text);
  if (size_t cut = query_start(p); cut != std::string_view::npos) p = p.substr(0, cut);
  if (size_t scheme = p.find("://"); scheme != std::string_view::npos) {
    std::string_view after = p.substr(scheme + 3);
    size_t slash = after.find('/');
    // A URL with a host and no path leaves an empty view, which turns into "/" below.
    p = slash == std::string_view::npos ? std::string_view{} : after.substr(slash);
  }
  if (!p.empty() && p[0] == '/') return std::string(p);
  return "/" + std::string(p);
}

// Nullopt, for text without a scheme or with an empty host, tells serve_http not to filter by
// host.
std::optional<std::string> serve_host(std::string_view text) {
  std::string_view p = text::trim(text);
  size_t scheme = p.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view after = p.substr(scheme + 3);
  // The search returns npos when the host runs to the end; std::min turns that into the full
  // length.
  after = after.substr(0, std::min(after.find_first_of("/?#"), after.size()));
  std::string host = normalize_host(after);
  if (host.empty()) return std::nullopt;
  return host;
}

// Insertion order is kept because the list is later cut to its first entries, so callers add the
// best guesses first.
void add_suggestion(std::vector<NodeId>& to, NodeId id) {
  if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
}

// Replaces the suggestions of the general absence with the caller's near misses, of which the
// first five are kept. Ids without a name are dropped after that cut, so fewer than five may
// remain.
answers::Absence absence_unserved_channel(const answers::AnswerGraph& a, std::string_view query, std::string note,
                                          std::vector<std::string> mechanisms, std::vector<NodeId> near) {
  answers::Absence ab = answers::absence_fact(a, query, "unserved_channel", note, std::move(mechanisms), std::nullopt);
  ab.suggestions.clear();
  if (near.size() > 5) near.resize(5);
  for (NodeId id : near)
    if (auto q = qname_of(a.graph, id)) ab.suggestions.push_back(std::move(*q));
  answers::log_absence(ab, "serves");
  return ab;
}

// Looks for served routes and for external client endpoints under the same verbs and path, and
// returns both kinds together. Only when both are empty does it build an absence with near misses.
ServesResult serve_http(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                        std::string_view channel) {
  std::vector<size_t> verbs;
  std::string path_text;
  bool verb_given = false;
  if (auto pv = parse_verb(channel)) {
    // parse_verb returns the spelling used in kVerbs, so plain equality finds exactly one index,
    // and verbs[0] exists for the message below.
    for (size_t i = 0; i < std::size(kVerbs); ++i)
      if (kVerbs[i] == pv->first) verbs.push_back(i);
    path_text = pv->second;
    verb_given = true;
  } else {
    for (size_t i = 0; i < kBarePathVerbs; ++i) verbs.push_back(i);
    path_text = std::string(channel);
  }
  const std::string path = serve_path(path_text);
  const std::optional<std::string> host = serve_host(path_text);
  const RouteIndex ix = route_index(a.graph.repos);

  std::vector<ServeMatch> matches;
  // A route reached under several verbs or tiers gives one row, with the match kind and confidence
  // of the first hit.
  std::unordered_set<NodeId> taken;
  for (size_t v : verbs)
    for (const RouteHit& h : match_route(ix, kVerbs[v], path))
      if (taken.insert(h.node).second) matches.push_back({h.kind, h.node, h.confidence});

  // Both the asked path and each endpoint's path are put in canonical form before they are
  // compared, so differences in spelling that the form removes don't matter.
  const std::string canonical = graph::nav::canonical_route_path(path);
  std::vector<ExternalCandidate> candidates;
  std::unordered_map<NodeId, size_t> at;
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end() || k->second != NodeKind::ENDPOINT) continue;
      // The same endpoint may appear in several repos. Its cells are pooled, so an ORIGIN in one
      // repo and an ENDPOINT_HIT in another are judged together.
      if (auto c = at.find(n.id); c != at.end()) {
        for (const graph::Cell& cell : n.cells) candidates[c->second].cells.push_back(&cell);
        continue;
      }
      auto q = r.nav.qnames.find(n.id);
      if (q == r.nav.qnames.end()) continue;
      std::string_view base = code_domain::split_host_suffix(q->second).base;
      if (!base.starts_with("endpoint:")) continue;
      // Nine is the length of "endpoint:". The first colon after it splits verb from path, so
      // `endpoint:GET:/v1/users` gives `GET` and `/v1/users`, and later colons stay in the path.
      base.remove_prefix(9);
      size_t colon = base.find(':');
      if (colon == std::string_view::npos) continue;
      std::optional<size_t> verb;
      for (size_t i = 0; i < verbs.size() && !verb; ++i)
        if (text::iequals(base.substr(0, colon), kVerbs[verbs[i]])) verb = i;
      if (!verb || graph::nav::canonical_route_path(base.substr(colon + 1)) != canonical) continue;
      ExternalCandidate c{n.id, *verb, n.confidence, {}, {}};
      for (const graph::Cell& cell : n.cells) c.cells.push_back(&cell);
      // The index is recorded before the push, while size() still equals the position the
      // candidate will take.
      at.emplace(n.id, candidates.size());
      candidates.push_back(std::move(c));
    }
  std::vector<ExternalCandidate> external;
  // The cells are read only after the whole graph has been walked, because a later repo may still
  // add some to a candidate.
  for (ExternalCandidate& c : candidates) {
    auto hosts = external_hosts(c.cells);
    if (!hosts) continue;
    // With a host in the query, one recorded host must equal it after normalizing. An external
    // endpoint with no recorded hosts is then left out, whereas a query without a host keeps it.
    if (host && std::none_of(hosts->begin(), hosts->end(),
                             [&](const std::string& h) { return normalize_host(h) == *host; }))
      continue;
    c.hosts = std::move(*hosts);
    external.push_back(std::move(c));
  }
  // Sorted by the query's verb order; the stable sort keeps graph order among endpoints of the
  // same verb.
  std::stable_sort(external.begin(), external.end(),
                   [](const ExternalCandidate& x, const ExternalCandidate& y) { return x.verb < y.verb; });

  ServesResult out;
  out.results = build_rows(a, live, matches, external);
  if (out.results.empty()) {
    std::string shown;
    if (verb_given) {
      shown = "`" + std::string(kVerbs[verbs[0]]) + " " + path + "`";
    } else {
      shown = "`" + path + "` under ";
      for (size_t i = 0; i < kBarePathVerbs; ++i) shown += (i ? " / " : "") + std::string(kVerbs[i]);
    }
    std::string note = ix.tables.exact_routes.empty() ? "no route serves " + shown + ": the build holds no server ROUTE"
                                                      : "no route serves " + shown + " in this graph";
    std::vector<NodeId> near;
    // Suggests the same path under the verbs not asked for. After a bare path nothing is left to
    // try here, since all five were already probed.
    for (size_t v = 0; v < kBarePathVerbs; ++v) {
      if (std::find(verbs.begin(), verbs.end(), v) != verbs.end()) continue;
      for (const RouteHit& h : match_route(ix, kVerbs[v], path)) add_suggestion(near, h.node);
    }
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    // Next comes the parent path: `/v1/users/7/` loses its end slash and is probed as `/v1/users`.
    // The test last > 0 stops `/users` from falling back to an empty path.
    if (size_t last = trimmed.rfind('/'); last != std::string_view::npos && last > 0)
      for (size_t v = 0; v < kBarePathVerbs; ++v)
        for (const RouteHit& h : match_route(ix, kVerbs[v], trimmed.substr(0, last))) add_suggestion(near, h.node);
    out.absence = absence_unserved_channel(a, channel, std::move(note), {"HTTP_CALLS", "HANDLED_BY"}, std::move(near));
  }
  return out;
}

// A consumer is a match only when its topic equals the query byte for byte; looser likeness leads
// to suggestions, never to results.
ServesResult serve_queue(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                         std::string_view topic) {
  ServesResult out;
  // Without this early exit, a query for such a tag would match consumers that share nothing but
  // an unknown topic.
  if (parsers::code::extractors::queues::is_unresolved_topic(topic)) {
    const std::string note = "`" + std::string(topic) +
                             "` is the tag an unresolved topic is extracted as, and a framework tag is not a topic: "
                             "nothing is matched against it (`vesk gaps` lists the tag-only queue nodes)";
    out.absence = answers::absence_fact(a, topic, "no_match", note, {"QUEUE_FLOWS"}, std::nullopt);
    answers::log_absence(*out.absence, "serves");
    return out;
  }
  const auto consumers = nodes_with_prefix(a.graph, NodeKind::QUEUE_CONSUMER, "queue_consumer:");
  std::vector<ServeMatch> matches;
  for (const PrefixNode& c : consumers)
    if (c.rest == topic) matches.push_back({"exact", c.id, c.confidence});
  out.results = build_rows(a, live, matches, {});
  if (!out.results.empty()) return out;
  std::vector<NodeId> near;
  size_t producers = 0;
  // Producers of the exact topic are suggested before consumers with a similar name, so they
  // survive the cut to five first. The count still includes them all.
  for (const PrefixNode& p : nodes_with_prefix(a.graph, NodeKind::QUEUE_PRODUCER, "queue_producer:"))
    if (p.rest == topic) add_suggestion(near, p.id), ++producers;
  // A consumer of `order.created` is suggested for `Order-Created`, since both have the key
  // `order.created`.
  const std::string key = topic_key(topic);
  for (const PrefixNode& c : consumers)
    if (c.rest != topic && !parsers::code::extractors::queues::is_unresolved_topic(c.rest) && topic_key(c.rest) == key)
      add_suggestion(near, c.id);
  std::string note = "no consumer subscribes to topic `" + std::string(topic) + "` in this graph";
  if (producers)
    note += " (" + std::to_string(producers) + (producers == 1 ? " producer" : " producers") + " publish to it)";
  note += "; wildcard subscribers are not matched by serves";
  out.absence = absence_unserved_channel(a, topic, std::move(note), {"QUEUE_FLOWS"}, std::move(near));
  return out;
}

}  // namespace

std::string normalize_host(std::string_view host) {
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos && colon + 1 < host.size() &&
                                      std::all_of(host.begin() + colon + 1, host.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; }))
    host = host.substr(0, colon);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return text::ascii_lowered(host);
}

// Folds ASCII case and replaces each separator by one dot. Runs aren't merged, so `a--b` becomes
// `a..b` and doesn't equal the key of `a-b`.
std::string topic_key(std::string_view topic) {
  std::string out;
  for (size_t i = 0; i < topic.size();) {
    const size_t from = i;
    const int32_t cp = text::next_char(topic, i);
    if (cp == ' ' || cp == '-' || cp == '/' || cp == ':' || cp == '_' ||
        (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp)))) {
      out += '.';
    } else {
      // next_char has moved i past the character, so all its bytes are copied; only ASCII letters
      // change.
      for (size_t j = from; j < i; ++j) out += text::ascii_lower(topic[j]);
    }
  }
  return out;
}

// Splits `get /users` into `GET` and `/users`. The word must equal a verb in full, apart from
// case.
std::optional<std::pair<std::string, std::string>> parse_verb(std::string_view channel) {
  size_t i = 0, word_end = channel.size(), rest = channel.size();
  while (i < channel.size()) {
    const size_t from = i;
    const int32_t cp = text::next_char(channel, i);
    if (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp))) {
      // The word ends before the whitespace character and the rest starts after it, which matters
      // when that character takes more than one byte.
      word_end = from, rest = i;
      break;
    }
  }
  const std::string_view word = channel.substr(0, word_end);
  for (std::string_view v : kVerbs) {
    if (!text::iequals(word, v)) continue;
    std::string_view tail = text::trim(channel.substr(rest));
    // A verb with nothing behind it isn't a request, so in auto mode a channel named `get` is
    // still looked up as a topic.
    if (tail.empty()) return std::nullopt;
    return std::pair{std::string(v), std::string(tail)};
  }
  return std::nullopt;
}

namespace {

// An absolute http(s) URL names a request, never a queue topic.
bool is_http_url(std::string_view ch) {
  const size_t scheme = ch.find("://");
  return scheme != std::string_view::npos &&
         (text::iequals(ch.substr(0, scheme), "http") || text::iequals(ch.substr(0, scheme), "https"));
}

}  // namespace

// Auto chooses http for a leading slash, a verb with text after it, or an http(s) URL, and queue
// for the rest, an empty channel included. An unknown mechanism fails before any lookup.
Result<ServesResult> serves(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                            std::string_view channel, std::string_view mechanism) {
  const std::string_view mech_text = text::trim(mechanism);
  const std::string mech = text::ascii_lowered(mech_text);
  const std::string_view ch = text::trim(channel);
  bool http;
  if (mech == "http") http = true;
  else if (mech == "queue") http = false;
  else if (mech == "auto") http = (!ch.empty() && ch[0] == '/') || parse_verb(ch).has_value() || is_http_url(ch);
  else return fail("unknown mechanism '" + std::string(mech_text) + "'; valid: auto, http, queue");
  ServesResult out = http ? serve_http(a, live, ch) : serve_queue(a, live, ch);
  std::string kinds;
  std::vector<std::string_view> seen;
  // Collects the distinct match kinds in row order for the log line, so `exact,external` stands
  // for any number of rows of these two kinds.
  for (const ServesRow& r : out.results) {
    if (std::find(seen.begin(), seen.end(), r.match) != seen.end()) continue;
    kinds += (seen.empty() ? "" : ",") + r.match;
    seen.push_back(r.match);
  }
  // The channel is a view without a promised end marker, hence the explicit length in the format.
  std::fprintf(stderr, "[serves] mechanism=%s channel='%.*s' servers=%zu match=%s\n", http ? "http" : "queue",
               int(ch.size()), ch.data(), out.results.size(), kinds.empty() ? "-" : kinds.c_str());
  return out;
}

std::string serves_json(const ServesResult& r) {
  json::Writer w;
  w.begin_object().key("results").begin_array();
  for (const ServesRow& row : r.results) {
    w.begin_object().field("id", row.node.id).field("qname", row.node.qname).field("kind", row.node.kind);
    json::optional_field(w, "file", row.node.file);
    json::optional_field(w, "line", row.node.line);
    w.field("live", row.live).field("match", row.match);
    w.field("confidence", graph::confidence_name(row.confidence));
    w.key("handlers").begin_array();
    for (const auto& h : row.handlers) trace::write_located(w, h);
    w.end_array();
    json::strings_field(w, "external_hosts", row.external_hosts);
    w.end_object();
  }
  w.end_array().key("absence");
  // The absence key is written in both cases, as null when there is none.
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::serves
