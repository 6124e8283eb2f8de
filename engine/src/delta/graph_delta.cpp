// Two built graphs compared: moved files re-identified, each side prepared (REGION nodes out,
// JSON schema cells made comparable as text), the kernel's id lists, then labelled rows.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/code_domain/evidence.hpp"
#include "delta/diff_parts.hpp"
#include "log.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/build/identity.hpp"
#include "vesk/graph/build/moves.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/slack.hpp"

namespace vesk::engine::delta {
namespace {

using graph::CellType;
namespace kernel = activation::algo::delta;

// Compares a base graph with a working one and turns the differences into sorted, labelled rows
// and then JSON. compare_graphs pairs up moved nodes while index_side prepares each graph;
// compared_side then gives the kernel filtered lists of pointers, and the kernel's id lists come
// back as a RawDelta. label_diff reads those ids through the views of the two held builds, so
// hold_build must have run on both by then. The kernel's input points into the graphs and into the
// substitutes of each SideIndex, so both must outlive the comparison. release_builds ends the life
// of the builds and leaves the rows in place.
constexpr CellType kContentCells[] = {CellType::CODE, CellType::SCHEMA_FIELDS};

// Needs an ascending vector; region_ids and unread_ids both sort before they return for this
// reason.
bool holds(const std::vector<NodeId>& sorted, NodeId id) { return std::binary_search(sorted.begin(), sorted.end(), id); }

// The node's file as the build wrote it; the payload is decoded only when the quick read
// could hold an escape.
std::optional<std::string> node_file(const graph::Node& n) {
  auto quick = graph::calls::position_file_view(n.cells);
  if (!quick) return std::nullopt;
  if (quick->find('\\') == std::string_view::npos) return std::string(*quick);
  return graph::position_file(n.cells);
}

// Ids of the nodes, on either side, of a file one side could not read: a file missing from
// one side would otherwise read as wholly added or removed. Ascending, once each.
std::vector<NodeId> unread_ids(const graph::Graph& bg, const graph::Graph& wg,
                               std::span<const git_rev::UnreadFile> unread) {
  std::vector<NodeId> out;
  if (unread.empty()) return out;
  // The set holds views into the strings of `unread`, so nothing is copied, and `unread` must stay
  // unchanged while the set is in use.
  std::unordered_set<std::string_view> paths;
  for (const auto& u : unread) paths.insert(u.path);
  for (const graph::Graph* g : {&bg, &wg})
    for (const auto& r : g->repos)
      for (const auto& n : r.nodes)
        if (auto f = node_file(n); f && paths.contains(*f)) out.push_back(n.id);
  // A node present in both graphs under one id was pushed twice. Sorting first puts the copies
  // side by side, which std::unique needs, and gives holds its order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Stops at the first match, so the full walk is paid only when no node matches. A node without a
// position file cannot match.
bool holds_unread(const graph::Graph& g, std::span<const git_rev::UnreadFile> unread) {
  if (unread.empty()) return false;
  std::unordered_set<std::string_view> paths;
  for (const auto& u : unread) paths.insert(u.path);
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (auto f = node_file(n); f && paths.contains(*f)) return true;
  return false;
}

std::optional<Result<BuildOutput>> build_without_unread(const graph::Graph& working, const std::string& repo_path,
                                                        cache::ParseCache* cache, const BuildOptions& options,
                                                        std::span<const git_rev::UnreadFile> unread) {
  // An empty optional means that no second build was needed, which differs from a Result holding
  // the error of a build that was tried and failed.
  if (!holds_unread(working, unread)) return std::nullopt;
  // The options are copied so that the caller's leave_out list stays as it was; the unread paths
  // are added to whatever that list already holds.
  BuildOptions reduced = options;
  for (const auto& u : unread) reduced.leave_out.push_back(u.path);
  log_line(fmt::format("[delta] working tree built again without {} unread file(s) for the comparison", unread.size()));
  return build_repo(repo_path, repo_path, cache, reduced);
}

namespace {

// What the kernel compares on one side: substitutes in place of the nodes they replace,
// no REGION node and no node of an unread file, no edge touching either.
kernel::DeltaSide compared_side(const graph::Graph& g, const SideIndex& ix, const std::vector<NodeId>& unread) {
  // The side holds pointers to nodes and edges of `g` and to nodes of `ix`, so both must stay in
  // place until the kernel has returned.
  kernel::DeltaSide side;
  const auto left_out = [&](NodeId id) { return holds(ix.region_ids, id) || holds(unread, id); };
  // Only the unread ids are tested here, since index_side makes no substitute for a REGION node.
  for (const auto& n : ix.substitutes)
    if (!holds(unread, n.id)) side.nodes.push_back(&n);
  // One cursor is enough because index_side filled `replaced` in this same repo and node order.
  // With replaced = {(0,2), (1,0)} the cursor waits at the first pair until r=0, i=2, then at the
  // second until r=1, i=0.
  size_t next_replaced = 0;
  for (uint32_t r = 0; r < g.repos.size(); ++r)
    for (uint32_t i = 0; i < g.repos[r].nodes.size(); ++i) {
      const graph::Node& n = g.repos[r].nodes[i];
      if (next_replaced < ix.replaced.size() && ix.replaced[next_replaced] == std::pair{r, i}) {
        // The cursor moves on before left_out is asked. A replaced node of an unread file must
        // advance it too, or no later pair would match and those nodes would be listed beside
        // their substitutes.
        ++next_replaced;
        continue;
      }
      if (!left_out(n.id)) side.nodes.push_back(&n);
    }
  // An edge goes when either end is left out, so the kernel is not handed an edge whose end is
  // missing from the node list.
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (!left_out(e.from) && !left_out(e.to)) side.edges.push_back(&e);
  });
  return side;
}

std::string_view confidence_text(uint8_t code) { return graph::confidence_name(static_cast<graph::Confidence>(code)); }

DeltaNodeRow node_row(std::string_view change, const answers::LocatedNode& n, std::string_view side) {
  DeltaNodeRow row;
  row.change = change;
  row.id = n.id;
  row.qname = n.qname;
  row.kind = n.kind;
  row.file = n.file;
  row.line = n.line;
  row.side = side;
  return row;
}

// Shorter first when one is a prefix of the other: plain byte order of string_view. Rows of
// one qname (a Kotlin file and its class) go by file, line and kind before the id, which
// hashes the repository's identity and so differs between two checkouts of one commit.
bool node_row_less(const DeltaNodeRow& a, const DeltaNodeRow& b) {
  if (a.change != b.change) return a.change < b.change;
  if (a.qname != b.qname) return a.qname < b.qname;
  if (a.file != b.file) return a.file < b.file;
  if (a.line != b.line) return a.line < b.line;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.id < b.id;
}

}  // namespace

// Builds two parallel arrays: keys_ sorted without duplicates, and edges_ with the edge found for
// the key at the same position. The stored pointers lead into `g`, which must outlive this object.
FirstEdges::FirstEdges(const graph::Graph& g, std::vector<EdgeKey> wanted) : keys_(std::move(wanted)) {
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  // Sized only after the duplicates are gone, so that a position in keys_ is valid in edges_ too.
  edges_.assign(keys_.size(), nullptr);
  // With nothing wanted, the walk over all edges of the graph is saved.
  if (keys_.empty()) return;
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    const size_t i = position(EdgeKey{e.from, e.to, static_cast<uint32_t>(e.category)});
    // The null test keeps the first edge of a key; later parallel edges of the same key do not
    // replace it.
    if (i != SIZE_MAX && !edges_[i]) edges_[i] = &e;
  });
}

