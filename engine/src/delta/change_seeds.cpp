// The nodes a change's walks start from. A container's CODE holds its members' code, so it
// changes with any member; it seeds only when its own code, members cut out and white space
// dropped, changed too.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/tests_for.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::delta {
namespace {

using graph::EdgeCategory;

constexpr EdgeCategory kTestsSeedCategories[] = {
    EdgeCategory::CALLS,         EdgeCategory::USES,          EdgeCategory::INJECTS,
    EdgeCategory::HANDLED_BY,    EdgeCategory::HTTP_CALLS,    EdgeCategory::GRPC_CALLS,
    EdgeCategory::GRAPHQL_CALLS, EdgeCategory::IMPLEMENTS,    EdgeCategory::RPC_CALLS,
};

// Every occurrence of `cut`, left to right without overlap, taken out of `s` in one pass.
std::string without(std::string_view s, std::string_view cut) {
  std::string out;
  size_t at = 0;
  for (size_t hit = s.find(cut); hit != std::string_view::npos; hit = s.find(cut, at)) {
    out.append(s.substr(at, hit - at));
    at = hit + cut.size();
  }
  out.append(s.substr(at));
  return out;
}

// Unicode white space dropped; bytes that do not decode are kept.
std::string without_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const int32_t cp = text::next_char(s, i);
    if (cp >= 0 && text::is_white_space(uint32_t(cp))) continue;
    out.append(s.substr(start, i - start));
  }
  return out;
}

// One side of the delta as the seed rules read it.
struct SeedSide {
  const graph::Graph& graph;
  ChangeIndex index;
  // (from, to) of the TESTS edges the module pairing of the tests pass made, built on first
  // need: most changes gain or lose no TESTS edge.
  std::optional<std::set<std::pair<NodeId, NodeId>>> pairing;

  bool module_pairing(NodeId from, NodeId to) {
    if (!pairing) {
      pairing.emplace();
      graph::for_each_edge(graph, [&](const graph::Edge& e) {
        if (tests_for::is_calls_into_tested_module_edge(e)) pairing->emplace(e.from, e.to);
      });
    }
    return pairing->contains({from, to});
  }
};

bool admits(SeedVariant variant, SeedSide& side, NodeId from, NodeId to, EdgeCategory category) {
  if (variant == SeedVariant::Impact) return code_domain::is_carry(category);
  if (category != EdgeCategory::TESTS)
    return std::find(std::begin(kTestsSeedCategories), std::end(kTestsSeedCategories), category) !=
           std::end(kTestsSeedCategories);
  // A test module's TESTS edges and the module pairing's say nothing about what changed.
  if (auto k = side.index.kinds.find(from); k != side.index.kinds.end() && k->second == graph::NodeKind::MODULE)
    return false;
  return !side.module_pairing(from, to);
}

}  // namespace

ChangeIndex change_index(const graph::Graph& g) {
  ChangeIndex ix;
  for (const auto& r : g.repos) {
    for (const auto& n : r.nodes) {
      for (const auto& c : n.cells)
        if (c.kind == graph::CellType::CODE && c.payload.kind == graph::PayloadKind::Text)
          ix.code_texts[n.id].push_back(std::string_view(c.payload.data));
      if (auto k = r.nav.kinds.find(n.id); k != r.nav.kinds.end()) ix.kinds.try_emplace(n.id, k->second);
    }
    for (const auto& [parent, kids] : r.nav.children) {
      auto& set = ix.children[parent];
      set.insert(set.end(), kids.begin(), kids.end());
    }
  }
  for (auto& [parent, kids] : ix.children) {
    std::sort(kids.begin(), kids.end());
    kids.erase(std::unique(kids.begin(), kids.end()), kids.end());
  }
  return ix;
}

std::vector<std::string> change_signature(const ChangeIndex& ix, NodeId id) {
  std::vector<std::string> out;
  const auto own = ix.code_texts.find(id);
  if (own == ix.code_texts.end()) return out;
  std::vector<std::string_view> cuts;
  if (auto kids = ix.children.find(id); kids != ix.children.end())
    for (NodeId child : kids->second)
      if (auto texts = ix.code_texts.find(child); texts != ix.code_texts.end())
        for (std::string_view t : texts->second)
          if (!t.empty()) cuts.push_back(t);
  // Longest first, so a member's text goes before a shorter text found inside it.
  std::sort(cuts.begin(), cuts.end(), [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (std::string_view text : own->second) {
    std::string rest(text);
    for (std::string_view cut : cuts)
      if (rest.size() >= cut.size()) rest = without(rest, cut);
    out.push_back(without_white_space(rest));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<NodeId> change_seeds(const GraphDelta& d, SeedVariant variant) {
  std::vector<NodeId> ids;
  if (!d.working_build || !d.base_build) return ids;
  SeedSide working{d.working_build->build.graph, {}, {}};
  SeedSide base{d.base_build->build.graph, {}, {}};
  parallel::run_indexed(2, [&](size_t i) {
    SeedSide& s = i == 0 ? working : base;
    s.index = change_index(s.graph);
  });
  // The kernel already gives a lost edge's moved ends as their current ids; the base side
  // knows them by their prior ids.
  std::unordered_map<NodeId, NodeId> prior_of;
  for (const auto& [prior, current] : d.raw.moved) prior_of.emplace(current, prior);
  const auto prior_id = [&](NodeId id) {
    auto it = prior_of.find(id);
    return it == prior_of.end() ? id : it->second;
  };

  ids.insert(ids.end(), d.raw.added.begin(), d.raw.added.end());
  for (const auto& [prior, current] : d.raw.moved) ids.push_back(current);
  for (NodeId id : d.raw.modified) {
    if (auto kids = working.index.children.find(id); kids != working.index.children.end() && !kids->second.empty() &&
        change_signature(working.index, id) == change_signature(base.index, prior_id(id)))
      continue;  // only its members, white space or cells outside CODE changed
    ids.push_back(id);
  }
  for (const auto& [from, to, category] : d.raw.edges_added)
    if (admits(variant, working, from, to, graph::as_category(category))) {
      ids.push_back(from);
      ids.push_back(to);
    }
  for (const auto& [from, to, category] : d.raw.edges_removed) {
    if (!admits(variant, base, prior_id(from), prior_id(to), graph::as_category(category))) continue;
    ids.push_back(from);
    ids.push_back(to);
  }

  std::unordered_set<NodeId> held, seen;
  for (const auto& r : working.graph.repos)
    for (const auto& n : r.nodes) held.insert(n.id);
  std::vector<NodeId> out;
  for (NodeId id : ids) {
    // A vanished edge end is no seed: nothing of the working graph walks from it.
    if (!held.contains(id)) continue;
    if (variant == SeedVariant::Impact && !seen.insert(id).second) continue;
    out.push_back(id);
  }
  return out;
}

}  // namespace vesk::engine::delta
