// The declaration lines inside syntax errors that no node holds (see unread.hpp).
#include "vesk/parsers/code/unread.hpp"

#include <algorithm>

#include "vesk/graph/model.hpp"

namespace vesk::parsers::code {
namespace {

bool blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r'; }

uint32_t rows_spanned(std::string_view src, size_t from, size_t to) {
  return static_cast<uint32_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(from),
                                          src.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

}  // namespace

std::vector<graph::UnreadRows> unread_declaration_rows(const std::vector<TSNode>& roots,
                                                       std::string_view source,
                                                       std::vector<uint32_t> decl_rows,
                                                       std::vector<graph::UnreadRows> body_rows,
                                                       DeclarationLineTest declares) {
  // Body rows merged into disjoint ranges, for one search per line.
  std::sort(body_rows.begin(), body_rows.end());
  std::vector<graph::UnreadRows> bodies;
  for (const graph::UnreadRows& r : body_rows) {
    if (r.first > r.last) continue;
    if (!bodies.empty() && r.first <= bodies.back().last + 1) {
      bodies.back().last = std::max(bodies.back().last, r.last);
    } else {
      bodies.push_back(r);
    }
  }
  auto local = [&](uint32_t row) {
    auto it = std::upper_bound(bodies.begin(), bodies.end(), row,
                               [](uint32_t v, const graph::UnreadRows& r) { return v < r.first; });
    return it != bodies.begin() && row <= std::prev(it)->last;
  };
  // The byte ranges of every ERROR node, found by descending only into nodes holding one.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  std::vector<TSNode> pending;
  for (TSNode r : roots) pending.push_back(r);
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    if (ts_node_is_null(n) || !ts_node_has_error(n)) continue;
    if (ts_node_is_error(n)) {
      spans.emplace_back(ts_node_start_byte(n), ts_node_end_byte(n));
      continue;  // what is inside is inside this span too
    }
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t k = 0; k < count; ++k) pending.push_back(ts_node_child(n, k));
  }
  if (spans.empty()) return {};
  std::sort(spans.begin(), spans.end());
  std::sort(decl_rows.begin(), decl_rows.end());
  std::vector<graph::UnreadRows> out;
  uint32_t done = 0;  // bytes before this are scanned
  // A cursor over the file's rows: spans come in order, so rows are counted once.
  size_t row_at = 0;
  uint32_t row_of = 0;
  auto row_before = [&](size_t at) {
    row_of += rows_spanned(source, row_at, at);
    row_at = at;
    return row_of;
  };
  bool last_unread = false;
  uint32_t held_to = 0;  // a held declaration's head row: its lines are held with it
  bool any_held = false;
  for (auto [b, e] : spans) {
    e = std::min<uint32_t>(e, static_cast<uint32_t>(source.size()));
    b = std::max(b, done);
    if (b >= e) continue;
    // Lines that start inside the span, and its first line when the span opens it.
    size_t first = b;
    while (first > 0 && blank_byte(source[first - 1])) --first;
    auto next_line = [&](size_t from) {
      size_t nl = source.find('\n', from);
      return nl == std::string_view::npos ? nl : nl + 1;
    };
    size_t line = (first == 0 || source[first - 1] == '\n') ? first : next_line(b);
    for (; line != std::string_view::npos && line < e; line = next_line(line)) {
      const uint32_t row = row_before(line);
      if (local(row) || (any_held && row <= held_to) || !declares(source.substr(0, e), line)) continue;
      // The declaration's head row: after its annotation lines.
      uint32_t head = row;
      size_t at = line;
      while (true) {
        size_t i = at;
        while (i < e && blank_byte(source[i])) ++i;
        if (i >= e || source[i] != '@') break;
        size_t eol = source.find('\n', i);
        if (eol == std::string_view::npos || eol + 1 >= e) break;
        // An annotation alone on its line: the head is below.
        std::string_view text = source.substr(i, eol - i);
        if (text.find(" fun ") != std::string_view::npos || text.find(" class ") != std::string_view::npos)
          break;
        at = eol + 1;
        ++head;
      }
      auto lo = std::lower_bound(decl_rows.begin(), decl_rows.end(), row);
      bool held = lo != decl_rows.end() && *lo <= head;
      if (held) {
        last_unread = false;
        any_held = true;
        held_to = head;
        continue;
      }
      if (last_unread && !out.empty()) {
        out.back().last = head;
      } else {
        out.push_back(graph::UnreadRows{row, head});
      }
      last_unread = true;
    }
    done = e;
  }
  return out;
}

std::vector<graph::UnreadRows> unread_rows_past_nodes(const std::vector<TSNode>& roots,
                                                      std::string_view source,
                                                      const graph::FileParse& fp,
                                                      DeclarationLineTest declares) {
  std::vector<uint32_t> starts;
  std::vector<graph::UnreadRows> bodies;
  for (const graph::Node& n : fp.nodes) {
    const auto k = graph::kind_of(fp.nav, n.id);
    if (k == graph::NodeKind::MODULE) continue;  // it starts at the file's first row
    for (const graph::Cell& c : n.cells) {
      if (c.kind != graph::CellType::POSITION) continue;
      auto p = graph::position_in_place(c);
      if (!p) continue;
      starts.push_back(p->start_row);
      if ((k == graph::NodeKind::FUNCTION || k == graph::NodeKind::METHOD) && p->end_row > p->start_row)
        bodies.push_back(graph::UnreadRows{p->start_row + 1, p->end_row});
    }
  }
  return unread_declaration_rows(roots, source, std::move(starts), std::move(bodies), declares);
}

}  // namespace vesk::parsers::code
