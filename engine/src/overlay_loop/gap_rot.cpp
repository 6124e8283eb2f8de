// Overlay rot gaps: overlay stanzas that bind no node, [[edge]] stanzas the build already
// extracts, and cells-sidecar rows whose qualified name names no node. Files are read through
// the repository-file reader, so a link out of the root, a FIFO or a folder is never opened.
#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <set>

#include "gap_context.hpp"
#include "sidecar/cells.hpp"
#include "sidecar/rows.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::gaps {
namespace {

// Checks declared names against the built graph and appends one gap row to the shared context for
// each that fails. For every repository root, rot_rows sets up a RootScan, loads the overlay and
// hands its stanzas to the edge, anchor and entrypoint passes, then reads the two sidecar files
// line by line. The passes differ in scope: anchors and sidecar rows must bind in their own
// repository, while edge ends and entrypoints may bind in any. Row ids come from gap_id over a key
// that starts with the repository id, so equal stanzas in two repositories have different keys.
constexpr std::string_view kOverlayPath = ".vesk/overlay.toml";

// Joins the parts with the unit separator, so ("ab", "c") and ("a", "bc") give different keys. An
// empty part still adds its separator after the first position, which keeps later parts in place.
std::string key_of(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out += '\x1f';
    first = false;
    out += p;
  }
  return out;
}

// The nodes named `qname` exactly, of one repository or of all, optionally of one kind: the
// answer index's rows by qname, so no name table is built per call. Smallest id first.
std::vector<graph::NodeId> named(const answers::AnswerGraph& a, std::string_view qname,
                                 std::optional<graph::RepoId> repo, std::optional<graph::NodeKind> kind = {}) {
  std::vector<graph::NodeId> out;
  const graph::GraphView& v = a.view;
  for (uint32_t row : answers::names_of(a).by_qname.find(qname)) {
    // Rows of the default kind are skipped even when no kind is asked for, so such a row alone
    // doesn't make a name bind.
    if (v.kind[row] == graph::NodeKind{} || (kind && v.kind[row] != *kind)) continue;
    if (repo && v.nodes[row]->repo != *repo) continue;
    out.push_back(v.ids[row]);
  }
  // node_anywhere takes the front element, so this sort makes its choice the same whatever order
  // the index returns.
  std::ranges::sort(out);
  return out;
}

struct RootScan {
  GapContext& c;
  graph::RepoId repo;
  std::string label;
  // Built on the first hinted row that fails the plain name lookup, then reused for both sidecar
  // files of this repository.
  std::optional<sidecar::QnameIndex> own;  // with identity tables, only for hinted rows
  std::string_view root;

  bool binds_here(std::string_view name) const { return !named(c.a, name, repo).empty(); }
  // Bound in this repository, else in any: the node the lookup finds first.
  std::optional<graph::NodeId> node_anywhere(std::string_view name) const {
    // The empty second scope means no repository filter. A name held both here and elsewhere
    // therefore resolves to the local node, even if the other has a smaller id.
    for (auto scope : {std::optional<graph::RepoId>(repo), std::optional<graph::RepoId>()})
      if (auto ids = named(c.a, name, scope); !ids.empty()) return ids.front();
    return std::nullopt;
  }
  bool binds_anywhere(std::string_view name) const { return node_anywhere(name).has_value(); }
  // A sidecar row names no node: no node of that name (and kind), and a hint that re-keys none.
  bool orphaned(const std::string& qname, const std::optional<std::string>& kind, const std::optional<std::string>& hint) {
    std::optional<graph::NodeKind> k;
    // The assignment in the condition also sets the filter for the lookup below. A kind that is
    // absent leaves it empty, and the name may then match a node of any accepted kind.
    if (kind && !(k = graph::node_kind_from_name(*kind))) return false;  // refused, not orphaned
    if (!named(c.a, qname, repo, k).empty()) return false;
    if (!hint) return true;
    if (!own) own = sidecar::build_qname_index(c.a.graph, repo);
    // Only the Orphaned outcome counts; any other result of the hinted lookup produces no gap row.
    return sidecar::find_target_node(*own, qname, kind, hint).kind == sidecar::CellAnchor::Kind::Orphaned;
  }
};

