// Snapshot files as a repository may hold them: history, test and SCIP rows and metas.
// Decoding never throws; a decoded row written back decodes to the same row; a decoded SCIP
// folder verifies without reading past its rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/snapshots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cs = vesk::code_domain::snapshots;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto rows = cs::parse_commit_rows(bytes)) {
    for (const auto& c : *rows) {
      auto back = cs::parse_commit_rows(cs::history_commit_row(c));
      if (!back || back->size() != 1 || !(back->front() == c)) std::abort();
    }
  }
  if (auto rows = cs::parse_blame_rows(bytes)) {
    for (const auto& b : *rows) {
      auto back = cs::parse_blame_rows(cs::blame_file_row(b));
      if (!back || back->size() != 1 || !(back->front() == b)) std::abort();
    }
  }
  if (auto rows = cs::parse_case_rows(bytes)) {
    for (const auto& r : *rows) {
      auto back = cs::parse_case_rows(cs::test_case_row(r));
      if (!back || back->size() != 1 || !(back->front() == r)) std::abort();
    }
  }
  (void)cs::parse_lcov_rows(bytes);
  if (auto meta = cs::parse_tests_meta(bytes)) {
    auto text = cs::serialize_tests_meta(*meta);
    if (!text) std::abort();
    auto back = cs::parse_tests_meta(*text);
    if (!back || !(*back == *meta)) std::abort();
    (void)cs::verify_test_snapshot(*meta, {});
  }
  auto documents = cs::parse_document_rows(bytes);
  auto symbols = cs::parse_symbol_rows(bytes);
  if (documents || symbols)
    (void)cs::verify_scip_snapshot(documents ? *documents : std::vector<cs::ScipDocumentRecord>{},
                                   symbols ? *symbols : std::vector<cs::ScipSymbolRecord>{});
  (void)cs::parse_scip_meta(bytes);
  return 0;
}
