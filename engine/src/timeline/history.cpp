// Which edges touched a node over the window, in every id the node carried: each edge span
// is placed at its last rev and its ends resolved to the node that carried the id then.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "log.hpp"
#include "timeline_text.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/timeline.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::timeline {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;
using store::timeline::kOpenRev;
using store::timeline::Timeline;

// Answers which edges touched a named node during the window, and when. The name is matched
// against the stored node spans, first exactly and then as a suffix; the edge spans are then
// scanned and their ends traced back to node spans through an index of ids over time. Matching
// edges become sorted rows, and an empty outcome becomes an absence that explains why. Nodes are
// handled by their position in node_spans, because an id may belong to different nodes at
// different revs.
struct Interval {
  uint32_t node = 0;  // position in node_spans
  uint32_t first = 0;
  uint32_t end = 0;   // exclusive; kOpenRev for an open span
};

// For every id any span carried, when and by which node.
std::unordered_map<graph::NodeId, std::vector<Interval>> id_index(const Timeline& t) {
  // Each span is cut into one interval per id it carried. A node from rev 0 with prior (3, A),
  // final id B and no end yields A for 0..3 and B from 3 onwards, ends exclusive.
  std::unordered_map<graph::NodeId, std::vector<Interval>> ix;
  for (uint32_t pos = 0; pos < t.node_spans.size(); ++pos) {
    const auto& n = t.node_spans[pos];
    uint32_t from = n.from_rev;
    for (const auto& p : n.prior_ids) {
      ix[p.id].push_back({pos, from, p.rev});
      // The next id takes over at the very rev where the prior one stops, so the intervals leave
      // no gap and do not overlap.
      from = p.rev;
    }
    ix[n.id].push_back({pos, from, n.until_rev});
  }
  return ix;
}

// Finds the node that carried the id at that rev. It returns nothing when the id is unknown or
// when none of its intervals covers the rev, and callers have to handle both.
std::optional<uint32_t> resolve(const std::unordered_map<graph::NodeId, std::vector<Interval>>& ix, graph::NodeId id,
                                uint32_t rev) {
  auto it = ix.find(id);
  if (it == ix.end()) return std::nullopt;
  for (const auto& iv : it->second)
    if (iv.first <= rev && rev < iv.end) return iv.node;
  return std::nullopt;
}

// The mechanisms an edge-less node of this kind would have shown.
std::vector<std::string> mechanisms_for(uint32_t kind) {
  using enum NodeKind;
  // These names are reported when a node has no edges at all; kinds not listed fall back to CALLS.
  switch (static_cast<NodeKind>(kind)) {
    case CLASS: case INTERFACE: case STRUCT: return {"IMPLEMENTS", "INHERITS_FROM", "INJECTS"};
    case ROUTE: case ENDPOINT: return {"HTTP_CALLS", "HANDLED_BY"};
    case GRPC_SERVICE: case GRPC_CLIENT: case GRPC_SERVER: return {"GRPC_CALLS"};
    case QUEUE_CONSUMER: case QUEUE_PRODUCER: return {"QUEUE_FLOWS"};
    case GRAPHQL_RESOLVER: case GRAPHQL_OPERATION: return {"GRAPHQL_CALLS"};
    case WS_HANDLER: case WS_CLIENT: return {"WS_CONNECTS"};
    case EVENT_HANDLER: case EVENT_EMITTER: return {"EVENT_FLOWS"};
    case CLI_COMMAND: case CLI_INVOCATION: return {"CLI_INVOKES"};
    case DATABASE: case CACHE: case DATA_ENTITY: return {"ACCESSES_DATA"};
    case CONFIG_KEY: return {"READS_CONFIG"};
    case DOC_SECTION: return {"DOCUMENTS"};
    case RPC_PROCEDURE: case RPC_CALL: return {"RPC_CALLS"};
    default: return {"CALLS"};
  }
}

// Returns null for an index past the end, so a damaged or overflowed index reads as no text. The
// pointer is good only as long as the timeline is left unchanged.
const std::string* text_at(const Timeline& t, uint32_t i) { return i < t.strings.size() ? &t.strings[i] : nullptr; }

std::string kind_text(uint32_t kind) {
  const auto name = graph::node_kind_name(static_cast<NodeKind>(kind));
  // Both kind 0 and a number without a name print as UNKNOWN.
  return kind == 0 || name.empty() ? std::string("UNKNOWN") : std::string(name);
}

}  // namespace

