/*
 * Feeds short JSON Schema, Protobuf and Avro documents to their extractors and compares the
 * resulting nodes, cells, edges and counters. The three extractors return the same
 * SchemaExtraction, so two helpers read names and cell text for all of them. Cells are compared as
 * exact JSON text, which makes key order and omitted keys part of the expectation. Line numbers in
 * positions are zero-based.
 */
#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/schemas.hpp"

namespace vesk::parsers::code::extractors::schemas {
namespace schemas_test {

// A missing node makes at() throw, which fails the test instead of reading past the end.
std::string qname(const SchemaExtraction& x, size_t i) { return *graph::qname_of(x.nav, x.nodes.at(i).id); }
std::string text(const graph::Node& n, graph::CellType t) {
  const graph::Cell* c = graph::find_cell(n.cells, t);
  return c ? c->payload.data : "<none>";
}

// Of the three definitions only Geo becomes a node: 2fa starts with a digit and S is not an
// object. Geo is named under its root as Address.Geo, with one edge from the root.
TEST(JsonSchema, AddressOnTheSchemaSite) {
  constexpr std::string_view doc = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://example.com/address.schema.json",
  "title": "Address",
  "type": "object",
  "properties": {"street": {"type": "string"}},
  "$defs": {"Geo": {"type": "object"}, "2fa": {"type": "object"}, "S": {"type": "string"}}
})";
  EXPECT_TRUE(is_json_schema(doc));
  auto x = extract_json_schema(doc, "schemas/address.schema.json", 7, 1);
  ASSERT_EQ(x.nodes.size(), 2u);
  EXPECT_EQ(qname(x, 0), "message:jsonschema:Address");
  EXPECT_EQ(qname(x, 1), "message:jsonschema:Address.Geo");
  EXPECT_EQ(text(x.nodes[0], graph::CellType::ORIGIN),
            R"({"provenance":"contract","source":"jsonschema","decl":"object","id":"https://example.com/address.schema.json"})");
  // The document has eight lines, so the zero-based range ends at 7.
  EXPECT_EQ(text(x.nodes[0], graph::CellType::POSITION),
            R"({"file":"schemas/address.schema.json","start_line":0,"end_line":7})");
  // The root has a property, street, but this format gets no field list.
  EXPECT_EQ(text(x.nodes[0], graph::CellType::SCHEMA_FIELDS), "<none>");
  ASSERT_EQ(x.edges.size(), 1u);
  EXPECT_EQ(x.edges[0].from, x.nodes[0].id);
  EXPECT_EQ(x.messages, 1u);
  EXPECT_EQ(x.defs, 1u);
  ASSERT_EQ(x.file_cells.size(), 1u);
}

struct TestCase {
  const char* name;
  const char* text;
  bool want;
};
// A $schema on the JSON Schema site is enough by itself. With another host the text must also show
// an object type and properties. A top-level array is refused even if its element would pass.
// Spaces before the colon must not matter.
constexpr TestCase kSchemaTests[] = {
    {"array", R"([{"$schema":"http://json-schema.org/schema#"}])", false},
    {"other host, no object type", R"({"$schema":"https://example.com/s","type":"string"})", false},
    {"other host with object and properties",
     R"({"$schema":"https://example.com/s","type" : "object","properties":{}})", true},
    {"site host", R"({"$schema" : "http://json-schema.org/draft-07/schema#"})", true},
};

TEST(JsonSchema, HeadTest) {
  for (const auto& c : kSchemaTests) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_json_schema(c.text), c.want);
  }
}

// The title "a b" contains a space and cannot serve as a name, so the file name without
// .schema.json is used. The path ".json" leaves no name at all, so there is no node. An openapi
// key rules the document out even though its type is object.
TEST(JsonSchema, RootNameFallsBackToPath) {
  auto x = extract_json_schema(R"({"title":"a b","type":"object"})",
                               "schemas/user-profile.schema.json", 7, 1);
  ASSERT_EQ(x.nodes.size(), 1u);
  EXPECT_EQ(qname(x, 0), "message:jsonschema:user-profile");
  EXPECT_TRUE(extract_json_schema(R"({"type":"object"})", ".json", 7, 1).nodes.empty());
  EXPECT_TRUE(extract_json_schema(R"({"openapi":"3","type":"object"})", "a.json", 7, 1).nodes.empty());
}

// The commented-out message and the service must not become nodes. Numbers follow C notation: 0x10
// reads as 16 and 010 as 8.
TEST(Proto, MessagesOneofMapReserved) {
  constexpr std::string_view doc = R"(syntax = "proto3";
package inv.v1;
// a comment with message Fake {
message Item {
  oneof choice {
    string sku = 1;
    int64 code = 2;
  }
  map<string, int32> stock = 3;
  repeated .google.protobuf.Any details = 0x10 [deprecated = true];
  reserved 2, 15, 9 to 11, 40 to max;
  reserved "old";
  enum State { A = 0; }
  message Part { string id = 010; }
}
service S { rpc Get(Item) returns (Item); }
)";
  auto x = extract_proto(doc, "proto/inv.proto", 3, 1);
  ASSERT_EQ(x.nodes.size(), 3u);
  EXPECT_EQ(qname(x, 0), "message:proto:inv.v1.Item");
  EXPECT_EQ(qname(x, 1), "message:proto:inv.v1.Item.State");
  EXPECT_EQ(qname(x, 2), "message:proto:inv.v1.Item.Part");
  // Members of a oneof are listed as fields that carry its name. The leading dot of a type and the
  // space inside map<string, int32> are dropped, and both reserved statements merge into one list.
  EXPECT_EQ(text(x.nodes[0], graph::CellType::SCHEMA_FIELDS),
            R"x({"format":"proto","fields":[{"name":"sku","type":"string","number":1,"oneof":"choice"},)x"
            R"x({"name":"code","type":"int64","number":2,"oneof":"choice"},)x"
            R"x({"name":"stock","type":"map<string,int32>","number":3},)x"
            R"x({"name":"details","type":"google.protobuf.Any","number":16,"label":"repeated"}],)x"
            R"x("reserved":["2","15","9 to 11","40 to max","old"]})x");
  EXPECT_EQ(text(x.nodes[0], graph::CellType::ORIGIN),
            R"({"provenance":"contract","source":"proto","decl":"message","package":"inv.v1"})");
  EXPECT_EQ(text(x.nodes[0], graph::CellType::POSITION),
            R"({"file":"proto/inv.proto","start_line":3,"end_line":14})");
  EXPECT_EQ(text(x.nodes[1], graph::CellType::SCHEMA_FIELDS), "<none>");
  EXPECT_EQ(text(x.nodes[2], graph::CellType::SCHEMA_FIELDS),
            R"({"format":"proto","fields":[{"name":"id","type":"string","number":8}]})");
  EXPECT_EQ(x.edges.size(), 2u);
  EXPECT_EQ(x.messages, 2u);
  EXPECT_EQ(x.enums, 1u);
  EXPECT_EQ(x.with_fields, 2u);
  // Four fields in Item and one in Part; enum values are not counted.
  EXPECT_EQ(x.fields, 5u);
  EXPECT_TRUE(x.file_cells.empty());
}

// Address declares no namespace and inherits com.acme from User, so the later bare reference in
// homes resolves to the full name as well.
TEST(Avro, NestedRecordsAndTypeTexts) {
  constexpr std::string_view doc = R"({"type":"record","name":"User","namespace":"com.acme",
"fields":[
 {"name":"address","type":{"type":"record","name":"Address","fields":[]}},
 {"name":"nick","type":["null","string"],"default":null},
 {"name":"homes","type":{"type":"array","items":"Address"}},
 {"name":"born","type":{"type":"int","logicalType":"date"}},
 {"name":"bad","type":{"type":"map"}}
]}
)";
  auto x = extract_avro(doc, "a.avsc", 3, 1);
  ASSERT_EQ(x.nodes.size(), 2u);
  EXPECT_EQ(qname(x, 0), "message:avro:com.acme.User");
  EXPECT_EQ(qname(x, 1), "message:avro:com.acme.Address");
  // The default is recorded as present, not by value: null becomes true. A map without values has
  // no usable type, so bad keeps only its name. The x delimiter is needed because int(date)"
  // contains the sequence that would end a plain raw string.
  EXPECT_EQ(text(x.nodes[0], graph::CellType::SCHEMA_FIELDS),
            R"x({"format":"avro","fields":[{"name":"address","type":"com.acme.Address"},)x"
            R"x({"name":"nick","type":"null|string","default":true},)x"
            R"x({"name":"homes","type":"array<com.acme.Address>"},{"name":"born","type":"int(date)"},)x"
            R"x({"name":"bad"}]})x");
  EXPECT_EQ(text(x.nodes[1], graph::CellType::ORIGIN),
            R"({"provenance":"contract","source":"avro","decl":"record","namespace":"com.acme"})");
  ASSERT_EQ(x.edges.size(), 1u);
  ASSERT_EQ(x.file_cells.size(), 1u);
  EXPECT_EQ(x.file_cells[0].payload.data, R"({"file":"a.avsc","start_line":0,"end_line":7})");
  // A byte order mark before an empty object yields no nodes.
  EXPECT_TRUE(extract_avro("\xEF\xBB\xBF{}", "a.avsc", 3, 1).nodes.empty());
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::schemas
