// Swift verb routes: a text scan for `.get(`, `.post(`, ... whose arguments hold string
// literals (app.get("users", ":id") is GET /users/id), one ROUTE node per method and path.
// A match that starts inside a comment or a string literal is commented-out or quoted code
// and makes no route.
#include <fmt/format.h>

#include <array>

#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::swift {
namespace {

struct SwiftVerbRow {
  std::string_view search;
  std::string_view method;
};

constexpr SwiftVerbRow kSwiftVerbs[] = {
    {".get(", "GET"},       {".post(", "POST"}, {".put(", "PUT"},         {".patch(", "PATCH"},
    {".delete(", "DELETE"}, {".head(", "HEAD"}, {".options(", "OPTIONS"},
};

// Whether the byte at `at` lies in a comment or in the literal text of a string.
bool in_comment_or_string(TSNode root, uint32_t at, const SwiftFileState& st) {
  TSNode n = ts_node_named_descendant_for_byte_range(root, at, at + 1);
  switch (st.kind(n)) {
    case Kind::Comment:
    case Kind::StringPart:
    case Kind::LineStrText:
    case Kind::LineStringLiteral:
    case Kind::OtherString:
      return true;
    default:
      return false;
  }
}

// The quoted segments of the arguments [from, to), leading ':' dropped, joined by '/'.
std::string swift_route_path(std::string_view text, uint32_t from, uint32_t to,
                             const CloseIndex& idx) {
  std::string path;
  bool first = true;
  uint32_t i = from;
  while (i < to) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    uint32_t q = idx.quote[i + 1];
    if (q == CloseIndex::kNone || q >= to) {
      ++i;
      continue;
    }
    std::string_view seg = text.substr(i + 1, q - i - 1);
    while (!seg.empty() && seg.front() == ':') seg.remove_prefix(1);
    if (!first) path += '/';
    path += seg;
    first = false;
    i = q + 1;
  }
  return path;
}

}  // namespace

CloseIndex build_close_index(std::string_view text) {
  const auto n = static_cast<uint32_t>(text.size());
  CloseIndex idx;
  idx.quote.assign(size_t{n} + 2, CloseIndex::kNone);
  idx.close.assign(size_t{n} + 1, CloseIndex::kNone);
  for (uint32_t p = n; p-- > 0;) {
    char c = text[p];
    if (c == '\\') {
      idx.quote[p] = idx.quote[p + 2];
    } else if (c == '"') {
      idx.quote[p] = p;
    } else {
      idx.quote[p] = idx.quote[p + 1];
    }
    uint32_t close = CloseIndex::kNone;
    if (c == '"') {
      uint32_t q = idx.quote[p + 1];
      if (q != CloseIndex::kNone) close = idx.close[q + 1];
    } else if (c == '(') {
      uint32_t g = idx.close[p + 1];
      if (g != CloseIndex::kNone) close = idx.close[g + 1];
    } else if (c == ')') {
      close = p;
    } else {
      close = idx.close[p + 1];
    }
    idx.close[p] = close;
  }
  return idx;
}

void scan_verb_routes(TSNode root, SwiftFileState& st) {
  std::string_view text = st.source;
  if (text.size() >= CloseIndex::kNone) return;
  // Every search text starts with '.': one pass over the dots finds the occurrences of all
  // rows, where a search per row would read the whole text seven times.
  constexpr size_t kRows = std::size(kSwiftVerbs);
  std::array<std::vector<uint32_t>, kRows> hits;
  for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    std::string_view rest = text.substr(dot);
    for (size_t r = 0; r < kRows; ++r)
      if (rest.starts_with(kSwiftVerbs[r].search)) hits[r].push_back(static_cast<uint32_t>(dot));
  }
  std::optional<CloseIndex> idx;  // built on the first live match
  std::unordered_set<std::string> seen;
  for (size_t r = 0; r < kRows; ++r) {
    const SwiftVerbRow& row = kSwiftVerbs[r];
    size_t pos = 0;
    for (uint32_t hit : hits[r]) {
      if (hit < pos) continue;  // inside the arguments of the row's previous route
      auto start = static_cast<uint32_t>(hit + row.search.size());
      pos = start;
      if (in_comment_or_string(root, hit, st)) continue;
      if (!idx) idx = build_close_index(text);
      uint32_t close = idx->close[start];
      if (close == CloseIndex::kNone || close == start) continue;
      std::string path = swift_route_path(text, start, close, *idx);
      pos = size_t{close} + 1;
      if (path.empty()) continue;
      std::string label = fmt::format("{} /{}", row.method, path);
      if (!seen.insert(label).second) continue;
      add_node(st.out, st.repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
               {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(row.method))});
      st.out.nodes.back().confidence = graph::Confidence::Medium;
    }
  }
}

}  // namespace vesk::parsers::code::swift
