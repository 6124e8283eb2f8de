// Name tables, stable ids, the code-span test and the JSON writer's escapes and floats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::graph {
namespace ids_names_test {

// Pins the values that other code may depend on: table names and numbers, id digests, the accepted
// shape of a code span and the exact bytes of written JSON. Numbers outside a table get a
// placeholder name, while unknown names give no value. Ids are checked against literal digests and
// against a hash of hand-laid bytes, so a change in the layout shows even if it is consistent.
TEST(Names, LookupsAndUnknowns) {
  EXPECT_EQ(node_kind_name(as_node_kind(0)), "UNKNOWN");
  // The rows run from 1 to 49, so 0 and 50 are the nearest misses on either side.
  EXPECT_EQ(node_kind_name(as_node_kind(50)), "UNKNOWN");
  EXPECT_EQ(node_kind_name(as_node_kind(49)), "RPC_CALL");
  EXPECT_EQ(node_kind_name(as_node_kind(1)), "MODULE");
  EXPECT_EQ(category_name(as_category(37)), "UNKNOWN");
  EXPECT_EQ(category_name(as_category(36)), "CO_CHANGES");
  EXPECT_EQ(cell_type_name(as_cell_type(26)), "?");
  EXPECT_EQ(cell_type_name(as_cell_type(0)), "?");
  EXPECT_EQ(cell_type_name(as_cell_type(21)), "EVIDENCE");
  EXPECT_EQ(category_from_name("CO_CHANGES"), EdgeCategory::CO_CHANGES);
  EXPECT_EQ(category_from_name("CALLS"), as_category(4));
  // Names match byte for byte: a change of case or one space at either end makes the name unknown.
  EXPECT_EQ(category_from_name("Calls"), std::nullopt);
  EXPECT_EQ(category_from_name("CALLS "), std::nullopt);
  EXPECT_EQ(category_from_name(" CALLS"), std::nullopt);
  EXPECT_EQ(category_from_name(""), std::nullopt);
}

TEST(Names, TablesRoundTrip) {
  // Every row's name maps back to its id, and the tables are gap-free from 1.
  for (const auto& r : NODE_KIND_TABLE) EXPECT_EQ(node_kind_from_name(r.name), as_node_kind(r.id));
  for (const auto& r : EDGE_CATEGORY_TABLE) EXPECT_EQ(category_from_name(r.name), as_category(r.id));
  for (const auto& r : CELL_TYPE_TABLE) EXPECT_EQ(cell_type_from_name(r.name), as_cell_type(r.id));
  EXPECT_EQ(node_kind_rows().size(), 49u);
  EXPECT_EQ(category_rows().back().id, 36u);
  // Ids start at 1, so index 19 is the row of id 20.
  EXPECT_EQ(cell_type_rows()[19].name, "ROLE");
  EXPECT_EQ(id(NodeKind::COMPONENT), 28u);
  EXPECT_EQ(id(NodeKind::GRPC_SERVER), 47u);
  EXPECT_EQ(id(EdgeCategory::IMPLEMENTS), 32u);
  EXPECT_EQ(id(CellType::ENTRYPOINT), 24u);
}

TEST(Ids, WorkedExampleAndLayout) {
  EXPECT_EQ(node_id("code", 1, NodeKind::MODULE, "main"), 15352538469465305684ull);
  // The same 23 bytes hashed in one pass give the same digest.
  const std::string bytes("code\xff\x01\0\0\0\0\0\0\0\xff\x01\0\0\0\xffmain", 23);
  // The layout is the tag, the number in 8 little-endian bytes, the kind in 4 and the name, with
  // an 0xFF byte between parts: 4 + 1 + 8 + 1 + 4 + 1 + 4 = 23. The explicit length is needed
  // because the bytes contain zeros.
  EXPECT_EQ(xxh64(bytes), 15352538469465305684ull);
  // Without a tag argument the digest is that of the tag "code".
  EXPECT_EQ(node_id(1, NodeKind::MODULE, "main"), 15352538469465305684ull);
  EXPECT_EQ(repo_id("cross_stack"), 0xf50e649ad6c60b0cull);
  // Kind and number are both hashed, so the same name under another kind or number is another id.
  EXPECT_NE(node_id(7, NodeKind::FUNCTION, "a::f"), node_id(7, NodeKind::METHOD, "a::f"));
  EXPECT_NE(node_id(7, NodeKind::FUNCTION, "a::f"), node_id(8, NodeKind::FUNCTION, "a::f"));
  EXPECT_EQ(node_id(7, NodeKind::FUNCTION, "a::f"), node_id(7, NodeKind::FUNCTION, "a::f"));
  const std::string empty_q("code\xff\x07\0\0\0\0\0\0\0\xff\x03\0\0\0\xff", 19);
  // An empty name keeps the separator before it, which leaves 23 - 4 = 19 bytes to hash.
  EXPECT_EQ(node_id(7, NodeKind::FUNCTION, ""), xxh64(empty_q));
  EXPECT_EQ(repo_id(""), 0xef46db3751d8e999ull);  // XXH64 of no input, seed 0
  EXPECT_EQ(repo_id("abc"), xxh64("abc"));
}

TEST(Ids, CodeSpan) {
  struct Case {
    const char* name;
    PayloadKind kind;
    const char* text;
    bool want;
  };
  // Each rejected row breaks one rule of an otherwise good span. The hash takes exactly 16 hex
  // digits in either case, and start may equal end but not pass it. A space before the key fails
  // while one after the colon passes, so the opening bytes are fixed and the rest is read as
  // ordinary JSON.
  const Case cases[] = {
      {"valid", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":0,"end":10,"xxh64":"00aaBBccddeeff11"}})", true},
      {"equal ends", PayloadKind::Json,
       R"({"code_span":{"file":"a","start":5,"end":5,"xxh64":"0123456789abcdef"}})", true},
      {"text payload", PayloadKind::Text,
       R"({"code_span":{"file":"a.ts","start":0,"end":10,"xxh64":"00aabbccddeeff11"}})", false},
      {"end before start", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":10,"end":9,"xxh64":"00aabbccddeeff11"}})", false},
      {"hash 15", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":0,"end":1,"xxh64":"00aabbccddeeff1"}})", false},
      {"hash 17", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":0,"end":1,"xxh64":"00aabbccddeeff112"}})", false},
      {"hash not hex", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":0,"end":1,"xxh64":"00aabbccddeeff1g"}})", false},
      {"space in prefix", PayloadKind::Json,
       R"({ "code_span":{"file":"a.ts","start":0,"end":1,"xxh64":"00aabbccddeeff11"}})", false},
      {"space after prefix", PayloadKind::Json,
       R"({"code_span": {"file":"a.ts","start":0,"end":1,"xxh64":"00aabbccddeeff11"}})", true},
      {"negative start", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":-1,"end":1,"xxh64":"00aabbccddeeff11"}})", false},
      {"fractional end", PayloadKind::Json,
       R"({"code_span":{"file":"a.ts","start":0,"end":1.5,"xxh64":"00aabbccddeeff11"}})", false},
      {"file not string", PayloadKind::Json,
       R"({"code_span":{"file":1,"start":0,"end":1,"xxh64":"00aabbccddeeff11"}})", false},
      {"trailing text", PayloadKind::Json,
       R"({"code_span":{"file":"a","start":0,"end":1,"xxh64":"00aabbccddeeff11"}} x)", false},
      {"not an object", PayloadKind::Json, R"({"code_span":1})", false},
      {"short", PayloadKind::Json, R"({"code_span")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_code_span(CellPayload{c.kind, c.text}), c.want);
  }
}

TEST(JsonWriter, EscapesControlCharacters) {
  std::string in = "a\"b\\c\b\f\n\r\t/";
  in += '\x01';
  in += '\x1f';
  in += "\xc3\xa9";  // é stays raw
  EXPECT_EQ(json::quote(in), "\"a\\\"b\\\\c\\b\\f\\n\\r\\t/\\u0001\\u001f\xc3\xa9\"");
  // The length of 1 matters: built from the literal alone, the view would stop at the zero byte
  // and be empty.
  EXPECT_EQ(json::quote(std::string_view("\0", 1)), "\"\\u0000\"");
}

TEST(JsonWriter, FloatsKeepAFractionOrExponent) {
  // A whole number gets ".0" so that it reads back as a float; 1e+21 below already has an exponent
  // and gets nothing added.
  EXPECT_EQ(json::format_double(2.0), "2.0");
  EXPECT_EQ(json::format_double(-0.0), "-0.0");
  EXPECT_EQ(json::format_double(0.5), "0.5");
  EXPECT_EQ(json::format_double(1e21), "1e+21");
  // The sum is not exactly 0.3, so all 17 digits are needed to read back the same double.
  EXPECT_EQ(json::format_double(0.1 + 0.2), "0.30000000000000004");
  // JSON has no spelling for infinity or NaN, so both become null.
  EXPECT_EQ(json::format_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json::format_double(std::nan("")), "null");
}

TEST(JsonWriter, CommasAndNesting) {
  json::Writer w;
  w.begin_object()
      .field("a", 1)
      .key("b")
      .begin_array()
      .value(true)
      .null()
      .value(1.0)
      .begin_object()
      .end_object()
      .end_array()
      .field("c", std::string("x"))
      .key("d")
      .raw("[1,2]")
      .field("e", uint64_t{18446744073709551615ull})
      .end_object();
  // Commas are tracked per level: "c" gets one after the nested array closes, and the raw text
  // counts as a value, so "e" gets one too. The last number is the largest uint64, written without
  // passing through a double.
  EXPECT_EQ(w.str(),
            R"({"a":1,"b":[true,null,1.0,{}],"c":"x","d":[1,2],"e":18446744073709551615})");
}

}  // namespace
}  // namespace vesk::graph
