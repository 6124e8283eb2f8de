// Blast radius: what a set of named nodes affects or is affected by. All seeds share one
// walk over the carry categories and one personalised PageRank ranking of what it reached.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_map>

#include "vesk/activation/reach.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::answers {
namespace {

// A score to 12 significant digits: past them only the order of a sum shows, and that order
// follows the ids.
double score_key(double v) {
  if (std::isnan(v)) return -std::numeric_limits<double>::infinity();  // keeps the order strict
  if (std::isinf(v) || v == 0.0) return v;
  int e = 0;
  const double m = std::frexp(v, &e);
  return std::ldexp(std::round(std::ldexp(m, 40)), e - 40);
}

// The walk ranks rows of one score (the symmetric tests of one class) by id, which hashes the
// repository's identity: two checkouts of one commit would list them in two orders. Rows of
// one score go by qname, file and line instead.
void settle_ties(std::vector<BlastResultRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const BlastResultRow& a, const BlastResultRow& b) {
    const double ka = score_key(a.score), kb = score_key(b.score);
    if (ka != kb) return ka > kb;
    if (a.node.qname != b.node.qname) return a.node.qname < b.node.qname;
    if (a.node.file != b.node.file) return a.node.file < b.node.file;
    return a.node.line < b.node.line;
  });
}

using graph::EdgeCategory;
using graph::NodeKind;

// The carry categories by which a node of a kind could reach or be reached; any kind not
// listed (and an unknown one) has CALLS.
struct KindMechanisms {
  std::initializer_list<NodeKind> kinds;
  std::initializer_list<EdgeCategory> mechanisms;
};
const KindMechanisms KIND_MECHANISMS[] = {
    {{NodeKind::CLASS, NodeKind::INTERFACE, NodeKind::STRUCT},
     {EdgeCategory::IMPLEMENTS, EdgeCategory::INHERITS_FROM, EdgeCategory::INJECTS}},
    {{NodeKind::ROUTE, NodeKind::ENDPOINT}, {EdgeCategory::HTTP_CALLS, EdgeCategory::HANDLED_BY}},
    {{NodeKind::GRPC_SERVICE, NodeKind::GRPC_CLIENT, NodeKind::GRPC_SERVER}, {EdgeCategory::GRPC_CALLS}},
    {{NodeKind::QUEUE_CONSUMER, NodeKind::QUEUE_PRODUCER}, {EdgeCategory::QUEUE_FLOWS}},
    {{NodeKind::GRAPHQL_RESOLVER, NodeKind::GRAPHQL_OPERATION}, {EdgeCategory::GRAPHQL_CALLS}},
    {{NodeKind::WS_HANDLER, NodeKind::WS_CLIENT}, {EdgeCategory::WS_CONNECTS}},
    {{NodeKind::EVENT_HANDLER, NodeKind::EVENT_EMITTER}, {EdgeCategory::EVENT_FLOWS}},
    {{NodeKind::CLI_COMMAND, NodeKind::CLI_INVOCATION}, {EdgeCategory::CLI_INVOKES}},
    {{NodeKind::DATABASE, NodeKind::CACHE, NodeKind::DATA_ENTITY}, {EdgeCategory::ACCESSES_DATA}},
    {{NodeKind::CONFIG_KEY}, {EdgeCategory::READS_CONFIG}},
    {{NodeKind::DOC_SECTION}, {EdgeCategory::DOCUMENTS}},
    {{NodeKind::RPC_PROCEDURE, NodeKind::RPC_CALL}, {EdgeCategory::RPC_CALLS}},
};

std::vector<EdgeCategory> mechanisms_of(NodeKind k) {
  for (const auto& row : KIND_MECHANISMS)
    for (NodeKind x : row.kinds)
      if (x == k) return row.mechanisms;
  return {EdgeCategory::CALLS};
}

std::string_view direction_word(graph::Direction d) {
  switch (d) {
    case graph::Direction::Forward: return "leaves";
    case graph::Direction::Backward: return "reaches";
    default: return "touches";
  }
}