// Null has two causes: the key was not among those wanted, or it was wanted and the graph has no
// such edge. edge_row accepts a null edge.
const graph::Edge* FirstEdges::find(const EdgeKey& k) const {
  const size_t i = position(k);
  return i == SIZE_MAX ? nullptr : edges_[i];
}

size_t FirstEdges::position(const EdgeKey& k) const {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), k);
  // lower_bound gives the first key not less than `k`, which may be a greater one, so equality is
  // checked. With keys {A, C}, a search for B lands on C and yields SIZE_MAX.
  return it != keys_.end() && *it == k ? size_t(it - keys_.begin()) : SIZE_MAX;
}

// The kernel's pairs run prior to current; the map is turned round because the keys to translate
// carry current ids.
PriorEnds::PriorEnds(const RawDelta& raw) {
  for (const auto& [prior, current] : raw.moved) prior_.emplace(current, prior);
}

// Each end is translated on its own, and an end that did not move keeps its id. With the move 3 to
// 7, the key (7, 9, c) becomes (3, 9, c).
EdgeKey PriorEnds::operator()(const EdgeKey& k) const {
  auto [from, to, category] = k;
  if (auto it = prior_.find(from); it != prior_.end()) from = it->second;
  if (auto it = prior_.find(to); it != prior_.end()) to = it->second;
  return EdgeKey{from, to, category};
}

