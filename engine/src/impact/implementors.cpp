// Implementors over the view's heritage entries: a breadth-first walk down (against the
// edges) or up (along them), each hit carrying the weakest confidence of its path. The walk
// keeps sparse marks, so an answer costs the heritage it reaches, whatever the graph's size.
#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <fmt/format.h>

#include "vesk/engine/find.hpp"
#include "vesk/engine/implementors.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::implementors {
namespace {

using answers::AnswerGraph;
using graph::EdgeCategory;
using graph::NodeKind;

// This one list decides three things: which DEFINES source may own a method, which heritage hits
// are looked through for members, and, with METHOD added, what the first lookup in implementors()
// may return. A kind added here changes all three.
constexpr NodeKind TYPE_KINDS[] = {NodeKind::CLASS,   NodeKind::INTERFACE, NodeKind::STRUCT,
                                   NodeKind::ENUM,    NodeKind::SERVICE,   NodeKind::COMPONENT,
                                   NodeKind::DIRECTIVE, NodeKind::PIPE,    NodeKind::GUARD};

std::vector<std::string> mechanisms() { return {"IMPLEMENTS", "INHERITS_FROM"}; }

// The kind column is read only for rows below graph_rows; a row past that gets the empty kind
// instead of an out-of-range read.
NodeKind kind_at(const AnswerGraph& a, uint32_t row) {
  return row < a.view.graph_rows ? a.view.kind[row] : NodeKind{};
}

bool is_type(NodeKind k) { return std::find(std::begin(TYPE_KINDS), std::end(TYPE_KINDS), k) != std::end(TYPE_KINDS); }

bool is_heritage(EdgeCategory c) { return c == EdgeCategory::IMPLEMENTS || c == EdgeCategory::INHERITS_FROM; }

// A larger number is a weaker claim, which is why heritage_walk() takes the maximum along a path.
// Any value from 2 up reads HEURISTIC. The tier counts in implementors() compare against these
// exact words.
std::string_view tier_word(uint8_t c) { return c == 0 ? "FACT" : c == 1 ? "DERIVED" : "HEURISTIC"; }

// The owner type of a method: the source of the first DEFINES edge into it from a type.
std::optional<uint32_t> owner_of(const AnswerGraph& a, uint32_t method) {
  // One pass keeps the entry with the lowest edge number, so the choice does not depend on the
  // order in which in_edges lists them. With type sources at edges 40 and 12, the owner is the
  // source of edge 12.
  std::optional<graph::ViewEdge> first;
  for (const auto& e : graph::in_edges(a.view, method, EdgeCategory::DEFINES))
    if (is_type(kind_at(a, e.neighbour)) && (!first || e.edge < first->edge)) first = e;
  if (!first) return std::nullopt;
  return first->neighbour;
}

}  // namespace

// Hits come out in discovery order, nearest first, and the start is not among them. A start
// without a row in the view gives an empty result. Each node is listed once, with the depth,
// relation and confidence of the path that found it first, even if a later path has stronger
// edges.
std::vector<HeritageHit> heritage_walk(const AnswerGraph& a, NodeId start, HeritageDirection d, bool transitive) {
  std::vector<HeritageHit> out;
  const graph::GraphView& v = a.view;
  const auto s = graph::row_of(v, start);
  if (!s) return out;
  struct Mark {
    uint64_t depth = 0;
    uint8_t confidence = 0;
  };
  // The start is marked before the loop, so a heritage cycle neither reports it as its own
  // relative nor keeps the walk going.
  std::unordered_map<uint32_t, Mark> seen{{*s, {}}};
  std::vector<uint32_t> queue{*s};
  std::vector<graph::ViewEdge> next;
  for (size_t head = 0; head < queue.size(); ++head) {
    // Taken by value: the push_back below may move the queue's storage.
    const uint32_t x = queue[head];
    const Mark mx = seen[x];
    // Without transitive, the direct relatives are still reported, but nothing is expanded from
    // them.
    if (!transitive && mx.depth >= 1) continue;
    // Both categories, in the graph's edge order.
    next.clear();
    for (const auto& e : d == HeritageDirection::Down ? graph::in_edges(v, x) : graph::out_edges(v, x))
      if (is_heritage(e.category)) next.push_back(e);
    // The order matters beyond the output: if a neighbour is linked by both categories, the lower
    // edge number decides which relation and confidence its hit carries.
    std::sort(next.begin(), next.end(), [](const auto& p, const auto& q) { return p.edge < q.edge; });
    for (const auto& e : next) {
      if (seen.contains(e.neighbour)) continue;
      // The first entry to a neighbour is the first edge of its (from, to, category) key.
      const uint8_t c = std::max(uint8_t(v.edges[e.edge]->confidence), mx.confidence);
      // The stored confidence is that of the whole path so far. If B hangs on the start by an edge
      // of confidence 0, C on B by one of 2 and D on C by one of 0, then D gets max(0, 2) = 2 and
      // reads HEURISTIC.
      seen.emplace(e.neighbour, Mark{mx.depth + 1, c});
      queue.push_back(e.neighbour);
      out.push_back({v.ids[e.neighbour], mx.depth + 1, v.ids[x], e.category, c});
    }
  }
  return out;
}

