// The dense sigil text: legend, scope aliases, the kind and confidence most nodes share, the
// sorted call topology, then one block per named node with its cells as channel lines.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::projection_text {
namespace {

using graph::CellType;
using graph::Confidence;
using graph::EdgeCategory;
using graph::NodeKind;

constexpr std::string_view kLegend = "[LEGEND]\n> depends    * entry point    @ external";
static_assert(kLegend.size() == 49);

// The short words of the nine common kinds; every other kind is written by its NAME.
constexpr std::array<std::string_view, 10> kKindWords = {
    "", "Module", "Class", "Function", "Method", "Route", "Package", "Interface", "Struct", "Endpoint",
};

std::string_view kind_word(NodeKind k) {
  const uint32_t id = graph::id(k);
  return id >= 1 && id < kKindWords.size() ? kKindWords[id] : graph::node_kind_name(k);
}

constexpr std::array<std::string_view, 3> kConfidenceWords = {"strong", "medium", "weak"};
std::string_view confidence_word(Confidence c) {
  const size_t i = size_t(c);
  return i < kConfidenceWords.size() ? kConfidenceWords[i] : "weak";
}

bool is_topology(EdgeCategory c) {
  return c == EdgeCategory::CALLS || c == EdgeCategory::HANDLED_BY || c == EdgeCategory::HTTP_CALLS;
}

const std::string* first_qname(std::span<const graph::RepoGraph* const> repos, graph::NodeId id) {
  for (const graph::RepoGraph* r : repos)
    if (const std::string* q = graph::qname_of(r->nav, id)) return q;
  return nullptr;
}

// The value whose count is above half of n, if any (at most one can be).
template <class T, size_t N>
std::optional<T> majority(const std::array<uint64_t, N>& counts, uint64_t n) {
  for (size_t i = 0; i < N; ++i)
    if (counts[i] > n / 2) return T(i);
  return std::nullopt;
}

// A module listing several files: the files' names on one line in place of their positions
// and code.
void write_module_summary(std::string& out, const graph::Node& n, bool full) {
  std::vector<std::string_view> files;
  std::vector<const graph::Cell*> rest;
  for (const graph::Cell& c : n.cells) {
    if (c.kind == CellType::CODE) continue;
    if (c.kind == CellType::POSITION && c.payload.kind == graph::PayloadKind::Json) {
      if (auto f = json_file_field(c.payload.data.view())) {
        const size_t slash = f->rfind('/');
        files.push_back(slash == std::string_view::npos ? *f : f->substr(slash + 1));
        continue;
      }
    }
    rest.push_back(&c);
  }
  if (!files.empty()) fmt::format_to(std::back_inserter(out), ":files      {}\n", fmt::join(files, ", "));
  for (const graph::Cell* c : rest) write_cell_line(out, *c, full);
}

}  // namespace

bool is_entry_node(const graph::RepoGraph& repo, const graph::Node& node) {
  const auto kind = graph::kind_of(repo.nav, node.id);
  const std::string* name = graph::name_of(repo.nav, node.id);
  const auto roles = graph::node_roles(kind, node.cells);
  if (code_domain::is_entry(kind, name ? std::string_view(*name) : "", roles)) return true;
  return graph::find_cell(node.cells, CellType::ENTRYPOINT) != nullptr;
}

std::optional<std::string> topology_line(std::span<const graph::RepoGraph* const> repos,
                                         const graph::RepoGraph& owner, const graph::Edge& edge,
                                         std::span<const ScopeAlias> table,
                                         const std::unordered_set<graph::NodeId>& entries) {
  const std::string* from = graph::qname_of(owner.nav, edge.from);
  if (!from) return std::nullopt;
  std::string line = scoped_qname(*from, table);
  if (entries.contains(edge.from)) line += " *";
  line += " > ";
  if (const std::string* to = first_qname(repos, edge.to))
    line += scoped_qname(*to, table);
  else
    fmt::format_to(std::back_inserter(line), "@unresolved#{:x}", edge.to);
  return line;
}

namespace {

// What the rendering reads of each node, looked up once: its kind and qname in its own
// repository's CodeNav and whether it is an entry point.
struct NodeInfo {
  std::optional<NodeKind> kind;
  const std::string* qname = nullptr;
};

// Every qname of the repositories' CodeNav maps by id, the first repository holding one
// winning (the target rule of a topology line), with its scoped form, made once.
struct QnameIndex {
  struct Entry {
    const graph::RepoGraph* repo = nullptr;
    std::string scoped;
    bool entry = false;
  };
  std::unordered_map<graph::NodeId, Entry> by_id;
};

QnameIndex qname_index(std::span<const graph::RepoGraph* const> repos, std::span<const ScopeAlias> table) {
  QnameIndex ix;
  size_t total = 0;
  for (const graph::RepoGraph* r : repos) total += r->nav.qnames.size();
  ix.by_id.reserve(total);
  for (const graph::RepoGraph* r : repos)
    for (const auto& [id, qname] : r->nav.qnames)
      if (auto [it, fresh] = ix.by_id.try_emplace(id); fresh) it->second = {r, scoped_qname(qname, table), false};
  return ix;
}

}  // namespace

