// The overlay's [[edge]] stanzas as graph edges: both ends resolved (in the stanza's own
// repository first), redundant ones against every edge the run holds, the note redacted, and
// the edge appended to the cross edges with ORIGIN and EVIDENCE cells.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "external/external.hpp"
#include "log.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::external {
namespace {

// Turns the overlay's declared edges into cross edges in two passes. The first resolves names and
// categories and collects candidates, so edges are added only after every stanza has been looked
// up. The second tests each candidate against the shared key set, redacts its note and appends the
// edge. OverlayEdgeCache carries the key set and the all-repository index from one call to the
// next. Each declared stanza ends up in just one of applied, redundant, orphaned or rejected.
constexpr std::string_view kLabel = ".vesk/overlay.toml";
constexpr size_t kPrintedDetails = 32;

// A stanza whose ends and category are all resolved, waiting for the redundancy test. The number
// becomes its edge# handle in messages and cells.
struct EdgeCandidate {
  std::optional<std::string> note;
  graph::NodeId from = 0;
  graph::NodeId to = 0;
  uint64_t number = 0;
  graph::EdgeCategory category{};
  uint32_t line = 0;
  overlay::Origin origin = overlay::Origin::LLM;
};

using EdgeKey = std::tuple<graph::NodeId, graph::NodeId, uint32_t>;

std::optional<graph::NodeId> found_node(const sidecar::QnameIndex& ix, std::string_view qname) {
  const sidecar::CellAnchor a = sidecar::find_target_node(ix, qname, std::nullopt, std::nullopt);
  // An ambiguous match is accepted with the node the lookup chose, so only a name without a match
  // orphans the stanza.
  if (a.kind == sidecar::CellAnchor::Kind::Bound || a.kind == sidecar::CellAnchor::Kind::Ambiguous) return a.node;
  return std::nullopt;
}

std::string origin_payload(const EdgeCandidate& c, const std::string& handle) {
  vesk::json::Writer w;
  w.begin_object()
      .field("provenance", c.origin == overlay::Origin::HUMAN ? "overlay:human" : "overlay:llm")
      .field("rule", handle);
  if (c.note) w.field("note", *c.note);
  return w.end_object().take();
}

}  // namespace

