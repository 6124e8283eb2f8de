// Evidence sites: every edge whose evidence names no file gets the place of the node it is
// best explained by (chosen by category, target kind and the basis hint), with a file-only
// fallback for synthetic module nodes; then counts by basis and emitter.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "log.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::passes::body {
namespace {

using code_domain::EvidenceBasis;
using graph::NodeKind;

struct NodeLocation {
  std::optional<std::string> file;
  std::optional<uint32_t> line;
  std::optional<NodeKind> kind;
  std::optional<std::string> module_file;
};

// The compact form the evidence writer makes (keys emitter, rule?, file?, line?, basis in that
// order), read without building a JSON document; accepted only when writing the result back
// gives the same bytes, so it answers exactly what the strict reader would. Anything else
// goes to the strict reader.
std::optional<code_domain::Evidence> read_canonical(const graph::Cell& cell) {
  std::string_view p = cell.payload.data;
  code_domain::Evidence ev;
  size_t i = 0;
  auto key = [&](std::string_view k) {
    if (p.substr(i, k.size()) != k) return false;
    i += k.size();
    return true;
  };
  auto str = [&]() -> std::optional<std::string> { return i < p.size() ? json::read_string(p, i) : std::nullopt; };
  if (!key("{\"emitter\":")) return std::nullopt;
  auto em = str();
  if (!em) return std::nullopt;
  ev.emitter = std::move(*em);
  if (key(",\"rule\":")) {
    ev.rule = str();
    if (!ev.rule) return std::nullopt;
  }
  if (key(",\"file\":")) {
    ev.file = str();
    if (!ev.file) return std::nullopt;
  }
  if (key(",\"line\":")) {
    uint64_t v = 0;
    size_t start = i;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9' && i - start < 11) v = v * 10 + uint64_t(p[i++] - '0');
    if (i == start || v > UINT32_MAX) return std::nullopt;
    ev.line = uint32_t(v);
  }
  if (!key(",\"basis\":")) return std::nullopt;
  auto basis = str();
  if (!basis) return std::nullopt;
  auto b = code_domain::basis_from_name(*basis);
  if (!b) return std::nullopt;
  ev.basis = *b;
  if (!key("}") || i != p.size()) return std::nullopt;
  if (code_domain::evidence_json(ev) != p) return std::nullopt;
  return ev;
}

std::optional<code_domain::Evidence> read_evidence(std::span<const graph::Cell> cells) {
  const graph::Cell* c = graph::find_cell(cells, graph::CellType::EVIDENCE);
  if (!c) return std::nullopt;
  if (c->payload.kind != graph::PayloadKind::Bytes)
    if (auto ev = read_canonical(*c)) return ev;
  return code_domain::evidence_of(cells);
}

struct EvidenceStats {
  uint64_t edges = 0, missing = 0, site = 0, from_node = 0, to_node = 0, file = 0, none = 0,
           synthetic_module = 0;
  std::map<std::string, uint64_t> emitters;
};

bool to_side_kind(std::optional<NodeKind> k) {
  switch (k.value_or(NodeKind{})) {
    case NodeKind::ENDPOINT: case NodeKind::GRPC_CLIENT: case NodeKind::QUEUE_CONSUMER:
    case NodeKind::QUEUE_PRODUCER: case NodeKind::GRAPHQL_OPERATION: case NodeKind::WS_CLIENT:
    case NodeKind::EVENT_EMITTER: case NodeKind::CLI_INVOCATION: case NodeKind::RPC_CALL:
      return k.has_value();
    default:
      return false;
  }
}

// The placement rule for evidence without a file.
void place_site(code_domain::Evidence& ev, graph::EdgeCategory category,
                std::optional<NodeKind> to_kind, const NodeLocation* from, const NodeLocation* to) {
  if (ev.line) {
    if (from) ev.file = from->file;
    ev.basis = EvidenceBasis::site;
    return;
  }
  bool prefer_to;
  if (ev.basis == EvidenceBasis::from_node) {
    prefer_to = false;
  } else if (ev.basis == EvidenceBasis::to_node) {
    prefer_to = true;
  } else {
    prefer_to = category == graph::EdgeCategory::DEFINES || category == graph::EdgeCategory::CONTAINS ||
                category == graph::EdgeCategory::HAS_ATTRIBUTE || to_side_kind(to_kind);
  }
  const NodeLocation* loc = prefer_to ? to : from;
  bool used_to = prefer_to;
  if (!loc) loc = prefer_to ? from : to, used_to = !prefer_to;
  if (!loc) {
    ev.basis = EvidenceBasis::none;
    return;
  }
  ev.file = loc->file;
  ev.line = loc->line;
  ev.basis = loc->line ? (used_to ? EvidenceBasis::to_node : EvidenceBasis::from_node)
                       : EvidenceBasis::file;
}

void visit_edge(graph::Edge& e, const std::unordered_map<graph::NodeId, NodeLocation>& locator,
                EvidenceStats& st);

EvidenceStats fill_sites(graph::Graph& g) {
  std::unordered_map<graph::NodeId, NodeLocation> locator;
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) {
      if (locator.contains(n.id)) continue;
      NodeLocation loc;
      if (auto p = graph::node_position(n.cells)) loc.file = p->file, loc.line = p->row;
      loc.kind = graph::kind_of(r.nav, n.id);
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
            loc.module_file = std::move(f);
          }
        }
      }
      locator.emplace(n.id, std::move(loc));
    }
  // Each edge's placement reads the locator and writes only that edge, so chunks of edges run
  // on the pool; their counts are summed afterwards, in chunk order.
  std::vector<graph::Edge*> edges;
  for (graph::RepoGraph& r : g.repos)
    for (graph::Edge& e : r.edges) edges.push_back(&e);
  for (graph::Edge& e : g.cross_edges) edges.push_back(&e);
  constexpr size_t kChunk = 2048;
  std::vector<EvidenceStats> parts((edges.size() + kChunk - 1) / kChunk);
  parallel::run_indexed(parts.size(), [&](size_t part) {
    EvidenceStats& st = parts[part];
    size_t end = std::min(edges.size(), (part + 1) * kChunk);
    for (size_t k = part * kChunk; k < end; ++k) visit_edge(*edges[k], locator, st);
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

void visit_edge(graph::Edge& e, const std::unordered_map<graph::NodeId, NodeLocation>& locator,
                EvidenceStats& st) {
  ++st.edges;
  auto ev = read_evidence(e.cells);
  if (!ev) {
    ++st.missing;
    return;
  }
  if (!ev->file) {
    auto f = locator.find(e.from);
    auto t = locator.find(e.to);
    const NodeLocation* from = f != locator.end() ? &f->second : nullptr;
    const NodeLocation* to = t != locator.end() ? &t->second : nullptr;
    code_domain::Evidence copy = *ev;
    place_site(copy, e.category, to ? to->kind : std::nullopt, from && from->file ? from : nullptr,
               to && to->file ? to : nullptr);
    if (copy.basis == EvidenceBasis::none && !copy.line) {
      if (from && from->module_file) {
        copy.file = from->module_file, copy.basis = EvidenceBasis::file, ++st.synthetic_module;
      } else if (to && to->module_file) {
        copy.file = to->module_file, copy.basis = EvidenceBasis::file, ++st.synthetic_module;
      }
    }
    if (copy != *ev) {
      code_domain::set_evidence(e, copy);
      ev = std::move(copy);
    }
  }
  switch (ev->basis) {
    case EvidenceBasis::site: ++st.site; break;
    case EvidenceBasis::from_node: ++st.from_node; break;
    case EvidenceBasis::to_node: ++st.to_node; break;
    case EvidenceBasis::file: ++st.file; break;
    case EvidenceBasis::none: ++st.none; break;
  }
  st.emitters[ev->emitter] += 1;
}

}  // namespace

void fill_evidence_sites(graph::Graph& g, const PassContext&) {
  EvidenceStats st = fill_sites(g);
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

void fill_evidence_sites_quiet(graph::Graph& g) { fill_sites(g); }

}  // namespace vesk::engine::passes::body