std::string render_dense(std::span<const graph::RepoGraph* const> repos,
                         std::span<const graph::Edge> cross_edges, bool full) {
  std::string out;
  const auto table = scope_table(repos);

  uint64_t n = 0;
  std::array<uint64_t, graph::kNodeKindCount + 1> kinds{};
  std::array<uint64_t, 3> confidences{};
  std::vector<std::vector<NodeInfo>> info(repos.size());
  std::unordered_set<graph::NodeId> entries;
  for (size_t ri = 0; ri < repos.size(); ++ri) {
    const graph::RepoGraph& r = *repos[ri];
    info[ri].reserve(r.nodes.size());
    for (const graph::Node& node : r.nodes) {
      ++n;
      NodeInfo& x = info[ri].emplace_back();
      x.kind = graph::kind_of(r.nav, node.id);
      x.qname = graph::qname_of(r.nav, node.id);
      if (x.kind && graph::id(*x.kind) < kinds.size()) ++kinds[graph::id(*x.kind)];
      if (size_t(node.confidence) < confidences.size()) ++confidences[size_t(node.confidence)];
      if (is_entry_node(r, node)) entries.insert(node.id);
    }
  }
  // A kind id outside the table never reaches half of the nodes' count table, so it is never
  // the default: such nodes keep their kind line.
  const auto default_kind = majority<NodeKind>(kinds, n);
  const auto default_confidence = majority<Confidence>(confidences, n);

  out += kLegend;
  out += '\n';
  if (!table.empty()) {
    out += "\n[SCOPES]\n";
    for (const ScopeAlias& row : table) fmt::format_to(std::back_inserter(out), "{} = {}\n", row.alias, row.prefix);
  }
  if (default_kind || default_confidence) {
    out += "\n[DEFAULTS]\n";
    if (default_kind) fmt::format_to(std::back_inserter(out), ":kind       {}\n", kind_word(*default_kind));
    if (default_confidence)
      fmt::format_to(std::back_inserter(out), ":confidence {}\n", confidence_word(*default_confidence));
  }

  QnameIndex qix = qname_index(repos, table);
  for (graph::NodeId id : entries)
    if (auto it = qix.by_id.find(id); it != qix.by_id.end()) it->second.entry = true;
  // topology_line over the index: the source's qname is its owner's, which the index holds
  // whenever the owner is the first repository naming it; otherwise the owner's map decides.
  auto line_of = [&](const graph::RepoGraph& owner, const graph::Edge& e) -> std::optional<std::string> {
    auto from = qix.by_id.find(e.from);
    if (from == qix.by_id.end()) return std::nullopt;  // no repository names the source
    if (from->second.repo != &owner) return topology_line(repos, owner, e, table, entries);
    std::string line = from->second.scoped;
    if (from->second.entry) line += " *";
    line += " > ";
    if (auto to = qix.by_id.find(e.to); to != qix.by_id.end())
      line += to->second.scoped;
    else
      fmt::format_to(std::back_inserter(line), "@unresolved#{:x}", e.to);
    return line;
  };
  std::vector<std::string> lines;
  for (const graph::RepoGraph* r : repos)
    for (const graph::Edge& e : r->edges)
      if (is_topology(e.category))
        if (auto line = line_of(*r, e)) lines.push_back(std::move(*line));
  for (const graph::Edge& e : cross_edges) {
    if (!is_topology(e.category)) continue;
    // The first repository naming the source owns the line.
    if (auto from = qix.by_id.find(e.from); from != qix.by_id.end())
      if (auto line = line_of(*from->second.repo, e)) lines.push_back(std::move(*line));
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  out += "\n[TOPOLOGY]\n";
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  out += '\n';
  lines = {};

  struct Shown {
    std::string_view qname;
    const graph::Node* node;
    const NodeInfo* info;
  };
  std::vector<Shown> shown;
  for (size_t ri = 0; ri < repos.size(); ++ri)
    for (size_t i = 0; i < repos[ri]->nodes.size(); ++i)
      if (const std::string* q = info[ri][i].qname) shown.push_back({*q, &repos[ri]->nodes[i], &info[ri][i]});
  std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.qname < b.qname; });

  for (const Shown& s : shown) {
    out += '[';
    out += scoped_qname(s.qname, table);
    out += ']';
    if (entries.contains(s.node->id)) out += " *";
    out += '\n';
    const auto kind = s.info->kind;
    if (kind && kind != default_kind) fmt::format_to(std::back_inserter(out), ":kind       {}\n", kind_word(*kind));
    if (s.node->confidence != default_confidence)
      fmt::format_to(std::back_inserter(out), ":confidence {}\n", confidence_word(s.node->confidence));
    size_t code_cells = 0;
    for (const graph::Cell& c : s.node->cells) code_cells += c.kind == CellType::CODE;
    if (kind == NodeKind::MODULE && code_cells >= 2) {
      write_module_summary(out, *s.node, full);
    } else {
      const code_domain::CodeSyntax syntax = node_code_syntax(*s.node);
      for (const graph::Cell& c : s.node->cells) write_cell_line(out, c, full, syntax);
    }
    out += '\n';
  }
  return out;
}

namespace {
std::string dense_of(const graph::Graph& g, bool full) {
  std::vector<const graph::RepoGraph*> repos;
  repos.reserve(g.repos.size());
  for (const graph::RepoGraph& r : g.repos) repos.push_back(&r);
  return render_dense(repos, g.cross_edges, full);
}
}  // namespace

std::string dense_text(const graph::Graph& g) { return dense_of(g, false); }
std::string dense_text_full(const graph::Graph& g) { return dense_of(g, true); }

}  // namespace vesk::projection_text