// Gives no row for a node whose label is UNKNOWN, so there can be fewer rows than hits.
std::optional<HeritageRow> heritage_row(const AnswerGraph& a, const answers::LiveSet& live, const HeritageHit& hit) {
  HeritageRow r;
  r.node = answers::node_label(a, hit.node);
  if (r.node.kind == "UNKNOWN") return std::nullopt;
  // At depth 1 the via node is where the walk began, which tells the reader nothing new, so it is
  // named only from the second step on.
  if (hit.depth >= 2)
    if (auto via = answers::node_label(a, hit.via); via.kind != "UNKNOWN") r.via = std::move(via.qname);
  r.live = live.nodes.contains(hit.node);
  r.relation = graph::category_name(hit.relation);
  r.depth = hit.depth;
  r.tier = tier_word(hit.confidence);
  return r;
}

std::vector<HeritageRow> collect_rows(const AnswerGraph& a, const answers::LiveSet& live,
                                      std::span<const HeritageHit> hits) {
  std::vector<HeritageRow> out;
  for (const auto& h : hits)
    if (auto r = heritage_row(a, live, h)) out.push_back(std::move(*r));
  return out;
}

// An owner is passed only for a method that a type defines. The reason then covers both ways
// implementors() looked: heritage edges on the method itself, and same-named methods in the types
// related to its owner.
answers::Absence no_edges_absence(const AnswerGraph& a, std::string_view query, NodeId target,
                                  std::optional<NodeId> owner, HeritageDirection d) {
  const answers::LocatedNode t = answers::node_label(a, target);
  std::string reason;
  if (owner) {
    const std::string oq = answers::node_label(a, *owner).qname;
    reason = d == HeritageDirection::Down
                 ? fmt::format("nothing implements or overrides it: no heritage edge reaches it, and no type that "
                               "implements or extends its owner `{}` declares a `{}`",
                               oq, t.name)
                 : fmt::format("it implements or overrides nothing: no heritage edge leaves it, and no supertype "
                               "of its owner `{}` declares a `{}`",
                               oq, t.name);
  } else {
    reason = d == HeritageDirection::Down
                 ? "no IMPLEMENTS / INHERITS_FROM edge reaches it, so nothing implements or extends it"
                 : "no IMPLEMENTS / INHERITS_FROM edge leaves it, so it has no supertype";
  }
  answers::Absence ab = answers::absence_fact(a, query, "no_edges", fmt::format("`{}` ({}) in this graph: {}", t.qname, t.kind, reason),
                                              mechanisms(), t.file ? std::optional<std::string_view>(*t.file) : std::nullopt);
  answers::log_absence(ab, "implementors");
  return ab;
}