std::unique_ptr<HeldBuild> hold_build(BuildOutput&& out) {
  auto held = std::make_unique<HeldBuild>();
  held->build = std::move(out);
  // Built only once the graph sits in its heap object, since the view points into the graph.
  // Handing the unique_ptr on later does not change that address.
  held->view = graph::build_view(held->build.graph, &parallel::run_indexed);
  return held;
}

void release_builds(GraphDelta& d) {
  // Taking both pointers out of `d` first leaves its builds null, so a second call finds nothing
  // to free. Either build may be null from the start.
  std::unique_ptr<HeldBuild> held[] = {std::move(d.base_build), std::move(d.working_build)};
  // Two large graphs are millions of small blocks: one thread freeing them is a serial
  // stretch longer than the comparison. The views and answer inputs point into the graphs
  // and go first; then the records in chunks; then the tables, one build a thread.
  constexpr size_t kChunk = 4096;
  parallel::run_indexed(2, [&](size_t i) {
    if (!held[i]) return;
    held[i]->answers = {};
    held[i]->view = {};
  });
  for (auto& h : held) {
    if (!h) continue;
    for (auto& r : h->build.graph.repos) {
      graph::free_on_pool(r.nodes, &parallel::run_indexed, kChunk);
      graph::free_on_pool(r.edges, &parallel::run_indexed, kChunk);
    }
    graph::free_on_pool(h->build.graph.cross_edges, &parallel::run_indexed, kChunk);
  }
  parallel::run_indexed(2, [&](size_t i) { held[i].reset(); });
}

// Finds REGION nodes through the kinds recorded in each repo's nav; a node with no entry there is
// not taken for one. The result is ascending without repeats, as holds requires.
std::vector<NodeId> region_ids(const graph::Graph& g) {
  std::vector<NodeId> out;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (auto k = r.nav.kinds.find(n.id); k != r.nav.kinds.end() && k->second == graph::NodeKind::REGION)
        out.push_back(n.id);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// The text with every CR that stands before a line feed dropped: git's clean form of a text
// file's line ends. A CR that ends the text goes too: a declaration that ends in a comment
// ends with the comment's CR, the line feed after it left out.
std::string without_cr_before_lf(std::string_view s) {
  // Example: "a\r\nb\rc\r" becomes "a\nb\rc". The CR between b and c stays because neither a line
  // feed nor the end follows it.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && (i + 1 == s.size() || s[i + 1] == '\n'))) out += s[i];
  return out;
}

// Must name the same kinds as kContentCells: index_side copies just these cells into a substitute,
// so a kind listed only there would be missing from every replaced node.
bool is_content_cell(CellType k) { return k == CellType::CODE || k == CellType::SCHEMA_FIELDS; }

}  // namespace

