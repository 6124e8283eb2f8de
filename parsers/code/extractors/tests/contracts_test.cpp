/*
 * Checks the contract extractors from the bottom up: first the builders of node texts and JSON
 * fragments and the guess at a document's kind, then OpenAPI, AsyncAPI and Pact documents read
 * whole, and last the schema resolver and the summary counters. Results gather in a
 * ContractExtraction, whose nodes hold typed cells and whose nav answers for names and parents.
 * push_contract_node has to run before push_schema_fields, which adds its cell to a node already
 * there. Cell payloads are compared as exact text, so key order and spacing are part of what is
 * pinned down.
 */
#include <gtest/gtest.h>

#include "contracts/contract_model.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace contracts_test {

// The tests dereference the result without a check, so ask only for a cell type the node is
// expected to carry.
const graph::Cell* cell(const graph::Node& n, graph::CellType t) {
  return graph::find_cell(n.cells, t);
}
// Goes through nav by node id, so it also proves that the node was registered there. An index past
// the end makes at() throw, which gtest reports as a failed test.
std::string qname_of(const ContractExtraction& x, size_t i) {
  return *graph::qname_of(x.nav, x.nodes.at(i).id);
}

TEST(ContractRecords, OperationNodeTexts) {
  ContractExtraction out;
  std::string prov = "{\"provenance\":\"contract\"}";
  // After the qualified name and the title come the optional operation id, the file, the line, the
  // origin JSON, the parent (99) and the repository (5). The file name holds a backslash and a
  // quote so that the position cell has to escape both.
  push_contract_node(out, "contract::api::openapi::GET:/pets/{id}", "GET /pets/{id}",
                     std::string("getPet"), "a\\b\".json", 7, prov, 99, 5);
  // Without an operation id the title stands alone, with no dash after it.
  push_contract_node(out, "q", "GET /pets/{id}", std::nullopt, "x", 0, prov, 99, 5);
  ASSERT_EQ(out.nodes.size(), 2u);
  // Taken after both pushes, because adding a node may move the earlier ones and leave a reference
  // dangling.
  const auto& n = out.nodes[0];
  // The id follows from repository, kind and qualified name alone, so the same operation gets the
  // same id on every run.
  EXPECT_EQ(n.id, graph::node_id(5, graph::NodeKind::DOC_SECTION,
                                 "contract::api::openapi::GET:/pets/{id}"));
  // The three escaped bytes are the UTF-8 form of the long dash that joins title and operation id.
  EXPECT_EQ(cell(n, graph::CellType::CODE)->payload.data, "GET /pets/{id} \xE2\x80\x94 getPet");
  // Just one line is known for an operation, so 7 serves as both start and end.
  EXPECT_EQ(cell(n, graph::CellType::POSITION)->payload.data,
            R"j({"file":"a\\b\".json","start_line":7,"end_line":7})j");
  EXPECT_EQ(cell(out.nodes[1], graph::CellType::CODE)->payload.data, "GET /pets/{id}");
  EXPECT_EQ(graph::parent_of(out.nav, n.id), 99u);
}

TEST(ContractRecords, EscapeWritesControlBytesAsUnicodeEscapes) {
  EXPECT_EQ(escape_json_text("a\\\"b\tc\n\x01"), "a\\\\\\\"b\\u0009c\\u000a\\u0001");
  // Bytes from 0x80 up must pass unchanged. Where char is signed they are negative, so a plain
  // "less than 0x20" test would take them for control bytes and break UTF-8 text.
  EXPECT_EQ(escape_json_text("/\xC3\xA9"), "/\xC3\xA9");
}

TEST(ContractRecords, Fragments) {
  // A fragment brings its own leading comma and is empty when the value is absent, so it can be
  // appended after an earlier member of an object without a further check.
  EXPECT_EQ(feature_json(std::nullopt), "");
  EXPECT_EQ(feature_json(std::string("001-auth")), ",\"feature\":\"001-auth\"");
  EXPECT_EQ(operation_id_json(std::string("get\"Pet")), ",\"operation_id\":\"get\\\"Pet\"");
}

