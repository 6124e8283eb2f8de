// The cross-stack trace: a feature named by qname, name, a find or an entry flow's key, its
// forward tree, and its ranked distinct paths (to a target in two-node mode), or an absence.
#include <cstdio>

#include "vesk/engine/find.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::trace {
namespace {

using graph::NodeKind;

// Gives the edge category names that an absence answer lists as expected around a node of this
// kind. A ROUTE gives HTTP_CALLS, then HANDLED_BY; a kind without a case falls through to CALLS.
// The order here is the order in the answer, since add_unique appends without sorting.
std::vector<std::string> mechanisms_of_kind(NodeKind k) {
  switch (k) {
    case NodeKind::CLASS: case NodeKind::INTERFACE: case NodeKind::STRUCT:
      return {"IMPLEMENTS", "INHERITS_FROM", "INJECTS"};
    case NodeKind::ROUTE: case NodeKind::ENDPOINT: return {"HTTP_CALLS", "HANDLED_BY"};
    case NodeKind::GRPC_SERVICE: case NodeKind::GRPC_CLIENT: case NodeKind::GRPC_SERVER: return {"GRPC_CALLS"};
    case NodeKind::QUEUE_CONSUMER: case NodeKind::QUEUE_PRODUCER: return {"QUEUE_FLOWS"};
    case NodeKind::GRAPHQL_RESOLVER: case NodeKind::GRAPHQL_OPERATION: return {"GRAPHQL_CALLS"};
    case NodeKind::WS_HANDLER: case NodeKind::WS_CLIENT: return {"WS_CONNECTS"};
    case NodeKind::EVENT_HANDLER: case NodeKind::EVENT_EMITTER: return {"EVENT_FLOWS"};
    case NodeKind::CLI_COMMAND: case NodeKind::CLI_INVOCATION: return {"CLI_INVOKES"};
    case NodeKind::DATABASE: case NodeKind::CACHE: case NodeKind::DATA_ENTITY: return {"ACCESSES_DATA"};
    case NodeKind::CONFIG_KEY: return {"READS_CONFIG"};
    case NodeKind::DOC_SECTION: return {"DOCUMENTS"};
    case NodeKind::RPC_PROCEDURE: case NodeKind::RPC_CALL: return {"RPC_CALLS"};
    default: return {"CALLS"};
  }
}

// The entry whose key matches the trimmed feature word best, walked within the depth.
std::optional<NodeId> entry_flow_seed(const answers::AnswerGraph& a, const FlowIndex& ix, std::string_view feature,
                                      uint64_t depth) {
  const PathGraph& pg = ix.carry;
  // The feature word goes through the same key function as the entry names below, so both sides of
  // the comparison have one form.
  const std::string word = flow_entry_key(text::trim(feature));
  // An empty word is a substring of any key and would match every entry, so it ends the search
  // here.
  if (word.empty()) return std::nullopt;
  struct Best {
    // 0 when the keys are equal, 1 when one contains the other; the lower class wins.
    int cls;
    size_t reach;
    std::string key, qname;
    NodeId id;
  };
  std::optional<Best> best;
  const graph::GraphView& v = a.view;
  for (const uint32_t row : ix.entries) {
    std::string key = flow_entry_key(v.name[row]);
    // An empty key would be found inside any word, so such an entry is left out for the same
    // reason as an empty word.
    if (key.empty()) continue;
    // With the word "order", the key "order" gets class 0, "orders" gets 1 because it contains the
    // word, and "cart" gets -1 and is dropped.
    int cls = key == word ? 0 : (key.find(word) != std::string::npos || word.find(key) != std::string::npos) ? 1 : -1;
    if (cls < 0) continue;
    // The walk is the costly part, so it runs after the key test. An entry that reaches nothing
    // within the depth would give an empty trace and cannot be the seed.
    const size_t reach = pg.walk(v.ids[row], depth, true).size();
    if (reach == 0) continue;
    Best b{cls, reach, std::move(key), std::string(v.qname[row]), v.ids[row]};
    // Class decides first, then the larger reach. Key, qname and id break the remaining ties, so
    // the choice does not hang on the order of the entry rows.
    auto better = [](const Best& x, const Best& y) {
      if (x.cls != y.cls) return x.cls < y.cls;
      if (x.reach != y.reach) return x.reach > y.reach;
      if (x.key != y.key) return x.key < y.key;
      if (x.qname != y.qname) return x.qname < y.qname;
      return x.id < y.id;
    };
    if (!best || better(b, *best)) best = std::move(b);
  }
  if (!best) return std::nullopt;
  return best->id;
}

// Appends what `to` does not hold yet and keeps the order of both lists. The linear scan suits
// lists of a few names.
void add_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const auto& m : from)
    if (std::find(to.begin(), to.end(), m) == to.end()) to.push_back(m);
}

