// Distinct paths of a trace: the deduplicated carry graph, a bounded depth-first enumeration
// of simple paths on an explicit stack, their ranking and their hop records.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vesk/engine/trace.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::engine::trace {
namespace {

// A node without a row below graph_rows yields an empty name, which sorts before any other.
std::string_view path_qname(const FlowContext& cx, NodeId id) {
  const graph::GraphView& v = cx.graph->view;
  auto row = graph::row_of(v, id);
  return row && *row < v.graph_rows ? v.qname[*row] : std::string_view{};
}

// True when `a` ranks before `b`.
bool path_better(const PathGraph& pg, const FlowContext& cx, const PathCandidate& a, const PathCandidate& b) {
  // More service crossings rank first, then more distinct categories, then the longer path. Qnames
  // and finally ids settle the rest, which keeps the order stable from run to run.
  if (a.cross_service_hops != b.cross_service_hops) return a.cross_service_hops > b.cross_service_hops;
  if (a.distinct_categories != b.distinct_categories) return a.distinct_categories > b.distinct_categories;
  if (a.categories.size() != b.categories.size()) return a.categories.size() > b.categories.size();
  if (int c = compare_qname_sequences(pg, cx, a.nodes, b.nodes); c != 0) return c < 0;
  return std::lexicographical_compare(a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end(),
                                      [&](uint32_t x, uint32_t y) { return pg.ids[x] < pg.ids[y]; });
}

// Sorts and keeps the best `keep`; 0 means no limit. rank_paths calls it during the search as well
// as at the end.
void rank_candidates(const PathGraph& pg, const FlowContext& cx, std::vector<PathCandidate>& c, uint64_t keep) {
  std::stable_sort(c.begin(), c.end(),
                   [&](const PathCandidate& a, const PathCandidate& b) { return path_better(pg, cx, a, b); });
  if (keep != 0 && c.size() > keep) c.resize(keep);
}

// Follows the same rule as hops_of: a step into a meeting point does not cross, and a step out of
// one is judged from the node before it. Without this, a call through a GRPC service could count
// twice or hide which services it joins.
bool path_step_crosses(const PathGraph& pg, FlowContext& cx, std::optional<uint32_t> before, uint32_t from,
                       uint32_t to) {
  if (is_meeting_point(*pg.view, to)) return false;
  // When the path starts at the meeting point there is no earlier node, and the step is judged
  // from the meeting point itself.
  if (before && is_meeting_point(*pg.view, from)) from = *before;
  return cx.crossing(pg.ids[from], pg.ids[to]).first;
}

}  // namespace

bool is_meeting_point(const graph::GraphView& v, uint32_t row) {
  return row < v.graph_rows && v.kind[row] == graph::NodeKind::GRPC_SERVICE;
}

// Lays out the carry steps of both directions as flat lists with one offset per row. `view` is
// kept as a pointer, so the view must outlive the graph.
PathGraph PathGraph::build(const graph::GraphView& v) {
  PathGraph pg;
  pg.view = &v;
  pg.ids = v.ids;
  const uint32_t rows = graph::row_count(v);
  struct Run {
    graph::ViewEdge e;
    uint8_t turn = PathGraph::kPlain;
  };
  std::vector<Run> run;
  // Methods and functions alone get the extra down steps, so a class-level IMPLEMENTS is not
  // stepped against its direction.
  auto callable = [&](uint32_t r) {
    return r < v.graph_rows && (v.kind[r] == graph::NodeKind::METHOD || v.kind[r] == graph::NodeKind::FUNCTION);
  };
  // Fills the lists of one direction. `list` and `turns` grow in step, so an index into one is
  // valid in the other.
  auto fill = [&](bool outgoing, std::vector<uint32_t>& at, std::vector<Step>& list, std::vector<uint8_t>& turns) {
    at.reserve(rows + 1);
    for (uint32_t r = 0; r < rows; ++r) {
      run.clear();
      for (const graph::ViewEdge& e : outgoing ? graph::out_edges(v, r) : graph::in_edges(v, r))
        if (code_domain::is_carry(e.category))
          run.push_back({e, e.category == graph::EdgeCategory::IMPLEMENTS ? PathGraph::kUp : PathGraph::kPlain});
      // A call of an interface method carries on into its implementations (and a walk back
      // from an implementation to the interface method's callers): the method-level
      // IMPLEMENTS edges are stepped against their direction too.
      if (callable(r))
        for (const graph::ViewEdge& e : outgoing ? graph::in_edges(v, r, graph::EdgeCategory::IMPLEMENTS)
                                                 : graph::out_edges(v, r, graph::EdgeCategory::IMPLEMENTS))
          if (callable(e.neighbour)) run.push_back({e, PathGraph::kDown});
      // The first edge between two nodes gives the step; steps in edge order.
      if (run.size() > 1) {
        // Dropping duplicates needs equal neighbours side by side, hence two sorts. Edges 2 to
        // node 9, 4 to node 7 and 6 to node 7 become 7/4, 7/6, 9/2; edge 6 is dropped, and the
        // second sort restores 9/2, 7/4.
        std::sort(run.begin(), run.end(), [](const Run& x, const Run& y) {
          return x.e.neighbour != y.e.neighbour ? x.e.neighbour < y.e.neighbour : x.e.edge < y.e.edge;
        });
        run.erase(std::unique(run.begin(), run.end(),
                              [](const Run& x, const Run& y) { return x.e.neighbour == y.e.neighbour; }),
                  run.end());
        std::sort(run.begin(), run.end(), [](const Run& x, const Run& y) { return x.e.edge < y.e.edge; });
      }
      for (const Run& x : run) {
        list.emplace_back(x.e.neighbour, graph::id(x.e.category));
        turns.push_back(x.turn);
      }
      // The end of this row's steps, where the next row's begin. A row without steps repeats the
      // previous end.
      at.push_back(uint32_t(list.size()));
    }
  };
  fill(true, pg.out_at, pg.out, pg.out_turn);
  // A step bears the same turn in both lists: interface method to implementation is kDown whether
  // read from `out` or from `in`. Backward walks rely on this.
  fill(false, pg.in_at, pg.in, pg.in_turn);
  return pg;
}