// One row: the server address or base path as written in a document, and the path prefix expected
// from it.
struct BaseCase {
  const char* in;
  const char* want;
};
// Scheme, host, surrounding quotes and the trailing slash go, and a lone slash becomes empty. A
// host written as a template gives no base at all, even with /v1 behind it. "v2/" keeps its
// missing leading slash, which join_base_path supplies later.
constexpr BaseCase kBases[] = {
    {"https://api.example.com/v1/", "/v1"}, {"https://api.example.com", ""},
    {"'/api/'", "/api"},                    {"/", ""},
    {"https://{host}/v1", ""},              {"v2/", "v2"},
};

TEST(ContractRecords, BasePathOf) {
  for (const auto& c : kBases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base_path_of(c.in), c.want);
  }
}

TEST(ContractRecords, SchemaFieldsOperationForm) {
  ContractExtraction out;
  // There is no node yet and the section has no rows, so the call must neither count an operation
  // nor fail.
  push_schema_fields(out, "openapi", {{"request", {}}}, false);
  EXPECT_EQ(out.ops_with_fields, 0u);
  push_contract_node(out, "q", "n", std::nullopt, "p", 0, "{}", 1, 1);
  // An empty list of sections adds no cell: the node stays at its three, which are CODE, POSITION
  // and ORIGIN.
  push_schema_fields(out, "openapi", {}, false);
  EXPECT_EQ(out.nodes[0].cells.size(), 3u);
  // The last argument says that rows were cut off.
  push_schema_fields(out, "openapi",
                     {{"request", {{"id", "integer", true}, {"tags[]", "string", false}}},
                      {"response:200", {{"$", "string", false}}}},
                     true);
  // "required" is written only when true, so the row for tags[] has no such key. Sections keep the
  // order given, and "truncated" comes last. A row named "$" describes a schema that is itself a
  // plain value, with no property name to use.
  EXPECT_EQ(cell(out.nodes[0], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"openapi","request":[{"name":"id","type":"integer","required":true},)j"
            R"j({"name":"tags[]","type":"string"}],"response:200":[{"name":"$","type":"string"}],)j"
            R"j("truncated":true})j");
  EXPECT_EQ(out.ops_with_fields, 1u);
  // Counts rows over the sections: two for the request and one for the response.
  EXPECT_EQ(out.fields, 3u);
}

// The text is a std::string because some rows are put together at run time from long padding.
struct SniffCase {
  const char* name;
  std::string text;
  std::optional<ContractDocKind> want;
};

TEST(ContractDetection, SniffContractKind) {
  // Sniffing looks at a window at the head and, in longer documents, one at the tail. One pad
  // pushes a key out of the head while the document is still too short for a tail window, so the
  // key is missed. Two pads make the document long enough, and the same key is found.
  std::string pad(10000, ' ');
  // A kind needs its keys at the start of an object, after an optional byte order mark and white
  // space, and a key counts only with a colon behind it, spaces allowed between. An openapi key
  // without paths gives no kind even where asyncapi and channels are both present. In the last row
  // the Pact keys lie apart, one in the head and two in the tail, so finds from both windows count
  // together.
  const SniffCase cases[] = {
      {"bom and white space", "\xEF\xBB\xBF \n{\"openapi\":\"3.0.0\",\"paths\":{}}",
       ContractDocKind::OpenApi},
      {"array", "[{\"openapi\":1,\"paths\":{}}]", std::nullopt},
      {"openapi without paths", "{\"openapi\":1,\"asyncapi\":1,\"channels\":{}}", std::nullopt},
      {"key then spaces then colon", "{\"swagger\"  :\"2.0\",\"paths\":{}}",
       ContractDocKind::OpenApi},
      {"key then comma", "{\"list\":[\"openapi\",\"paths\"]}", std::nullopt},
      {"asyncapi", "{\"asyncapi\":\"2.6.0\",\"channels\":{}}", ContractDocKind::AsyncApi},
      {"key beyond the head of a short document",
       "{\"a\":\"" + pad + "\",\"openapi\":1,\"paths\":{}}", std::nullopt},
      {"key in the tail", "{\"a\":\"" + pad + pad + "\",\"openapi\":1,\"paths\":{}}",
       ContractDocKind::OpenApi},
      {"pact across windows",
       "{\"interactions\":[],\"a\":\"" + pad + pad + "\",\"consumer\":{},\"provider\":{}}",
       ContractDocKind::Pact},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_contract_kind(c.text), c.want);
  }
}

