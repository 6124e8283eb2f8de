/*
 * Covers evidence on graph edges: writing it as compact JSON, reading it back strictly, replacing
 * it, and naming a site that has no emitter yet. The EvidenceRecord tests cover a second form, in
 * which a cell holds a record built through EvidenceHeads instead of the text. That form must be
 * indistinguishable from the text in bytes, size, order and equality. Text that the writer would
 * not have produced byte for byte has to stay text.
 */
#include "vesk/code_domain/evidence.hpp"

#include <gtest/gtest.h>

#include "vesk/graph/json.hpp"

namespace vesk::code_domain {
namespace evidence_test {

using graph::CellType;

// Takes the text as given, so the tests can also build cells with malformed JSON.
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
  // Starts with two evidence cells around a doc cell. The new evidence takes the place of the
  // first, the second is dropped, and the other cells keep their order: four cells become three.
  graph::Edge e{1, 2, graph::EdgeCategory::CALLS, graph::Confidence::Strong, {code, ev("{}"), doc, ev("{}")}};
  Evidence now{"resolver:http", std::nullopt, "a.ts", 3, EvidenceBasis::site};
  set_evidence(e, now);
  ASSERT_EQ(e.cells.size(), 3u);
  EXPECT_EQ(e.cells[0], code);
  EXPECT_EQ(e.cells[1], to_cell(now));
  EXPECT_EQ(e.cells[2], doc);

  // With no evidence to replace, the new cell goes at the end.
  graph::Edge bare{1, 2, graph::EdgeCategory::CALLS, graph::Confidence::Weak, {code}};
  set_evidence(bare, now);
  ASSERT_EQ(bare.cells.size(), 2u);
  EXPECT_EQ(bare.cells[1], to_cell(now));
}

// The reader forgives unknown members, nulls and a missing basis, but rejects the whole cell for a
// wrong type, an unknown basis or a repeated top-level member. A line must fit 32 unsigned bits:
// 4294967295 is read, 4294967296 is not.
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
  // The table checks only whether a value comes back; this checks that a missing basis reads as
  // none.
  std::vector<graph::Cell> plain{ev(R"({"emitter":"e"})")};
  EXPECT_EQ(evidence_of(plain)->basis, EvidenceBasis::none);
}

TEST(Evidence, OnlyTheFirstEvidenceCellCounts) {
  // The broken cell comes first among the evidence, so the valid one after it is not used as a
  // fallback.
  std::vector<graph::Cell> cells{graph::text_cell(CellType::CODE, "x"), ev("{broken"),
                                 ev(R"({"emitter":"ok"})")};
  EXPECT_FALSE(evidence_of(cells));
  // Valid JSON in a bytes payload is refused as well: the payload kind counts, not just the text.
  std::vector<graph::Cell> bytes{graph::bytes_cell(CellType::EVIDENCE, R"({"emitter":"e"})")};
  EXPECT_FALSE(evidence_of(bytes));
  EXPECT_FALSE(evidence_of({}));
}

// Each basis must survive the trip through its name, and names match by case.
TEST(Evidence, BasisNames) {
  for (auto b : {EvidenceBasis::site, EvidenceBasis::from_node, EvidenceBasis::to_node,
                 EvidenceBasis::file, EvidenceBasis::none})
    EXPECT_EQ(basis_from_name(basis_name(b)), b);
  EXPECT_FALSE(basis_from_name("Site"));
  EXPECT_FALSE(basis_from_name(""));
}