// Collects the REGION ids and builds a reduced copy of each node whose content needs changing
// before the comparison. The graph itself is not touched. `substitutes` and `replaced` grow
// together, in repo and node order, and compared_side relies on that order.
SideIndex index_side(const graph::Graph& g, std::span<const std::string> line_ends_normalised) {
  SideIndex ix;
  ix.region_ids = region_ids(g);
  const std::unordered_set<std::string_view> normalised(line_ends_normalised.begin(), line_ends_normalised.end());
  for (uint32_t r = 0; r < g.repos.size(); ++r)
    for (uint32_t i = 0; i < g.repos[r].nodes.size(); ++i) {
      const graph::Node& n = g.repos[r].nodes[i];
      // REGION nodes get no substitute, because compared_side adds substitutes without testing
      // them against the region ids.
      if (auto k = g.repos[r].nav.kinds.find(n.id); k != g.repos[r].nav.kinds.end() && k->second == graph::NodeKind::REGION)
        continue;
      const bool json_schema = std::any_of(n.cells.begin(), n.cells.end(), [](const graph::Cell& c) {
        return c.kind == CellType::SCHEMA_FIELDS && c.payload.kind == graph::PayloadKind::Json;
      });
      // The tests run from cheap to dear: first whether any file was normalised, then whether a
      // content cell holds a CR at all, and only then is the node's file read and looked up.
      const bool crlf = !normalised.empty() && std::any_of(n.cells.begin(), n.cells.end(), [](const graph::Cell& c) {
        return is_content_cell(c.kind) && c.payload.kind != graph::PayloadKind::Bytes &&
               std::string_view(c.payload.data).find('\r') != std::string_view::npos;
      }) && [&] {
        auto f = node_file(n);
        return f && normalised.contains(*f);
      }();
      if (!json_schema && !crlf) continue;
      // The substitute carries the id, repo, confidence and content cells. Other cells, such as
      // the position, are not copied.
      graph::Node sub;
      sub.id = n.id;
      sub.repo = n.repo;
      sub.confidence = n.confidence;
      for (const auto& c : n.cells) {
        if (!is_content_cell(c.kind)) continue;
        graph::Cell copy = c;
        if (c.kind == CellType::SCHEMA_FIELDS && c.payload.kind == graph::PayloadKind::Json)
          copy.payload.kind = graph::PayloadKind::Text;
        // The kind is read from the copy, after the step above, so a JSON schema cell just turned
        // into text has its line ends cleaned as well.
        if (crlf && copy.payload.kind == graph::PayloadKind::Text) copy.payload.data = graph::CellData(without_cr_before_lf(std::string_view(c.payload.data)));
        sub.cells.push_back(std::move(copy));
      }
      ix.substitutes.push_back(std::move(sub));
      // Stores the place of the node rather than its id, so compared_side can skip exactly this
      // entry while walking.
      ix.replaced.emplace_back(r, i);
    }
  return ix;
}

// `lookup` must belong to the side whose ids `key` uses, and `edge` to the same graph. A null edge
// gives a row with confidence "weak" and no site fields.
DeltaEdgeRow edge_row(std::string_view change, const EdgeKey& key, const answers::AnswerGraph& lookup,
                      const graph::Edge* edge, std::optional<uint8_t> was) {
  const auto& [from, to, category] = key;
  DeltaEdgeRow row;
  row.change = change;
  row.from_qname = answers::node_label(lookup, from).qname;
  row.to_qname = answers::node_label(lookup, to).qname;
  row.category = graph::category_name(graph::as_category(category));
  row.confidence = edge ? confidence_text(static_cast<uint8_t>(edge->confidence)) : "weak";
  if (edge)
    if (auto ev = code_domain::evidence_of(edge->cells)) {
      row.site_file = ev->file;
      // The row counts lines one higher than the evidence does: a stored 41 is shown as 42. The
      // value is widened before the addition.
      if (ev->line) row.site_line = int64_t(*ev->line) + 1;
      row.basis = std::string(code_domain::basis_name(ev->basis));
      row.emitter = ev->emitter;
    }
  if (was) row.was_confidence = std::string(confidence_text(*was));
  return row;
}

// Rows alike in all four fields count as equal, for instance two edges between nodes that share
// qnames. label_diff sorts stably, so such rows stay in the order they were added.
bool edge_row_less(const DeltaEdgeRow& a, const DeltaEdgeRow& b) {
  if (a.change != b.change) return a.change < b.change;
  if (a.category != b.category) return a.category < b.category;
  if (a.from_qname != b.from_qname) return a.from_qname < b.from_qname;
  return a.to_qname < b.to_qname;
}

