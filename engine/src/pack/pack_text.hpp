// The pack's markdown renderer and the greedy choice of levels, shared by the pack core and
// its tests. Views point into the graph they were made from and live as long as it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/engine/pack.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::engine::pack {

// What subgraph() of the ids holds, as rows and edge ordinals of the graph's view (both
// ascending); none when the view cannot say (an id held by two node records, or a listed id
// that is no node).
struct ViewSubset {
  IdSet ids;
  std::vector<uint32_t> rows, edges;
};
std::optional<ViewSubset> view_subset(const graph::Graph& g, const graph::GraphView& v,
                                      std::span<const uint64_t> ids);

// One node as the renderer reads it.
struct NodeView {
  const graph::Node* node = nullptr;
  std::string_view qname;  // "" when the repository's CodeNav has none
  std::string_view kind;   // the kind NAME, "UNKNOWN" without a kind entry
  std::optional<projection_text::NodeSpan> span;
  std::vector<std::string_view> code;  // code_lines of its cells, split once, secrets masked
  std::shared_ptr<const std::string> masked;  // the masked text `code` points into, when masking changed it
};
using ViewMap = std::unordered_map<graph::NodeId, NodeView>;

NodeView node_view(const graph::RepoGraph& repo, const graph::Node& node);
// The first view of every id, repositories and nodes in order.
ViewMap node_views(const graph::Graph& g);
std::optional<NodeView> first_view(const graph::Graph& g, graph::NodeId id);

// The first CODE text's lines without leading and trailing blank lines.
std::vector<std::string_view> code_lines(std::span<const graph::Cell> cells);
bool has_code_lines(const NodeView& v);
std::string outline_line(const NodeView& v);
std::string render_block(const NodeView& v, bool full);
std::string render_at_level(const NodeView& v, Fidelity level);
Fidelity effective_level(const NodeView& v, Fidelity level);
std::optional<std::string> render_node(const graph::Graph& g, graph::NodeId id, Fidelity level);
std::optional<Fidelity> effective_level(const graph::Graph& g, graph::NodeId id, Fidelity level);
// The words of a text (split at runs of Unicode white space) joined by single spaces.
std::string words_joined(std::string_view s);
// "# {title's words joined by single spaces}\n".
std::string title_line(std::string_view title);

// One line of the links part; texts point into the graph.
struct Link {
  graph::NodeId from = 0, to = 0;
  std::string_view from_qname, category, to_qname;
};
inline constexpr size_t kMaxLinks = 200;
// Every link among the viewed nodes (one per from, category, to; DEFINES, CONTAINS and
// CO_CHANGES left out), sorted by their three texts.
std::vector<Link> candidate_links(const graph::Graph& g, const ViewMap& views);
// The same over a list of edges in edge order.
std::vector<Link> links_among(std::span<const graph::Edge* const> edges, const ViewMap& views);
// Writes (when `out` is given) the links whose ends are both shown, as the links part prints
// them; returns their byte length.
size_t write_links(std::string* out, std::span<const Link> links, const IdSet& shown);
// The same length with the ends given as positions into `shown` (ends[i] for links[i]).
size_t links_length(std::span<const Link> links, std::span<const std::pair<uint32_t, uint32_t>> ends,
                    std::span<const uint8_t> shown);

std::string render_markdown(const graph::Graph& g, std::string_view title, std::span<const PackEntry> entries);
// The same over views made once; `links`, when given, is candidate_links over views that
// hold every entry.
std::string render_markdown_views(const graph::Graph& g, const ViewMap& views, std::string_view title,
                                  std::span<const PackEntry> entries, const std::vector<Link>* links);

// ---- the budget ----

// Bytes per token times ten, at least 10.
inline uint64_t rate_tenths(uint32_t requested) { return requested < 10 ? 10 : requested; }
// ceil(bytes * 10 / t), the product saturating.
uint64_t estimate_tokens(uint64_t bytes, uint64_t t);
// A level rendered in `bytes` costs ceil((bytes + 1) * 10 / t).
uint64_t level_tokens(uint64_t bytes, uint64_t t);

// What the greedy and the trimming read of a candidate.
struct Costed {
  std::array<LevelCost, 4> levels;
  std::array<uint64_t, 4> bytes{};  // rendered length of each present level
  uint64_t rank = 0;
  bool is_seed = false;
};

// The highest level a candidate has text for; none when it has none.
inline std::optional<Fidelity> highest_present(const Costed& c) {
  for (int l = 3; l >= 0; --l)
    if (c.levels[size_t(l)].present) return Fidelity(l);
  return std::nullopt;
}

// The greedy choice of levels as literal scans (one pass per chosen option) and through an
// ordered structure of each candidate's options; both make the same choices.
std::vector<std::optional<Fidelity>> greedy_scan(std::span<const Costed> c, uint64_t budget);
std::vector<std::optional<Fidelity>> greedy_levels(std::span<const Costed> c, uint64_t budget);

// pack_core, with `literal` choosing the literal greedy scans and a full rendering per
// trimming step (what the ordered structure and the part lengths must agree with).
PackResult pack_core_with(const answers::AnswerGraph& a, std::string query, std::vector<PackSeed> seeds,
                          const PackRequest& req, bool literal);

}  // namespace vesk::engine::pack