std::vector<std::string> container_seeds(std::span<const BlastSeedRow> seeds) {
  std::vector<std::string> out;
  for (const auto& s : seeds)
    if (s.node.kind == "MODULE" || s.node.kind == "PACKAGE") out.push_back("`" + s.node.qname + "`");
  return out;
}

bool live_keep(const void* ctx, const activation::algo::AdjacencyIndex&, uint64_t id, double) {
  return static_cast<const LiveSet*>(ctx)->nodes.contains(id);
}

bool callable_at(const void* state, uint64_t id) {
  const auto& v = *static_cast<const graph::GraphView*>(state);
  auto row = graph::row_of(v, id);
  if (!row || *row >= v.graph_rows) return false;
  return v.kind[*row] == NodeKind::FUNCTION || v.kind[*row] == NodeKind::METHOD;
}

}  // namespace

activation::algo::TurnStep implements_turn(const AnswerGraph& a) {
  return {graph::id(EdgeCategory::IMPLEMENTS), callable_at, &a.view};
}

std::optional<NodeId> resolve_seed(const AnswerGraph& a, std::string_view query,
                                   const std::optional<std::string>& scope) {
  std::vector<NodeId> cands = graph::signal::nodes_with_qname(a, query);
  if (cands.empty()) cands = graph::signal::nodes_named(a, query);
  auto pick = graph::signal::pick_node(a, cands);
  if (!scope || cands.size() <= 1) return pick;
  const std::string path = resolve_scope(a.graph, *scope);
  // Candidates without a file are left out here: a seed is chosen by where it lives.
  std::vector<NodeId> kept;
  for (NodeId id : cands)
    if (auto f = file_of(a, id); f && path_in_scope(*f, path)) kept.push_back(id);
  auto scoped = graph::signal::pick_node(a, kept);
  if (!scoped) return pick;
  if (scoped != pick)
    std::fprintf(stderr, "[scope] seed '%.*s' -> %s (%zu of %zu candidates in scope %s)\n",
                 int(query.size()), query.data(), node_label(a, *scoped).qname.c_str(), kept.size(),
                 cands.size(), path.c_str());
  return scoped;
}

BlastRadius blast_radius_entry(const AnswerGraph& a, const LiveSet& live,
                               std::span<const std::string> queries, const BlastOptions& o) {
  std::vector<std::pair<std::string, NodeId>> seeds;
  std::vector<std::string> unresolved;
  for (const auto& q : queries) {
    if (auto id = resolve_seed(a, q, o.scope)) {
      seeds.emplace_back(q, *id);
    } else if (std::find(unresolved.begin(), unresolved.end(), q) == unresolved.end()) {
      unresolved.push_back(q);
    }
  }
  return blast_radius(a, live, seeds, std::move(unresolved), o);
}