// Evidence held as records: the same bytes, fields and order as the text it stands for.
TEST(EvidenceRecord, RoundTripsEveryShapeAndKeepsOddTextsAsText) {
  struct Case {
    const char* name;
    std::string text;
    bool record;  // whether the text is in the writer's exact form
  };
  // The true rows are texts the writer itself makes. In "file ending like a line" the quotes
  // inside the file name are escaped, so its "line" must not be taken for a member. The false rows
  // would come back with other bytes if rebuilt from their fields, or cannot be read at all: a
  // line of 07 would be written as 7.
  const Case kCases[] = {
      {"all fields", evidence_json(Evidence{"graph:calls", "import_binding", "a/b.py", 12, EvidenceBasis::site}), true},
      {"no optional field", evidence_json(Evidence{"parser:go", {}, {}, {}, EvidenceBasis::none}), true},
      {"line only", evidence_json(Evidence{"parser:go", {}, {}, 0, EvidenceBasis::from_node}), true},
      {"file, no line", evidence_json(Evidence{"pass:tests", {}, "t/x.py", {}, EvidenceBasis::file}), true},
      {"escapes in the file", evidence_json(Evidence{"x", "a\"b", "dir\\f\tg\x01.py", 7, EvidenceBasis::to_node}), true},
      {"non-ASCII file", evidence_json(Evidence{"x", {}, "caf\xC3\xA9/\xF0\x9F\x98\x80.py", 1, EvidenceBasis::site}), true},
      {"file ending like a line", evidence_json(Evidence{"x", {}, "a\",\"line\":5", {}, EvidenceBasis::file}), true},
      {"largest line", evidence_json(Evidence{"e", "r", "f", 4294967295u, EvidenceBasis::site}), true},
      {"long texts", evidence_json(Evidence{std::string(300, 'e'), std::string(200, 'r'), std::string(400, 'f'), 9, EvidenceBasis::site}), true},
      {"leading zero", R"({"emitter":"x","line":07,"basis":"site"})", false},
      {"line past u32", R"({"emitter":"x","line":4294967296,"basis":"site"})", false},
      {"keys out of order", R"({"basis":"site","emitter":"x"})", false},
      {"escape spelled otherwise", R"({"emitter":"\u0078","basis":"site"})", false},
      {"invalid UTF-8", std::string("{\"emitter\":\"x\",\"file\":\"\xC3(\",\"basis\":\"file\"}"), false},
      {"unknown basis", R"({"emitter":"x","basis":"near"})", false},
      {"spaces", R"({"emitter": "x","basis":"site"})", false},
      {"not json", "older store text", false},
  };
  // Shared by all the cases, so later texts are stored while the heads of earlier ones are
  // present.
  EvidenceHeads heads;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<graph::Cell> as_text{ev(c.text)};
    graph::Cell cell = ev(c.text);
    // Changes the cell in place when the text has the exact form and otherwise leaves the text
    // there.
    hold_as_record(cell, heads);
    EXPECT_EQ(cell.payload.data.is_record(), c.record);
    EXPECT_EQ(cell.payload.data.str(), c.text);
    // The size must be that of the text the record stands for, not of the record itself.
    EXPECT_EQ(cell.payload.data.size(), c.text.size());
    EXPECT_TRUE(cell == as_text[0]);
    // Reading the fields gives the same answer for both forms, including no value for texts the
    // reader rejects.
    EXPECT_EQ(evidence_of(std::span(&cell, 1)), evidence_of(as_text));
    // A copy shares the head and reads the same; view() keeps a rendering for the cell.
    graph::Cell copy = cell;
    EXPECT_EQ(copy.payload.data.view(), c.text);
    // A plain text cell has nothing to render, so it reports 0 kept bytes even after view().
    EXPECT_EQ(copy.payload.data.kept_text_bytes(), c.record ? c.text.size() : 0u);
    // Still 0 after str(), the comparisons and evidence_of on this cell, and view() on the copy
    // did not touch it.
    EXPECT_EQ(cell.payload.data.kept_text_bytes(), 0u);
    if (c.record) {
      // A text held as a record must also be accepted by canonical_evidence, with the same fields
      // as the general reader.
      EXPECT_EQ(canonical_evidence(c.text), evidence_of(as_text));
      // From the fields: the first call writes the text, the second finds the head by them.
      const Evidence fields = *evidence_of(as_text);
      for (int round = 0; round < 2; ++round) {
        graph::CellData d = heads.record_of(fields);
        EXPECT_TRUE(d.is_record());
        EXPECT_EQ(d.str(), c.text);
      }
    }
  }
}

