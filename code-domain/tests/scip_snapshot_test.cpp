// The SCIP snapshot folder: both record forms with their defaults, the reader's checks in
// order with their reasons, and the verifier's structural rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tmp_tree.hpp"
#include "vesk/code_domain/snapshots.hpp"

namespace {

using namespace vesk::code_domain::snapshots;
using vesk::test::TmpTree;

// The counts are arguments of their own, not taken from the texts, so a case can claim two
// documents where one is laid. A hash given by the caller goes in unchanged; otherwise it is
// computed over the documents and then the symbols, the order the reader has to use too.
std::string meta_with(std::string_view documents, std::string_view symbols, uint64_t docs, uint64_t syms,
                      uint32_t version = 1, std::string hash = "") {
  const std::string_view both[] = {documents, symbols};
  if (hash.empty()) hash = data_hash(both);
  return "{\"version\":" + std::to_string(version) +
         ",\"generator\":\"g\",\"tool\":\"SCIP Java 0.9\",\"tool_version\":\"1\",\"project_root\":\"/p\","
         "\"documents\":" +
         std::to_string(docs) + ",\"symbols\":" + std::to_string(syms) +
         ",\"skipped_documents\":0,\"data_hash\":\"" + hash + "\"}";
}

void lay(const TmpTree& t, const std::string& meta, const std::string& documents, const std::string& symbols) {
  const auto dir = t.mkdir(".vesk/scip-snapshot");
  // Binary mode keeps the bytes on disk equal to the ones meta_with hashed. Each stream is a
  // temporary that closes at the end of its statement, so the files are complete before the reader
  // opens them.
  std::ofstream(dir / "documents.jsonl", std::ios::binary) << documents;
  std::ofstream(dir / "symbols.jsonl", std::ios::binary) << symbols;
  std::ofstream(dir / "meta.json", std::ios::binary) << meta;
}

std::string read_err(const TmpTree& t) {
  testing::internal::CaptureStderr();
  // EXPECT and not ASSERT: a fatal assertion needs a void function, and leaving early would keep
  // the capture open when the next one starts.
  EXPECT_FALSE(read_scip_snapshot(t.root()));
  return testing::internal::GetCapturedStderr();
}

// One row in object form, which leaves out the implements list, and one in array form, whose third
// value says that symbol 1 implements symbol 0.
const std::string kSymbols = "{\"id\":0,\"symbol\":\"a\"}\n[1,\"b\",[0]]\n";

}  // namespace

