// The per-graph answer index: degrees, lowered names with their word starts, exact-name
// maps and the file spans of the signal resolution, all in one pass over the view.
#include <algorithm>
#include <mutex>
#include <set>

#include <unicode/uchar.h>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/containers.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::answers {
namespace {

bool is_word_separator(int32_t c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}
bool is_lower_char(int32_t c) {
  if (c >= 'a' && c <= 'z') return true;
  return c >= 0xAA && u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE);
}
bool is_upper_char(int32_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  return c >= 0xC0 && u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE);
}

// Appends the lowered name and records where each marked word start lands in it.
void lower_name_with_words(std::string_view name, std::string& out, std::vector<uint32_t>& starts) {
  const size_t base = out.size();
  // An ASCII name lowers byte for byte: appended whole and lowered in place, a word start
  // where it stands in the name.
  if (std::ranges::all_of(name, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    out.append(name);
    char* o = out.data() + base;
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      if (i > 0) {
        const char prev = name[i - 1];
        if (is_word_separator(prev) || (prev >= 'a' && prev <= 'z' && c >= 'A' && c <= 'Z'))
          starts.push_back(uint32_t(i));
      }
      o[i] = text::ascii_lower(c);
    }
    return;
  }
  size_t i = 0;
  int32_t prev = -1;
  bool first = true;
  while (i < name.size()) {
    size_t at = i;
    const auto b = static_cast<unsigned char>(name[i]);
    const int32_t c = b < 0x80 ? (++i, int32_t(b)) : text::next_char(name, i);
    bool start = !first && prev >= 0 &&
                 (is_word_separator(prev) || (is_lower_char(prev) && c >= 0 && is_upper_char(c)));
    size_t before = out.size();
    if (c >= 0 && c < 0x80) {
      out += text::ascii_lower(char(c));
    } else {
      find::lowercase_into(out, name.substr(at, i - at));
    }
    if (start && out.size() > before) starts.push_back(uint32_t(before - base));
    prev = c;
    first = false;
  }
}

std::vector<std::string> graph_languages(const graph::GraphView& v) {
  std::set<std::string> langs;
  for (const auto& path : v.paths)
    if (auto l = code_domain::code_language_of_path(path)) langs.emplace(*l);
  return {langs.begin(), langs.end()};
}

}  // namespace

std::string_view lowered_name(const NameIndex& ix, uint32_t row) {
  return std::string_view(ix.lowered).substr(ix.lower_at[2 * row], ix.lower_at[2 * row + 1] - ix.lower_at[2 * row]);
}
std::string_view lowered_qname(const NameIndex& ix, uint32_t row) {
  return std::string_view(ix.lowered)
      .substr(ix.lower_at[2 * row + 1], ix.lower_at[2 * row + 2] - ix.lower_at[2 * row + 1]);
}

activation::algo::AdjacencyIndex view_projection(const graph::GraphView& v) {
  std::vector<uint64_t> ids(v.ids.begin(), v.ids.end());
  // Ends by ordinal from the view's out entries (the first row of each end's id), in place of
  // two id searches per edge; an edge with an end that is no node (a dangling row) is left
  // out, as the search would find no row for it.
  constexpr uint32_t kDropped = UINT32_MAX;
  const uint32_t m = graph::edge_count(v);
  std::vector<activation::algo::DenseEdge> edges(m, {kDropped, kDropped, 0});
  for (uint32_t r = 0; r < v.graph_rows; ++r)
    for (const graph::ViewEdge& e : graph::out_edges(v, r))
      if (e.neighbour < v.graph_rows) edges[e.edge] = {r, e.neighbour, graph::id(e.category)};
  std::erase_if(edges, [](const activation::algo::DenseEdge& e) { return e.from == kDropped; });
  auto ix = activation::algo::build_adjacency_dense(std::move(ids), edges,
                                                    activation::algo::CategoryFilter::every());
  // The view's rows past its node records are edge ends that are no node: the walks may
  // reach them, the activation leaves their edges out.
  if (ix.node_count() == v.ids.size()) ix.dangling = v.ids.size() - v.graph_rows;
  return ix;
}

struct AnswerIndex::Names {
  std::once_flag once;
  NameIndex built;
};

