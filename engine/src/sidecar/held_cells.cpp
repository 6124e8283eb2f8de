// Cell writes from a held graph: find the node's repository and root in the graph, write the
// repository (sidecar and layout), then give the held graph the same change.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "sidecar/json_line.hpp"
#include "sidecar/store.hpp"
#include "vesk/graph/build/identity.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::sidecar {

namespace {

struct HeldTarget {
  graph::RepoId repo = 0;
  std::optional<graph::NodeId> node;
};

bool held_node_found(const CellAnchor& a) {
  return a.kind == CellAnchor::Kind::Bound || a.kind == CellAnchor::Kind::Rekeyed;
}

// The kept index of `repo` (none: the whole graph), built on its first need. Its identity
// tables wait for the first hinted lookup that needs them, so one index serves lookups with
// and without a hint alike. A graph of one repository id has one index for both.
const QnameIndex& held_index(const graph::Graph& g, HeldIndexes& indexes, std::optional<graph::RepoId> repo) {
  if (repo && std::all_of(g.repos.begin(), g.repos.end(), [&](const auto& rg) { return rg.repo == *repo; }))
    repo.reset();
  auto& slot = indexes.by_repo[repo];
  if (!slot) slot = std::make_shared<const QnameIndex>(build_qname_index(g, repo, true, /*defer_identity=*/true));
  return *slot;
}

// A write is refused where the qname leaves a tie (it could land on no node); a removal
// names its row by key and goes on.
std::expected<HeldTarget, std::string> held_target(const graph::Graph& g, HeldIndexes& indexes,
                                                   std::string_view qname,
                                                   const std::optional<std::string>& kind,
                                                   const std::optional<std::string>& hint, bool write) {
  const QnameIndex& whole = held_index(g, indexes, std::nullopt);
  CellAnchor a = find_target_node(whole, qname, kind, hint, &g);
  if (held_node_found(a)) {
    auto at = whole.positions.find(a.node);
    if (at != whole.positions.end() && !at->second.empty())
      return HeldTarget{g.repos[at->second.front().first].repo, a.node};
  }
  std::set<graph::RepoId> ids;
  for (const auto& rg : g.repos) ids.insert(rg.repo);
  if (ids.size() == 1) {
    if (write && a.kind == CellAnchor::Kind::Ambiguous) return std::unexpected(tie_message(qname, a));
    return HeldTarget{*ids.begin(), std::nullopt};
  }
  std::vector<HeldTarget> hits;
  std::vector<CellAnchor> ties;
  for (graph::RepoId id : ids) {
    CellAnchor in_repo = find_target_node(held_index(g, indexes, id), qname, kind, hint, &g);
    if (held_node_found(in_repo)) hits.push_back({id, in_repo.node});
    else if (in_repo.kind == CellAnchor::Kind::Ambiguous) ties.push_back(std::move(in_repo)), hits.push_back({id, std::nullopt});
  }
  if (hits.size() == 1) {
    if (write && !ties.empty()) return std::unexpected(tie_message(qname, ties.front()));
    return hits.front();
  }
  if (hits.empty())
    return std::unexpected(fmt::format(
        "no node {} in this graph's {} repos; call vesk_py.write_cell(repo_path, ...) to write it anyway",
        json::quote(qname), ids.size()));
  return std::unexpected(fmt::format(
      "{} names a node in {} of this graph's repos; pass kind=, or call vesk_py.write_cell(repo_path, "
      "...) for the one meant",
      json::quote(qname), hits.size()));
}

std::expected<fs::path, std::string> root_of(const std::map<graph::RepoId, std::string>& roots,
                                             graph::RepoId repo) {
  auto it = roots.find(repo);
  if (it == roots.end())
    return std::unexpected("no repo root known for this graph; call vesk_py.write_cell(repo_path, ...)");
  return fs::path(it->second);
}

// The held graph read what the write found: it has read what the write left, too.
void follow_inputs(ReadInputs* read, graph::RepoId repo, const InputsSeen& seen) {
  if (!read) return;
  auto it = read->find(repo);
  if (it != read->end() && it->second == seen.before) it->second = seen.after;
}

}  // namespace

std::expected<CellWriteOutcome, std::string> set_held_cell(
    graph::Graph& g, const std::map<graph::RepoId, std::string>& roots,
    const code_domain::CellRequest& request, HeldIndexes& indexes, ReadInputs* read_inputs) {
  auto target = held_target(g, indexes, request.qname, request.kind, request.hint, true);
  if (!target) return std::unexpected(target.error());
  auto root = root_of(roots, target->repo);
  if (!root) return std::unexpected(root.error());
  code_domain::CellRequest req = request;
  if (target->node)
    if (auto key = graph::node_identity_key(g, *target->node)) req.hint = code_domain::cell_entry_key(*key);
  InputsSeen seen;
  auto outcome = write_cell(*root, store::layout::default_gmap_dir(*root), target->repo, req, read_inputs ? &seen : nullptr);
  if (!outcome) return std::unexpected(store::display(outcome.error()));

  code_domain::CellRequest held = req;
  held.kind = outcome->kind;
  held.hint = outcome->hint;
  if (request.cell_type != graph::CellType::VECTOR)
    held.payload = {graph::PayloadKind::Json, write_json(outcome->entry)};
  auto anchor = set_graph_cell(g, held_index(g, indexes, target->repo), held);
  if (!anchor)
    return std::unexpected(anchor.error() + "; the sidecar and the default layout keep the write");
  set_anchor(*outcome, *anchor);
  follow_inputs(read_inputs, target->repo, seen);
  return std::move(*outcome);
}

std::expected<std::optional<CellWriteOutcome>, std::string> remove_held_cell(
    graph::Graph& g, const std::map<graph::RepoId, std::string>& roots, const CellRemoval& removal,
    HeldIndexes& indexes, ReadInputs* read_inputs) {
  auto target = held_target(g, indexes, removal.qname, std::nullopt, std::nullopt, false);
  if (!target) return std::unexpected(target.error());
  auto root = root_of(roots, target->repo);
  if (!root) return std::unexpected(root.error());
  CellRemoval on_disk = removal;
  on_disk.kind.reset();
  on_disk.hint.reset();
  InputsSeen seen;
  auto outcome = remove_cell(*root, store::layout::default_gmap_dir(*root), target->repo, on_disk,
                             read_inputs ? &seen : nullptr);
  if (!outcome) return std::unexpected(store::display(outcome.error()));
  if (!*outcome) return std::optional<CellWriteOutcome>();
  CellRemoval held = on_disk;
  held.kind = (*outcome)->kind;
  held.hint = (*outcome)->hint;
  // The removal has happened on disk whatever the held graph says. A row whose kind was
  // hand-edited into no kind name is rejected there; the entry then goes from the node the
  // qname alone found, so this graph cannot write it back at its next save.
  const QnameIndex& index = held_index(g, indexes, target->repo);
  CellAnchor anchor = remove_graph_cell(g, index, held);
  if (anchor.kind == CellAnchor::Kind::Rejected && held.kind) {
    held.kind.reset();
    anchor = remove_graph_cell(g, index, held);
  }
  set_anchor(**outcome, anchor);
  follow_inputs(read_inputs, target->repo, seen);
  return std::move(*outcome);
}

}  // namespace vesk::engine::sidecar
