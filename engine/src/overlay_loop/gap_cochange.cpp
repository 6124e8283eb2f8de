// Co-change gaps: file pairs that history says change together, joined by no static link.
// The link index reads node files from POSITION cells and neighbours from the view's edge
// arrays; the link test passes only through nodes without a file, at most three edges deep.
#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "gap_context.hpp"
#include "log.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/engine/external.hpp"

namespace vesk::engine::cochange {
namespace {

using graph::EdgeCategory;

// CO_CHANGES must be excluded, or the edge that proposes a pair would itself prove the pair
// linked. Sharing a container or a definer is no link either.
bool links(EdgeCategory c) {
  return c != EdgeCategory::DEFINES && c != EdgeCategory::CONTAINS && c != EdgeCategory::CO_CHANGES;
}

// The rows that carry `file` in `repo`, as a span into the index; empty when the file is unknown
// or belongs only to other repositories.
std::span<const uint32_t> rows_of(const LinkIndex& ix, graph::RepoId repo, std::string_view file) {
  auto f = ix.file_index.find(std::string(file));
  if (f == ix.file_index.end()) return {};
  auto it = ix.rows_of_file.find({repo, f->second});
  return it == ix.rows_of_file.end() ? std::span<const uint32_t>{} : std::span<const uint32_t>(it->second);
}


// Text after the last dot of the file name; none when the name has no dot but its first byte.
std::optional<std::string_view> extension(std::string_view path) {
  // Only the file name is searched, so a dot in a directory doesn't count. "src/a.tar.gz" gives
  // "gz", ".gitignore" gives none, and "a." gives an empty text, which is not the same as none.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

// Builds the file lookups in both directions. The files of row r are `file_of` from `file_at[r]`
// up to `file_at[r + 1]`, and `rows_of_file` goes back from repository and file to rows. The index
// keeps a pointer to the view, so the view must outlive it.
LinkIndex direct_link_pairs(const graph::GraphView& v) {
  LinkIndex ix;
  ix.view = &v;
  const uint32_t rows = graph::row_count(v);
  ix.entered.assign(rows, false);
  ix.file_at.assign(rows + 1, 0);
  std::vector<std::string_view> seen;
  for (uint32_t r = 0; r < rows; ++r) {
    // Set before the skips below, so that a skipped row gets an empty range instead of a stale
    // offset.
    ix.file_at[r] = static_cast<uint32_t>(ix.file_of.size());
    if (r >= v.graph_rows) continue;
    // Several rows may share an id; only the one `row_of` answers with is entered, which is also
    // the row that edge ends resolve to later.
    if (auto first = graph::row_of(v, v.ids[r]); !first || *first != r) continue;
    ix.entered[r] = true;
    seen.clear();
    for (const graph::Cell& cell : graph::cells_of(v, r)) {
      if (cell.kind != graph::CellType::POSITION) continue;
      // Owns the text when the cell can't be read in place. It dies with this iteration, which is
      // why `seen` takes its view from the map key and not from `file`.
      std::string decoded;
      std::string_view file;
      if (auto p = graph::position_in_place(cell)) file = p->file;
      else if (auto d = graph::decode_position(cell)) file = decoded = std::move(d->file);
      if (file.empty() || std::ranges::find(seen, file) != seen.end()) continue;
      auto [it, fresh] = ix.file_index.try_emplace(std::string(file), static_cast<uint32_t>(ix.files.size()));
      if (fresh) ix.files.emplace_back(file);
      seen.push_back(it->first);
      ix.file_of.push_back(it->second);
      ix.rows_of_file[{v.nodes[r]->repo, it->second}].push_back(r);
    }
  }
  ix.file_at[rows] = static_cast<uint32_t>(ix.file_of.size());
  return ix;
}

std::span<const uint32_t> row_files(const LinkIndex& ix, uint32_t row) {
  if (row + 1 >= ix.file_at.size()) return {};
  return std::span(ix.file_of).subspan(ix.file_at[row], ix.file_at[row + 1] - ix.file_at[row]);
}

std::vector<graph::NodeId> file_nodes(const LinkIndex& ix, graph::RepoId repo, std::string_view file) {
  std::vector<graph::NodeId> out;
  for (uint32_t r : rows_of(ix, repo, file)) out.push_back(ix.view->ids[r]);
  return out;
}

// A breadth-first search from all rows of `a` towards any row of `b`, following edges in both
// directions. A row that carries both files counts as a direct link. An unknown file on either
// side gives none.
LinkKind bridged_link_pairs(const LinkIndex& ix, graph::RepoId repo, std::string_view a, std::string_view b) {
  const graph::GraphView& v = *ix.view;
  const auto na = rows_of(ix, repo, a), nb_rows = rows_of(ix, repo, b);
  if (na.empty()) return LinkKind::none;
  const std::unordered_set<uint32_t> nb(nb_rows.begin(), nb_rows.end());
  for (uint32_t r : na)
    if (nb.contains(r)) return LinkKind::direct;
  std::unordered_set<uint32_t> visited(na.begin(), na.end());
  std::vector<uint32_t> frontier(na.begin(), na.end()), next;
  for (int depth = 1; depth <= 3 && !frontier.empty(); ++depth) {
    next.clear();
    for (uint32_t r : frontier)
      for (auto side : {graph::out_edges(v, r), graph::in_edges(v, r)})
        for (const graph::ViewEdge& e : side) {
          // The target test must come before the file test: rows of `b` carry a file and would
          // never enter the frontier. With x and y free of files, a-x-y-b is found at depth 3 as
          // bridged; if x has a file, that path ends there.
          if (e.neighbour == r || !links(e.category)) continue;
          if (nb.contains(e.neighbour)) return depth == 1 ? LinkKind::direct : LinkKind::bridged;
          if (depth < 3 && row_files(ix, e.neighbour).empty() && visited.insert(e.neighbour).second)
            next.push_back(e.neighbour);
        }
    frontier.swap(next);
  }
  return LinkKind::none;
}

std::vector<CochangePair> cochange_gap_rows(const graph::GraphView& v,
                                            std::string_view surface) {
  std::vector<uint32_t> edges;
  for (uint32_t e = 0; e < graph::edge_count(v); ++e)
    if (v.edges[e]->category == EdgeCategory::CO_CHANGES) edges.push_back(e);
  uint64_t pairs = 0, direct = 0, bridged = 0;
  std::vector<CochangePair> out;
  if (!edges.empty()) {
    const LinkIndex ix = direct_link_pairs(v);
    struct Kept {
      uint32_t row_a, row_b;
      uint32_t cochanges, ratio;
    };
    // The names are views into `ix.files`, which no longer grows. They are put in order before use
    // as a key, so edges recorded from A to B and from B to A fold into one pair.
    std::map<std::tuple<graph::RepoId, std::string_view, std::string_view>, Kept> keys;
    for (uint32_t e : edges) {
      const graph::Edge& edge = *v.edges[e];
      auto from = graph::row_of(v, edge.from), to = graph::row_of(v, edge.to);
      if (!from || !to) continue;
      auto ff = row_files(ix, *from), tf = row_files(ix, *to);
      // Only the first file of each end speaks for its node.
      if (ff.empty() || tf.empty() || ff[0] == tf[0]) continue;
      // An edge without a pair cell still takes part, with both numbers at zero.
      uint32_t cochanges = 0, ratio = 0;
      if (auto p = external::pair_attn(edge.cells)) {
        cochanges = p->cochanges;
        ratio = static_cast<uint32_t>(std::min<uint64_t>(p->ratio_permille, UINT32_MAX));
      }
      std::string_view fa = ix.files[ff[0]], fb = ix.files[tf[0]];
      uint32_t ra = *from, rb = *to;
      // The rows swap together with the names, so that `node_a` stays the node of `file_a`.
      if (fb < fa) std::swap(fa, fb), std::swap(ra, rb);
      auto [it, fresh] = keys.try_emplace({v.nodes[*from]->repo, fa, fb}, Kept{ra, rb, cochanges, ratio});
      // Among several edges for one pair the highest count wins with its own rows and ratio; on a
      // tie the earlier edge stays.
      if (!fresh && cochanges > it->second.cochanges) it->second = Kept{ra, rb, cochanges, ratio};
    }
    pairs = keys.size();
    for (const auto& [key, kept] : keys) {
      const auto& [repo, fa, fb] = key;
      const LinkKind k = bridged_link_pairs(ix, repo, fa, fb);
      if (k == LinkKind::direct) ++direct;
      else if (k == LinkKind::bridged) ++bridged;
      if (k != LinkKind::none) continue;
      CochangePair p;
      p.file_a = fa, p.file_b = fb;
      if (auto l = code_domain::code_language_of_path(fa)) p.language_a = std::string(*l);
      if (auto l = code_domain::code_language_of_path(fb)) p.language_b = std::string(*l);
      // Extensions decide only when a language is unknown on at least one side. Two files without
      // any extension compare equal and are not cross-language.
      p.cross_language = p.language_a && p.language_b ? *p.language_a != *p.language_b : extension(fa) != extension(fb);
      p.cochanges = kept.cochanges, p.ratio_permille = kept.ratio;
      p.node_a = v.ids[kept.row_a], p.node_b = v.ids[kept.row_b];
      out.push_back(std::move(p));
    }
    // Rows equal in count and both files can come from different repositories; the stable sort
    // leaves them in the repository order of `keys`.
    std::ranges::stable_sort(out, [](const CochangePair& x, const CochangePair& y) {
      if (x.cochanges != y.cochanges) return x.cochanges > y.cochanges;
      return std::tie(x.file_a, x.file_b) < std::tie(y.file_a, y.file_b);
    });
  }
  // Written even when the view has no CO_CHANGES edge, with all numbers at zero.
  log_line(fmt::format("[cochange] pairs={} linked={} gaps={} (direct={} bridged={}) surface={}", pairs,
                       direct + bridged, out.size(), direct, bridged, surface));
  return out;
}

}  // namespace vesk::engine::cochange

namespace vesk::engine::gaps {

void cochange_rows(GapContext& c) {
  for (const cochange::CochangePair& p : cochange::cochange_gap_rows(c.a.view, "gaps")) {
    answers::LocatedNode at = answers::node_label(c.a, p.node_a);
    auto row_b = graph::row_of(c.a.view, p.node_b);
    GapRow r;
    // The key joins the first node and the second file, so one node with gaps to two files gets
    // two distinct keys.
    r.id = gap_id(c.ids, "cochange_no_edge", fmt::format("{}\x1f{}", p.node_a, p.file_b));
    r.category = "cochange_no_edge";
    r.qname = std::move(at.qname);
    r.kind = std::move(at.kind);
    r.file = p.file_a;
    r.line = at.line;
    r.detail = fmt::format("with={} ({}); cochanges={}; ratio_permille={}; languages={},{}", p.file_b,
                           row_b ? c.qname_or_unknown(*row_b) : "?", p.cochanges, p.ratio_permille,
                           p.language_a.value_or("?"), p.language_b.value_or("?"));
    if (p.cross_language) r.detail += "; cross_language";
    r.suggest = "edge";
    r.tier = "heuristic";
    c.rows.push_back(std::move(r));
  }
}

}  // namespace vesk::engine::gaps
