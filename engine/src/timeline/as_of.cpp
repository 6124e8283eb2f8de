// Reading a stored timeline and the graph it held at one commit.
#include <cctype>
#include <unordered_set>

#include <fmt/format.h>

#include "log.hpp"
#include "timeline_text.hpp"
#include "vesk/engine/timeline.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::timeline {

// Turns a rev the user typed into a position in the stored timeline, and rebuilds the graph held
// there by picking the spans that cover that position. The timeline comes from open, as_of does
// the selection, and edges_by_category reduces its result to counts. Spans are half-open
// throughout: from_rev is included and until_rev is not. The two small text helpers also serve the
// history answers.
std::string window_text(const store::timeline::Timeline& t) {
  if (t.revs.empty()) return "the timeline (no revs)";
  return fmt::format("the timeline's {} revs ({}..{})", t.revs.size(), t.revs.front().sha.substr(0, 7),
                     t.revs.back().sha.substr(0, 7));
}

RevInfo rev_info(const store::timeline::Timeline& t, uint32_t index) {
  const auto& r = t.revs[index];
  return RevInfo{index, r.sha, r.time, r.subject};
}

std::expected<store::timeline::Timeline, std::string> open(const std::string& repo_path) {
  const auto dir = store::layout::default_gmap_dir(repo_path);
  const std::string file = (dir / "timeline.gmap").string();
  auto loaded = store::timeline::load_timeline(dir);
  if (!loaded)
    return std::unexpected(fmt::format("{}: {} (run `vesk timeline build {}` to rebuild it)", file,
                                       store::display(loaded.error()), repo_path));
  // The outer result fails when loading went wrong; an empty optional inside a good result means
  // there was nothing to load. The two get different advice: rebuild, or build first.
  if (!*loaded)
    return std::unexpected(fmt::format("no timeline at {}: run `vesk timeline build {}` first", file, repo_path));
  return std::move(**loaded);
}

std::expected<AsOf, std::string> as_of(const store::timeline::Timeline& t, std::string_view rev_text) {
  const std::string text(vesk::text::trim(rev_text));
  if (t.revs.empty()) return std::unexpected(std::string("the timeline holds no revs"));
  // Subtracting one from the size relies on the empty check just above.
  const auto no_rev = [&] {
    return fmt::format("no rev `{}` in {}: give an index 0..={} or a commit id prefix of at least 7 hex chars", text,
                       window_text(t), t.revs.size() - 1);
  };
  // Length alone can rule out a commit id: `abc` goes to the number branch and fails there, `12`
  // is index 12, and `1234567` is a prefix although it is all digits.
  bool hex = text.size() >= 7;
  for (char c : text) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  uint64_t index = 0;
  if (hex) {
    // Seven or more hex digits are always a commit id prefix, never an index.
    const std::string prefix = vesk::text::ascii_lowered(text);
    // All matches are collected instead of stopping at the first, so an ambiguous prefix is
    // refused rather than settled by order.
    std::vector<uint32_t> hits;
    for (uint32_t i = 0; i < t.revs.size(); ++i)
      if (t.revs[i].sha.starts_with(prefix)) hits.push_back(i);
    if (hits.size() > 1)
      return std::unexpected(fmt::format("`{}` names {} revs of the timeline: give more of the commit id", text, hits.size()));
    if (hits.empty()) return std::unexpected(no_rev());
    index = hits.front();
  } else {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected(no_rev());
    for (char c : digits) {
      // The division tests for overflow before multiplying. At index 1844674407370955161 a further
      // digit 5 still fits in 64 bits, while a 6 is refused.
      if (c < '0' || c > '9' || index > (UINT64_MAX - uint64_t(c - '0')) / 10) return std::unexpected(no_rev());
      index = index * 10 + uint64_t(c - '0');
    }
    if (index >= t.revs.size()) return std::unexpected(no_rev());
  }
  if (index >= t.revs.size()) return std::unexpected(fmt::format("no rev {} in the timeline", index));
  const uint32_t u = uint32_t(index);
  AsOf a;
  a.rev = rev_info(t, u);
  std::unordered_set<graph::NodeId> seen;
  for (const auto& n : t.node_spans) {
    if (!(n.from_rev <= u && u < n.until_rev)) continue;
    graph::NodeId id = n.id;
    // Each prior id held until its own rev, so the first entry with a later rev is the one in
    // force. With priors (3, A) and (6, B) and final id C, rev 2 gives A, rev 3 gives B and rev 6
    // gives C.
    for (const auto& p : n.prior_ids)
      if (p.rev > u) {
        id = p.id;
        break;
      }
    if (!seen.insert(id).second) continue;
    a.nodes.push_back(id);
    // An empty name is pushed when the string index is out of range, which keeps qnames parallel
    // to nodes.
    a.qnames.push_back(n.qname < t.strings.size() ? t.strings[n.qname] : std::string());
  }
  for (const auto& e : t.edge_spans)
    if (e.from_rev <= u && u < e.until_rev) a.edges.emplace_back(e.from, e.to, e.category);
  log_line(fmt::format("[timeline] as_of {} nodes={} edges={}", a.rev.sha, a.nodes.size(), a.edges.size()));
  return a;
}

AsOfCounts edges_by_category(const AsOf& a) {
  AsOfCounts c;
  c.rev = a.rev;
  c.nodes = a.nodes.size();
  c.edges = a.edges.size();
  for (const auto& [from, to, category] : a.edges)
    ++c.by_category[std::string(graph::category_name(static_cast<graph::EdgeCategory>(category)))];
  return c;
}

}  // namespace vesk::engine::timeline
