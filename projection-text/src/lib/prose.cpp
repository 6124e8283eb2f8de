// The prose projection: one readable block per node, its documentation or code cut to three
// lines.
#include <fmt/format.h>

#include <algorithm>

#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::projection_text {
namespace {

// How far past a quoted preview its statement is read for secrets.
constexpr size_t kStatementReach = 4096;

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
        std::string_view shown = body->payload.data.view();
        std::string masked;
        // Three lines of code quoted for a reader: a secret literal in them is masked as a
        // value cell masks it, read with the lines that follow so a statement or a literal the
        // cut runs through is seen whole. Documentation was redacted when it was stored.
        if (body->kind == graph::CellType::CODE) {
          const auto all = text::split_lines(shown);
          if (all.size() > 3) {
            const size_t cut = size_t(all[3].data() - shown.data());
            size_t end = std::min(shown.size(), cut + kStatementReach);
            if (const size_t lf = shown.find('\n', end); end < shown.size() && lf != std::string_view::npos) end = lf;
            shown = shown.substr(0, end);
          }
          masked = code_domain::redact_code(shown, node_code_syntax(n)).text;
          shown = masked;
        }
        const auto lines = text::split_lines(shown);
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
