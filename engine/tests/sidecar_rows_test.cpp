// Sidecar rows: the line reader's framing (mark, line numbers, CRLF, blank lines), every kind
// of bad line, files that must not be read, and the row conversions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sidecar/json_line.hpp"
#include "sidecar/rows.hpp"

namespace fs = std::filesystem;
using namespace vesk::engine::sidecar;

namespace sidecar_rows_test {

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("vesk_sidecar_rows_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(counter()++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path write(const std::string& rel, const std::string& bytes) const {
    fs::path p = path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

bool has_error(const std::vector<std::string>& errors, const std::string& needle) {
  for (const auto& e : errors)
    if (e.find(needle) != std::string::npos) return true;
  return false;
}

TEST(SidecarReader, FramingKeepsLineNumbersAndSkipsBlankLines) {
  TempDir t;
  std::string good = R"({"qname":"a::b","cell":"DECISION","entry":{"source":"api","id":"x"}})";
  std::string text = "\xEF\xBB\xBF" + good + "\r\n" + "   \r\n" + "\t\n" +
                     R"( { "entry" : null , "cell":"CONV", "qname":"c", "kind":null } )" + "\n" +
                     "{\"qname\":\"bad\n";
  auto p = t.write(".vesk/cells.jsonl", text);
  auto read = read_cell_rows(p, t.path);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].qname, "a::b");
  EXPECT_EQ(read.rows[0].entry["id"], "x");
  EXPECT_EQ(read.rows[1].kind, std::nullopt);  // null reads as absent
  EXPECT_TRUE(read.rows[1].entry.is_null());   // null entry is a value
  ASSERT_EQ(read.errors.size(), 1u);
  EXPECT_TRUE(read.errors[0].starts_with(p.string() + ":5: ")) << read.errors[0];
}

TEST(SidecarReader, BadLinesEachGiveOneErrorAndNeverStopTheRest) {
  struct Case {
    const char* name;
    std::string line;
    const char* expect;
  };
  std::string deep_ok(126, '['), deep_bad(127, '[');
  deep_ok = R"({"qname":"q","cell":"CONV","entry":)" + deep_ok + std::string(126, ']') + "}";
  deep_bad = R"({"qname":"q","cell":"CONV","entry":)" + deep_bad + std::string(127, ']') + "}";
  std::string huge = R"({"qname":")" + std::string(2'000'000, 'x') + R"(","cell":"CONV"})";
  const Case cases[] = {
      {"not utf-8", "{\"qname\":\"\xC3\x28\"}", "not UTF-8: invalid utf-8 sequence of 1 bytes from index 10"},
      {"cut utf-8", "{\"qname\":\"\xE2\x82", "not UTF-8: incomplete utf-8 byte sequence from index 10"},
      {"not json", "qname=a", "expected value at line 1 column 1"},
      {"array row", "[1,2]", "invalid type"},
      {"unknown key", R"({"qname":"a","cell":"CONV","entry":1,"extra":2})",
       "unknown field `extra`, expected one of `qname`, `kind`, `hint`, `cell`, `entry`"},
      {"duplicate key", R"({"qname":"a","qname":"b","cell":"CONV","entry":1})", "duplicate field `qname`"},
      {"missing entry", R"({"qname":"a","cell":"CONV"})", "missing field `entry`"},
      {"wrong type", R"({"qname":5,"cell":"CONV","entry":1})", "invalid type: integer, expected a string"},
      {"two objects", R"({"qname":"a","cell":"CONV","entry":1} {})", "trailing characters"},
      {"lone surrogate", R"({"qname":"\ud800","cell":"CONV","entry":1})", "surrogate"},
      {"raw control", "{\"qname\":\"a\x01\",\"cell\":\"CONV\",\"entry\":1}", "control character"},
      {"too deep", deep_bad, "recursion limit exceeded"},
      {"huge line", huge, "missing field `entry`"},
      {"truncated", R"({"qname":"a","cell":"CONV","entry":{"a":[1,)", "EOF while parsing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    auto p = t.write("cells.jsonl", R"({"qname":"before","cell":"CONV","entry":1})" "\n" + c.line +
                                        "\n" + deep_ok + "\n");
    auto read = read_cell_rows(p, t.path);
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_TRUE(read.errors[0].starts_with(p.string() + ":2: ")) << read.errors[0];
    EXPECT_TRUE(has_error(read.errors, c.expect)) << read.errors[0].substr(0, 300);
    ASSERT_EQ(read.rows.size(), 2u);  // the lines around it, the 127-deep one included
  }
}

