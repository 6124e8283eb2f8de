// The change-impact readers of outside bytes: a pasted diff or changed-file list (files,
// header paths, target paths), the ingest's ATTN and FAIL payloads, and the review report's
// cells over repository text (never a line break, never an unescaped pipe in a table cell).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/external.hpp"
#include "vesk/engine/review.hpp"
#include "vesk/engine/tests_for.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& f : engine::diff_impact::diff_files(text)) (void)f.hunks;
  (void)engine::diff_impact::header_path(text, "b/");
  (void)engine::tests_for::diff_lines(text);
  for (auto kind : {graph::PayloadKind::Text, graph::PayloadKind::Json, graph::PayloadKind::Bytes}) {
    const graph::Cell cells[] = {graph::Cell(graph::CellType::ATTN, graph::CellPayload(kind, text))};
    (void)engine::external::module_attn(cells);
    (void)engine::external::pair_attn(cells);
  }
  namespace review = engine::review;
  const std::string owned(text);
  for (const std::string& cell : {review::md_cell(text), review::code_cell(owned), review::md_prose(text),
                                  review::sentence(text), review::at_cell(owned, 7), review::absence_line(owned)}) {
    if (cell.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  for (const std::string& cell : {review::md_cell(text), review::code_cell(owned)})
    for (size_t i = 0; i < cell.size(); ++i)
      if (cell[i] == '|' && (i == 0 || cell[i - 1] != '\\')) std::abort();
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_discarded() && doc.is_array())
    (void)engine::external::fail_entries(std::vector<nlohmann::json>(doc.begin(), doc.end()));
  return 0;
}