// Turns ranked candidates into path records in the order rank_paths left them. The rank is the
// position counted from 1, read from out.size() before the push. The paths are marked directed
// because the search follows carry steps forward.
std::vector<TracePath> ranked_paths(const PathSearch& s, const PathGraph& pg, FlowContext& cx,
                                    const std::unordered_set<NodeId>& live) {
  std::vector<TracePath> out;
  for (const PathCandidate& c : s.ranked) out.push_back(make_path(path_hops(c, pg, cx, live), out.size() + 1, true));
  return out;
}

}  // namespace

// Tries an exact qname, then a name, then a find, and stops at the first that gives a node. When
// none does, `node` stays empty and find_rows holds up to three qnames, which the caller passes on
// to the absence answer.
SeedResolution resolve_feature(const answers::AnswerGraph& a, std::string_view text) {
  SeedResolution r;
  if (auto id = graph::signal::resolve_qname(a, text)) {
    r.node = *id, r.resolved_by = "qname";
    return r;
  }
  if (auto id = graph::signal::resolve_name(a, text)) {
    r.node = *id, r.resolved_by = "name";
    return r;
  }
  find::FindOptions o;
  o.top_k = 3;
  auto found = find::search(a, text, o);
  // Filled before the tier is tested, so a find too weak to name the seed still leaves its rows
  // for the absence answer.
  for (const find::FindRow& row : found.rows) r.find_rows.push_back(row.node.qname);
  if (!found.rows.empty()) {
    // The first row alone decides. A match of any other tier is not taken as the seed, so a loose
    // hit does not silently start a trace from an unrelated node.
    const find::MatchTier t = found.rows[0].match;
    if (t == find::MatchTier::exact_ci || t == find::MatchTier::name_word || t == find::MatchTier::name_prefix ||
        t == find::MatchTier::qname_suffix) {
      r.node = found.rows[0].node.id, r.resolved_by = "find";
    }
  }
  return r;
}

// An id the view does not hold, or one whose row lies at or past graph_rows, gives an empty list;
// the kind column is read below that bound.
std::vector<std::string> expected_mechanisms(const answers::AnswerGraph& a, NodeId id) {
  auto row = graph::row_of(a.view, id);
  if (!row || *row >= a.view.graph_rows) return {};
  return mechanisms_of_kind(a.view.kind[*row]);
}

// Writes one line to stderr per trace. The views are printed with an explicit length because they
// need not end in a null byte.
void log_trace(std::string_view feature, std::string_view resolved_by, uint64_t paths, uint64_t expanded,
               bool truncated, const std::optional<std::string>& to, std::optional<bool> directed) {
  std::string suffix;
  // Added in two-node mode alone. `directed` prints as "-" when no path was found and there is
  // nothing to describe.
  if (to) suffix = " to=" + *to + " directed=" + (directed ? (*directed ? "true" : "false") : "-");
  std::fprintf(stderr, "[trace] seed=%.*s resolved_by=%.*s paths=%llu expanded=%llu truncated=%s%s\n",
               int(feature.size()), feature.data(), int(resolved_by.size()), resolved_by.data(),
               static_cast<unsigned long long>(paths), static_cast<unsigned long long>(expanded),
               truncated ? "true" : "false", suffix.c_str());
}

