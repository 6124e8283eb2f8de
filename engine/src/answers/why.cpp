// Why: every edge from the nodes one query names to the nodes another names, with its
// provenance and tier; when none runs, a shortest carry path of at most six hops as a
// witness, with a FACT absence.
#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "vesk/activation/reach.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::why {
namespace {

using answers::AnswerGraph;
// The notes in `why` spell this limit as 8 and the hop limit below as 6 in their text, so a change
// to either constant has to be made in those strings too.
constexpr size_t kSideMax = 8;
constexpr uint64_t kPathHops = 6;

// Turns graph edges into rows for one call of `why`. It holds the graph by reference, so it must
// not outlive the graph.
struct Rows {
  const AnswerGraph& a;
  std::unordered_map<graph::NodeId, std::string> qnames;  // per-call label cache

  // The reference stays good while later lookups add labels: an unordered_map may rehash on
  // insert, but its elements do not move.
  const std::string& qname(graph::NodeId id) {
    auto it = qnames.find(id);
    if (it == qnames.end()) it = qnames.emplace(id, answers::node_label(a, id).qname).first;
    return it->second;
  }

  // Works for an edge without evidence too: tier and note come from explain_tier, which gets the
  // evidence as an optional.
  WhyEdge edge_row(const graph::Edge& e) {
    WhyEdge r;
    auto ev = code_domain::evidence_of(e.cells);
    TierNote t = explain_tier(ev, e);
    r.tier = t.tier;
    r.note = t.note;
    r.site = answers::evidence_site(a, e);
    r.from_id = e.from;
    r.from_qname = qname(e.from);
    r.to_id = e.to;
    r.to_qname = qname(e.to);
    r.category = graph::category_name(e.category);
    r.confidence = graph::confidence_name(e.confidence);
    // Without evidence these three stay unset, and edge_json writes them as null.
    if (ev) {
      r.emitter = ev->emitter;
      r.rule = ev->rule;
      r.basis = std::string(code_domain::basis_name(ev->basis));
    }
    // The first repository whose node list holds each end decides (the view's first row of
    // the id); an end no repository holds is in none.
    auto repo_of = [&](graph::NodeId id) -> std::optional<graph::RepoId> {
      auto row = graph::row_of(a.view, id);
      // The checks run left to right: the row has to be within graph_rows before its repo index is
      // read, and that index within the repos list before the line below uses it.
      if (!row || *row >= a.view.graph_rows || a.view.repo[*row] >= a.graph.repos.size())
        return std::nullopt;
      return a.graph.repos[a.view.repo[*row]].repo;
    };
    auto rf = repo_of(e.from), rt = repo_of(e.to);
    // Compares repository ids, not positions in the repos list, since one repository can own
    // several graphs there. An end with no repository makes this false, not true.
    r.cross_repo = rf && rt && *rf != *rt;
    return r;
  }
};

// Missing values sort first: no site, then `a.cpp` without a line, `a.cpp` 3, `a.cpp` 12, `b.cpp`
// 1. Lines compare as numbers. Two missing values are equal, which keeps this the strict ordering
// a sort needs.
bool site_less(const std::optional<answers::EdgeSite>& x, const std::optional<answers::EdgeSite>& y) {
  if (!x || !y) return !x && y;
  if (x->file != y->file) return x->file < y->file;
  if (!x->line || !y->line) return !x->line && y->line;
  return *x->line < *y->line;
}

// Writes the same keys for every edge, with null for an unset value, so a reader can tell "unset"
// from a key it does not know.
void edge_json(json::Writer& w, const WhyEdge& e) {
  w.begin_object().field("from_id", e.from_id).field("from_qname", e.from_qname);
  w.field("to_id", e.to_id).field("to_qname", e.to_qname).field("category", e.category);
  w.field("confidence", e.confidence).field("tier", e.tier);
  for (auto [k, v] : {std::pair{"emitter", &e.emitter}, {"rule", &e.rule}, {"basis", &e.basis}}) {
    w.key(k);
    *v ? w.value(**v) : w.null();
  }
  w.key("site");
  if (e.site) {
    w.begin_object().field("file", e.site->file).key("line");
    e.site->line ? w.value(*e.site->line) : w.null();
    w.end_object();
  } else {
    w.null();
  }
  w.field("cross_repo", e.cross_repo).key("note");
  e.note ? w.value(*e.note) : w.null();
  w.end_object();
}

}  // namespace

