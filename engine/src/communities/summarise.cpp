// The summary of one listed community: member order, top members, entries, counts,
// cohesion and the label drawn from the top members' qnames.
#include <algorithm>
#include <set>

#include "communities/context.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::communities {
namespace {

// Splits on "::" and always returns at least one segment, so callers may read the first: "" gives
// one empty segment and "a::" gives "a" and "". The views point into the caller's text, which must
// outlive them.
std::vector<std::string_view> segments(std::string_view q) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = q.find("::");
    if (at == std::string_view::npos) {
      out.push_back(q);
      return out;
    }
    out.push_back(q.substr(0, at));
    q.remove_prefix(at + 2);
  }
}

// A number outside the known kinds is shown as it is, for example "(unknown:0)", instead of being
// cast to a kind and looked up.
std::string kind_text(std::optional<uint32_t> kind) {
  if (!kind) return "UNKNOWN";
  if (*kind < 1 || *kind > graph::kNodeKindCount) return "(unknown:" + std::to_string(*kind) + ")";
  return std::string(graph::node_kind_name(graph::NodeKind(*kind)));
}

// The answers' located row of a node the view holds; none for an id it does not.
std::optional<answers::LocatedNode> located(const AnswerContext& c, uint64_t id) {
  auto row = graph::row_of(c.answer->view, id);
  // Rows at or past `graph_rows` are treated like missing ids, and the caller falls back or skips.
  if (!row || *row >= c.answer->view.graph_rows) return std::nullopt;
  return answers::node_label(*c.answer, id);
}

}  // namespace

std::vector<NameCount> count_rows(const std::map<std::string, uint64_t>& counts) {
  std::vector<NameCount> rows;
  for (const auto& [name, count] : counts) rows.push_back({name, count});
  // The map yields names in byte order and the sort is stable, so equal counts stay ordered by
  // name.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const NameCount& a, const NameCount& b) { return a.count > b.count; });
  return rows;
}

bool member_rank_less(const AnswerContext& c, uint32_t a, uint32_t b) {
  if (c.internal[a] != c.internal[b]) return c.internal[a] > c.internal[b];
  const auto& nodes = c.detection->nodes;
  if (nodes[a].qname != nodes[b].qname) return nodes[a].qname < nodes[b].qname;
  return a < b;
}

// A single qname is its own label. Otherwise the leading segments common to all are used:
// "a::b::c" and "a::b::d" give "a::b". With none in common, each qname votes with its first two
// segments, so "a::x::1", "a::x::2" and "b::y" give "a::x" by two votes to one.
std::string community_label(std::span<const std::string> qnames) {
  if (qnames.empty()) return "";
  if (qnames.size() == 1) return qnames[0];
  std::vector<std::vector<std::string_view>> segs;
  for (const std::string& q : qnames) segs.push_back(segments(q));
  size_t prefix = 0;
  for (; prefix < segs[0].size(); ++prefix) {
    std::string_view s = segs[0][prefix];
    // An empty segment ends the prefix, so qnames that begin with "::" go to the vote instead of
    // producing an empty label.
    if (s.empty()) break;
    bool shared = true;
    for (size_t i = 1; i < segs.size() && shared; ++i)
      shared = prefix < segs[i].size() && segs[i][prefix] == s;
    if (!shared) break;
  }
  std::string label;
  if (prefix >= 1) {
    for (size_t k = 0; k < prefix; ++k) {
      if (k) label += "::";
      label += segs[0][k];
    }
    return label;
  }
  std::map<std::string, uint64_t> votes;
  for (const auto& s : segs) {
    std::string key(s[0]);
    if (s.size() > 1) key += "::" + std::string(s[1]);
    ++votes[key];
  }
  // Most votes; the map's byte order settles ties in favour of the smallest text.
  uint64_t best = 0;
  for (const auto& [text, n] : votes)
    if (n > best) best = n, label = text;
  return label;
}

CommunitySummary summarise(const AnswerContext& c, uint32_t id, const CommunityRequest& req,
                           std::vector<CommunityLink> links, const std::map<std::string, uint64_t>* sinks) {
  const auto& d = *c.detection;
  // Sorted on a copy, because the context's member lists must stay in ascending node order.
  std::vector<uint32_t> order = c.members[id];
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return member_rank_less(c, a, b); });
  CommunitySummary s;
  s.id = id;
  s.size = order.size();
  // A request for 0 members means all of them. Larger requests are capped at the community's size.
  const size_t top = req.members == 0 ? order.size() : size_t(std::min<uint64_t>(req.members, order.size()));
  std::vector<std::string> top_qnames;
  for (size_t i = 0; i < top; ++i) {
    const uint32_t m = order[i];
    TopMember t;
    // A node that cannot be located still gets a row, with the qname and kind from the detection
    // but no file or line.
    if (auto n = located(c, d.nodes[m].id)) {
      t.qname = n->qname;
      t.kind = n->kind;
      t.file = n->file;
      t.line = n->line;
    } else {
      t.qname = std::string(d.nodes[m].qname);
      t.kind = kind_text(d.nodes[m].kind);
    }
    t.weight = c.internal[m];
    // The label is drawn from these names alone, so the number of members requested can change it.
    top_qnames.push_back(t.qname);
    s.top_members.push_back(std::move(t));
  }
  constexpr size_t kEntries = 10;
  for (uint32_t m : order) {
    // Entries follow member rank, so the cap keeps the highest ranked ones. A node that cannot be
    // located does not use up a place.
    if (s.entries.size() >= kEntries) break;
    if (!d.nodes[m].entry) continue;
    if (auto n = located(c, d.nodes[m].id)) s.entries.push_back(std::move(*n));
  }
  std::map<std::string, uint64_t> kinds, services;
  std::set<std::string_view> files;
  uint64_t inside = 0, boundary = 0;
  for (uint32_t m : order) {
    const auto& node = d.nodes[m];
    ++kinds[node.kind ? std::string(graph::node_kind_name(graph::NodeKind(*node.kind))) : "UNKNOWN"];
    // Nodes without a file still count towards size and kinds, but towards neither files nor
    // services.
    if (node.file) {
      files.insert(*node.file);
      ++services[code_domain::service_label(*node.file, node.repo, c.keying, *c.repo_labels)];
    }
    // Splits a member's strength into inside and boundary weight. With strength 10, self-loop 2
    // and internal weight 5, inside grows by 7 and boundary by 10 - 2 - 5 = 3. Both subtractions
    // stop at 0, since unsigned values would wrap.
    const uint64_t self = d.view.self_loops[m], strength = d.view.strength[m];
    inside = sat_add(inside, sat_add(c.internal[m], self));
    const uint64_t outside = strength > self ? strength - self : 0;
    boundary = sat_add(boundary, outside > c.internal[m] ? outside - c.internal[m] : 0);
  }
  // Links between members were added from both ends, hence the halving. Two members with internal
  // weight 4, no self-loops and boundary 1 each give inside 8, half 4 and whole 6, so cohesion is
  // about 0.667. A zero whole gives 0.0 and avoids the division.
  const uint64_t half = inside / 2;
  const uint64_t whole = sat_add(boundary, half);
  s.cohesion = whole == 0 ? 0.0 : double(half) / double(whole);
  s.label = community_label(top_qnames);
  s.files = files.size();
  s.kinds = count_rows(kinds);
  s.services = count_rows(services);
  if (sinks) s.sinks = count_rows(*sinks);
  s.links = std::move(links);
  return s;
}

}  // namespace vesk::engine::communities