std::optional<uint32_t> PathGraph::index_of(NodeId id) const { return graph::row_of(*view, id); }

// An id the view does not hold counts as having no step.
bool PathGraph::has_out(NodeId id) const {
  auto p = index_of(id);
  return p && !out_of(*p).empty();
}

namespace {

// Breadth first from `start`. A node is walked on in one of two states: reached by an up
// step (forward) or a down step (backward), which closes the turn back (`turned`), or with
// every step open. `visit(n, turned)` marks n in that state and answers whether it was new
// in it and whether n was seen at all before; `hit(n, parent, category, depth)` sees each
// reached node once, at its first discovery, in discovery order.
template <class Visit, class Hit>
void breadth_first(const PathGraph& pg, uint32_t start, uint64_t depth, bool forward,
                   std::vector<std::pair<uint32_t, bool>>& frontier, std::vector<std::pair<uint32_t, bool>>& next,
                   Visit&& visit, Hit&& hit) {
  // Going up from one implementation to its interface method and straight down again would reach a
  // sibling implementation that the first does not lead to. The closing step bars that turn; a
  // backward walk meets the same pair in reverse, so the roles swap.
  const uint8_t closing = forward ? PathGraph::kUp : PathGraph::kDown;
  const uint8_t closed = forward ? PathGraph::kDown : PathGraph::kUp;
  frontier.assign(1, {start, false});
  // One round per hop, so the depth given to `hit` is the smallest number of steps to that node.
  for (uint64_t d = 1; d <= depth && !frontier.empty(); ++d) {
    next.clear();
    for (auto [p, turned] : frontier) {
      const auto steps = forward ? pg.out_of(p) : pg.in_of(p);
      const auto turns = forward ? pg.out_turns(p) : pg.in_turns(p);
      for (size_t i = 0; i < steps.size(); ++i) {
        if (turned && turns[i] == closed) continue;
        const auto [n, cat] = steps[i];
        // The state depends on the last step alone: after any other step the next node is open
        // again.
        const bool now_turned = turns[i] == closing;
        const auto [fresh, seen_before] = visit(n, now_turned);
        if (!fresh) continue;
        // A node first reached turned and later open is walked on again, because more steps are
        // allowed now, but it is not reported twice.
        if (!seen_before) hit(n, p, cat, d);
        next.emplace_back(n, now_turned);
      }
    }
    frontier.swap(next);
  }
}

}  // namespace

// Returns the reached nodes in depth order, without the start itself. An unknown id or depth 0
// gives an empty list.
std::vector<activation::algo::ReachHit> PathGraph::walk(NodeId start, uint64_t depth, bool forward) const {
  std::vector<activation::algo::ReachHit> hits;
  auto s = index_of(start);
  if (!s || depth == 0) return hits;
  // Per index: 1 once reached turned, 2 once reached open.
  std::unordered_map<uint32_t, uint8_t> seen{{*s, 2}};
  std::vector<std::pair<uint32_t, bool>> frontier, next;
  breadth_first(
      *this, *s, depth, forward, frontier, next,
      [&](uint32_t n, bool turned) {
        // The lookup creates a 0 for a node not met before, which is how a first discovery is
        // told.
        uint8_t& m = seen[n];
        const bool before = m != 0;
        // Reached open, a node needs no turned visit; reached turned, it may still open later.
        if (m == 2 || (turned && m == 1)) return std::pair{false, before};
        m = turned ? 1 : 2;
        return std::pair{true, before};
      },
      [&](uint32_t n, uint32_t p, uint32_t cat, uint64_t d) { hits.push_back({ids[n], d, ids[p], cat}); });
  return hits;
}