namespace {

// The spans of a declaration's POSITION cells past the one the view shows, each once: every
// body a node holds (an overload inline in its class and one defined out of line) answers for
// its lines, so a change inside any of them seeds the node. A container's further places (a
// namespace's line in each of its files) leave each file's lines to that file.
void add_further_bodies(const graph::GraphView& v, uint32_t r, std::deque<std::string>& owned,
                        NameIndex::SpanGroups::Builder& out) {
  if (v.kind[r] == graph::NodeKind{} || is_container_kind(v.kind[r])) return;
  const std::span<const graph::Cell> cells = graph::cells_of(v, r);
  if (std::count_if(cells.begin(), cells.end(), [](const graph::Cell& c) { return c.kind == graph::CellType::POSITION; }) < 2)
    return;
  const std::string_view shown = graph::path_text(v, v.span_path[r]);
  std::vector<FileSpan> seen{{shown, v.ids[r], v.span_start[r], v.span_end[r]}};
  for (const graph::Cell& c : cells) {
    if (c.kind != graph::CellType::POSITION) continue;
    FileSpan s{{}, v.ids[r], 0, 0};
    if (auto in_place = graph::position_in_place(c)) {
      s = {in_place->file, v.ids[r], in_place->start_row, in_place->end_row};
    } else if (auto pos = graph::decode_position(c); pos && pos->start_row && pos->end_row) {
      auto known = std::find_if(seen.begin(), seen.end(), [&](const FileSpan& k) { return k.file == pos->file; });
      s = {known != seen.end() ? known->file : std::string_view(owned.emplace_back(std::move(pos->file))), v.ids[r],
           *pos->start_row, *pos->end_row};
    } else {
      continue;
    }
    if (s.file.empty() || s.end_line < s.start_line || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    out.add(graph::signal::basename(s.file), s);
  }
}

NameIndex build_names(const graph::GraphView& v) {
  NameIndex ix;
  const uint32_t rows = graph::row_count(v);
  ix.degree.assign(rows, 0);
  for (uint32_t r = 0; r < rows; ++r)
    for (const auto& e : graph::out_edges(v, r)) {
      ++ix.degree[r];
      if (e.neighbour != r && e.neighbour < rows) ++ix.degree[e.neighbour];
    }
  ix.lower_at.reserve(2 * size_t(v.graph_rows) + 1);
  ix.word_at.reserve(size_t(v.graph_rows) + 1);
  size_t name_bytes = 0;
  for (uint32_t r = 0; r < v.graph_rows; ++r) name_bytes += v.name[r].size() + v.qname[r].size();
  ix.lowered.reserve(name_bytes);
  NameIndex::RowGroups::Builder by_name, by_qname, by_segment;
  by_name.reserve(v.graph_rows);
  by_qname.reserve(v.graph_rows);
  by_segment.reserve(v.graph_rows);
  NameIndex::SpanGroups::Builder by_basename;
  by_basename.reserve(v.graph_rows);
  // Each stored path's basename once, on the first row that names it.
  std::vector<std::string_view> base_of(v.paths.size());
  std::vector<uint8_t> base_done(v.paths.size(), 0);
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    ix.lower_at.push_back(uint32_t(ix.lowered.size()));
    ix.word_at.push_back(uint32_t(ix.word_starts.size()));
    lower_name_with_words(v.name[r], ix.lowered, ix.word_starts);
    ix.lower_at.push_back(uint32_t(ix.lowered.size()));
    find::lowercase_into(ix.lowered, v.qname[r]);
    if (!v.name[r].empty()) by_name.add(v.name[r], r);
    if (!v.qname[r].empty()) {
      by_qname.add(v.qname[r], r);
      std::string_view q = v.qname[r];
      size_t cut = q.rfind("::");
      by_segment.add(cut == std::string_view::npos ? q : q.substr(cut + 2), r);
    }
    // File spans come from the view's decoded POSITION columns (paths JSON-unescaped).
    if (const uint32_t p = v.span_path[r]; p != graph::kNone) {
      std::string_view file = graph::path_text(v, p);
      std::string_view base;
      if (p < base_of.size()) {
        if (!base_done[p]) base_of[p] = graph::signal::basename(file), base_done[p] = 1;
        base = base_of[p];
      } else {
        base = graph::signal::basename(file);
      }
      by_basename.add(base, {file, v.ids[r], v.span_start[r], v.span_end[r]});
      add_further_bodies(v, r, ix.body_paths, by_basename);
    }
  }
  ix.by_name = std::move(by_name).finish();
  ix.by_qname = std::move(by_qname).finish();
  ix.by_segment = std::move(by_segment).finish();
  ix.by_basename = std::move(by_basename).finish();
  ix.lower_at.push_back(uint32_t(ix.lowered.size()));
  ix.word_at.push_back(uint32_t(ix.word_starts.size()));
  return ix;
}

}  // namespace

const NameIndex& names_of(const AnswerIndex& ix, const graph::GraphView& v) {
  AnswerIndex::Names& n = *ix.names;
  std::call_once(n.once, [&] { n.built = build_names(v); });
  return n.built;
}

AnswerIndex answer_index(const graph::Graph& g, const graph::GraphView& v) {
  AnswerIndex ix;
  const uint32_t rows = graph::row_count(v);
  ix.first_row.assign(rows, false);
  for (const auto& [id, row] : v.by_id)
    if (row < rows) ix.first_row[row] = true;
  for (uint32_t r = 0; r < v.graph_rows && r < rows; ++r)
    if (ix.first_row[r]) ++ix.distinct_nodes;
  ix.languages = graph_languages(v);
  ix.names = std::make_shared<AnswerIndex::Names>();
  ix.flows = new_flow_part();
  ix.repo_edges.push_back(0);
  for (const auto& repo : g.repos) ix.repo_edges.push_back(ix.repo_edges.back() + uint32_t(repo.edges.size()));
  return ix;
}

AnswerIndex build_answer_index(const graph::Graph& g, const graph::GraphView& v) {
  AnswerIndex ix = answer_index(g, v);
  names_of(ix, v);
  return ix;
}

}  // namespace vesk::engine::answers
