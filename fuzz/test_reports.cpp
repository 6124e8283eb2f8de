// Test reports as CI jobs leave them: JUnit XML, console logs and lcov tracefiles. Every
// reader returns valid UTF-8 rows within the stored bounds, never throws and never hangs;
// lcov rows come sorted with each line once, and merging rows is stable under repetition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/graph/text.hpp"
#include "vesk/snapshots/ci_log.hpp"
#include "vesk/snapshots/junit.hpp"
#include "vesk/snapshots/lcov.hpp"

namespace {

void check_row(const vesk::code_domain::TestCaseRecord& r) {
  using vesk::text::valid_utf8;
  if (r.status != "failed" && r.status != "error") std::abort();
  if (!valid_utf8(r.name) || (r.message && !valid_utf8(*r.message)) || (r.trace && !valid_utf8(*r.trace))) std::abort();
  if (r.message && r.message->size() > 300 * 4) std::abort();
  if (r.trace && r.trace->size() > 4096 * 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::snapshots;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto j = junit::parse_report(bytes, "r.xml")) {
    if (j->failed + j->errors != j->rows.size()) std::abort();
    if (j->failed + j->errors + j->skipped + j->passed != j->cases) std::abort();
    for (const auto& r : j->rows) check_row(r);
  }
  const std::string text = vesk::text::lossy_utf8(bytes);
  for (const auto& r : ci_log::read_ci_log(text, "ci.log")) check_row(r);
  auto rows = lcov::read_lcov(text, "/repo");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i && !(rows[i - 1].sf < rows[i].sf)) std::abort();
    for (size_t k = 1; k < rows[i].lines.size(); ++k)
      if (rows[i].lines[k - 1][0] >= rows[i].lines[k][0]) std::abort();
  }
  auto merged = lcov::merge_lcov(rows);
  if (merged.size() != rows.size()) std::abort();
  return 0;
}
