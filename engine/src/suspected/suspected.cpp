// The suspected-edge finder: rows and eligibility, the pairing patterns of the cross edges,
// orphans and candidates by shared channel words, link prediction around both ends, co-change,
// the score, and the gap rows with their overlay stanzas.
#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "vesk/activation/structure.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/suspected.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::suspected {
namespace {

using graph::EdgeCategory;
using graph::NodeId;

// Proposes link edges the graph lacks. The existing cross edges show which from-kind, category,
// to-kind shapes recur; rows of the from-kind without such a link are then paired with rows of the
// to-kind that share channel words. A pair must pass a channel threshold, then a threshold on a
// total score that adds link prediction, co-change and whether the target is still unlinked.
// Candidates refer to rows, triples and anchor pairs by index, so none of those vectors may be
// reordered once candidates exist. The best three targets of each orphan become gap rows with a
// draft stanza.
constexpr EdgeCategory kLinkCategories[] = {EdgeCategory::HTTP_CALLS,  EdgeCategory::GRPC_CALLS,
                                            EdgeCategory::QUEUE_FLOWS, EdgeCategory::GRAPHQL_CALLS,
                                            EdgeCategory::WS_CONNECTS, EdgeCategory::EVENT_FLOWS,
                                            EdgeCategory::CLI_INVOKES, EdgeCategory::RPC_CALLS};
bool is_link(EdgeCategory c) { return std::ranges::find(kLinkCategories, c) != std::end(kLinkCategories); }

// One entry per node id. channel and eligible keep their initial values unless a pattern names the
// row's kind, and qname is a view, so the graph view must outlive the row.
struct Row {
  std::string channel;
  std::string_view qname;
  uint32_t view_row;
  NodeId id;
  uint32_t kind;
  bool eligible;
};

// A recurring shape; count is the number of distinct node pairs that show it.
struct Triple {
  uint64_t count;
  uint32_t from_kind, category, to_kind;
};

// orphan and target index rows, triple indexes triples, and pairs_begin to pairs_end is a
// half-open range in the shared pairs vector.
struct Candidate {
  size_t orphan, target, triple, pairs_begin, pairs_end;
  uint32_t channel;
  bool unpaired;
};

// A candidate that passed the score threshold. Its orphan is the key of the map that holds it;
// score and channel are in permille.
struct Kept {
  size_t target, triple;
  uint64_t aa, ra;
  uint32_t score, channel;
  bool cochange, unpaired;
};

using IdCat = std::pair<NodeId, uint32_t>;
// Different pairs can share a hash, such as (0, 31) and (1, 0); the set still tells them apart by
// comparing the pairs.
struct IdCatHash {
  size_t operator()(const IdCat& k) const noexcept { return std::hash<uint64_t>{}(k.first * 31 + k.second); }
};

// Refuses rows whose channel is unresolved, whose cells mark them external, or which are routes of
// navigation origin. Such rows can be neither orphan nor target.
bool eligible_row(const graph::GraphView& v, uint32_t row, std::string_view channel) {
  std::string_view rest = channel;
  // Drops a leading method such as "GET " so that the topic test sees only the path or topic.
  if (const size_t sp = rest.find(' '); sp != std::string_view::npos && sp > 0 &&
                                        std::ranges::all_of(rest.substr(0, sp), [](char c) { return c >= 'A' && c <= 'Z'; }))
    rest = rest.substr(sp + 1);
  if (rest.find("<unresolved>") != std::string_view::npos || parsers::code::extractors::queues::is_unresolved_topic(rest))
    return false;
  const auto cells = graph::cells_of(v, row);
  // The flag is found by a plain text search, hence the skip of Bytes payloads.
  for (const graph::Cell& c : cells)
    if (c.payload.kind != graph::PayloadKind::Bytes &&
        c.payload.data.view().find("\"external\":true") != std::string_view::npos)
      return false;
  return v.kind[row] != graph::NodeKind::ROUTE || !graph::nav::has_nav_route_origin(cells);
}

// Cuts to two decimals without rounding: 666 becomes "0.66" and 1000 becomes "1.00".
std::string permille_text(uint64_t v) { return fmt::format("{}.{:02}", v / 1000, (v % 1000) / 10); }

std::string place_text(const answers::LocatedNode& n) {
  if (!n.file) return "unlocated";
  return n.line ? fmt::format("{}:{}", *n.file, *n.line) : *n.file;
}

// Gives up to five distinct neighbours, callers before handlers, that stand in for the node in
// link prediction and co-change. A node with neither stands for itself, so the list is never
// empty.
std::vector<NodeId> anchors_of(NodeId n, const std::unordered_map<NodeId, std::vector<NodeId>>& callers,
                               const std::unordered_map<NodeId, std::vector<NodeId>>& handlers) {
  std::vector<NodeId> out;
  for (const auto* map : {&callers, &handlers})
    if (auto it = map->find(n); it != map->end())
      for (NodeId id : it->second) {
        // Leaves only the inner loop; with five callers found, the handlers pass stops at its
        // first id too.
        if (out.size() == 5) break;
        if (id != n && std::ranges::find(out, id) == out.end()) out.push_back(id);
      }
  if (out.empty()) out.push_back(n);
  return out;
}

}  // namespace

