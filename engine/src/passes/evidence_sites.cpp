// Evidence sites: every edge whose evidence names no file gets the place of the node it is
// best explained by (chosen by category, target kind and the basis hint), with a file-only
// fallback for synthetic module nodes; then counts by basis and emitter.
#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "log.hpp"
#include "passes/evidence_read.hpp"
#include "passes/node_kinds.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::passes::body {
namespace {

using code_domain::EvidenceBasis;
using graph::NodeKind;

// A node's place. The texts are views: of the node's POSITION payload where it is in the
// parsers' spelling, else of a text the locator owns (a decoded path, a module's file).
struct NodeLocation {
  std::optional<std::string_view> file;
  std::optional<uint32_t> line;
  std::optional<NodeKind> kind;
  std::optional<std::string_view> module_file;
};

struct EvidenceStats {
  uint64_t edges = 0, missing = 0, site = 0, from_node = 0, to_node = 0, file = 0, none = 0,
           synthetic_module = 0;
  std::map<std::string, uint64_t, std::less<>> emitters;
};

void count_basis(EvidenceStats& st, EvidenceBasis b) {
  switch (b) {
    case EvidenceBasis::site: ++st.site; break;
    case EvidenceBasis::from_node: ++st.from_node; break;
    case EvidenceBasis::to_node: ++st.to_node; break;
    case EvidenceBasis::file: ++st.file; break;
    case EvidenceBasis::none: ++st.none; break;
  }
}

void count_emitter(EvidenceStats& st, std::string_view emitter) {
  auto it = st.emitters.find(emitter);
  if (it == st.emitters.end()) it = st.emitters.emplace(std::string(emitter), 0).first;
  it->second += 1;
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

void set_file(code_domain::Evidence& ev, std::optional<std::string_view> file) {
  ev.file = owned(file);
}
void set_file(EvidenceText& ev, std::optional<std::string_view> file) { ev.file = file; }

// code_domain::fill_site over an owned record or over views (the placed file then views the
// locator's text), so the pass copies no path; the side choice is the shared one.
template <class Ev>
void place_site(Ev& ev, graph::EdgeCategory category, std::optional<NodeKind> to_kind,
                const NodeLocation* from, const NodeLocation* to) {
  if (ev.line) {
    if (from) set_file(ev, from->file);
    ev.basis = EvidenceBasis::site;
    return;
  }
  const code_domain::SiteSide side =
      code_domain::site_side(ev.basis, category, to_kind, from != nullptr, to != nullptr);
  if (side == code_domain::SiteSide::none) {
    ev.basis = EvidenceBasis::none;
    return;
  }
  const bool used_to = side == code_domain::SiteSide::to;
  const NodeLocation* loc = used_to ? to : from;
  set_file(ev, loc->file);
  ev.line = loc->line;
  ev.basis = loc->line ? (used_to ? EvidenceBasis::to_node : EvidenceBasis::from_node)
                       : EvidenceBasis::file;
}

// The place of every distinct node id: the first node of that id in repository order wins.
// Looked up by binary search over the sorted ids.
struct Locator {
  static constexpr size_t kChunk = 2048;
  std::vector<graph::NodeId> ids;
  // The place of ids[k] is places[k / kChunk][k % kChunk]: each chunk of places is made on
  // its own, on the pool.
  std::vector<std::vector<NodeLocation>> places;
  // Texts the places view that are no payload bytes, per chunk of places (deques: a text
  // never moves once its place views it).
  std::vector<std::deque<std::string>> owned;

  const NodeLocation* find(graph::NodeId id) const {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return nullptr;
    const size_t k = size_t(it - ids.begin());
    return &places[k / kChunk][k % kChunk];
  }
};

NodeLocation locate(const graph::RepoGraph& r, const graph::Node& n, std::optional<NodeKind> kind,
                    std::deque<std::string>& owned) {
  NodeLocation loc;
  if (auto v = graph::node_position_in_place(n.cells)) {
    loc.file = v->file, loc.line = v->row;
  } else if (auto p = graph::node_position(n.cells)) {
    loc.file = owned.emplace_back(std::move(p->file)), loc.line = p->row;
  }
  loc.kind = kind;
  if (loc.kind == NodeKind::MODULE && !graph::find_cell(n.cells, graph::CellType::IMPORTS)) {
    const std::string* q = graph::qname_of(r.nav, n.id);
    const std::string* name = graph::name_of(r.nav, n.id);
    if (q && name) {
      size_t cut = q->rfind("::");
      std::string_view last = cut == std::string::npos ? std::string_view(*q) : std::string_view(*q).substr(cut + 2);
      if (!last.empty() && last == *name) {
        std::string f;
        for (size_t i = 0; i < q->size(); ++i) {
          if (q->compare(i, 2, "::") == 0) {
            f += '/';
            ++i;
          } else {
            f += (*q)[i];
          }
        }
        loc.module_file = owned.emplace_back(std::move(f));
      }
    }
  }
  return loc;
}

constexpr size_t kChunk = 2048;

// Each place reads one node of the graph and writes its own slot, so chunks run on the pool.
Locator build_locator(const graph::Graph& g, const NodeKinds& kinds) {
  struct Ref {
    graph::NodeId id;
    uint32_t repo, node;
  };
  size_t total = 0;
  for (const graph::RepoGraph& r : g.repos) total += r.nodes.size();
  std::vector<Ref> refs;
  refs.reserve(total);
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (size_t ni = 0; ni < g.repos[ri].nodes.size(); ++ni)
      refs.push_back({g.repos[ri].nodes[ni].id, uint32_t(ri), uint32_t(ni)});
  // No two refs are equal, so the chunked sort gives the one sorted order.
  parallel::sort_on_pool(refs, [](const Ref& a, const Ref& b) {
    return std::tie(a.id, a.repo, a.node) < std::tie(b.id, b.repo, b.node);
  });
  refs.erase(std::unique(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.id == b.id; }),
             refs.end());
  static_assert(Locator::kChunk == kChunk);
  Locator loc;
  loc.ids.resize(refs.size());
  const size_t parts = (refs.size() + kChunk - 1) / kChunk;
  loc.places.resize(parts);
  loc.owned.resize(parts);
  parallel::run_indexed(parts, [&](size_t part) {
    size_t end = std::min(refs.size(), (part + 1) * kChunk);
    std::vector<NodeLocation>& places = loc.places[part];
    places.reserve(end - part * kChunk);
    for (size_t k = part * kChunk; k < end; ++k) {
      const graph::RepoGraph& r = g.repos[refs[k].repo];
      loc.ids[k] = refs[k].id;
      places.push_back(locate(r, r.nodes[refs[k].node], kind_at(kinds, r, refs[k].repo, refs[k].node),
                              loc.owned[part]));
    }
  });
  return loc;
}

void visit_edge(graph::Edge& e, const Locator& locator, EvidenceStats& st, code_domain::EvidenceHeads& heads);
// The edge's evidence held as a record from here on, its bytes the same.
void hold_records(graph::Edge& e, code_domain::EvidenceHeads& heads) {
  for (graph::Cell& c : e.cells) code_domain::hold_as_record(c, heads);
}

EvidenceStats fill_sites(graph::Graph& g, const graph::resolvers::KindIndex* kinds) {
  Locator locator = build_locator(g, node_kinds(g, kinds));
  // Each edge's placement reads the locator and writes only that edge, so chunks of edges run
  // on the pool; their counts are summed afterwards, in chunk order.
  std::vector<graph::Edge*> edges;
  size_t n_edges = g.cross_edges.size();
  for (const graph::RepoGraph& r : g.repos) n_edges += r.edges.size();
  edges.reserve(n_edges);
  for (graph::RepoGraph& r : g.repos)
    for (graph::Edge& e : r.edges) edges.push_back(&e);
  for (graph::Edge& e : g.cross_edges) edges.push_back(&e);
  std::vector<EvidenceStats> parts((edges.size() + kChunk - 1) / kChunk);
  // Placed evidence is final, so each chunk's edges keep it as records, the chunk's heads
  // shared among them.
  parallel::run_indexed(parts.size(), [&](size_t part) {
    EvidenceStats& st = parts[part];
    code_domain::EvidenceHeads heads;
    size_t end = std::min(edges.size(), (part + 1) * kChunk);
    for (size_t k = part * kChunk; k < end; ++k) {
      visit_edge(*edges[k], locator, st, heads);
      hold_records(*edges[k], heads);
    }
  });
  // The places and the texts they view are freed chunk by chunk on the pool as well.
  parallel::run_indexed(locator.places.size(), [&](size_t part) {
    std::vector<NodeLocation>().swap(locator.places[part]);
    std::deque<std::string>().swap(locator.owned[part]);
  });
  EvidenceStats st;
  for (const EvidenceStats& p : parts) {
    st.edges += p.edges, st.missing += p.missing, st.site += p.site;
    st.from_node += p.from_node, st.to_node += p.to_node, st.file += p.file, st.none += p.none;
    st.synthetic_module += p.synthetic_module;
    for (const auto& [name, n] : p.emitters) st.emitters[name] += n;
  }
  return st;
}

// Places `ev` (evidence without a file) by the ends' locations: the placement rule, then a
// synthetic module's file when the rule found no place.
template <class Ev>
void place(Ev& ev, const graph::Edge& e, const Locator& locator, EvidenceStats& st) {
  const NodeLocation* from = locator.find(e.from);
  const NodeLocation* to = locator.find(e.to);
  place_site(ev, e.category, to ? to->kind : std::nullopt, from && from->file ? from : nullptr,
             to && to->file ? to : nullptr);
  if (ev.basis == EvidenceBasis::none && !ev.line) {
    if (from && from->module_file) {
      set_file(ev, from->module_file), ev.basis = EvidenceBasis::file, ++st.synthetic_module;
    } else if (to && to->module_file) {
      set_file(ev, to->module_file), ev.basis = EvidenceBasis::file, ++st.synthetic_module;
    }
  }
}

void visit_edge(graph::Edge& e, const Locator& locator, EvidenceStats& st, code_domain::EvidenceHeads& heads) {
  ++st.edges;
  const graph::Cell* cell = graph::find_cell(e.cells, graph::CellType::EVIDENCE);
  // Nearly every edge's evidence is in the writer's plain form: it is read, placed and
  // rewritten as views, with no copy of its texts.
  if (auto plain = cell ? read_plain_evidence(*cell) : std::nullopt) {
    if (!plain->file) {
      EvidenceText placed = *plain;
      place(placed, e, locator, st);
      count_basis(st, placed.basis);
      count_emitter(st, placed.emitter);
      if (placed.file != plain->file || placed.line != plain->line || placed.basis != plain->basis)
        code_domain::set_evidence_cell(
            e, graph::Cell{graph::CellType::EVIDENCE,
                           {graph::PayloadKind::Json, heads.record_of(placed.emitter, placed.rule, placed.file,
                                                                      placed.line, placed.basis)}});
      return;
    }
    count_basis(st, plain->basis);
    count_emitter(st, plain->emitter);
    return;
  }
  std::optional<code_domain::Evidence> ev = read_edge_evidence(e.cells);
  if (!ev) {
    ++st.missing;
    return;
  }
  if (!ev->file) {
    code_domain::Evidence copy = *ev;
    place(copy, e, locator, st);
    if (copy != *ev) {
      code_domain::set_evidence_cell(
          e, graph::Cell{graph::CellType::EVIDENCE, {graph::PayloadKind::Json, heads.record_of(copy)}});
      ev = std::move(copy);
    }
  }
  count_basis(st, ev->basis);
  count_emitter(st, ev->emitter);
}

}  // namespace

void fill_evidence_sites(graph::Graph& g, const PassContext& ctx) {
  EvidenceStats st = fill_sites(g, ctx.kinds);
  std::string emitters;
  for (const auto& [name, n] : st.emitters) {
    if (!emitters.empty()) emitters += ',';
    emitters += fmt::format("{}={}", name, n);
  }
  log_line(fmt::format("[evidence] edges={} missing={} site={} from_node={} to_node={} file={} none={} emitters={}",
                       st.edges, st.missing, st.site, st.from_node, st.to_node, st.file, st.none, emitters));
  if (st.synthetic_module > 0)
    log_line(fmt::format("[evidence-file] synthetic MODULE edges placed at their file: {}", st.synthetic_module));
}

void fill_evidence_sites_quiet(graph::Graph& g) { fill_sites(g, nullptr); }

}  // namespace vesk::engine::passes::body