SideComparison compare_graphs(const graph::Graph& bg, const graph::Graph& wg,
                              const std::vector<git_rev::NameStatusEntry>& renames,
                              std::span<const git_rev::UnreadFile> unread,
                              std::span<const std::string> line_ends_normalised) {
  std::vector<std::pair<std::string, std::string>> declared;
  declared.reserve(renames.size());
  for (const auto& r : renames) declared.emplace_back(r.old_path, r.new_path);
  // The re-identification reads both graphs whole; the sides are prepared beside it.
  graph::MoveReport moved;
  SideIndex base_ix, working_ix;
  std::vector<NodeId> left_out;
  // The two jobs write to different variables and only read the graphs, so they need no lock.
  // Nothing below may use `moved`, the indexes or `left_out` before this call has returned.
  parallel::run_indexed(2, [&](size_t i) {
    if (i == 0) {
      moved = graph::reidentify_moved_files(bg, wg, declared, &parallel::run_indexed);
    } else {
      base_ix = index_side(bg, line_ends_normalised);
      working_ix = index_side(wg, line_ends_normalised);
      left_out = unread_ids(bg, wg, unread);
    }
  });
  SideComparison out;
  kernel::DeltaParams params;
  params.content_cells.assign(std::begin(kContentCells), std::end(kContentCells));
  for (const auto& m : moved.nodes) {
    // Both directions are kept: the kernel gets (prior, current) pairs, while label_diff looks up
    // a prior id from a current one.
    params.moves.emplace_back(m.prior_id, m.current_id);
    out.prior_of.emplace(m.current_id, m.prior_id);
  }
  out.raw = kernel::diff_sides(compared_side(bg, base_ix, left_out), compared_side(wg, working_ix, left_out), params,
                               &parallel::run_indexed);
  {
    // Counts the union of both sides, so a region found in both graphs counts once: {1, 2} and {2,
    // 3} sort to 1, 2, 2, 3 and give 3.
    std::vector<NodeId> regions = base_ix.region_ids;
    regions.insert(regions.end(), working_ix.region_ids.begin(), working_ix.region_ids.end());
    std::sort(regions.begin(), regions.end());
    out.regions_excluded = uint64_t(std::unique(regions.begin(), regions.end()) - regions.begin());
  }
  return out;
}

GraphDiff label_diff(const HeldBuild& base, const HeldBuild& working, SideComparison compared) {
  const graph::Graph& bg = base.build.graph;
  const graph::Graph& wg = working.build.graph;
  GraphDiff out;
  // Only `raw` is moved out of `compared`; prior_of is still read below through a reference.
  out.raw = std::move(compared.raw);
  out.regions_excluded = compared.regions_excluded;
  const auto& prior_of = compared.prior_of;
  const answers::AnswerIndex base_index = answers::label_index(bg, base.view);
  const answers::AnswerIndex working_index = answers::label_index(wg, working.view);
  const answers::AnswerGraph before{bg, base.view, base_index, answers::no_projection(), nullptr};
  const answers::AnswerGraph after{wg, working.view, working_index, answers::no_projection(), nullptr};
  const RawDelta& raw = out.raw;

  // Each id is labelled on a side that has it: added, modified and moved nodes in the working
  // graph, removed ones in the base graph.
  for (NodeId id : raw.added) out.nodes.push_back(node_row("added", answers::node_label(after, id), "after"));
  for (NodeId id : raw.removed) out.nodes.push_back(node_row("removed", answers::node_label(before, id), "before"));
  for (NodeId id : raw.modified) {
    DeltaNodeRow row = node_row("modified", answers::node_label(after, id), "after");
    // Modified ids are current ids, so a changed node that was also re-identified is found here
    // and gets its earlier id and qname as well.
    if (auto p = prior_of.find(id); p != prior_of.end()) {
      row.before_id = p->second;
      row.before_qname = answers::node_label(before, p->second).qname;
    }
    out.nodes.push_back(std::move(row));
  }
  for (const auto& [prior, current] : raw.moved) {
    DeltaNodeRow row = node_row("moved", answers::node_label(after, current), "after");
    row.before_id = prior;
    row.before_qname = answers::node_label(before, prior).qname;
    out.nodes.push_back(std::move(row));
  }

  const PriorEnds in_base(raw);
  std::vector<EdgeKey> working_wanted = raw.edges_added, base_wanted;
  // Reconfidenced edges are looked up in the working graph, so the row's confidence is the new
  // one; the old one is passed to edge_row as `was`.
  for (const auto& r : raw.reconfidenced) working_wanted.push_back(std::get<0>(r));
  for (const auto& k : raw.edges_removed) base_wanted.push_back(in_base(k));
  // All keys are gathered before this point so that one walk of each graph serves every row, in
  // place of one scan per row.
  const FirstEdges working_edges(wg, std::move(working_wanted)), base_edges(bg, std::move(base_wanted));
  for (const auto& k : raw.edges_added) out.edges.push_back(edge_row("added", k, after, working_edges.find(k), {}));
  for (const auto& k : raw.edges_removed) {
    // Translated the same way as when base_wanted was filled; under the untranslated key,
    // base_edges would not find an edge with a moved end.
    const EdgeKey prior = in_base(k);
    out.edges.push_back(edge_row("removed", prior, before, base_edges.find(prior), {}));
  }
  for (const auto& [k, was, now] : raw.reconfidenced)
    out.edges.push_back(edge_row("reconfidenced", k, after, working_edges.find(k), was));

  std::stable_sort(out.nodes.begin(), out.nodes.end(), node_row_less);
  std::stable_sort(out.edges.begin(), out.edges.end(), edge_row_less);
  return out;
}

