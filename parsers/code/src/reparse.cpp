// Parsing parts of a file again (see reparse.hpp).
#include "vesk/parsers/code/reparse.hpp"

#include <algorithm>
#include <limits>

namespace vesk::parsers::code {
namespace {

uint32_t rows_between(std::string_view src, size_t from, size_t to) {
  return static_cast<uint32_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(from),
                                          src.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

TSPoint point_at(std::string_view src, uint32_t row_of_from, size_t from, size_t at) {
  const uint32_t row = row_of_from + rows_between(src, from, at);
  const size_t nl = at == 0 ? std::string_view::npos : src.rfind('\n', at - 1);
  return TSPoint{row, static_cast<uint32_t>(at - (nl == std::string_view::npos ? 0 : nl + 1))};
}

// Whether the grammar made up a token below `decl` (its body then runs on over what follows).
bool missing_below(TSNode decl) {
  std::vector<TSNode> pending{decl};
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    if (ts_node_is_missing(n)) return true;
    if (!ts_node_has_error(n)) continue;
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t k = 0; k < count; ++k) pending.push_back(ts_node_child(n, k));
  }
  return false;
}

}  // namespace

std::optional<TSNode> parse_range(Reparse& rp, std::string_view source, uint32_t begin, uint32_t end,
                                  uint32_t begin_row) {
  if (rp.failed) return std::nullopt;
  // The range takes the blanks after its last byte up to the line end: cut straight after a
  // token, the text would end where the file goes on, and a grammar's scanner that reads on to
  // a line end (Kotlin's after an annotation) meets none there.
  while (end < source.size() && (source[end] == ' ' || source[end] == '\t' || source[end] == '\r'))
    ++end;
  if (end < source.size() && source[end] == '\n') ++end;
  constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
  const TSPoint b = point_at(source, begin_row, begin, begin);
  TSRange range = end >= source.size() ? TSRange{b, TSPoint{kEnd, kEnd}, begin, kEnd}
                                       : TSRange{b, point_at(source, begin_row, begin, end), begin, end};
  if (!ts_parser_set_included_ranges(rp.parser, &range, 1)) return std::nullopt;
  auto tree = parse_source(rp.parser, source, *rp.budget);
  ts_parser_set_included_ranges(rp.parser, nullptr, 0);
  if (!tree) {
    if (tree.error().kind != ParseError::Kind::NoTree) rp.failed = tree.error();
    return std::nullopt;
  }
  TSNode root = ts_tree_root_node(tree->get());
  rp.trees.push_back(std::move(*tree));
  return root;
}

bool in_error_below(TSNode decl, std::string_view source, uint32_t at) {
  if (!ts_node_has_error(decl)) return false;
  uint32_t first = at;
  while (first < source.size() && (source[first] == ' ' || source[first] == '\t')) ++first;
  for (TSNode n = ts_node_descendant_for_byte_range(decl, first, first + 1);
       !ts_node_is_null(n) && !ts_node_eq(n, decl); n = ts_node_parent(n))
    if (ts_node_is_error(n)) return true;
  return false;
}

std::optional<std::pair<uint32_t, uint32_t>> swallow_point(TSNode decl, std::string_view source,
                                                           DeclarationLineTest declares) {
  if (!ts_node_has_error(decl)) return std::nullopt;
  const uint32_t from = ts_node_start_byte(decl);
  const uint32_t to = std::min<uint32_t>(ts_node_end_byte(decl), static_cast<uint32_t>(source.size()));
  const uint32_t indent = ts_node_start_point(decl).column;
  std::optional<bool> missing;  // found once, when first asked
  uint32_t row = ts_node_start_point(decl).row;
  for (size_t nl = source.find('\n', from); nl != std::string_view::npos && nl + 1 < to;
       nl = source.find('\n', nl + 1)) {
    ++row;
    const auto at = static_cast<uint32_t>(nl + 1);
    uint32_t first = at;
    while (first < to && (source[first] == ' ' || source[first] == '\t')) ++first;
    if (first - at > indent || first >= to || !declares(source.substr(0, to), at)) continue;
    if (!in_error_below(decl, source, at)) {
      if (!missing) missing = missing_below(decl);
      if (!*missing) continue;
    }
    return std::pair{at, row};
  }
  return std::nullopt;
}

}  // namespace vesk::parsers::code