ImplementorsAnswer implementors(const AnswerGraph& a, const answers::LiveSet& live, std::string_view qname,
                                HeritageDirection d, bool transitive) {
  const graph::GraphView& v = a.view;
  const std::string_view name = text::trim(qname);
  auto exact = [](const find::SearchResult& s) {
    return !s.rows.empty() &&
           (s.rows[0].match == find::MatchTier::exact_name || s.rows[0].match == find::MatchTier::exact_qname);
  };
  std::optional<NodeId> target;
  find::FindOptions typed;
  // Types and methods are tried first, so that a node of another kind with the same name does not
  // take the place of one that can have heritage.
  typed.kinds = std::vector<NodeKind>(std::begin(TYPE_KINDS), std::end(TYPE_KINDS));
  typed.kinds->push_back(NodeKind::METHOD);
  typed.top_k = 1;
  auto first = find::search(a, name, typed);
  find::SearchResult second;
  if (exact(first)) {
    target = first.rows[0].node.id;
  } else {
    // The wider search serves twice: an exact first row of any kind becomes the target, and
    // otherwise its rows, three at most, are the suggestions of the unknown-symbol absence.
    find::FindOptions any;
    any.top_k = 3;
    second = find::search(a, name, any);
    if (exact(second)) target = second.rows[0].node.id;
  }

  ImplementorsAnswer out;
  std::vector<HeritageHit> hits;
  std::optional<uint32_t> owner;
  const auto trow = target ? graph::row_of(v, *target) : std::nullopt;
  if (trow && kind_at(a, *trow) == NodeKind::METHOD) {
    owner = owner_of(a, *trow);
    const std::string_view mname = v.name[*trow];
    // An unnamed method is left out, since the name comparison below would pair it with every
    // other unnamed one.
    if (owner && !mname.empty())
      for (const auto& h : heritage_walk(a, v.ids[*owner], d, transitive)) {
        const auto hrow = graph::row_of(v, h.node);
        if (!hrow || !is_type(kind_at(a, *hrow))) continue;
        std::vector<uint32_t> members;
        // Copied because the view is read-only and the entries have to be put into edge order.
        std::vector<graph::ViewEdge> defines(graph::out_edges(v, *hrow, EdgeCategory::DEFINES).begin(),
                                             graph::out_edges(v, *hrow, EdgeCategory::DEFINES).end());
        std::sort(defines.begin(), defines.end(), [](const auto& p, const auto& q) { return p.edge < q.edge; });
        for (const auto& e : defines)
          if (kind_at(a, e.neighbour) == NodeKind::METHOD &&
              std::find(members.begin(), members.end(), e.neighbour) == members.end())
            members.push_back(e.neighbour);
        // The method takes depth, via, relation and confidence from the hit of its type, so via
        // names a type here, not a method. Overloads that share the name each give a hit.
        for (uint32_t m : members)
          if (m != *trow && v.name[m] == mname) hits.push_back({v.ids[m], h.depth, h.via, h.relation, h.confidence});
      }
  }
  if (target) {
    std::unordered_set<NodeId> listed;
    for (const auto& h : hits) listed.insert(h.node);
    // A node already found through the owner keeps that hit and is not listed again. For a target
    // that is not a method, this walk is the whole answer.
    for (const auto& h : heritage_walk(a, *target, d, transitive))
      if (!listed.contains(h.node)) hits.push_back(h);
  }
  out.results = collect_rows(a, live, hits);
  const size_t n_live = std::count_if(out.results.begin(), out.results.end(), [](const auto& r) { return r.live; });
  std::fprintf(stderr, "[live] annotate surface=implementors rows=%zu live=%zu entry_kinds=11\n", out.results.size(),
               n_live);
  // Decided on the rows, not the hits: if every hit was dropped for an UNKNOWN label, the answer
  // still carries an absence.
  if (out.results.empty()) {
    if (!target) {
      std::vector<std::string> suggestions;
      for (const auto& r : second.rows) suggestions.push_back(r.node.qname);
      out.absence = answers::absence_unknown_symbol(a, "implementors", qname, mechanisms(), suggestions);
    } else {
      out.absence = no_edges_absence(a, qname, *target, owner ? std::optional(v.ids[*owner]) : std::nullopt, d);
    }
  }
  size_t tiers[3] = {0, 0, 0};
  for (const auto& r : out.results) ++tiers[r.tier == "FACT" ? 0 : r.tier == "DERIVED" ? 1 : 2];
  std::fprintf(stderr, "[implementors] target=%.*s direction=%s transitive=%s found=%zu fact=%zu derived=%zu heuristic=%zu\n",
               int(name.size()), name.data(), d == HeritageDirection::Down ? "Down" : "Up", transitive ? "true" : "false",
               out.results.size(), tiers[0], tiers[1], tiers[2]);
  return out;
}

// The absence key is written in both cases, with null when there are results.
std::string implementors_json(const ImplementorsAnswer& r) {
  json::Writer w;
  w.begin_object().key("results").begin_array();
  for (const auto& row : r.results) {
    w.begin_object().field("id", row.node.id).field("qname", row.node.qname).field("name", row.node.name);
    w.field("kind", row.node.kind);
    json::optional_field(w, "file", row.node.file);
    json::optional_field(w, "line", row.node.line);
    w.field("live", row.live).field("relation", row.relation).field("depth", row.depth);
    json::optional_field(w, "via", row.via);
    w.field("tier", row.tier).end_object();
  }
  w.end_array().key("absence");
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::implementors