// Fills the fields that all overlay findings share. The file is the fixed path relative to the
// root, so the repository label has to travel in the detail text.
GapRow overlay_row(std::string_view category, const std::string& id, std::string_view kind, std::string_view qname,
                   uint32_t line, std::string detail) {
  GapRow r;
  r.id = id;
  r.category = category;
  r.qname = qname;
  r.kind = kind;
  r.file = std::string(kOverlayPath);
  r.line = line;
  r.detail = std::move(detail);
  r.suggest = "remove";
  r.tier = "fact";
  return r;
}

GapRow orphaned_rule_row(std::string_view label, const std::string& id, std::string_view kind, std::string_view qname,
                         uint32_t line, std::string_view detail) {
  return overlay_row("orphaned_rule", id, kind, qname, line, fmt::format("repo={} {}", label, detail));
}

// Lines of the [[edge]] stanzas the loader dropped, read back from its warnings.
std::vector<uint64_t> dropped_edge_lines(const overlay::OverlayFile& f) {
  std::vector<uint64_t> out;
  const std::string prefix = std::string(kOverlayPath) + ":";
  for (std::string_view w : f.warnings) {
    if (!w.starts_with(prefix)) continue;
    w.remove_prefix(prefix.size());
    // from_chars accepts no leading plus sign, so it has to go before the number is parsed.
    if (w.starts_with('+')) w.remove_prefix(1);
    uint64_t line = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), line);
    if (ec != std::errc{} || end == w.data()) continue;
    w.remove_prefix(end - w.data());
    if (w.starts_with(": [[edge]] ")) out.push_back(line);
  }
  return out;
}

// An edge of the graph from -> to of this category that no overlay stanza made.
bool extracted(const graph::GraphView& v, graph::NodeId from, graph::NodeId to, graph::EdgeCategory cat) {
  auto f = graph::row_of(v, from), t = graph::row_of(v, to);
  if (!f || !t) return false;
  for (const graph::ViewEdge& e : graph::out_edges(v, *f, cat)) {
    if (e.neighbour != *t) continue;
    bool by_overlay = false;
    // Provenance is found by a text search in the payload, so payloads of kind Bytes are left out
    // of it.
    for (const graph::Cell& cell : v.edges[e.edge]->cells)
      if (cell.kind == graph::CellType::ORIGIN && cell.payload.kind != graph::PayloadKind::Bytes &&
          cell.payload.data.view().find("\"provenance\":\"overlay:") != std::string_view::npos)
        by_overlay = true;
    if (!by_overlay) return true;
  }
  return false;
}

void edge_rows(RootScan& s, const overlay::OverlayFile& f) {
  GapContext& c = s.c;
  const std::vector<uint64_t> dropped = dropped_edge_lines(f);
  const std::string repo = std::to_string(s.repo);
  size_t kept_before = 0;
  for (const auto& stanza : f.config.edge) {
    const overlay::EdgeDecl& e = stanza.value;
    const uint32_t line = f.line_of(stanza.range.start);
    const size_t handle =
        1 + kept_before++ + std::ranges::count_if(dropped, [&](uint64_t l) { return l < line; });
    const std::string key = key_of({repo, "edge", e.from, e.to, e.category});
    const auto from = s.node_anywhere(e.from);
    const auto to = s.node_anywhere(e.to);
    if (!from || !to) {
      if (!c.computes("orphaned_rule")) continue;
      // Neither end bound gives "from,to", and the row then carries the from name as its qname.
      const std::string_view missing = !from ? (to ? "from" : "from,to") : "to";
      c.rows.push_back(orphaned_rule_row(
          s.label, gap_id(c.ids, "orphaned_rule", key), "edge", !from ? e.from : e.to, line,
          fmt::format("edge#{} from={} to={} category={} (no node: {})", handle, e.from, e.to, e.category, missing)));
      continue;
    }
    const auto cat = graph::category_from_name(e.category);
    // The edge walk comes last, after the cheap tests, and needs both ends bound, which the branch
    // above ensures.
    if (!cat || !c.computes("redundant_rule") || !extracted(c.a.view, *from, *to, *cat)) continue;
    c.rows.push_back(overlay_row("redundant_rule", gap_id(c.ids, "redundant_rule", key), "edge", e.from, line,
                                 fmt::format("repo={} edge#{} {} -> {} category={} (already extracted)", s.label,
                                             handle, e.from, e.to, e.category)));
  }
}