// Resolves the seed, annotates its forward tree, then ranks paths either to wherever they end or
// to `o.to`. Each way out leaves paths or an absence in the result and writes one trace log line.
CrossStackTrace cross_stack_trace(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                  std::string_view feature, const TraceOptions& o) {
  CrossStackTrace out;
  SeedResolution seed = resolve_feature(a, feature);
  FlowContext cx = FlowContext::build(a);
  // `pg` refers into the index that `cx` points to, so `cx` has to stay alive as long as `pg` is
  // used.
  const PathGraph& pg = cx.index->carry;
  // Without a target, a seed that is missing or has no outgoing carry step gives way to a matching
  // entry flow. If no entry matches, a resolved seed is kept and its empty result is explained
  // below.
  if (!o.to && (!seed.node || !pg.has_out(*seed.node))) {
    if (auto id = entry_flow_seed(a, *cx.index, feature, o.depth)) {
      seed.node = *id, seed.resolved_by = "entry_flow";
      // The seed is now known, so the find rows no longer serve as suggestions.
      seed.find_rows.clear();
    }
  }
  out.resolved_by = seed.resolved_by;
  if (!seed.node) {
    log_live_annotation("trace", 0, 0);
    out.absence = answers::absence_unknown_symbol(a, "trace", feature, {}, seed.find_rows);
    log_trace(feature, out.resolved_by, 0, 0, false, o.to, std::nullopt);
    return out;
  }
  const NodeId s = *seed.node;
  // The tree holds each reached node once, at its smallest depth, while the paths below may pass
  // through one node many times.
  out.hops = hops_of(cx, live, pg.walk(s, o.depth, true));
  uint64_t lit = 0;
  for (const FlowHop& h : out.hops) lit += h.to_live;
  log_live_annotation("trace", out.hops.size(), lit);
  out.seed = answers::node_label(a, s);
  // seed_file_opt views this string, so it must live until the absence calls at the end.
  const std::string seed_file = out.seed->file.value_or("");
  auto seed_file_opt = out.seed->file ? std::optional<std::string_view>(seed_file) : std::nullopt;

  if (!o.to) {
    // With no target there are no distances to prune by, and a path ends where it cannot be
    // extended.
    const PathSearch search = rank_paths(pg, cx, s, std::nullopt, {}, o.depth, o.max_paths);
    out.paths = ranked_paths(search, pg, cx, live);
    out.truncated = search.truncated;
    if (out.paths.empty()) {
      // Depth 0 gives no path even when edges exist, so the note tells that case apart from a node
      // without carry edges.
      const std::string note = o.depth == 0 && pg.has_out(s)
                                   ? "depth 0 follows no edge from `" + out.seed->qname + "`"
                                   : "no carry edge leaves `" + out.seed->qname + "` in this graph";
      out.absence = answers::absence_logged(a, "trace", feature, "no_edges", note, expected_mechanisms(a, s),
                                            seed_file_opt);
    }
    log_trace(feature, out.resolved_by, out.paths.size(), search.expanded, out.truncated, o.to, std::nullopt);
    return out;
  }

  // The target gets no entry-flow fallback, and a failure is reported under the target's text
  // rather than the feature's.
  SeedResolution target = resolve_feature(a, *o.to);
  if (!target.node) {
    out.absence = answers::absence_unknown_symbol(a, "trace", *o.to, {}, target.find_rows);
    log_trace(feature, out.resolved_by, 0, 0, false, o.to, std::nullopt);
    return out;
  }
  const NodeId t = *target.node;
  out.target = answers::node_label(a, t);
  uint64_t expanded = 0;
  if (t == s) {
    // Seed and target are one node: a single path with no hops, length 0 and rank 1.
    out.paths.push_back(make_path({}, 1, true));
  } else {
    // A backward walk from the target gives each node's hop count to it. The walk does not report
    // its own start, hence the explicit 0. For s -> m -> t this holds t=0, m=1, s=2.
    std::unordered_map<NodeId, uint64_t> distances{{t, 0}};
    for (const auto& h : pg.walk(t, o.depth, false)) distances.emplace(h.id, h.depth);
    const PathSearch search = rank_paths(pg, cx, s, t, distances, o.depth, o.max_paths);
    out.paths = ranked_paths(search, pg, cx, live);
    out.truncated = search.truncated;
    expanded = search.expanded;
    if (out.paths.empty()) {
      // When no forward carry path is found, one shortest path over any category and either
      // direction stands in. It is marked undirected so a reader does not take it for a flow.
      auto sp = activation::algo::shortest_path(a.projection, s, t, graph::Direction::Both,
                                                activation::algo::CategoryFilter::every(), o.depth);
      if (sp) out.paths.push_back(make_path(shortest_path_hops(*sp, cx, live), 1, false));
    }
    if (out.paths.empty()) {
      std::vector<std::string> mech = expected_mechanisms(a, s);
      // Both ends contribute their expected categories, the seed's first.
      add_unique(mech, expected_mechanisms(a, t));
      const std::string note = "no path from `" + out.seed->qname + "` to `" + out.target->qname + "` within " +
                               std::to_string(o.depth) + " hops, over carry edges forward or any edge either way";
      out.absence = answers::absence_logged(a, "trace", feature, "no_edges", note, std::move(mech), seed_file_opt);
    }
  }
  std::optional<bool> directed;
  // The paths in one answer share the same flag, so the first speaks for them all; it stays unset
  // without a path.
  if (!out.paths.empty()) directed = out.paths[0].directed;
  log_trace(feature, out.resolved_by, out.paths.size(), expanded, out.truncated, o.to, directed);
  return out;
}

}  // namespace vesk::engine::trace