// The same walk as PathGraph::walk, but over row indexes and with marks kept in `room`, so many
// walks need not allocate a fresh map each. `out` is emptied first, even when the start is out of
// range.
void walk_steps(const PathGraph& pg, uint32_t start, uint64_t depth, bool forward, WalkRoom& room,
                std::vector<WalkStep>& out) {
  out.clear();
  if (start >= pg.ids.size() || depth == 0) return;
  // A fresh walk number clears every mark at once; the marks restart when the numbers run out.
  if (room.mark.size() != pg.ids.size() || room.walk == UINT32_MAX) {
    room.mark.assign(pg.ids.size(), 0);
    room.free.assign(pg.ids.size(), 0);
    room.walk = 0;
  }
  // Numbers begin at 1, because the zeros written on reset must not look like a visit of the
  // current walk.
  const uint32_t walk = ++room.walk;
  // The start counts as reached and open, so a cycle back to it yields no step.
  room.mark[start] = room.free[start] = walk;
  breadth_first(
      pg, start, depth, forward, room.frontier, room.next,
      [&](uint32_t n, bool turned) {
        const bool before = room.mark[n] == walk;
        // `mark` says the node was seen in this walk and `free` that it was reached open. An open
        // node needs nothing more, and a second turned visit adds nothing.
        if (room.free[n] == walk || (turned && before)) return std::pair{false, before};
        room.mark[n] = walk;
        if (!turned) room.free[n] = walk;
        return std::pair{true, before};
      },
      [&](uint32_t n, uint32_t p, uint32_t cat, uint64_t d) { out.push_back({n, p, cat, d}); });
}

