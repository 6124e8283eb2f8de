#include "vesk/code_domain/evidence.hpp"

#include <gtest/gtest.h>

#include "vesk/graph/json.hpp"

namespace vesk::code_domain {
namespace {

using graph::CellType;

graph::Cell ev(std::string json) { return graph::json_cell(CellType::EVIDENCE, std::move(json)); }

TEST(Evidence, WritesCompactJsonWithoutAbsentFields) {
  EXPECT_EQ(evidence_json(Evidence{"parser:go", {}, {}, {}, EvidenceBasis::none}), R"({"emitter":"parser:go","basis":"none"})");
  Evidence full{"graph:calls", "import_binding", std::nullopt, 12, EvidenceBasis::site};
  EXPECT_EQ(evidence_json(full),
            R"({"emitter":"graph:calls","rule":"import_binding","line":12,"basis":"site"})");
  Evidence odd{"x", "a\"b", "dir\\f\tg.py", 0, EvidenceBasis::to_node};
  graph::Cell c = to_cell(odd);
  EXPECT_EQ(c.kind, graph::CellType::EVIDENCE);
  EXPECT_EQ(c.payload.kind, graph::PayloadKind::Json);
  std::vector<graph::Cell> cells{c};
  EXPECT_EQ(evidence_of(cells), odd);  // round trip through the escapes
  // The general writer's bytes for every field present, escapes and controls included.
  Evidence all{"e\x01\"", "r\\", "f\n\xC3\xA9", 4294967295u, EvidenceBasis::from_node};
  json::Writer w;
  w.begin_object().field("emitter", std::string_view("e\x01\""))
      .field("rule", "r\\").field("file", "f\n\xC3\xA9").field("line", uint64_t{4294967295u})
      .field("basis", "from_node").end_object();
  EXPECT_EQ(evidence_json(all), w.str());
}

TEST(Evidence, SetEvidenceKeepsOneAtTheFirstPosition) {
  graph::Cell code = graph::text_cell(CellType::CODE, "f()");
  graph::Cell doc = graph::text_cell(CellType::DOC, "d");
  graph::Edge e{1, 2, graph::EdgeCategory::CALLS, graph::Confidence::Strong, {code, ev("{}"), doc, ev("{}")}};
  Evidence now{"resolver:http", std::nullopt, "a.ts", 3, EvidenceBasis::site};
  set_evidence(e, now);
  ASSERT_EQ(e.cells.size(), 3u);
  EXPECT_EQ(e.cells[0], code);
  EXPECT_EQ(e.cells[1], to_cell(now));
  EXPECT_EQ(e.cells[2], doc);

  graph::Edge bare{1, 2, graph::EdgeCategory::CALLS, graph::Confidence::Weak, {code}};
  set_evidence(bare, now);
  ASSERT_EQ(bare.cells.size(), 2u);
  EXPECT_EQ(bare.cells[1], to_cell(now));
}

TEST(Evidence, StrictRead) {
  struct Case {
    const char* name;
    const char* payload;
    bool ok;
  };
  constexpr Case kCases[] = {
      {"missing basis reads none", R"({"emitter":"e"})", true},
      {"extra member ignored", R"({"emitter":"e","note":"n","basis":"file"})", true},
      {"nulls allowed", R"( {"emitter":"e","rule":null,"file":null,"line":null} )", true},
      {"max line", R"({"emitter":"e","line":4294967295})", true},
      {"line too large", R"({"emitter":"e","line":4294967296})", false},
      {"negative line", R"({"emitter":"e","line":-1})", false},
      {"fractional line", R"({"emitter":"e","line":1.5})", false},
      {"missing emitter", R"({"basis":"none"})", false},
      {"emitter not text", R"({"emitter":1})", false},
      {"unknown basis", R"({"emitter":"e","basis":"nowhere"})", false},
      {"duplicate member", R"({"emitter":"e","emitter":"f"})", false},
      {"nested duplicate is not ours", R"({"emitter":"e","x":{"a":1},"y":{"a":2}})", true},
      {"trailing text", R"({"emitter":"e"} x)", false},
      {"not an object", R"(["emitter"])", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<graph::Cell> cells{ev(c.payload)};
    EXPECT_EQ(evidence_of(cells).has_value(), c.ok);
  }
  std::vector<graph::Cell> plain{ev(R"({"emitter":"e"})")};
  EXPECT_EQ(evidence_of(plain)->basis, EvidenceBasis::none);
}

TEST(Evidence, OnlyTheFirstEvidenceCellCounts) {
  std::vector<graph::Cell> cells{graph::text_cell(CellType::CODE, "x"), ev("{broken"),
                                 ev(R"({"emitter":"ok"})")};
  EXPECT_FALSE(evidence_of(cells));
  std::vector<graph::Cell> bytes{graph::bytes_cell(CellType::EVIDENCE, R"({"emitter":"e"})")};
  EXPECT_FALSE(evidence_of(bytes));
  EXPECT_FALSE(evidence_of({}));
}

TEST(Evidence, BasisNames) {
  for (auto b : {EvidenceBasis::site, EvidenceBasis::from_node, EvidenceBasis::to_node,
                 EvidenceBasis::file, EvidenceBasis::none})
    EXPECT_EQ(basis_from_name(basis_name(b)), b);
  EXPECT_FALSE(basis_from_name("Site"));
  EXPECT_FALSE(basis_from_name(""));
}

}  // namespace
}  // namespace vesk::code_domain