// One row: a file path and the feature folder expected from it, or nullopt when the path does not
// have the right shape.
struct FeatureCase {
  const char* path;
  std::optional<std::string> want;
};

TEST(ContractDetection, SpeckitFeature) {
  // The folder must stand between specs and contracts, begin with three digits and a dash, and be
  // in lowercase; "01-auth" and "001-Auth" both fail. A file has to follow below contracts, at any
  // of the depths shown, and backslashes work as separators.
  const FeatureCase cases[] = {
      {"specs/001-auth/contracts/api.json", "001-auth"},
      {"docs\\specs\\123-a-b\\contracts\\v1\\x.json", "123-a-b"},
      {"specs/01-auth/contracts/a.json", std::nullopt},
      {"specs/001-Auth/contracts/a.json", std::nullopt},
      {"specs/001-auth/contracts", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(speckit_feature_of_path(c.path), c.want);
  }
}

constexpr std::string_view kStore = R"j({
  "swagger": "2.0",
  "basePath": "/v3",
  "paths": {
    "/stores/{storeId}": {
      "get": {"operationId": "getStore",
              "responses": {"200": {"schema": {"$ref": "#/definitions/Store"}}}}
    },
    "/stores": {
      "post": {"parameters": [{"in": "body", "name": "b",
                               "schema": {"$ref": "#/definitions/Store"}}]}
    }
  },
  "definitions": {
    "Store": {"type": "object", "required": ["id"],
              "properties": {"id": {"type": "integer", "format": "int64"},
                             "tags": {"type": "array", "items": {"type": "string"}}}}
  }
})j";

TEST(OpenApiJson, SwaggerStore) {
  auto x = extract_document(kStore, "docs/store.json", 1, 2);
  EXPECT_EQ(x.kind, ContractDocKind::OpenApi);
  ASSERT_EQ(x.nodes.size(), 2u);
  // The file path loses its extension and has its slashes turned into "::". The method is in
  // capitals, and basePath comes before the path key: "/v3" and "/stores" give "/v3/stores".
  EXPECT_EQ(qname_of(x, 0), "contract::docs::store::GET:/v3/stores/{storeId}");
  EXPECT_EQ(qname_of(x, 1), "contract::docs::store::POST:/v3/stores");
  // "path" includes the base path while "raw_path" keeps the key as the document has it, so the
  // operation can still be found in its source.
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::ORIGIN)->payload.data,
            R"j({"provenance":"contract","source":"openapi","method":"GET",)j"
            R"j("path":"/v3/stores/{storeId}","raw_path":"/stores/{storeId}","operation_id":"getStore"})j");
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::POSITION)->payload.data,
            R"j({"file":"docs/store.json","start_line":5,"end_line":5})j");
  // A format goes in brackets after the type, as in integer(int64). An array of plain values
  // becomes one row whose name ends in [] and whose type is that of the items.
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"openapi","response:200":[{"name":"id","type":"integer(int64)","required":true},)j"
            R"j({"name":"tags[]","type":"string"}]})j");
  // A Swagger 2 body parameter is listed under "request", without its parameter name "b".
  EXPECT_EQ(cell(x.nodes[1], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"openapi","request":[{"name":"id","type":"integer(int64)","required":true},)j"
            R"j({"name":"tags[]","type":"string"}]})j");
  // Counts uses, not targets: both operations point to the one Store definition.
  EXPECT_EQ(x.refs_resolved, 2u);
  EXPECT_EQ(x.ops_with_fields, 2u);
}