// Compares name by name and returns at the first difference. If one sequence is a prefix of the
// other, the shorter comes first: A, B sorts before A, B, C.
int compare_qname_sequences(const PathGraph& pg, const FlowContext& cx, std::span<const uint32_t> a,
                            std::span<const uint32_t> b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int c = path_qname(cx, pg.ids[a[i]]).compare(path_qname(cx, pg.ids[b[i]]));
    if (c != 0) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Enumerates simple paths depth first. Without a target, a path is recorded where no further step
// can be taken; with one, where it arrives at the target. `distances` must give hop counts to the
// target, as a node missing from it is never entered in that mode.
PathSearch rank_paths(const PathGraph& pg, FlowContext& cx, NodeId seed, std::optional<NodeId> target,
                      const std::unordered_map<NodeId, uint64_t>& distances, uint64_t depth, uint64_t max_paths) {
  PathSearch out;
  auto s = pg.index_of(seed);
  if (!s) return out;
  std::optional<uint32_t> goal;
  if (target) {
    goal = pg.index_of(*target);
    if (!goal) return out;
  }
  // Distance to the target per index, for the pruning of two-node mode.
  std::vector<uint64_t> dist;
  constexpr uint64_t kFar = UINT64_MAX;
  if (goal) {
    // Nodes the backward walk did not reach stay kFar and are pruned.
    dist.assign(pg.ids.size(), kFar);
    for (const auto& [id, d] : distances)
      if (auto at = pg.index_of(id)) dist[*at] = d;
  }
  // One node of the current path. `at` is the next step to try, so the search resumes there after
  // a branch is done. `stepped` tells whether any branch was taken from it.
  struct Frame {
    uint32_t node;
    uint32_t at = 0;
    bool stepped = false;
    bool up = false;  // reached by an up step: no down step follows
  };
  // Marks the nodes on the current path, not those ever visited. They are cleared on the way back,
  // so different paths may share a node while none repeats one.
  std::vector<uint8_t> marked(pg.ids.size(), 0);
  std::vector<Frame> stack{{*s}};
  std::vector<uint32_t> cats;
  // Running totals of crossings, one per frame. The 0 belongs to the seed, so back() has a value
  // at any time; `cats` has one entry fewer.
  std::vector<uint64_t> cross{0};
  marked[*s] = 1;
  uint64_t steps = 1;
  // Candidates are cut in batches to bound memory without sorting at each path. For max_paths 10
  // the limit is 1024, for 500 it is 2000. A path outside the best of a batch cannot be among the
  // best overall.
  const uint64_t prune_at = std::max<uint64_t>(1024, 4 * max_paths);
  while (!stack.empty()) {
    // This reference dies when a frame is pushed, so everything needed from `top` is read or set
    // before that.
    Frame& top = stack.back();
    const uint64_t len = stack.size() - 1;
    bool pushed = false;
    // A path stops at the depth limit, and in two-node mode it does not run on past the target.
    if (len < depth && (!goal || top.node != *goal)) {
      const auto list = pg.out_of(top.node);
      const auto turns = pg.out_turns(top.node);
      while (top.at < list.size()) {
        const uint8_t turn = turns[top.at];
        const auto [next, cat] = list[top.at++];
        if (marked[next] || (top.up && turn == PathGraph::kDown)) continue;
        // Skips a step that cannot arrive in time. At depth 4 with 2 steps taken, a node 2 away
        // needs 2 + 1 + 2 = 5 and is skipped, while one 1 away needs 4 and is entered. kFar is
        // tested first, since adding to it would overflow.
        if (goal && (dist[next] == kFar || len + 1 + dist[next] > depth)) continue;
        // The budget bounds the nodes entered over the whole search, the seed included. Paths
        // recorded so far are kept and ranked; the unfinished one is not recorded.
        if (steps > kPathBudget - 1) {
          out.truncated = true;
          break;
        }
        ++steps;
        top.stepped = true;
        // The node before `top` on the path, which path_step_crosses needs when `top` is a meeting
        // point.
        const std::optional<uint32_t> before =
            stack.size() > 1 ? std::optional(stack[stack.size() - 2].node) : std::nullopt;
        cross.push_back(cross.back() + path_step_crosses(pg, cx, before, top.node, next));
        cats.push_back(cat);
        marked[next] = 1;
        stack.push_back({next, 0, false, turn == PathGraph::kUp});
        pushed = true;
        break;
      }
    }
    if (out.truncated) break;
    if (pushed) continue;
    const Frame done = stack.back();
    // Without a target, only a frame that took no step ends a path, so prefixes of longer paths
    // are not reported. The seed alone is not a path.
    if (stack.size() > 1 && (goal ? done.node == *goal : !done.stepped)) {
      PathCandidate c;
      for (const Frame& f : stack) c.nodes.push_back(f.node);
      c.categories = cats;
      c.cross_service_hops = cross.back();
      // Sorted in a copy, because c.categories must stay in hop order for path_hops.
      std::vector<uint32_t> distinct = cats;
      std::sort(distinct.begin(), distinct.end());
      c.distinct_categories = uint64_t(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
      out.ranked.push_back(std::move(c));
      if (max_paths != 0 && out.ranked.size() >= prune_at) rank_candidates(pg, cx, out.ranked, max_paths);
    }
    // Undoes what the push did, so that another branch can pass through this node.
    marked[done.node] = 0;
    stack.pop_back();
    // The seed's frame was entered by no step: `cats` is already empty when it is popped, and the
    // base 0 in `cross` stays.
    if (!cats.empty()) cats.pop_back();
    if (cross.size() > 1) cross.pop_back();
  }
  // Also needed when batches were cut earlier, as candidates found since then are still unsorted.
  rank_candidates(pg, cx, out.ranked, max_paths);
  // Counts the nodes put on the stack, the seed included, so a search that finds nothing reports
  // at least 1.
  out.expanded = steps;
  return out;
}

TracePath make_path(std::vector<FlowHop> hops, uint64_t rank, bool directed) {
  TracePath p;
  p.rank = rank;
  // Mechanisms, crossings and length are all read from the hops, so these are moved into the
  // record last.
  p.mechanisms = flow_mechanisms(hops);
  for (const FlowHop& h : hops) p.cross_service_hops += h.cross_service;
  p.length = hops.size();
  p.directed = directed;
  p.hops = std::move(hops);
  return p;
}

std::vector<FlowHop> path_hops(const PathCandidate& c, const PathGraph& pg, FlowContext& cx,
                               const std::unordered_set<NodeId>& live) {
  std::vector<FlowHop> out;
  for (size_t i = 0; i + 1 < c.nodes.size(); ++i) {
    out.push_back(make_hop(cx, live, i + 1, pg.ids[c.nodes[i]], pg.ids[c.nodes[i + 1]], c.categories[i]));
    const std::optional<uint32_t> before = i > 0 ? std::optional(c.nodes[i - 1]) : std::nullopt;
    // Replaces the value from make_hop with the rule the search used, so the crossings shown on
    // the hops add up to the total the path was ranked by.
    out.back().cross_service = path_step_crosses(pg, cx, before, c.nodes[i], c.nodes[i + 1]);
  }
  return out;
}

// Each step is paired with the node before it, starting at index 1, so a path of one node gives no
// hops. From and to follow the order of the path, even where the edge itself points the other way.
std::vector<FlowHop> shortest_path_hops(std::span<const activation::algo::PathStep> path, FlowContext& cx,
                                        const std::unordered_set<NodeId>& live) {
  std::vector<FlowHop> out;
  for (size_t i = 1; i < path.size(); ++i)
    out.push_back(make_hop(cx, live, i, path[i - 1].id, path[i].id, path[i].category.value_or(0)));
  return out;
}

}  // namespace vesk::engine::trace
