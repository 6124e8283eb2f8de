// What the flow answers share: the entry points, the carry walk, the hop of each reached node
// with the boundaries its step crosses, the services and mechanisms of a flow and the entry key.
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "vesk/activation/graph_projection.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/support.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::trace {

using activation::algo::ReachHit;
using Rule = code_domain::ServiceKeying::Rule;

// Lists the rows of the entry points in ascending order, each id once. Rows from graph_rows up are
// not looked at.
std::vector<uint32_t> entry_rows(const answers::AnswerGraph& a) {
  const graph::GraphView& v = a.view;
  std::vector<uint32_t> out;
  // Only an id held by several rows can be an entry twice: the first row of an id is taken
  // without a look into the set, and the set is kept only when some id has several rows.
  const bool firsts = a.index.first_row.size() == graph::row_count(v);
  const bool repeats = !firsts || a.index.distinct_nodes < v.graph_rows;
  std::unordered_set<NodeId> taken;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    std::optional<graph::NodeKind> kind;
    // A zero kind is handed on as no kind at all.
    if (v.kind[row] != graph::NodeKind{}) kind = v.kind[row];
    // Roles parse ROLE cells: read only when kind and name leave the node out.
    const bool entry = code_domain::is_entry(kind, v.name[row], {}) ||
                       code_domain::is_entry(kind, v.name[row], graph::node_roles(kind, graph::cells_of(v, row)));
    if (!entry) continue;
    // A first row needs no check, but is noted when ids repeat. A later row can still be the entry
    // if the first row of its id failed the test above; the set then lets one of them through.
    if (firsts && a.index.first_row[row]) {
      if (repeats) taken.insert(v.ids[row]);
    } else if (!taken.insert(v.ids[row]).second) {
      continue;
    }
    out.push_back(row);
  }
  return out;
}

// Copies the names and qnames, so the list does not depend on the view staying alive.
std::vector<FlowEntry> collect_entries(const answers::AnswerGraph& a) {
  const graph::GraphView& v = a.view;
  std::vector<FlowEntry> out;
  for (uint32_t row : entry_rows(a)) out.push_back({std::string(v.name[row]), std::string(v.qname[row]), v.ids[row]});
  return out;
}

// Gathers what the flow answers read again and again: service keying, entry rows, carry graph and
// a repository per row. Rows passed in `entries` replace the scan and must be rows of this same
// view. The carry graph keeps a pointer to a.view, so `a` must outlive the index.
FlowIndex build_flow_index(const answers::AnswerGraph& a, const std::vector<uint32_t>* entries) {
  FlowIndex ix;
  const graph::GraphView& v = a.view;
  // The PROJECT nodes by the view's kind column, not by every repository's map.
  std::vector<code_domain::ProjectNode> projects;
  for (uint32_t row = 0; row < v.graph_rows; ++row)
    if (v.kind[row] == graph::NodeKind::PROJECT) projects.push_back({v.nodes[row], v.qname[row]});
  ix.keying = code_domain::service_keying(a.graph, projects);
  ix.entries = entries ? *entries : entry_rows(a);
  ix.carry = PathGraph::build(a.view);
  ix.repo.assign(graph::row_count(v), FlowIndex::kNoRepo);
  const bool firsts = a.index.first_row.size() == graph::row_count(v);
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    if (v.repo[row] == graph::kNone) continue;
    // Rows run in repository order: the last repository holding an id writes last.
    auto first = firsts && a.index.first_row[row] ? std::optional<uint32_t>(row) : graph::row_of(v, v.ids[row]);
    // The repository is stored at the first row of the id, where lookups by id land. With one id
    // at rows 3 and 9, row 9 overwrites the value at 3, and its own slot stays kNoRepo.
    if (first) ix.repo[*first] = a.graph.repos[v.repo[row]].repo;
  }
  return ix;
}

}  // namespace vesk::engine::trace

namespace vesk::engine::answers {

// The flow part of an answer index. `built` may be read only after `once` has run, which
// flow_index sees to.
struct AnswerIndex::Flows {
  std::once_flag once;
  trace::FlowIndex built;
};

// Makes an empty part; the index itself is built at the first call of flow_index.
std::shared_ptr<AnswerIndex::Flows> new_flow_part() { return std::make_shared<AnswerIndex::Flows>(); }

}  // namespace vesk::engine::answers