// Picks the nodes a query names. Only exact matches count, and only those of the tier of the first
// exact hit, so name matches do not mix with qualified-name matches. A success holds at least one
// id; `why` relies on that when it reads the first from-node.
vesk::Result<Side> resolve_side(const AnswerGraph& a, std::string_view query) {
  find::FindOptions o;
  // One more than is kept, so that an overflow shows: nine equal matches come back as nine, `more`
  // is set and the list is cut to eight.
  o.top_k = kSideMax + 1;
  auto hits = find::search(a, query, o);
  const find::FindRow* first = nullptr;
  for (const auto& h : hits.rows)
    if (h.match == find::MatchTier::exact_qname || h.match == find::MatchTier::exact_name) {
      first = &h;
      break;
    }
  // The error offers up to three of the inexact hits as suggestions, in the order the search gave
  // them.
  if (!first) {
    std::string nearest;
    for (size_t i = 0; i < hits.rows.size() && i < 3; ++i)
      nearest += (i ? ", `" : "`") + hits.rows[i].node.qname + "`";
    return vesk::fail("no node with qname/name `" + std::string(text::trim(query)) + "`" +
                      (nearest.empty() ? "" : "; nearest: " + nearest));
  }
  Side s;
  for (const auto& h : hits.rows)
    if (h.match == first->match) s.ids.push_back(h.node.id);
  s.more = s.ids.size() > kSideMax;
  if (s.more) s.ids.resize(kSideMax);
  return s;
}