// Rows come out grouped by orphan in row order, best target first. Early returns leave the later
// stats untouched; candidates, kept and by are added to, while triples and orphans are
// overwritten.
std::vector<gaps::GapRow> suspected_edges(const answers::AnswerGraph& a, gaps::GapIdRegistry& ids,
                                          SuspectedSummary& stats) {
  const graph::GraphView& v = a.view;
  // A set, so parallel edges of one category between the same two nodes count once and cannot make
  // a pattern by themselves.
  std::set<std::tuple<NodeId, NodeId, uint32_t>> pairings;
  for (const graph::Edge& e : a.graph.cross_edges)
    if (is_link(e.category) && e.from != e.to) pairings.emplace(e.from, e.to, graph::id(e.category));
  // No pairing at all, no pattern: skip the per-node channel texts.
  if (pairings.size() < 2) return {};
  std::vector<Row> rows;
  std::unordered_map<NodeId, size_t> row_of_id;
  row_of_id.reserve(v.graph_rows);
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    // The first row of an id wins, which keeps row_of_id and rows in step. Rows without a kind or
    // qname are left out, and pairings that touch them add to no shape.
    if (v.kind[r] == graph::NodeKind{} || v.qname[r].empty() || row_of_id.contains(v.ids[r])) continue;
    row_of_id.emplace(v.ids[r], rows.size());
    rows.push_back({{}, v.qname[r], r, v.ids[r], graph::id(v.kind[r]), false});
  }

  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint64_t> shapes;
  for (const auto& [from, to, cat] : pairings) {
    auto f = row_of_id.find(from), t = row_of_id.find(to);
    if (f != row_of_id.end() && t != row_of_id.end()) ++shapes[{rows[f->second].kind, cat, rows[t->second].kind}];
  }
  std::vector<Triple> triples;
  // A shape seen once is no pattern: two HTTP_CALLS pairings between the same two kinds make a
  // triple, one does not.
  for (const auto& [key, count] : shapes)
    if (count >= 2) triples.push_back({count, std::get<0>(key), std::get<1>(key), std::get<2>(key)});
  stats.triples = triples.size();
  if (triples.empty()) return {};
  // Channel texts and eligibility only for the kinds a pattern names: the candidate loops below
  // read no other row's.
  std::set<uint32_t> pattern_kinds;
  for (const Triple& p : triples) pattern_kinds.insert({p.from_kind, p.to_kind});
  for (Row& row : rows)
    if (pattern_kinds.contains(row.kind)) {
      row.channel = code_domain::link_channel(row.qname, v.name[row.view_row]);
      row.eligible = eligible_row(v, row.view_row, row.channel);
    }

  // Nodes that already have a link of a category, on the from side and the to side. A source is no
  // orphan for that category; a target can still be proposed but loses the unpaired bonus.
  std::unordered_set<IdCat, IdCatHash> sources, targets;
  std::unordered_map<NodeId, std::vector<NodeId>> callers, handlers;
  std::vector<std::pair<NodeId, NodeId>> cochanges;
  for (const graph::Edge* e : v.edges) {
    if (is_link(e->category)) {
      sources.emplace(e->from, graph::id(e->category));
      targets.emplace(e->to, graph::id(e->category));
    }
    if (e->category == EdgeCategory::CO_CHANGES && e->from != e->to) cochanges.emplace_back(e->from, e->to);
  }
  // The anchors' callers and handlers, gathered at the first candidate that needs them.
  bool anchored = false;
  auto anchor_maps = [&] {
    if (anchored) return;
    anchored = true;
    for (const graph::Edge* e : v.edges) {
      // The two maps read edges in opposite directions: callers are looked up by the called node,
      // handlers by the node that is handled.
      if (e->category == EdgeCategory::CALLS || e->category == EdgeCategory::USES) callers[e->to].push_back(e->from);
      if (e->category == EdgeCategory::HANDLED_BY) handlers[e->from].push_back(e->to);
    }
  };

  std::vector<Candidate> candidates;
  std::vector<std::pair<NodeId, NodeId>> pairs;
  std::unordered_set<size_t> orphan_rows;
  for (size_t ti = 0; ti < triples.size(); ++ti) {
    const Triple& p = triples[ti];
    const bool http = p.category == graph::id(EdgeCategory::HTTP_CALLS);
    // target_rows and target_tokens run in parallel, and by_word holds positions in them, not
    // indexes into rows.
    std::vector<size_t> target_rows;
    std::vector<ChannelTokens> target_tokens;
    std::unordered_map<std::string, std::vector<size_t>> by_word;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (!rows[r].eligible || rows[r].kind != p.to_kind) continue;
      ChannelTokens t = channel_tokens(rows[r].channel, http);
      // The set lists a target once per word even when its channel repeats that word.
      std::set<std::string_view> words;
      for (const ChannelToken& tok : t.tokens)
        if (const auto* w = std::get_if<std::string>(&tok)) words.insert(*w);
      for (std::string_view w : words) by_word[std::string(w)].push_back(target_rows.size());
      target_rows.push_back(r);
      target_tokens.push_back(std::move(t));
    }
    if (target_rows.empty()) continue;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (!rows[r].eligible || rows[r].kind != p.from_kind || sources.contains({rows[r].id, p.category})) continue;
      const ChannelTokens o = channel_tokens(rows[r].channel, http);
      std::set<std::string_view> words;
      for (const ChannelToken& tok : o.tokens)
        if (const auto* w = std::get_if<std::string>(&tok)) words.insert(*w);
      // With placeholders alone the overlap would be 0, so there is nothing to search for.
      if (words.empty()) continue;
      // Holds row indexes, so an orphan that fits several triples is counted once, and one without
      // any matching target is counted too.
      orphan_rows.insert(r);
      // One shared word is enough to be looked at. The set merges targets reached through several
      // words and fixes the order in which they are tried.
      std::set<size_t> positions;
      for (std::string_view w : words)
        if (auto it = by_word.find(std::string(w)); it != by_word.end()) positions.insert(it->second.begin(), it->second.end());
      for (size_t pos : positions) {
        const size_t t = target_rows[pos];
        if (t == r) continue;
        const ChannelTokens& tt = target_tokens[pos];
        // Methods conflict only when both are known and neither is ANY: GET against POST is
        // skipped, GET against ANY goes on.
        if (http && o.method && tt.method && *o.method != *tt.method && *o.method != "ANY" && *tt.method != "ANY")
          continue;
        // Counted before the overlap test, so the number includes pairs refused just below.
        ++stats.candidates;
        const uint32_t channel = channel_overlap(o, tt);
        // A threshold of its own, because other evidence could outweigh a weak channel: 499 with
        // every bonus in full would score 699400 and pass the later limit of 500000.
        if (channel < 500) continue;
        anchor_maps();
        // Stored as an index because pairs keeps growing and may reallocate. Five anchors on each
        // side give at most 25 pairs per candidate.
        const size_t begin = pairs.size();
        for (NodeId x : anchors_of(rows[r].id, callers, handlers))
          for (NodeId y : anchors_of(rows[t].id, callers, handlers)) pairs.emplace_back(x, y);
        candidates.push_back({r, t, ti, begin, pairs.size(), channel, !targets.contains({rows[t].id, p.category})});
      }
    }
  }
  stats.orphans = orphan_rows.size();
  if (candidates.empty()) return {};

  // Link prediction over the carry edges of the whole graph, once for every pair.
  std::vector<uint32_t> carry;
  for (EdgeCategory c : code_domain::CARRY_CATEGORIES) carry.push_back(graph::id(c));
  const auto filter = activation::algo::CategoryFilter::from_slice(carry);
  std::vector<activation::algo::EdgeRef> edges;
  edges.reserve(v.edges.size());
  for (const graph::Edge* e : v.edges) edges.push_back({e->from, e->to, graph::id(e->category), uint8_t(e->confidence)});
  std::vector<uint64_t> node_ids(v.ids.begin(), v.ids.begin() + v.graph_rows);
  const auto ix = activation::algo::build_adjacency(node_ids, edges, filter);
  const auto neighbours = activation::algo::linkpred::undirected_neighbours(ix);

  using FileKey = std::pair<graph::RepoId, std::string>;
  // The key includes the repository, so equal paths in two repositories remain two files. Nodes
  // outside rows or without a location have no key and give no co-change evidence.
  auto file_of = [&](NodeId id) -> std::optional<FileKey> {
    auto r = row_of_id.find(id);
    if (r == row_of_id.end()) return std::nullopt;
    const uint32_t vr = rows[r->second].view_row;
    if (v.repo[vr] >= a.graph.repos.size()) return std::nullopt;
    auto at = answers::locate(a, id);
    if (!at || at->file.empty()) return std::nullopt;
    return FileKey{a.graph.repos[v.repo[vr]].repo, std::move(at->file)};
  };
  std::set<std::pair<FileKey, FileKey>> cochanged;
  for (const auto& [x, y] : cochanges) {
    auto fx = file_of(x), fy = file_of(y);
    // Stored in both orders so that one lookup suffices whichever end is the orphan. Changes
    // within a single file say nothing about a link and are left out.
    if (fx && fy && *fx != *fy) cochanged.emplace(*fx, *fy), cochanged.emplace(*fy, *fx);
  }

  std::map<size_t, std::vector<Kept>> kept;
  for (const Candidate& c : candidates) {
    uint64_t aa = 0, ra = 0;
    bool any = false;
    for (size_t k = c.pairs_begin; k < c.pairs_end; ++k) {
      const auto s = activation::algo::linkpred::score(neighbours, pairs[k].first, pairs[k].second);
      // Takes the best anchor pair by aa, with ra deciding ties, and keeps both numbers from that
      // pair: (40, 9) and (50, 2) give (50, 2), not (50, 9).
      if (!any || std::pair{s.adamic_adar, s.resource_allocation} >= std::pair{aa, ra}) aa = s.adamic_adar, ra = s.resource_allocation;
      any = true;
    }
    bool cochange = false;
    // With no co-changed files the lookups are skipped; otherwise the first matching anchor pair
    // ends the search.
    if (!cochanged.empty())
      for (size_t k = c.pairs_begin; k < c.pairs_end && !cochange; ++k) {
        auto fx = file_of(pairs[k].first), fy = file_of(pairs[k].second);
        cochange = fx && fy && cochanged.contains({*fx, *fy});
      }
    // The parts sum to at most 1000000: channel 600000, link prediction 150000, co-change 150000,
    // unpaired target 100000. Channel 666, aa 800 and an unpaired target give 399600 + 60000 +
    // 100000 = 559600, kept as 559. ra adds nothing here and is only reported.
    const uint64_t score = 600 * uint64_t(c.channel) + 150 * std::min<uint64_t>(aa / 2, 1000) +
                           (cochange ? 150000 : 0) + (c.unpaired ? 100000 : 0);
    // Channel alone is enough from 834 upwards (500400); a channel of 666 needs other evidence.
    if (score < 500000) continue;
    kept[c.orphan].push_back({c.target, c.triple, aa, ra, uint32_t(score / 1000), c.channel, cochange, c.unpaired});
  }

  std::vector<gaps::GapRow> out;
  for (auto& [orphan, list] : kept) {
    // Ties fall through to channel, qname and id, so equal scores still give a repeatable order.
    // Stability matters when two triples propose the same target: they stay in triple order.
    std::ranges::stable_sort(list, [&](const Kept& x, const Kept& y) {
      if (x.score != y.score) return x.score > y.score;
      if (x.channel != y.channel) return x.channel > y.channel;
      if (rows[x.target].qname != rows[y.target].qname) return rows[x.target].qname < rows[y.target].qname;
      return rows[x.target].id < rows[y.target].id;
    });
    // Must follow the sort, since it keeps whatever stands first.
    if (list.size() > 3) list.resize(3);
    const Row& o = rows[orphan];
    const answers::LocatedNode on = answers::node_label(a, o.id);
    for (const Kept& k : list) {
      const Row& t = rows[k.target];
      const Triple& p = triples[k.triple];
      const std::string_view cat = graph::category_name(graph::as_category(p.category));
      const answers::LocatedNode tn = answers::node_label(a, t.id);
      gaps::GapRow g;
      g.category = "suspected_edge";
      // The key is built from the two node ids alone, so a changed score does not alter it. The
      // separator keeps 1 and 23 distinct from 12 and 3.
      g.id = gaps::gap_id(ids, g.category, fmt::format("{}\x1f{}", o.id, t.id));
      g.qname = std::string(o.qname);
      g.kind = on.kind, g.file = on.file, g.line = on.line;
      g.detail = fmt::format("{} -> `{}` ({}) score={} channel={} aa={} ra={} cochange={} target_unpaired={} "
                             "triple={}-{}->{} seen {}x",
                             cat, t.qname, place_text(tn), permille_text(k.score), permille_text(k.channel), k.aa, k.ra,
                             k.cochange ? "yes" : "no", k.unpaired ? "yes" : "no",
                             graph::node_kind_name(graph::as_node_kind(p.from_kind)), cat,
                             graph::node_kind_name(graph::as_node_kind(p.to_kind)), p.count);
      g.suggest = "edge", g.tier = "heuristic";
      // The qnames are escaped because a quote or backslash in one would break the stanza's
      // string. The first line is a TOML comment that ties the draft to its gap id.
      g.draft = fmt::format("# gap: {}\n[[edge]]\nfrom = \"{}\"\nto = \"{}\"\ncategory = \"{}\"\nnote = \"vesk "
                            "suspected_edge score={}\"\n",
                            g.id, toml_escape(o.qname), toml_escape(t.qname), cat, permille_text(k.score));
      ++stats.kept;
      ++stats.by[std::string(cat)];
      out.push_back(std::move(g));
    }
  }
  return out;
}

}  // namespace vesk::engine::suspected