void anchor_rows(RootScan& s, const overlay::OverlayFile& f) {
  GapContext& c = s.c;
  const std::string repo = std::to_string(s.repo);
  // The views point into the loaded overlay, which must outlive this list; label and key are built
  // here and so are owned.
  struct Anchor {
    std::string_view kind, anchor;
    std::string label, key;
    uint32_t line;
  };
  std::vector<Anchor> anchors;
  for (const auto& st : f.config.constraint)
    if (st.value.anchor)
      anchors.push_back({"constraint", *st.value.anchor, "constraint " + st.value.id,
                         key_of({repo, "constraint", st.value.id}), f.line_of(st.range.start)});
  for (const auto& st : f.config.decision)
    if (st.value.anchor)
      anchors.push_back({"decision", *st.value.anchor, "decision " + st.value.id,
                         key_of({repo, "decision", st.value.id}), f.line_of(st.range.start)});
  // Counts every note, with or without an id, so an unnamed second note is shown as note#2.
  size_t position = 0;
  for (const auto& st : f.config.note) {
    ++position;
    const overlay::NoteDecl& n = st.value;
    // A note without an id is keyed by anchor and text rather than position, so moving it in the
    // file leaves its key unchanged.
    anchors.push_back({"note", n.anchor, n.id ? "note " + *n.id : fmt::format("note note#{}", position),
                       n.id ? key_of({repo, "note", *n.id}) : key_of({repo, "note", n.anchor, n.text}),
                       f.line_of(st.range.start)});
  }
  for (const Anchor& a : anchors) {
    if (s.binds_here(a.anchor)) continue;
    c.rows.push_back(orphaned_rule_row(s.label, gap_id(c.ids, "orphaned_rule", a.key), a.kind, a.anchor, a.line,
                                       fmt::format("{} anchor={} (no node)", a.label, a.anchor)));
  }
}

void entrypoint_rows(RootScan& s, const overlay::OverlayFile& f, std::vector<std::string_view>& sorted_qnames) {
  GapContext& c = s.c;
  for (const auto& p : f.config.entrypoints.qnames) {
    const std::string& pattern = p.value;
    bool bound;
    if (pattern.ends_with("::*")) {
      // Filled at the first wildcard and kept for later repositories. The views borrow from
      // c.nodes, so those names must not change while the scan runs.
      if (sorted_qnames.empty()) {
        for (const GapNode& n : c.nodes) sorted_qnames.push_back(n.qname);
        std::ranges::sort(sorted_qnames);
      }
      // Drops only the star: "app::*" becomes "app::", which matches "app::run" but neither "app"
      // nor "apple::run".
      const std::string_view prefix = std::string_view(pattern).substr(0, pattern.size() - 1);
      auto it = std::ranges::lower_bound(sorted_qnames, prefix);
      // Names sharing a prefix are contiguous once sorted, so if any name starts with it, the
      // first one not below it does.
      bound = it != sorted_qnames.end() && it->starts_with(prefix);
    } else {
      bound = s.binds_anywhere(pattern);
    }
    if (bound) continue;
    c.rows.push_back(orphaned_rule_row(s.label,
                                       gap_id(c.ids, "orphaned_rule", key_of({std::to_string(s.repo), "entrypoints", pattern})),
                                       "entrypoint", pattern, f.line_of(p.range.start),
                                       fmt::format("entrypoints qname={} (no node)", pattern)));
  }
}