// Resolves both sides, lists the direct edges between them, and only when there are none looks for
// a carry path and builds the absence. An unknown category or a side that names no node is an
// error, not an empty result.
vesk::Result<WhyResult> why(const AnswerGraph& a, std::string_view from_q, std::string_view to_q,
                            const std::optional<std::string>& category) {
  // Left empty, it means every category. It narrows the direct edges only; the fallback walk uses
  // the carry categories whatever was asked.
  std::optional<graph::EdgeCategory> cat;
  if (category) {
    std::string_view t = text::trim(*category);
    for (const auto& row : graph::category_rows())
      if (text::iequals(row.name, t)) {
        cat = graph::as_category(row.id);
        break;
      }
    if (!cat) {
      std::string all;
      for (const auto& row : graph::category_rows()) all += (all.empty() ? "" : ", ") + std::string(row.name);
      return vesk::fail("unknown edge category `" + std::string(t) + "`; valid: " + all);
    }
  }
  auto from = resolve_side(a, from_q);
  if (!from) return std::unexpected(from.error());
  auto to = resolve_side(a, to_q);
  if (!to) return std::unexpected(to.error());

  // Position of each node within its side, later the main sort key. emplace keeps the first
  // position if an id occurs twice.
  std::unordered_map<graph::NodeId, size_t> fpos, tpos;
  for (size_t i = 0; i < from->ids.size(); ++i) fpos.emplace(from->ids[i], i);
  for (size_t i = 0; i < to->ids.size(); ++i) tpos.emplace(to->ids[i], i);

  // Edges from a from-node are its out entries in the view: only those need a look.
  struct Match {
    size_t f, t;
    uint32_t ordinal;
  };
  std::vector<Match> matches;
  uint64_t other_way = 0;
  auto scan = [&](const std::vector<graph::NodeId>& side, auto&& on_edge) {
    std::unordered_map<graph::NodeId, bool> done;
    for (graph::NodeId id : side) {
      // A repeated id would otherwise report each of its edges twice.
      if (!done.emplace(id, true).second) continue;
      auto row = graph::row_of(a.view, id);
      if (!row) continue;
      auto entries = cat ? graph::out_edges(a.view, *row, *cat) : graph::out_edges(a.view, *row);
      for (const auto& e : entries) on_edge(e);
    }
  };
  scan(from->ids, [&](const graph::ViewEdge& e) {
    // The view entry holds the edge's ordinal, an index into the view's edge list; the edge itself
    // is read through it.
    const graph::Edge& edge = *a.view.edges[e.edge];
    auto f = fpos.find(edge.from);
    auto t = tpos.find(edge.to);
    if (f != fpos.end() && t != tpos.end()) matches.push_back({f->second, t->second, e.edge});
  });
  scan(to->ids, [&](const graph::ViewEdge& e) {
    const graph::Edge& edge = *a.view.edges[e.edge];
    if (fpos.contains(edge.from) && tpos.contains(edge.to)) return;  // a match, counted above
    // Overlapping sides are why matches are ruled out first. With sides {A, B} and {B}, an edge B
    // -> B is a match and is not counted here, while B -> A is.
    if (tpos.contains(edge.from) && fpos.contains(edge.to)) ++other_way;
  });
  // The scan order of the graph is the ordinal order.
  std::sort(matches.begin(), matches.end(), [](const Match& x, const Match& y) { return x.ordinal < y.ordinal; });

  Rows rows{a, {}};
  WhyResult out;
  struct Item {
    size_t f, t;
    WhyEdge row;
  };
  std::vector<Item> items;
  for (const auto& m : matches) items.push_back({m.f, m.t, rows.edge_row(*a.view.edges[m.ordinal])});
  // Orders by place of the from node, then of the to node, then by site. The sort is stable, so
  // edges equal in all three keep the ordinal order set above.
  std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
    if (x.f != y.f) return x.f < y.f;
    if (x.t != y.t) return x.t < y.t;
    return site_less(x.row.site, y.row.site);
  });
  for (auto& it : items) out.edges.push_back(std::move(it.row));
  out.found = !out.edges.empty();

  std::vector<std::string> notes;
  const std::string tf(text::trim(from_q)), tt(text::trim(to_q));
  for (auto [side, q] : {std::pair{&*from, &tf}, {&*to, &tt}})
    if (side->more)
      notes.push_back("`" + *q + "` names more than 8 nodes; the first 8 in find's exact order are used");

  if (!out.found) {
    std::vector<uint32_t> carry;
    for (auto c : code_domain::CARRY_CATEGORIES) carry.push_back(graph::id(c));
    const auto filter = activation::algo::CategoryFilter::from_slice(carry);
    struct Hop {
      graph::NodeId from, to;
      uint32_t category;
      bool against;  // a step down from an interface method: its edge runs to -> from
    };
    // Stays empty until one pair of nodes yields a whole chain. Pairs are tried in side order and
    // the first chain ends the search; hop counts are not compared between pairs.
    std::vector<Hop> hops;
    for (graph::NodeId f : from->ids) {
      const uint64_t seed[] = {f};
      // A call of an interface method reaches its implementations: the walk steps down the
      // method-level IMPLEMENTS edges for free, never right after a step up one.
      auto r = activation::algo::bfs_turning(a.projection, seed, graph::Direction::Forward, kPathHops, filter,
                                             implements_turn(a));
      // Points into `r.hits`, which is not changed while the map is in use.
      std::unordered_map<uint64_t, const activation::algo::ReachHit*> hit;
      for (const auto& h : r.hits) hit.emplace(h.id, &h);
      for (graph::NodeId t : to->ids) {
        // A node named by both sides is no hop away from itself, so it gives no path.
        if (t == f || !hit.contains(t)) continue;
        std::vector<Hop> chain;
        uint64_t at = t;
        bool ok = false;
        // Follows parents from the target back to the seed, at most seven steps, so the loop ends
        // whatever the parents say. A chain that has not met the seed by then is not used.
        for (size_t guard = 0; guard <= kPathHops; ++guard) {
          auto it = hit.find(at);
          if (it == hit.end()) break;
          chain.push_back({it->second->parent, at, it->second->category, it->second->against});
          at = it->second->parent;
          if (at == f) {
            ok = true;
            break;
          }
        }
        if (!ok) continue;
        // Collected from the target backwards: for f -> m -> t the chain holds m -> t, then f ->
        // m, and is turned round here.
        std::reverse(chain.begin(), chain.end());
        hops = std::move(chain);
        break;
      }
      if (!hops.empty()) break;
    }
    // Each hop's edge: the first edge of the graph with its ends and category.
    for (const auto& h : hops) {
      const graph::NodeId from = h.against ? h.to : h.from, to = h.against ? h.from : h.to;
      auto row = graph::row_of(a.view, from);
      if (!row) continue;
      for (const auto& e : graph::out_edges(a.view, *row, graph::as_category(h.category))) {
        if (a.view.ids[e.neighbour] != to) continue;
        out.path.push_back(rows.edge_row(*a.view.edges[e.edge]));
        break;
      }
    }
    const std::string word = cat ? std::string(graph::category_name(*cat)) + " edge" : "edge";
    if (!out.path.empty()) {
      // Put at the front, ahead of any notes about cut sides, so the main finding is read first.
      notes.insert(notes.begin(), "no direct " + word + "; `path` is a shortest " + std::to_string(out.path.size()) +
                                      "-hop carry path, a witness that they connect, not the reason");
    } else {
      notes.insert(notes.begin(), "no direct " + word + "; not connected within 6 carry hops");
    }
    if (other_way != 0)
      notes.push_back(std::to_string(other_way) + (other_way == 1 ? " edge runs" : " edges run") +
                      " the other way: ask why(`" + tt + "`, `" + tf + "`)");
    // The categories the absence speaks for: the one asked about, or all carry categories when
    // none was given.
    std::vector<std::string> mech;
    if (cat) {
      mech.emplace_back(graph::category_name(*cat));
    } else {
      for (auto c : code_domain::CARRY_CATEGORIES) mech.emplace_back(graph::category_name(c));
    }
    auto file = answers::file_of(a, from->ids[0]);
    std::optional<std::string_view> fv;
    if (file) fv = *file;
    out.absence = answers::absence_fact(a, tf + " -> " + tt, "no_edges",
                                        "no " + word + " runs from `" + tf + "` to `" + tt + "` in this graph",
                                        std::move(mech), fv);
    // A call of the target's name the build could not bind may be the missing link.
    if (!cat || *cat == graph::EdgeCategory::CALLS) answers::note_unsure_calls(a, to->ids, *out.absence);
    answers::log_absence(*out.absence, "why");
  }
  // A tier that is neither "fact" nor "heuristic" counts as derived. The path is filled only when
  // no direct edge was found, so one of the two lists is empty.
  size_t fact = 0, derived = 0, heuristic = 0;
  for (const auto* list : {&out.edges, &out.path})
    for (const auto& r : *list) (r.tier == "fact" ? fact : r.tier == "heuristic" ? heuristic : derived) += 1;
  std::fprintf(stderr, "[why] edges=%zu path_hops=%zu found=%s tiers fact=%zu derived=%zu heuristic=%zu\n",
               out.edges.size(), out.path.size(), out.found ? "true" : "false", fact, derived, heuristic);
  for (auto id : from->ids) out.from_nodes.push_back(rows.qname(id));
  for (auto id : to->ids) out.to_nodes.push_back(rows.qname(id));
  if (!notes.empty()) {
    std::string joined;
    for (const auto& n : notes) joined += (joined.empty() ? "" : "; ") + n;
    out.note = joined;
  }
  return out;
}

std::string why_json(const WhyResult& r) {
  json::Writer w;
  w.begin_object().field("found", r.found).key("edges").begin_array();
  for (const auto& e : r.edges) edge_json(w, e);
  w.end_array().key("path").begin_array();
  for (const auto& e : r.path) edge_json(w, e);
  w.end_array().key("from_nodes").begin_array();
  for (const auto& q : r.from_nodes) w.value(q);
  w.end_array().key("to_nodes").begin_array();
  for (const auto& q : r.to_nodes) w.value(q);
  w.end_array().key("note");
  r.note ? w.value(*r.note) : w.null();
  w.key("absence");
  // absence_json returns finished JSON text, so it goes in raw; as a plain value it would be
  // quoted as a string.
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::why
