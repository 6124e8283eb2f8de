// The quick evidence reader answers what the strict reader answers, for the compact form the
// writer makes and for every other spelling.
#include <gtest/gtest.h>

#include "passes/evidence_read.hpp"

namespace vesk::engine::passes {
namespace evidence_read_test {

// Runs two evidence readers over the same cells and requires equal answers, then writes evidence
// and reads it back. The table holds payloads alone because the strict reader supplies the
// expected value for each. A new spelling is therefore covered by adding one row.
struct Case {
  const char* name;
  const char* payload;
};

constexpr Case kCases[] = {
    {"compact", R"({"emitter":"graph:calls","rule":"module_symbol","line":12,"basis":"site"})"},
    {"compact with file", R"({"emitter":"parser:go","file":"a/b.go","line":3,"basis":"site"})"},
    {"emitter only", R"({"emitter":"graph:build","basis":"none"})"},
    {"escaped text", R"({"emitter":"x","file":"a\"b\\c.go","basis":"file"})"},
    {"other key order", R"({"basis":"site","emitter":"graph:calls","line":4})"},
    {"white space", R"({ "emitter": "graph:calls", "basis": "site" })"},
    {"duplicate key", R"({"emitter":"a","emitter":"b","basis":"none"})"},
    {"unknown basis", R"({"emitter":"a","basis":"elsewhere"})"},
    {"line too large", R"({"emitter":"a","line":99999999999,"basis":"site"})"},
    {"leading zero line", R"({"emitter":"a","line":012,"basis":"site"})"},
    {"trailing bytes", R"({"emitter":"a","basis":"none"} )"},
    {"not json", "emitter=a"},
};

TEST(EvidenceRead, AgreesWithTheStrictReader) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<graph::Cell> cells{graph::json_cell(graph::CellType::EVIDENCE, c.payload)};
    // Payloads that both readers refuse also agree, so malformed rows need no special handling.
    EXPECT_EQ(read_edge_evidence(cells), code_domain::evidence_of(cells));
  }
}

TEST(EvidenceRead, WrittenEvidenceReadsBack) {
  code_domain::Evidence ev;
  ev.emitter = "pass:tests";
  ev.rule = "calls_into_tested_module";
  ev.file = "pkg/x_test.go";
  ev.line = 41;
  ev.basis = code_domain::EvidenceBasis::site;
  // The CODE cell stands first, so the reader has to look past other cell types to find the
  // evidence.
  std::vector<graph::Cell> cells{graph::text_cell(graph::CellType::CODE, "x"), code_domain::to_cell(ev)};
  EXPECT_EQ(read_edge_evidence(cells), ev);
  EXPECT_EQ(read_edge_evidence(std::vector<graph::Cell>{}), std::nullopt);
  // The type is right but the cell holds bytes and not JSON, so it reads as no evidence.
  std::vector<graph::Cell> bytes{graph::bytes_cell(graph::CellType::EVIDENCE, "{}")};
  EXPECT_EQ(read_edge_evidence(bytes), std::nullopt);
}

}  // namespace
}  // namespace vesk::engine::passes