TEST(SidecarReader, EveryCutAndMutationOfAGoodLineIsAnErrorOrARow) {
  const std::string good =
      R"({"qname":"a\u00e9\ud83d\ude00","kind":"FUNCTION","hint":null,"cell":"CONV",)"
      R"("entry":{"source":"api","id":"n","text":"x","n":[1,-2,3.5e2,true,false,null,{}]}})";
  ASSERT_TRUE(parse_cell_row(good).has_value());
  for (size_t cut = 0; cut < good.size(); ++cut) {
    auto r = parse_cell_row(std::string_view(good).substr(0, cut));
    EXPECT_FALSE(r.has_value()) << cut;
  }
  // Byte mutations from a fixed sequence: each gives a row or a reason, never a crash.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const std::string alphabet = "{}[]\",:0123456789-+.eEtrufalsn \\u";
  for (int round = 0; round < 5000; ++round) {
    std::string line = good;
    for (int k = 0; k < 3; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      line[(state >> 33) % line.size()] = alphabet[(state >> 17) % alphabet.size()];
    }
    auto r = parse_cell_row(line);
    EXPECT_TRUE(r.has_value() || !r.error().empty());
    auto v = parse_vector_row(line);
    EXPECT_FALSE(v.has_value());
  }
}

TEST(SidecarReader, VectorRowFieldTypes) {
  struct Case {
    const char* line;
    const char* expect;  // "" when the row parses
  };
  const Case cases[] = {
      {R"({"qname":"a","b64":"AAAA","dims":3,"model":"m"})", ""},
      {R"({"qname":"a","b64":"AAAA","dims":null})", ""},
      {R"({"qname":"a","b64":"AAAA","dims":4294967295})", ""},
      {R"({"qname":"a","b64":"AAAA","dims":4294967296})", "expected u32"},
      {R"({"qname":"a","b64":"AAAA","dims":-1})", "expected u32"},
      {R"({"qname":"a","b64":"AAAA","dims":1.0})", "expected u32"},
      {R"({"qname":"a","b64":"AAAA","dims":"4"})", "expected u32"},
      {R"({"qname":"a"})", "missing field `b64`"},
      {R"({"qname":"a","b64":"AAAA","cell":"VECTOR"})", "unknown field `cell`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto row = parse_vector_row(c.line);
    if (*c.expect == '\0') {
      EXPECT_TRUE(row.has_value()) << row.error();
    } else {
      ASSERT_FALSE(row.has_value());
      EXPECT_NE(row.error().find(c.expect), std::string::npos) << row.error();
    }
  }
}

TEST(SidecarReader, FilesThatAreNotRead) {
  TempDir t;
  // Missing file and missing folder: nothing at all.
  auto none = read_cell_rows(t.path / ".vesk" / "cells.jsonl", t.path);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.errors.empty());
  // A folder in the file's place.
  fs::create_directories(t.path / "dir.jsonl");
  auto dir = read_cell_rows(t.path / "dir.jsonl", t.path);
  ASSERT_EQ(dir.errors.size(), 1u);
  EXPECT_NE(dir.errors[0].find(": cannot read: "), std::string::npos);
  // A link that leaves the repository, directly or through the .vesk folder.
  TempDir outside;
  auto secret = outside.write("secret.jsonl", R"({"qname":"a","cell":"CONV","entry":1})" "\n");
  TempDir repo;
  fs::create_directories(repo.path / ".vesk");
  fs::create_symlink(secret, repo.path / ".vesk" / "cells.jsonl");
  fs::create_directory_symlink(outside.path, repo.path / "linked");
  for (fs::path p : {repo.path / ".vesk" / "cells.jsonl", repo.path / "linked" / "secret.jsonl"}) {
    SCOPED_TRACE(p.string());
    auto read = read_cell_rows(p, repo.path);
    EXPECT_TRUE(read.rows.empty());
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_NE(read.errors[0].find("cannot read: the path leads outside the repository"),
              std::string::npos);
  }
  // A link that stays inside is read.
  repo.write("real.jsonl", R"({"qname":"a","cell":"CONV","entry":1})" "\n");
  fs::create_symlink(repo.path / "real.jsonl", repo.path / "inside.jsonl");
  EXPECT_EQ(read_cell_rows(repo.path / "inside.jsonl", repo.path).rows.size(), 1u);
}