namespace vesk::engine::trace {

// Returns the index shared through the answer index when there is one, otherwise builds one into
// `own`. The reference lives as long as its holder, so the caller must keep `own`.
const FlowIndex& flow_index(const answers::AnswerGraph& a, std::shared_ptr<const FlowIndex>& own,
                            const std::vector<uint32_t>* entries) {
  if (answers::AnswerIndex::Flows* part = a.index.flows.get()) {
    // Concurrent callers wait for a single build. `entries` matters to the call that builds; later
    // calls get the finished index whatever they pass.
    std::call_once(part->once, [&] { part->built = build_flow_index(a, entries); });
    return part->built;
  }
  own = std::make_shared<const FlowIndex>(build_flow_index(a, entries));
  return *own;
}

// `index` points either at the shared part or at the object own_index holds. The context also
// keeps a pointer to `a`, which must outlive it.
FlowContext FlowContext::build(const answers::AnswerGraph& a, const std::vector<uint32_t>* entries) {
  FlowContext cx;
  cx.graph = &a;
  cx.index = &flow_index(a, cx.own_index, entries);
  return cx;
}

// A row outside the column and a row without a repository both answer with nothing.
std::optional<graph::RepoId> FlowContext::repo_at(uint32_t row) const {
  if (row >= index->repo.size() || index->repo[row] == FlowIndex::kNoRepo) return std::nullopt;
  return index->repo[row];
}

std::optional<graph::RepoId> FlowContext::repo_of(NodeId id) const {
  auto row = graph::row_of(graph->view, id);
  return row ? repo_at(*row) : std::nullopt;
}

namespace {

// FlowContext::project_of, the node's repository given when known (`repo` null: looked up).
std::optional<std::string> project_in(const FlowContext& cx, NodeId id, const answers::LocatedNode* label,
                                      const std::optional<graph::RepoId>* repo) {
  const graph::GraphView& v = cx.graph->view;
  // Owns the file text when it comes from a temporary lookup, because `path` is just a view.
  std::optional<std::string> owned;
  std::string_view path;
  // A given label saves the lookup of the node's location.
  if (label) {
    if (label->file) path = *label->file;
  } else if (auto at = answers::locate(*cx.graph, id)) {
    path = (owned = std::move(at->file)).value();
  }
  if (path.empty()) {
    // A node with no file names the service by its host suffix (which may be empty).
    std::optional<std::string_view> host;
    if (auto row = graph::row_of(v, id); row && *row < v.graph_rows)
      host = code_domain::split_host_suffix(v.qname[*row]).host;
    // Still unset when the id has no row below graph_rows: nothing names a service then.
    if (!host) return std::nullopt;
    path = *host;
  }
  // A node without a known repository is labelled as if it belonged to repository 0.
  return code_domain::service_label(path, (repo ? *repo : cx.repo_of(id)).value_or(0), cx.keying(), {});
}

}  // namespace

std::optional<std::string> FlowContext::project_of(NodeId id, const answers::LocatedNode* label) const {
  return project_in(*this, id, label, nullptr);
}

// Remembers an absent service too, so a node without one is worked out once. `crossing` holds the
// first result while asking for the second, so the memo's insertions must leave earlier references
// valid.
const std::optional<std::string>& FlowContext::service_of(NodeId id) {
  if (auto hit = service_memo.find(id); hit != service_memo.end()) return hit->second;
  return service_memo.emplace(id, project_of(id, nullptr)).first->second;
}

// make_hop keeps one label while fetching another, so references must survive insertions here as
// well.
const answers::LocatedNode& FlowContext::label(NodeId id) {
  auto it = label_memo.find(id);
  if (it == label_memo.end()) it = label_memo.emplace(id, answers::node_label(*graph, id)).first;
  return it->second;
}

// Gives the service crossing first and the repository crossing second. The services go in as a
// callback, worked out when step_crossing asks for them; two nodes differ by service only when
// both services are known.
std::pair<bool, bool> FlowContext::crossing(NodeId from, NodeId to) {
  return step_crossing(repo_of(from), repo_of(to), keying(), [&] {
    const auto& a = service_of(from);
    const auto& b = service_of(to);
    return a && b && *a != *b;
  });
}

// Describes one step on its own, from the two nodes it joins. Callers that know the step before it
// correct cross_service at meeting points.
FlowHop make_hop(FlowContext& cx, const std::unordered_set<NodeId>& live, uint64_t depth, NodeId from, NodeId to,
                 uint32_t category) {
  FlowHop h;
  std::tie(h.cross_service, h.cross_repo) = cx.crossing(from, to);
  const answers::LocatedNode& t = cx.label(to);
  h.depth = depth;
  h.mechanism = std::string(graph::category_name(static_cast<graph::EdgeCategory>(category)));
  h.from_qname = cx.label(from).qname;
  h.to_qname = t.qname;
  h.to_kind = t.kind;
  h.to_live = live.contains(to);
  h.to_file = t.file;
  h.to_line = t.line;
  return h;
}

// Moves a service crossing away from a meeting point onto the step that leaves it. For client ->
// GRPC service -> server, the first hop does not cross, and the second compares client with
// server.
std::vector<FlowHop> hops_of(FlowContext& cx, const std::unordered_set<NodeId>& live, std::span<const ReachHit> hits) {
  std::vector<FlowHop> out;
  out.reserve(hits.size());
  const graph::GraphView& v = cx.graph->view;
  auto meeting = [&](NodeId id) {
    auto row = graph::row_of(v, id);
    return row && is_meeting_point(v, *row);
  };
  std::unordered_map<NodeId, NodeId> parent_of;
  for (const ReachHit& h : hits) {
    // Hits come in discovery order, so a parent is recorded before its children look it up.
    parent_of.emplace(h.id, h.parent);
    out.push_back(make_hop(cx, live, h.depth, h.parent, h.id, h.category));
    if (meeting(h.id)) {
      out.back().cross_service = false;
    } else if (meeting(h.parent)) {
      // The start of the walk has no parent here. If it is itself a meeting point, its hops keep
      // the value from make_hop.
      if (auto before = parent_of.find(h.parent); before != parent_of.end())
        out.back().cross_service = cx.crossing(before->second, h.id).first;
    }
  }
  return out;
}

// Replaces both characters in a single pass: "a-b.c" with '-', '.' and '_' gives "a_b_c".
std::string replace_two_chars(std::string_view text, char a, char b, char with) {
  std::string out(text);
  for (char& c : out)
    if (c == a || c == b) c = with;
  return out;
}

std::string flow_entry_key(std::string_view name) { return feature_flows::entry_key(name); }

std::optional<std::string> FlowContext::flow_service_at(uint32_t row, const code_domain::RepoLabels& labels,
                                                        const answers::LocatedNode* label) {
  const auto r = repo_at(row);
  if (!r) return std::nullopt;
  // With project roots the service is the node's own project. A given label goes around the memo,
  // since the text is already at hand.
  if (keying().rule == Rule::project_roots)
    return label ? project_in(*this, index->carry.ids[row], label, &r) : service_of(index->carry.ids[row]);
  // Under the other rules all nodes of a repository share one name. The memo is keyed by
  // repository alone, so one context must be used with one set of labels.
  for (const auto& [repo, service] : repo_service_memo)
    if (repo == *r) return service;
  // The path is left empty and the rule is per_repo, so the name rests on the repository and the
  // labels.
  const code_domain::ServiceKeying per_repo{Rule::per_repo, {}, false};
  repo_service_memo.emplace_back(*r, code_domain::service_label("", *r, per_repo, labels));
  return repo_service_memo.back().second;
}

std::optional<std::string> FlowContext::flow_service(NodeId id, const code_domain::RepoLabels& labels) {
  auto row = graph::row_of(graph->view, id);
  if (!row) return std::nullopt;
  return flow_service_at(*row, labels);
}

// Lists the services in the order the flow first meets them, the start's own first. Nodes with no
// service or an empty name add nothing.
std::vector<std::string> flow_services(FlowContext& cx, const code_domain::RepoLabels& labels, NodeId start,
                                       std::span<const ReachHit> hits) {
  std::vector<std::string> out;
  auto add = [&](NodeId id) {
    std::optional<std::string> s = cx.flow_service(id, labels);
    if (!s || s->empty()) return;
    for (const auto& have : out)
      if (have == *s) return;
    out.push_back(std::move(*s));
  };
  add(start);
  for (const ReachHit& h : hits) add(h.id);
  return out;
}

// Names each mechanism once, in first-seen order: CALLS, HTTP_CALLS, CALLS gives CALLS,
// HTTP_CALLS.
std::vector<std::string> flow_mechanisms(std::span<const FlowHop> hops) {
  std::vector<std::string> out;
  for (const FlowHop& h : hops) {
    bool seen = false;
    for (const auto& m : out) seen = seen || m == h.mechanism;
    if (!seen) out.push_back(h.mechanism);
  }
  return out;
}

void log_live_annotation(std::string_view surface, uint64_t rows, uint64_t live) {
  std::fprintf(stderr, "[live] annotate surface=%.*s rows=%llu live=%llu entry_kinds=11\n", int(surface.size()),
               surface.data(), static_cast<unsigned long long>(rows), static_cast<unsigned long long>(live));
}

}  // namespace vesk::engine::trace