// Operations past the cap are counted, and the document's loss names them; at the cap and
// below there is no loss. JSON and YAML listings count alike.
TEST(OpenApiListing, OperationsPastTheCapAreCountedAndNamed) {
  // One size of generated document, with the number of operations expected to be kept and to be
  // dropped.
  struct Case {
    const char* name;
    size_t paths;  // each with a get and a post
    bool yaml;
    size_t kept, left_out;
  };
  // A path holds two operations, so half the cap in paths fills it exactly. With a cap of 2000,
  // three more paths give 1003 * 2 = 2006 operations, of which 6 are left out.
  constexpr Case kCases[] = {
      {"json at the cap", kMaxOperations / 2, false, kMaxOperations, 0},
      {"json past the cap", kMaxOperations / 2 + 3, false, kMaxOperations, 6},
      {"yaml at the cap", kMaxOperations / 2, true, kMaxOperations, 0},
      {"yaml past the cap", kMaxOperations / 2 + 3, true, kMaxOperations, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string doc = c.yaml ? "openapi: 3.0.0\npaths:\n" : R"j({"openapi":"3.0.0","paths":{)j";
    for (size_t i = 0; i < c.paths; ++i) {
      if (c.yaml) {
        // Here the post has an operationId as well, which the check on the last kept operation
        // needs; the JSON form leaves its post empty.
        doc += "  /p" + std::to_string(i) + ":\n    get:\n      operationId: g" + std::to_string(i) +
               "\n    post:\n      operationId: p" + std::to_string(i) + "\n";
      } else {
        // JSON allows no trailing comma, so the separator goes in front of every path but the
        // first.
        if (i) doc += ",";
        doc += R"j("/p)j" + std::to_string(i) + R"j(":{"get":{"operationId":"g)j" + std::to_string(i) +
               R"j("},"post":{}})j";
      }
    }
    if (!c.yaml) doc += "}}";
    const std::string path = c.yaml ? "api/openapi.yaml" : "api/openapi.json";
    auto x = c.yaml ? extract_yaml_document(doc, path, 1, 2) : extract_document(doc, path, 1, 2);
    EXPECT_EQ(x.nodes.size(), c.kept);
    EXPECT_EQ(x.ops_left_out, c.left_out);
    auto loss = contract_loss(x, path);
    if (c.left_out == 0) {
      EXPECT_FALSE(loss.has_value());
    } else {
      ASSERT_TRUE(loss.has_value());
      // The 6 and the 2000 are written out, so a change to kMaxOperations or to the three extra
      // paths has to be made here too.
      EXPECT_EQ(*loss, path + ": 6 OpenAPI operations past the first 2000 left out");
    }
    // The last operation kept keeps its own operationId, not one of those left out.
    if (c.yaml && c.left_out) {
      // Paths are numbered from 0 with the get before the post, so operation 2000 is the post of
      // path 999.
      const std::string_view origin(cell(x.nodes.back(), graph::CellType::ORIGIN)->payload.data);
      EXPECT_NE(origin.find("\"operation_id\":\"p999\""), std::string_view::npos) << origin;
    }
  }
}

TEST(OpenApiJson, ControlBytesInPathsStillGiveValidOrigin) {
  // In a raw string \t stays as two characters. The JSON reader turns it into a real tab, which
  // the origin cell must escape again or its own JSON would be invalid.
  auto x = extract_document(R"j({"openapi":"3.0.0","paths":{"/a\tb":{"get":{}}}})j", "o.json", 1, 2);
  ASSERT_EQ(x.nodes.size(), 1u);
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::ORIGIN)->payload.data,
            R"j({"provenance":"contract","source":"openapi","method":"GET","path":"/a\u0009b",)j"
            R"j("raw_path":"/a\u0009b"})j");
}