// Runs both halves one after the other, with no unread files and no normalised line ends, for
// callers that already hold two finished builds.
GraphDiff diff_graphs(const HeldBuild& base, const HeldBuild& working,
                      const std::vector<git_rev::NameStatusEntry>& renames) {
  return label_diff(base, working, compare_graphs(base.build.graph, working.build.graph, renames, {}));
}

std::string graph_delta_json(const GraphDelta& d) {
  json::Writer w;
  w.begin_object().field("base", d.base);
  w.key("files").begin_object();
  w.field("reused", d.files.reused).field("reparsed", d.files.reparsed).field("evicted", d.files.evicted);
  w.end_object();
  const DeltaCounts& c = d.counts;
  w.key("counts").begin_object();
  w.field("nodes_added", c.nodes_added).field("nodes_removed", c.nodes_removed);
  w.field("nodes_modified", c.nodes_modified).field("nodes_moved", c.nodes_moved);
  w.field("edges_added", c.edges_added).field("edges_removed", c.edges_removed);
  w.field("edges_reconfidenced", c.edges_reconfidenced).field("regions_excluded", c.regions_excluded);
  w.field("moves_ignored", c.moves_ignored);
  w.end_object();
  w.key("nodes").begin_array();
  for (const auto& n : d.nodes) {
    w.begin_object().field("change", n.change).field("id", n.id);
    json::optional_field(w, "before_id", n.before_id);
    w.field("qname", n.qname);
    json::optional_field(w, "before_qname", n.before_qname);
    w.field("kind", n.kind);
    json::optional_field(w, "file", n.file);
    json::optional_field(w, "line", n.line);
    w.field("side", n.side).end_object();
  }
  w.end_array();
  w.key("edges").begin_array();
  // Each edge row arrives as a finished JSON object and is inserted as it stands, so edge_row_json
  // alone decides the shape of a row.
  for (const auto& e : d.edges) w.raw(edge_row_json(e));
  w.end_array();
  unread_field(w, d.unread);
  w.end_object();
  return w.take();
}

// Must be called while an object is open in `w`, since it writes a key with its array.
void unread_field(json::Writer& w, std::span<const git_rev::UnreadFile> unread) {
  // Only an incomplete answer says so: a complete one keeps its shape.
  if (unread.empty()) return;
  w.key("unread").begin_array();
  for (const auto& u : unread) w.begin_object().field("path", u.path).field("reason", u.reason).end_object();
  w.end_array();
}

// Overwrites the tier but adds to the count, so files already counted as unparsed remain. Calling
// it twice with one list would count that list twice.
void mark_incomplete(answers::Absence& ab, std::span<const git_rev::UnreadFile> unread) {
  if (unread.empty()) return;
  ab.tier = "DERIVED";
  ab.unparsed_files += unread.size();
}

std::string edge_row_json(const DeltaEdgeRow& e) {
  json::Writer w;
  w.begin_object().field("change", e.change).field("from_qname", e.from_qname).field("to_qname", e.to_qname);
  w.field("category", e.category).field("confidence", e.confidence);
  // edge_row sets this for reconfidenced edges only; the site, basis and emitter fields below
  // depend on the edge having evidence.
  json::optional_field(w, "was_confidence", e.was_confidence);
  json::optional_field(w, "site_file", e.site_file);
  json::optional_field(w, "site_line", e.site_line);
  json::optional_field(w, "basis", e.basis);
  json::optional_field(w, "emitter", e.emitter);
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::delta