std::string_view trimmed(std::string_view s) {
  const auto ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

struct SidecarLine {
  std::string qname;
  std::optional<std::string> kind, hint;
  std::string cell;  // the cell type name of the row
};

// A file the reader returns nothing for adds no rows. Blank, invalid UTF-8 or unparsable lines are
// skipped but still counted, so reported line numbers match the file.
void sidecar_rows(RootScan& s, std::string_view name, bool vectors) {
  GapContext& c = s.c;
  const std::filesystem::path root(s.root);
  auto bytes = code_domain::read_repo_file(root / std::string(name),
                                           vectors ? sidecar::kVectorsFileCap : sidecar::kCellsFileCap, root);
  if (!bytes) return;
  std::string_view text = *bytes;
  // A leading byte order mark would otherwise stay attached to the first row and reach the parser.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int64_t number = 0;
  for (;;) {
    ++number;
    const size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const std::string_view line = trimmed(raw);
    if (!line.empty() && vesk::text::valid_utf8(raw)) {
      std::optional<SidecarLine> row;
      if (vectors) {
        if (auto r = sidecar::parse_vector_row(line)) row = SidecarLine{r->qname, r->kind, r->hint, "VECTOR"};
      } else if (auto r = sidecar::parse_cell_row(line)) {
        // A cell name the graph doesn't know is reported as plain CELL, in the key as well as in
        // the row.
        row = SidecarLine{r->qname, r->kind, r->hint,
                          graph::cell_type_from_name(r->cell) ? r->cell : std::string("CELL")};
      }
      if (row) {
        if (s.orphaned(row->qname, row->kind, row->hint)) {
          GapRow g;
          g.id = gap_id(c.ids, "orphaned_cell",
                        key_of({std::to_string(s.repo), name, row->cell, row->qname, row->kind.value_or(""),
                                row->hint.value_or("")}));
          g.category = "orphaned_cell";
          g.qname = row->qname;
          g.kind = row->cell;
          g.file = std::string(name);
          g.line = number;
          g.detail = fmt::format("repo={} cell={}", s.label, row->cell);
          if (row->kind) g.detail += " kind=" + *row->kind;
          if (row->hint) g.detail += " hint=" + *row->hint;
          g.suggest = "vesk cell ls --check --rekey";
          g.tier = "fact";
          c.rows.push_back(std::move(g));
        }
      }
    }
    // Tested after the line is handled, so a last line without a newline is still read.
    if (nl == std::string_view::npos) break;
  }
}

}  // namespace

// The name list lives outside the loop because wildcards match across repositories, while each
// RootScan and its index serve one. The overlay is loaded only if a rule category is wanted, and
// edge_rows checks the two categories itself.
void rot_rows(GapContext& c, const RepoRoots& roots) {
  std::vector<std::string_view> sorted_qnames;
  const bool rules = c.computes("orphaned_rule") || c.computes("redundant_rule");
  for (const auto& [repo, root] : roots) {
    RootScan s{c, repo, c.label(repo), std::nullopt, root};
    if (rules) {
      if (auto f = overlay::load(root)) {
        edge_rows(s, *f);
        if (c.computes("orphaned_rule")) {
          anchor_rows(s, *f);
          entrypoint_rows(s, *f, sorted_qnames);
        }
      }
    }
    if (c.computes("orphaned_cell")) {
      sidecar_rows(s, ".vesk/cells.jsonl", false);
      sidecar_rows(s, ".vesk/vectors.jsonl", true);
    }
  }
}

}  // namespace vesk::engine::gaps