TEST(OpenApiJson, TextOrderAndMediaChoice) {
  // "/z" stands before "/a" to show that nodes follow the text and are not sorted. "Get" is
  // accepted in mixed case, and "x-ext" is no method and makes no node. Of the two media types
  // only one is used, so the row has the type string from application/problem+json.
  constexpr std::string_view doc = R"j({"openapi":"3.0.0","servers":[{"url":"https://h/v1/"}],
"paths":{
"/z":{"Get":{"responses":{"default":{"content":{"application/problem+json":{"schema":{"type":"string"}},
  "text/plain":{"schema":{"type":"integer"}}}}}}},
"/a":{"post":{"requestBody":{"$ref":"#/components/requestBodies/Missing"}},"x-ext":{}}
}})j";
  auto x = extract_document(doc, "api/openapi.json", 1, 2);
  ASSERT_EQ(x.nodes.size(), 2u);
  EXPECT_EQ(qname_of(x, 0), "contract::api::openapi::GET:/v1/z");
  EXPECT_EQ(qname_of(x, 1), "contract::api::openapi::POST:/v1/a");
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"openapi","response:default":[{"name":"$","type":"string"}]})j");
  // A reference with no target is kept as a row named "$ref" with the pointer as its type, so the
  // gap can be seen in the output.
  EXPECT_EQ(cell(x.nodes[1], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"openapi","request":[{"name":"$ref","type":"#/components/requestBodies/Missing"}]})j");
  // A pointer into the same document counts here as well when nothing is found at its end.
  EXPECT_EQ(x.refs_external, 1u);
}

// One row: a base path, the path key below it, and the joined path.
struct JoinCase {
  const char* base;
  const char* key;
  const char* want;
};
// Exactly one slash ends up between the parts and one in front, whatever either side brings: "v1"
// and "//x" give "/v1/x".
constexpr JoinCase kJoins[] = {
    {"/v1/", "/users", "/v1/users"}, {"", "users", "/users"}, {"v1", "//x", "/v1/x"}};

TEST(OpenApiJson, JoinBasePath) {
  for (const auto& c : kJoins) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(join_base_path(c.base, c.key), c.want);
  }
}

// The reference must name a single part below channels. An escaped slash (~1) belongs to the name,
// while a plain one leads deeper into the channel and is refused. Quotes around the reference are
// dropped.
TEST(OpenApiJson, ChannelRefName) {
  EXPECT_EQ(channel_ref_name("#/channels/a~1b"), "a/b");
  EXPECT_EQ(channel_ref_name("#/channels/a/b"), std::nullopt);
  EXPECT_EQ(channel_ref_name("'#/channels/x'"), "x");
}

TEST(AsyncApiJson, Version2OneOfNames) {
  // The three messages show where a payload label comes from: the last part of the $ref, else the
  // name, else the position counted from 0, which makes the third one "payload:2".
  constexpr std::string_view doc = R"j({"asyncapi":"2.6.0","channels":{"user":{
"subscribe":{"message":{"oneOf":[{"$ref":"#/components/messages/UserCreated"},
  {"name":"Archived","payload":{"type":"string"}},{"payload":{"type":"integer"}}]}},
"publish":{"operationId":"pub"}}},
"components":{"messages":{"UserCreated":{"payload":{"type":"object","properties":{"id":{"type":"string"}}}}}}})j";
  auto x = extract_document(doc, "events.json", 1, 2);
  ASSERT_EQ(x.nodes.size(), 2u);
  // AsyncAPI 2's `subscribe` key: the application sends (publish); `publish`: it receives.
  EXPECT_EQ(qname_of(x, 0), "contract::events::publish:user");
  EXPECT_EQ(qname_of(x, 1), "contract::events::subscribe:user");
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"asyncapi","payload:UserCreated":[{"name":"id","type":"string"}],)j"
            R"j("payload:Archived":[{"name":"$","type":"string"}],"payload:2":[{"name":"$","type":"integer"}]})j");
  EXPECT_EQ(cell(x.nodes[1], graph::CellType::ORIGIN)->payload.data,
            R"j({"provenance":"contract","source":"asyncapi","action":"subscribe","channel":"user","operation_id":"pub"})j");
  // This operation has no message, so it gets no SCHEMA_FIELDS cell and stays at three.
  EXPECT_EQ(x.nodes[1].cells.size(), 3u);
}