TEST(EvidenceRecord, OrdersAndComparesAsItsText) {
  // Lines whose digits are prefixes of each other, shared and separate heads, texts mixed in.
  const std::vector<std::string> texts = {
      evidence_json(Evidence{"graph:calls", "r", "a.py", 12, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:calls", "r", "a.py", 123, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:calls", "r", "a.py", 2, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:calls", "r", "a.py", 1, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:calls", "r", "a.py", {}, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:calls", "r", "a.py", 12, EvidenceBasis::to_node}),
      evidence_json(Evidence{"graph:calls", "r", "a.pyc", 12, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:call", {}, "a.py", 12, EvidenceBasis::site}),
      evidence_json(Evidence{"graph:calls", {}, {}, {}, EvidenceBasis::none}),
      R"({"emitter":"graph:calls","line":07,"basis":"site"})",
  };
  // Two separate stores, so equal texts can sit under different heads and comparison cannot rely
  // on the heads being the same object.
  EvidenceHeads one, other;
  std::vector<graph::Cell> cells;
  for (size_t i = 0; i < texts.size(); ++i) {
    cells.push_back(ev(texts[i]));
    // For even i this copy goes to the other store and the next to the first; for odd i both share
    // one store. With the plain copy, each text appears three times.
    hold_as_record(cells.back(), i % 2 ? one : other);
    cells.push_back(ev(texts[i]));
    hold_as_record(cells.back(), one);
    cells.push_back(ev(texts[i]));  // kept as text
  }
  for (const graph::Cell& a : cells)
    for (const graph::Cell& b : cells) {
      SCOPED_TRACE(a.payload.data.str() + " vs " + b.payload.data.str());
      // The order is that of the characters, not of the line numbers. After the common start,
      // "12," sorts before "123" because a comma is less than 3, and "123" sorts before "2".
      EXPECT_EQ(a <=> b, a.payload.data.str() <=> b.payload.data.str());
      EXPECT_EQ(a == b, a.payload.data.str() == b.payload.data.str());
      // Compares a payload with a bare string, a separate path from comparing two payloads.
      EXPECT_EQ(a.payload.data == b.payload.data.str(), a.payload.data.str() == b.payload.data.str());
    }
  // Comparing must not leave a rendering behind in a cell, or sorting many records would give up
  // the memory they save.
  for (const graph::Cell& c : cells) EXPECT_EQ(c.payload.data.kept_text_bytes(), 0u);  // nothing kept
}

// A site counts as unnamed when its emitter is empty. Stamping fills in emitter and rule; evidence
// that already has an emitter, or an edge without evidence, stays as it was.
TEST(Evidence, StampNamesOnlyAnUnnamedSite) {
  struct Case {
    const char* name;
    std::optional<Evidence> before;  // none: the edge has no evidence
    std::optional<Evidence> after;   // none: left alone
  };
  // The basis of none here must not reach the result: the stamped evidence keeps its own basis,
  // file and line.
  const Evidence head{"parser:python", "r", {}, {}, EvidenceBasis::none};
  const Case kCases[] = {
      {"unnamed site", site_evidence(6), Evidence{"parser:python", "r", {}, 6, EvidenceBasis::site}},
      {"unnamed site with file", Evidence{"", {}, "a.ts", 3, EvidenceBasis::site},
       Evidence{"parser:python", "r", "a.ts", 3, EvidenceBasis::site}},
      {"named", Evidence{"graph:calls", {}, {}, 6, EvidenceBasis::site}, std::nullopt},
      {"no evidence", std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::Edge e{1, 2, graph::EdgeCategory::CALLS, graph::Confidence::Strong, {}};
    if (c.before) e.cells.push_back(to_cell(*c.before));
    // Copied before the call, so a refused stamp can be shown to leave the whole edge unchanged.
    graph::Edge kept = e;
    // The return value tells whether the edge was stamped, so it must agree with the presence of
    // an expected result.
    EXPECT_EQ(name_site_evidence(e, head), c.after.has_value());
    if (c.after) EXPECT_EQ(evidence_of(e.cells), c.after);
    else EXPECT_EQ(e, kept);
  }
}

}  // namespace
}  // namespace vesk::code_domain