TEST(ScipSnapshot, ReadsBothFormsWithDefaultsAndBlankLines) {
  TmpTree t;
  // Blank lines enter the hash but are no rows: the meta claims one document for this text. The
  // object gives its fields in another order than the array form does.
  const std::string documents =
      "\n  \r\n"
      R"({"refs":[{"s":1,"line":3,"call":true},[0,4]],"path":"src/a.py","language":"python","source_hash":"h","defs":[[0,1,"A"]]})"
      "\n";
  lay(t, "\n" + meta_with(documents, kSymbols, 1, 2) + "\n\t", documents, kSymbols);
  testing::internal::CaptureStderr();
  auto s = read_scip_snapshot(t.root());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->meta.tool, "SCIP Java 0.9");
  ASSERT_EQ(s->documents.size(), 1u);
  EXPECT_EQ(s->documents[0].defs, (std::vector<ScipDefRow>{{0, 1, "A"}}));
  // Flags left out read as false: the object gives call alone, and [0,4] gives none of the three.
  EXPECT_EQ(s->documents[0].refs, (std::vector<ScipRefRow>{{1, 3, true, false, false}, {0, 4, false, false, false}}));
  EXPECT_EQ(s->symbols, (std::vector<ScipSymbolRecord>{{0, "a", {}}, {1, "b", {0}}}));

  // No folder, or a plain file in its place: nothing and no line.
  TmpTree none;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_scip_snapshot(none.root()));
  none.write(".vesk/scip-snapshot", "x");
  EXPECT_FALSE(read_scip_snapshot(none.root()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ScipSnapshot, ReaderRefusesInOrderWithOneLine) {
  const std::string doc = R"(["a.py","py","h",[],[]])";
  struct Case {
    std::string meta, documents, symbols, reason;
  };
  const std::string two_docs = doc + "\n" + R"(["a.py","py","h",[],[]])" + "\n";
  const Case cases[] = {
      {meta_with(doc, kSymbols, 1, 2, 2), doc, kSymbols, "meta.json: version 2 (reader wants 1)"},
      {meta_with(doc, kSymbols, 1, 2, 1, "0000000000000000"), doc, kSymbols,
       "data_hash mismatch: " + [&] {
         const std::string_view both[] = {doc, kSymbols};
         return data_hash(both);
       }() + " != meta 0000000000000000"},
      {meta_with("\n\n{", kSymbols, 1, 2), "\n\n{", kSymbols, "documents.jsonl:3: "},
      {meta_with(doc, kSymbols, 2, 2), doc, kSymbols, "row counts documents=1 symbols=2 != meta documents=2 symbols=2"},
      {meta_with(two_docs, kSymbols, 2, 2), two_docs, kSymbols, "documents.jsonl:2: path a.py does not sort after a.py"},
      {meta_with(doc, "[1,\"a\"]\n", 1, 1), doc, "[1,\"a\"]\n", "symbols.jsonl:1: id 1 (ids run 0..1 in row order)"},
  };
  for (const Case& c : cases) {
    TmpTree t;
    lay(t, c.meta, c.documents, c.symbols);
    const std::string err = read_err(t);
    const std::string head = "[scip] snapshot incomplete dir=" + (t.root() / ".vesk/scip-snapshot").string() +
                             " reason=" + c.reason;
    // A prefix is compared because the parser's own wording can follow the reason.
    EXPECT_TRUE(err.starts_with(head)) << err;
    EXPECT_EQ(std::ranges::count(err, '\n'), 1) << err;
  }
  TmpTree missing;
  // Unlike a missing folder, an empty one is reported.
  missing.mkdir(".vesk/scip-snapshot");
  EXPECT_NE(read_err(missing).find("reason=meta.json absent"), std::string::npos);
}

TEST(ScipSnapshot, RowsDecodeStrictly) {
  struct Case {
    std::string bytes, starts;
  };
  // A document row has exactly five values, so six and four are both refused. A flag may be left
  // out of a ref but not given as null. A line of -1 and a symbol id of 4294967296, one above the
  // 32-bit range, fail as values and not as types.
  const Case cases[] = {
      {R"(["a.py","py","h",[],[],1])", "documents.jsonl:1: invalid length 6"},
      {R"(["a.py","py","h",[]])", "documents.jsonl:1: invalid length 4"},
      {R"(["a.py","py","h",[[0,-1,"x"]],[]])", "documents.jsonl:1: invalid value"},
      {R"(["a.py","py","h",[],[[0,1,null]]])", "documents.jsonl:1: invalid type"},
      {R"({"path":"a","path":"b","language":"","source_hash":"","defs":[],"refs":[]})",
       "documents.jsonl:1: duplicate field `path`"},
      {R"(["a.py","py","h",[[4294967296,1,"x"]],[]])", "documents.jsonl:1: invalid value"},
  };
  for (const Case& c : cases) {
    auto got = parse_document_rows(c.bytes);
    ASSERT_FALSE(got) << c.bytes;
    EXPECT_TRUE(got.error().starts_with(c.starts)) << got.error();
  }
  auto sym = parse_symbol_rows(R"({"id":0,"symbol":"a","x":1})");
  ASSERT_FALSE(sym);
  EXPECT_TRUE(sym.error().starts_with("symbols.jsonl:1: unknown field `x`")) << sym.error();
}

TEST(ScipSnapshot, VerifierRules) {
  auto sym = [](uint32_t id, std::string s, std::vector<uint32_t> impl = {}) {
    return ScipSymbolRecord{id, std::move(s), std::move(impl)};
  };
  auto doc = [](std::string path, std::vector<ScipDefRow> defs = {}, std::vector<ScipRefRow> refs = {}) {
    return ScipDocumentRecord{std::move(path), "py", "h", std::move(defs), std::move(refs)};
  };
  struct Case {
    std::vector<ScipDocumentRecord> documents;
    std::vector<ScipSymbolRecord> symbols;
    std::string message;
  };
  const std::vector<ScipSymbolRecord> two = {sym(0, "a"), sym(1, "b")};
  const Case cases[] = {
      {{}, {sym(0, "b"), sym(1, "a")}, "symbols.jsonl:2: symbol a does not sort after b"},
      {{}, {sym(0, "a", {2})}, "symbols.jsonl:1: implements id 2 out of range (symbols=1)"},
      {{}, {sym(0, "a", {0, 1, 1}), sym(1, "b")}, "symbols.jsonl:1: implements [0, 1, 1] is not strictly ascending"},
      {{doc("../x")}, two, "documents.jsonl:1: path ../x is not repo-relative"},
      {{doc("a"), doc("b", {{5, 1, "x"}})}, two, "documents.jsonl:2: def at line 1 names symbol 5 out of range (symbols=2)"},
      {{doc("a", {}, {{2, 7}})}, two, "documents.jsonl:1: ref at line 7 names symbol 2 out of range (symbols=2)"},
      {{doc("a", {{0, 2, "x"}, {0, 1, "x"}})}, two, "documents.jsonl:1: defs of a are not sorted by (line, s, name)"},
      {{doc("a", {}, {{0, 1, true}, {0, 1, false}})}, two,
       "documents.jsonl:1: refs of a are not sorted by (line, s, call, write, import)"},
  };
  // The verifier returns an optional, so a case it accepts compares unequal to the message and
  // fails as well.
  for (const Case& c : cases) EXPECT_EQ(verify_scip_snapshot(c.documents, c.symbols), c.message);
  // Equal neighbouring rows are allowed.
  EXPECT_EQ(verify_scip_snapshot(std::vector{doc("a", {{0, 1, "x"}, {0, 1, "x"}})}, two), std::nullopt);

  // Both kinds of slash separate parts, and a .. part is refused wherever it stands, even in
  // a/../b, which would not leave the root.
  for (std::string_view p : {"", "/a", "\\a", "C:a", "a/../b", "a\\..", ".."})
    EXPECT_FALSE(scip_path_is_repo_relative(p)) << p;
  // A path need not be in its shortest form, and three dots are an ordinary name. 1:a passes where
  // C:a does not, since a digit before the colon makes no drive.
  for (std::string_view p : {"a", "./a", "a//b", "a/.../b", "1:a"}) EXPECT_TRUE(scip_path_is_repo_relative(p)) << p;
}