TEST(AsyncApiJson, Version3AddressesAndDedup) {
  // Operations a and b send on the same channel and so give one node. The name uses the channel's
  // address, not its key. Operation c gives nothing, as the address of its channel is null.
  constexpr std::string_view doc = R"j({"asyncapi":"3.0.0",
"channels":{"userSignedUp":{"address":"user.signedup","messages":{"m":{"payload":{"type":"string"}}}},
            "gone":{"address":null}},
"operations":{"a":{"action":"send","channel":{"$ref":"#/channels/userSignedUp"}},
              "b":{"action":"send","channel":{"$ref":"#/channels/userSignedUp"}},
              "c":{"action":"receive","channel":{"$ref":"#/channels/gone"}}}})j";
  auto x = extract_document(doc, "a.json", 1, 2);
  ASSERT_EQ(x.nodes.size(), 1u);
  EXPECT_EQ(qname_of(x, 0), "contract::a::publish:user.signedup");
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"asyncapi","payload":[{"name":"$","type":"string"}]})j");
}

TEST(Pact, InteractionsTypedFromExamples) {
  // Four interactions give two nodes. The second, without its query, is the same GET /orders/1 as
  // the first, and CONNECT is left out. The body of the last is wrapped in "content" and
  // "encoded", and only what is inside "content" is described. The consumer may be an object with
  // a name.
  constexpr std::string_view doc = R"j({"consumer":{"name":"web"},"provider":"api",
"interactions":[
 {"description":"one","request":{"method":"get","path":"/orders/1"},
  "response":{"status":200,"body":{"id":1,"tags":["a"],"meta":null}}},
 {"description":"two","request":{"method":"GET","path":"/orders/1?expand=items"}},
 {"request":{"method":"CONNECT","path":"/x"}},
 {"request":{"method":"POST","path":"/orders","body":{"content":{"sku":"s"},"encoded":false}}}
]})j";
  auto x = extract_document(doc, "pacts/web-api.json", 1, 2);
  EXPECT_EQ(x.kind, ContractDocKind::Pact);
  ASSERT_EQ(x.nodes.size(), 2u);
  EXPECT_EQ(qname_of(x, 0), "contract::pacts::web-api::GET:/orders/1");
  // A Pact has no operation id, so the interaction's description takes its place in the title.
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::CODE)->payload.data, "GET /orders/1 \xE2\x80\x94 one");
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::ORIGIN)->payload.data,
            R"j({"provenance":"contract","source":"pact","method":"GET","path":"/orders/1",)j"
            R"j("raw_path":"/orders/1","description":"one","consumer":"web"})j");
  // Depends on the line breaks in the document above.
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::POSITION)->payload.data,
            R"j({"file":"pacts/web-api.json","start_line":2,"end_line":2})j");
  // The types are read from example values: 1 gives integer, an array gives the type of its
  // element, and null gives the type "null".
  EXPECT_EQ(cell(x.nodes[0], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"pact","response:200":[{"name":"id","type":"integer"},)j"
            R"j({"name":"tags[]","type":"string"},{"name":"meta","type":"null"}]})j");
  EXPECT_EQ(cell(x.nodes[1], graph::CellType::SCHEMA_FIELDS)->payload.data,
            R"j({"format":"pact","request":[{"name":"sku","type":"string"}]})j");
}