BlastRadius blast_radius(const AnswerGraph& a, const LiveSet& live,
                         std::span<const std::pair<std::string, NodeId>> seeds_in,
                         std::vector<std::string> unresolved, const BlastOptions& o) {
  BlastRadius out;
  out.unresolved = std::move(unresolved);
  std::vector<std::pair<std::string, NodeId>> seeds;
  {
    std::set<NodeId> seen;
    for (const auto& s : seeds_in)
      if (seen.insert(s.second).second) seeds.push_back(s);
  }
  const size_t n = seeds.size();
  const graph::Direction dir = activation::normal_direction(o.direction);
  uint64_t reached = 0, removed_live = 0, linked_total = 0;
  size_t before_scope = 0, after_scope = 0;

  std::vector<std::vector<size_t>> linked(n);
  if (n > 1 && o.depth != 0) {
    std::unordered_map<NodeId, size_t> pos;
    for (size_t i = 0; i < n; ++i) pos.emplace(seeds[i].second, i);
    // Only edges touching a seed matter: read each seed's own entries in the view.
    std::vector<std::set<size_t>> sets(n);
    for (size_t i = 0; i < n; ++i) {
      auto row = graph::row_of(a.view, seeds[i].second);
      if (!row) continue;
      for (const auto& e : graph::out_edges(a.view, *row)) {
        if (!code_domain::is_carry(e.category)) continue;
        auto it = pos.find(a.view.ids[e.neighbour]);
        if (it == pos.end() || it->second == i) continue;
        if (dir != graph::Direction::Backward) sets[i].insert(it->second);
        if (dir != graph::Direction::Forward) sets[it->second].insert(i);
      }
    }
    for (size_t i = 0; i < n; ++i) linked[i].assign(sets[i].begin(), sets[i].end());
  }

  std::unordered_map<NodeId, size_t> seed_pos;
  for (size_t i = 0; i < n; ++i) {
    BlastSeedRow row;
    row.query = seeds[i].first;
    row.node = node_label(a, seeds[i].second);
    seed_pos.emplace(seeds[i].second, i);
    out.seeds.push_back(std::move(row));
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j : linked[i]) out.seeds[i].linked_seeds.push_back(out.seeds[j].node.qname);
    linked_total += linked[i].size();
  }

  if (n > 0) {
    std::vector<uint64_t> ids;
    for (const auto& s : seeds) ids.push_back(s.second);
    std::vector<uint32_t> carry;
    for (EdgeCategory c : code_domain::CARRY_CATEGORIES) carry.push_back(graph::id(c));
    activation::ActivationParams params = pack::activation_params(std::nullopt);
    params.direction = dir;
    params.top_k = std::numeric_limits<uint64_t>::max();
    const activation::ActivationFilter live_filter{"live", live_keep, &live};
    std::span<const activation::ActivationFilter> filters;
    if (o.live_only) filters = std::span(&live_filter, 1);
    // Without a scope only the first top_k rows are read, so only those are put in order
    // (a deep radius can reach most of the graph); the walk counts the rest.
    if (!o.scope && o.top_k) params.top_k = *o.top_k;
    // The live filter drops dead nodes before ranking; the walk counts what it reached
    // before that.
    activation::algo::BlastCounts counts;
    // Backward, the callers of the interface method an implementation implements depend on
    // the implementation as well: the walk steps up the method-level IMPLEMENTS edge for
    // free (never on into another implementation).
    const activation::algo::TurnStep turn = implements_turn(a);
    auto walked = activation::algo::blast_walk(a.projection, ids, dir, o.depth,
                                               activation::algo::CategoryFilter::from_slice(carry),
                                               params, filters, a.scratch, &counts,
                                               dir == graph::Direction::Backward ? &turn : nullptr);
    reached = counts.ranked;
    if (o.live_only) {
      reached = counts.reached;
      removed_live = reached - counts.ranked;
    }
    // Rows are labelled only once the scope and top_k have cut them: a label decodes the
    // node's position.
    before_scope = counts.ranked;
    std::vector<const activation::algo::BlastRow*> kept;
    kept.reserve(walked.size());
    for (const auto& w : walked) kept.push_back(&w);
    if (o.scope) {
      const std::string path = resolve_scope(a.graph, *o.scope);
      const size_t unlocatable =
          retain_in_scope(a, kept, path, [](const activation::algo::BlastRow* w) { return w->id; });
      std::fprintf(stderr, "[scope] blast_radius scope=%s: %zu -> %zu (unlocatable=%zu)\n", path.c_str(),
                   before_scope, kept.size(), unlocatable);
    }
    after_scope = o.scope ? kept.size() : counts.ranked;
    if (o.top_k && *o.top_k < kept.size()) kept.resize(*o.top_k);
    for (const auto* w : kept) {
      BlastResultRow row;
      row.node = node_label(a, w->id);
      row.reason = graph::category_name(graph::as_category(w->category));
      row.depth = w->depth;
      row.score = w->score;
      row.live = live.nodes.contains(w->id);
      auto sp = seed_pos.find(w->root);
      row.seed = sp == seed_pos.end() ? node_label(a, w->root).qname : out.seeds[sp->second].node.qname;
      out.results.push_back(std::move(row));
    }
    settle_ties(out.results);
  }
  auto dname = graph::direction_name(dir);
  std::fprintf(stderr, "[blast] seeds=%zu unresolved=%zu reached=%llu linked_seeds=%llu walk=%.*s\n", n,
               out.unresolved.size(), (unsigned long long)reached, (unsigned long long)linked_total,
               int(dname.size()), dname.data());
  if (!out.results.empty()) return out;

  std::vector<std::string> qs, quoted;
  for (const auto& s : out.seeds) {
    qs.push_back(s.query);
    quoted.push_back(code_span(s.node.qname));
  }
  const std::string q = text::join(qs, ", ");
  const std::string phrase = quoted.size() == 1 ? quoted[0] : "any of " + text::join(quoted, ", ");
  Absence ab;
  if (n == 0 && !out.unresolved.empty()) {
    find::FindOptions fo;
    fo.top_k = 3;
    auto hits = find::search(a, out.unresolved[0], fo);
    std::vector<std::string> names;
    for (const auto& h : hits.rows) names.push_back(h.node.qname);
    out.absence = absence_unknown_symbol(a, "blast_radius", out.unresolved[0], {}, names);
    return out;
  }
  if (n == 0) {
    ab = absence_fact(a, "", "no_match", "no seed was given, so nothing is in radius", {}, std::nullopt);
  } else if (o.depth == 0) {
    ab = absence_fact(a, q, "no_match", "depth 0 follows no edge, so nothing is in radius of " + phrase, {},
                      std::nullopt);
  } else if (reached == 0) {
    std::string note = "no carry edge " + std::string(direction_word(dir)) + " " + phrase + " in this graph";
    auto containers = container_seeds(out.seeds);
    if (!containers.empty())
      note += "; " + text::join(containers, ", ") + (containers.size() == 1 ? " is a container" : " are containers") +
              ": structural IMPORTS/CONTAINS/DEFINES are not carry edges, so seed a symbol inside it";
    std::vector<std::string> mech;
    for (const auto& s : seeds) {
      auto row = graph::row_of(a.view, s.second);
      if (!row || *row >= a.view.graph_rows || a.view.kind[*row] == NodeKind{}) continue;
      for (EdgeCategory c : mechanisms_of(a.view.kind[*row])) {
        std::string name(graph::category_name(c));
        if (std::find(mech.begin(), mech.end(), name) == mech.end()) mech.push_back(name);
      }
    }
    // The caveats narrow to one language only when every located seed lies in one file.
    std::optional<std::string> one_file;
    bool same = true;
    for (const auto& s : out.seeds) {
      if (!s.node.file) continue;
      if (!one_file) {
        one_file = s.node.file;
      } else if (*one_file != *s.node.file) {
        same = false;
      }
    }
    std::optional<std::string_view> file;
    if (one_file && same) file = *one_file;
    ab = absence_fact(a, q, "no_edges", note, std::move(mech), file);
  } else if (o.live_only && removed_live == reached) {
    ab = absence_fact(a, q, "no_match",
                      std::to_string(reached) + (reached == 1 ? " node" : " nodes") + " in radius of " + phrase +
                          ", none reachable from an entry point (live_only)",
                      {}, std::nullopt);
  } else if (o.scope && after_scope == 0) {
    out.absence = absence_no_match(a, "blast_radius", q, before_scope, *o.scope);
    return out;
  } else {
    ab = absence_fact(a, q, "no_match",
                      "top_k 0 keeps none of the " + std::to_string(after_scope) + (after_scope == 1 ? " row" : " rows") +
                          " in radius of " + phrase,
                      {}, std::nullopt);
  }
  log_absence(ab, "blast_radius");
  out.absence = std::move(ab);
  return out;
}

}  // namespace vesk::engine::answers