// With the prefix ".vesk/overlay.toml:", a warning that goes on "12: [[edge]] ..." yields 12. The
// text before the first colon and space must be the number alone.
std::optional<uint32_t> dropped_edge_line(std::string_view prefix, std::string_view warning) {
  if (!warning.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = warning.substr(prefix.size());
  const size_t colon = rest.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view message = rest.substr(colon + 2);
  if (message.size() < 9 || !message.starts_with("[[edge]] ")) return std::nullopt;
  std::string_view digits = rest.substr(0, colon);
  // from_chars takes no plus sign, so one is removed first. The digit test then refuses a minus
  // sign or a second plus, and the error check after the conversion catches numbers too large for
  // 32 bits.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char ch) { return ch >= '0' && ch <= '9'; })) return std::nullopt;
  uint32_t line = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return line;
}

std::optional<graph::NodeId> resolve_overlay_qname(const graph::Graph& g, const sidecar::QnameIndex& repo_index,
                                                   OverlayEdgeCache& cache, std::string_view qname) {
  if (auto id = found_node(repo_index, qname)) return id;
  // The index over all repositories is built only on the first miss in the stanza's own one, then
  // kept for the rest of the run.
  if (!cache.graph_index) cache.graph_index = sidecar::build_qname_index(g, std::nullopt, false);
  return found_node(*cache.graph_index, qname);
}

std::string node_qname_or_id(const graph::Graph& g, graph::NodeId id) {
  for (const graph::RepoGraph& r : g.repos)
    if (auto it = r.nav.qnames.find(id); it != r.nav.qnames.end()) return it->second;
  return std::to_string(id);
}

std::optional<OverlayEdgeReport> apply_overlay_edges(graph::Graph& g, const RepoSetup& setup,
                                                     const overlay::OverlayFile& overlay, OverlayEdgeCache& cache) {
  const std::string prefix = std::string(kLabel) + ":";
  std::vector<uint32_t> dropped;
  for (const std::string& w : overlay.warnings)
    if (auto line = dropped_edge_line(prefix, w)) dropped.push_back(*line);
  const auto& stanzas = overlay.config.edge;
  if (stanzas.empty() && dropped.empty()) return std::nullopt;

  OverlayEdgeReport r;
  r.declared = dropped.size() + stanzas.size();
  r.rejected = dropped.size();
  std::vector<EdgeCandidate> candidates;
  if (!stanzas.empty()) {
    std::vector<uint32_t> sorted = dropped;
    std::ranges::sort(sorted);
    const sidecar::QnameIndex repo_index = sidecar::build_qname_index(g, setup.repo, false);
    for (size_t i = 0; i < stanzas.size(); ++i) {
      const overlay::EdgeDecl& s = stanzas[i].value;
      const uint32_t line = overlay.line_of(stanzas[i].range.start);
      const uint64_t number = i + 1 + uint64_t(std::ranges::lower_bound(sorted, line) - sorted.begin());
      const auto from = resolve_overlay_qname(g, repo_index, cache, s.from);
      const auto to = resolve_overlay_qname(g, repo_index, cache, s.to);
      const auto category = graph::category_from_name(s.category);
      // The category is tested before the ends, so a stanza that fails on both counts as rejected,
      // not orphaned, and leaves no detail line.
      if (!category) {
        ++r.rejected;
        continue;
      }
      if (!from || !to) {
        ++r.orphaned;
        r.details.push_back(fmt::format("orphaned edge#{} {}:{} from={} to={} category={} (no node: {})", number, kLabel,
                                        line, s.from, s.to, s.category,
                                        !from && !to ? "from,to" : !from ? "from" : "to"));
        continue;
      }
      candidates.push_back({s.note, *from, *to, number, *category, line, s.origin});
    }
  }

  if (!cache.edge_keys) {
    auto& keys = cache.edge_keys.emplace();
    // The category is part of the key, so two nodes may be joined once per category and direction.
    graph::for_each_edge(g, [&](const graph::Edge& e) { keys.emplace(e.from, e.to, uint32_t(e.category)); });
  }
  for (EdgeCandidate& c : candidates) {
    const std::string handle = fmt::format("edge#{}", c.number);
    // The insertion is test and record in one: a later stanza with the same ends and category, in
    // this file or in another call sharing the cache, is then redundant.
    if (!cache.edge_keys->emplace(c.from, c.to, uint32_t(c.category)).second) {
      ++r.redundant;
      r.details.push_back(fmt::format("redundant {} {}:{} {} -> {} category={} (already an edge)", handle, kLabel, c.line,
                                      node_qname_or_id(g, c.from), node_qname_or_id(g, c.to),
                                      graph::category_name(c.category)));
      continue;
    }
    // Must come before origin_payload, which copies the note into the edge's cell. The detail line
    // gives only the number of redacted spans, not their text.
    if (c.note) {
      code_domain::Redacted red = code_domain::redact(*c.note);
      if (red.count)
        r.details.push_back(fmt::format("redacted {} {}:{} note spans={}", handle, kLabel, c.line, red.count));
      c.note = std::move(red.text);
    }
    code_domain::Evidence ev;
    ev.emitter = "overlay:edge";
    ev.rule = handle;
    ev.file = std::string(kLabel);
    // Turns the 1-based line into a 0-based row, 12 into 11; a line of 0 stays 0 instead of
    // wrapping.
    ev.line = c.line == 0 ? 0 : c.line - 1;
    ev.basis = code_domain::EvidenceBasis::site;
    graph::Edge e;
    e.from = c.from;
    e.to = c.to;
    e.category = c.category;
    // A human's edge gets more weight than a model's, which ranks no higher than a co-change edge.
    e.confidence = c.origin == overlay::Origin::HUMAN ? graph::Confidence::Medium : graph::Confidence::Weak;
    g.cross_edges.push_back(std::move(e)
                                .with_cell(graph::json_cell(graph::CellType::ORIGIN, origin_payload(c, handle)))
                                .with_cell(code_domain::to_cell(ev)));
    ++r.applied;
    ++(c.origin == overlay::Origin::HUMAN ? r.human : r.llm);
  }

  log_line(fmt::format("[overlay] edges repo={} declared={} applied={} redundant={} orphaned={} rejected={} (llm={} human={})",
                       setup.source, r.declared, r.applied, r.redundant, r.orphaned, r.rejected, r.llm, r.human));
  // The cap limits the log only: of 40 details, 32 are printed and a last line reports 8 more,
  // while the returned report holds them all.
  for (size_t i = 0; i < r.details.size() && i < kPrintedDetails; ++i) log_line("[overlay] " + r.details[i]);
  if (r.details.size() > kPrintedDetails)
    log_line(fmt::format("[overlay] ... {} more detail lines", r.details.size() - kPrintedDetails));
  return r;
}

}  // namespace vesk::engine::external