TEST(SchemaResolver, PointersAndTypeTexts) {
  auto doc = doc_json::read_doc_value_json(R"j({"a/b":{"type":"string"},"a b":1,
"items":[{"type":["string","null"]},{"oneOf":[{"$ref":"#/x/Cat"},{"$ref":"#/x/Dog"}]},
 {"type":"string","format":"date-time","nullable":true},{},{"items":{}},
 {"properties":{},"oneOf":[]}]})j");
  ASSERT_TRUE(doc);
  EXPECT_EQ(decode_pointer_token("a~1b"), "a/b");
  EXPECT_EQ(decode_pointer_token("a%20b"), "a b");
  // The result of decoding ~0 must not be decoded again. Replacing ~0 first and ~1 after it would
  // turn "~01" into "/".
  EXPECT_EQ(decode_pointer_token("~01"), "~1");
  SchemaResolver r;
  // The resolver only points at the document, so doc has to outlive r and must not be reassigned
  // while r is in use.
  r.root = &*doc;
  auto ref = [&](std::string_view t) {
    return doc_json::read_doc_value_json(std::string("{\"$ref\":\"") + std::string(t) + "\"}");
  };
  // Kept in a local so that the schema stays alive for as long as the resolver reads it.
  auto ok = ref("#/items/0");
  EXPECT_TRUE(std::holds_alternative<const DocValue*>(r.resolve_alone(*ok)));
  // A negative index, an index that is no number and a reference into another file must come back
  // as Unresolved, not as a null pointer or an exception.
  for (std::string_view bad : {"#/items/-1", "#/items/x", "other.json#/a"}) {
    SCOPED_TRACE(bad);
    auto v = ref(bad);
    EXPECT_TRUE(std::holds_alternative<Unresolved>(r.resolve_alone(*v)));
  }
  const auto& items = get(*doc, "items")->items;
  // One text for each entry of "items", in the same order; the loop runs over items, so a schema
  // added there needs its text here. An empty schema is "any", "items" alone means array, and
  // "properties" means object even beside an empty oneOf.
  const char* want[] = {"string|null", "oneOf<Cat|Dog>", "string(date-time)|null", "any", "array",
                        "object"};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(want[i]);
    EXPECT_EQ(schema_type_text(items[i], 0), want[i]);
  }
}

TEST(SchemaResolver, RecursiveTypeExpandsOnce) {
  auto doc = doc_json::read_doc_value_json(R"j({"N":{"type":"object","properties":{
"children":{"type":"array","items":{"$ref":"#/N"}}}}})j");
  SchemaResolver r;
  r.root = &*doc;
  std::vector<FieldRow> rows;
  // N is passed in directly, so the reference below children is the first one followed. It is
  // expanded once, giving children[].children[], and the next reference to N gets no rows of its
  // own. Without that stop a type that contains itself would go on downwards.
  r.flatten_schema(*get(*doc, "N"), "", false, 0, rows);
  ASSERT_EQ(rows.size(), 2u);
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(rows[0], (FieldRow{"children[]", "object", false}));
  EXPECT_EQ(rows[1], (FieldRow{"children[].children[]", "object", false}));
}

TEST(ContractStats, LinesAndCollisions) {
  ContractStats s;
  EXPECT_TRUE(contract_summary_lines(s).empty());
  ContractExtraction a;
  a.kind = ContractDocKind::OpenApi;
  a.feature = "001-auth";
  push_contract_node(a, "q", "n", std::nullopt, "p", 0, "{}", 1, 1);
  // The same name again: both nodes count as operations, and the second also counts as one
  // collision.
  push_contract_node(a, "q", "n", std::nullopt, "p", 0, "{}", 1, 1);
  // An extraction without nodes is not counted as a file, so the summary says files=1 after two
  // calls to add.
  ContractExtraction empty;
  empty.kind = ContractDocKind::Pact;
  s.add(a);
  s.add(empty);
  // The second line is about features, and is there because the first extraction has one set.
  EXPECT_EQ(contract_summary_lines(s),
            (std::vector<std::string>{
                "[contract] files=1 ops=2 (openapi=2 asyncapi=0 pact=0 feature_yaml=0) collided=1",
                "[sdd] framework=speckit features=1 ops=2"}));
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::contracts
