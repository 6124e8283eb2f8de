// The text projections' readers of cell payloads, which come from repository text and the
// cells sidecar: the textual POSITION reader, previews, channel lines in both modes, scope
// aliases and the prose and dense texts of a small graph whose qnames and cells are the
// input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "vesk/projection_text/projection_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  using graph::CellType;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)projection_text::json_file_field(text);
  (void)projection_text::json_u32_field(text, "start_line");
  (void)projection_text::leading_digits(text);
  (void)projection_text::cell_preview(text);

  graph::Graph g;
  auto& r = g.repos.emplace_back();
  const size_t cut = size / 2;
  for (uint64_t i = 0; i < 4; ++i) {
    graph::Node n;
    n.id = i + 1;
    n.cells = {graph::json_cell(CellType::POSITION, text), graph::text_cell(CellType::CODE, text),
               graph::text_cell(CellType::DOC, text.substr(cut)), graph::bytes_cell(CellType::VECTOR, text),
               graph::text_cell(CellType(i * 7), text)};
    (void)projection_text::node_span(n);
    graph::define(r.nav, n.id, text.substr(0, cut), text.substr(0, cut + i) + "::x",
                  i == 0 ? graph::NodeKind::MODULE : graph::NodeKind::FUNCTION, std::nullopt);
    r.nodes.push_back(std::move(n));
  }
  for (auto [from, to, category] : {std::tuple{1, 2, graph::EdgeCategory::CALLS}, {2, 99, graph::EdgeCategory::HANDLED_BY}}) {
    graph::Edge e;
    e.from = graph::NodeId(from);
    e.to = graph::NodeId(to);
    e.category = category;
    r.edges.push_back(std::move(e));
  }
  (void)projection_text::prose(g);
  (void)projection_text::dense_text(g);
  (void)projection_text::dense_text_full(g);
  const graph::RepoGraph* repos[] = {&r};
  (void)projection_text::scoped_qname(text, projection_text::scope_table(repos));
  return 0;
}