TEST(SidecarRows, VectorConversion) {
  struct Case {
    const char* name;
    std::string b64;
    std::optional<uint32_t> dims;
    std::string expect;  // "" on success
  };
  std::string max_bytes(65536, '\x01'), over(65537, '\x01');
  const Case cases[] = {
      {"16 bytes, dims 4", "AAAAAAAAAAAAAAAAAAAAAA==", 4u, ""},
      {"spaces around", "  AAECAw==\n", std::nullopt, ""},
      {"12 bytes, dims 4", "AAAAAAAAAAAAAAAA", 4u, "vector is 12 bytes but dims=4 needs 16 (f32)"},
      {"dims 0", "AAAA", 0u, "vector is 3 bytes but dims=0 needs 0 (f32)"},
      {"empty", "", std::nullopt, "vector is 0 bytes; must be 1..=65536"},
      {"65536 bytes", vesk::code_domain::encode_base64(max_bytes), 16384u, ""},
      {"65537 bytes", vesk::code_domain::encode_base64(over), std::nullopt,
       "vector is 65537 bytes; must be 1..=65536"},
      {"no padding", "AAECAw", std::nullopt, "b64: "},
      {"space inside", "AAEC Aw==", std::nullopt, "b64: "},
      {"bad symbol", "AA*CAw==", std::nullopt, "b64: invalid symbol"},
      {"non-canonical tail", "AAECAx==", std::nullopt, "b64: invalid last symbol"},
      {"padding mid-text", "AA==AAAA", std::nullopt, "b64: invalid padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VectorRow row{"a::b", "FUNCTION", std::nullopt, "m", c.dims, c.b64};
    auto w = vector_row_into_write(row);
    if (c.expect.empty()) {
      ASSERT_TRUE(w.has_value()) << w.error();
      EXPECT_EQ(w->payload.kind, vesk::graph::PayloadKind::Bytes);
      EXPECT_EQ(w->cell_type, vesk::graph::CellType::VECTOR);
      EXPECT_EQ(w->kind, "FUNCTION");
    } else {
      ASSERT_FALSE(w.has_value());
      EXPECT_TRUE(w.error().starts_with(c.expect)) << w.error();
    }
  }
  auto bytes = decode_base64("AAECAw==");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, std::string("\x00\x01\x02\x03", 4));
}

TEST(SidecarRows, CellConversionKeepsTheEntryAndNamesUnknownTypes) {
  CellRow row{"a", std::nullopt, "v1|3|a.py|0000000000000000|f", "DECISION",
              nlohmann::json::parse(R"({"title":"T","source":"api","id":"d1","n":[1,2.5,-3]})")};
  auto w = cell_row_into_write(row);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->payload.kind, vesk::graph::PayloadKind::Json);
  EXPECT_EQ(w->payload.data, R"({"id":"d1","n":[1,2.5,-3],"source":"api","title":"T"})");
  EXPECT_EQ(w->hint, row.hint);
  row.cell = "decision";
  EXPECT_EQ(cell_row_into_write(row).error(), "unknown cell type decision");
}

}  // namespace

namespace sidecar_rows_test {

TEST(SidecarRows, EveryEntryStringIsRedactedButItsNames) {
  CellRow row{"a", std::nullopt, std::nullopt, "CONV",
              nlohmann::json::parse(R"({"id":"n1","source":"api","by":["https://eve:pw@h"],)"
                                    R"("text":"use https://bob:pw123@host/x","title":"password=hunter2"})")};
  auto w = cell_row_into_write(row);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->payload.data,
            R"({"by":["https://***@h"],"id":"n1","source":"api","text":"use https://***@host/x","title":"password=***"})");
}

}  // namespace