// The result holds either rows or an absence, never both. The current graph and the live set serve
// only the wording of absences and suggestions; the rows come from the timeline alone.
History history(const answers::AnswerGraph& current, const answers::LiveSet& live, const Timeline& t,
                std::string_view qname_text, const std::optional<std::string>& category_text) {
  const std::string qname(vesk::text::trim(qname_text));
  // Category: none = all; a name (any ASCII case) = that one; anything else matches no span.
  std::optional<uint32_t> category;
  // An unknown category is kept apart from no category. Otherwise a misspelt filter would list
  // every edge; this way the edge scan is skipped and the note quotes the text.
  std::optional<std::string> unknown_category;
  if (category_text) {
    const std::string c(vesk::text::trim(*category_text));
    // Category numbers run from 1 up to and including the count, so 0 is not tried.
    for (uint32_t i = 1; i <= graph::kEdgeCategoryCount; ++i)
      if (vesk::text::iequals(graph::category_name(static_cast<EdgeCategory>(i)), c)) category = i;
    if (!category) unknown_category = c;
  }
  const std::string window = window_text(t);
  const auto log_rows = [&](size_t n) { log_line(fmt::format("[timeline] history {} rows={}", qname, n)); };

  std::vector<uint32_t> matched;
  std::vector<std::string> candidates;
  if (!qname.empty()) {
    for (uint32_t pos = 0; pos < t.node_spans.size(); ++pos)
      if (const auto* q = text_at(t, t.node_spans[pos].qname); q && *q == qname) matched.push_back(pos);
    if (matched.empty()) {
      // The separator keeps the match on a whole name part: `save` finds `app::Store::save` but
      // not `app::autosave`.
      const std::string suffix = "::" + qname;
      // The set removes duplicates, so several spans with one qname count as a single candidate
      // and are not mistaken for an ambiguity.
      std::set<std::string> names;
      for (const auto& n : t.node_spans)
        if (const auto* q = text_at(t, n.qname); q && q->ends_with(suffix)) names.insert(*q);
      candidates.assign(names.begin(), names.end());
      // A sole candidate selects every span with that qname, since a node that vanished and
      // returned has more than one.
      if (candidates.size() == 1)
        for (uint32_t pos = 0; pos < t.node_spans.size(); ++pos)
          if (const auto* q = text_at(t, t.node_spans[pos].qname); q && *q == candidates.front()) matched.push_back(pos);
    }
  }
  if (matched.empty()) {
    std::vector<std::string> mechanisms{"CALLS"};
    // CALLS is already in the list, so it is not added a second time.
    if (category && static_cast<EdgeCategory>(*category) != EdgeCategory::CALLS)
      mechanisms.emplace_back(graph::category_name(static_cast<EdgeCategory>(*category)));
    find::FindOptions fo;
    fo.top_k = 3;
    std::vector<std::string> suggestions;
    for (const auto& row : find::find(current, live, qname, fo).results) suggestions.push_back(row.node.qname);
    History h;
    h.absence = answers::absence_unknown_symbol(current, "timeline", qname, std::move(mechanisms), suggestions);
    // Fewer than two means none here, because a single candidate would have filled matched above.
    if (candidates.size() < 2) {
      h.absence->note = fmt::format("no node of {} has the qname `{}` or a qname ending `::{}`", window, qname, qname);
    } else {
      std::string listed;
      for (size_t i = 0; i < candidates.size() && i < 5; ++i) listed += (i ? ", " : "") + candidates[i];
      h.absence->note = fmt::format("`{}` matches {} qnames in {} ({}{}): give the full qname", qname, candidates.size(),
                                    window, listed, candidates.size() > 5 ? ", ..." : "");
    }
    log_rows(0);
    return h;
  }

  // All ids the matched nodes ever carried are gathered, but they decide only for an edge end that
  // cannot be resolved to a node.
  std::unordered_set<graph::NodeId> ids;
  std::unordered_set<uint32_t> matched_set(matched.begin(), matched.end());
  for (auto pos : matched) {
    ids.insert(t.node_spans[pos].id);
    for (const auto& p : t.node_spans[pos].prior_ids) ids.insert(p.id);
  }
  const auto ix = id_index(t);
  const uint32_t revs = uint32_t(t.revs.size());
  History h;
  if (!unknown_category)
    for (const auto& e : t.edge_spans) {
      if (category && e.category != *category) continue;
      // An edge is judged at the last rev that held it, since the tracker re-keys open edges on a
      // move and the stored ids are those of its final stretch. With 5 revs an open span gives rev
      // 4, and one closed at rev 3 gives rev 2.
      const uint32_t last = e.until_rev == kOpenRev ? revs - 1 : e.until_rev - 1;
      const auto from = resolve(ix, e.from, last), to = resolve(ix, e.to, last);
      // A resolved node decides over the bare id. If another node took over an id after the
      // matched one gave it up, the later node's edges do not show up as rows of the matched one.
      const bool from_is = from ? matched_set.contains(*from) : ids.contains(e.from);
      const bool to_is = to ? matched_set.contains(*to) : ids.contains(e.to);
      if (!from_is && !to_is) continue;
      // When both ends match, as with a node that calls itself, the edge gives one row with
      // direction out.
      const bool out = from_is;
      const graph::NodeId other_id = out ? e.to : e.from;
      const auto other = out ? to : from;
      HistoryRow row;
      row.category = std::string(graph::category_name(static_cast<EdgeCategory>(e.category)));
      row.direction = out ? "out" : "in";
      if (other) {
        const auto& n = t.node_spans[*other];
        const auto* q = text_at(t, n.qname);
        row.other_qname = q ? *q : fmt::format("(unknown:{})", other_id);
        row.other_kind = kind_text(n.kind);
        if (n.file != 0)
          if (const auto* f = text_at(t, n.file - 1)) row.file = *f;
        if (n.line != 0) row.line = n.line;
      } else {
        row.other_qname = fmt::format("(unknown:{})", other_id);
        row.other_kind = "UNKNOWN";
      }
      // rev_info does not check its index, so a start past the window is clamped to the last rev.
      row.since = rev_info(t, e.from_rev < revs ? e.from_rev : revs - 1);
      // A start at rev 0 only says that the edge was there when the window opened; it may be
      // older.
      row.since_window_start = e.from_rev == 0;
      // This is the first rev without the edge, not the last one with it. An open span fails the
      // test and leaves until unset.
      if (e.until_rev < revs) row.until = rev_info(t, e.until_rev);
      h.results.push_back(std::move(row));
    }
  std::stable_sort(h.results.begin(), h.results.end(), [](const HistoryRow& a, const HistoryRow& b) {
    if (a.since.index != b.since.index) return a.since.index < b.since.index;
    if (a.category != b.category) return a.category < b.category;
    if (a.other_qname != b.other_qname) return a.other_qname < b.other_qname;
    if (a.direction != b.direction) return a.direction < b.direction;
    // Two to the power of 32 is above any 32-bit rev index, so rows still open sort after closed
    // ones.
    const uint64_t ua = a.until ? a.until->index : uint64_t{1} << 32, ub = b.until ? b.until->index : uint64_t{1} << 32;
    return ua < ub;
  });
  if (h.results.empty()) {
    // The lowest position is used, so the name, file and kind in the answer come from one fixed
    // span even if several match.
    const auto& first = t.node_spans[*std::min_element(matched.begin(), matched.end())];
    const auto* q = text_at(t, first.qname);
    const std::string name = q ? *q : qname;
    std::optional<std::string> file;
    if (first.file != 0)
      if (const auto* f = text_at(t, first.file - 1)) file = *f;
    std::string note;
    std::vector<std::string> mechanisms;
    // The note tells three cases apart: an unknown category, a valid category without edges, and
    // no edges at all. The first leaves the mechanisms empty, since there is no valid name to
    // report.
    if (unknown_category) {
      note = fmt::format("`{}` is not an edge category", *unknown_category);
    } else if (category) {
      const std::string c(graph::category_name(static_cast<EdgeCategory>(*category)));
      note = fmt::format("no {} edge touches `{}` in {}", c, name, window);
      mechanisms = {c};
    } else {
      note = fmt::format("no edge touches `{}` in {}", name, window);
      mechanisms = mechanisms_for(first.kind);
    }
    h.absence = answers::absence_fact(current, name, "no_edges", note, std::move(mechanisms),
                                      file ? std::optional<std::string_view>(*file) : std::nullopt);
    answers::log_absence(*h.absence, "timeline");
  }
  log_rows(h.results.size());
  return h;
}

}  // namespace vesk::engine::timeline
