// The prose projection: one readable block per node, its documentation or code cut to three
// lines.
#include <fmt/format.h>

#include "vesk/graph/text.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::projection_text {
namespace {

// The first DOC text, else the first CODE text; a JSON or bytes payload never counts.
const graph::Cell* body_cell(const graph::Node& n) {
  for (graph::CellType t : {graph::CellType::DOC, graph::CellType::CODE})
    for (const graph::Cell& c : n.cells)
      if (c.kind == t && c.payload.kind == graph::PayloadKind::Text) return &c;
  return nullptr;
}

}  // namespace

std::string prose(const graph::Graph& g) {
  std::string out;
  auto sink = std::back_inserter(out);
  for (const graph::RepoGraph& repo : g.repos) {
    for (const graph::Node& n : repo.nodes) {
      const auto kind = graph::kind_of(repo.nav, n.id);
      const std::string_view kind_text = kind ? graph::node_kind_name(*kind) : "NODE";
      const std::string* qname = graph::qname_of(repo.nav, n.id);
      fmt::format_to(sink, "{} {}", kind_text, qname ? std::string_view(*qname) : "");
      if (auto span = node_span(n))
        fmt::format_to(sink, " [{}:{}-{}]", span->file, uint64_t(span->start_line) + 1,
                       uint64_t(span->end_line) + 1);
      out += '\n';
      if (const graph::Cell* body = body_cell(n)) {
        const auto lines = text::split_lines(body->payload.data.view());
        for (size_t i = 0; i < lines.size() && i < 3; ++i) {
          out += "    ";
          out += text::trim_end(lines[i]);
          out += '\n';
        }
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace vesk::projection_text
