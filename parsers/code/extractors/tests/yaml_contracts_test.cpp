/*
 * Checks how API contracts are read from YAML, from single-line helpers through the tree reader to
 * whole documents. The line tests settle quoting, comments and key splitting; the tree tests show
 * what the parser keeps, skips and bounds. The contract tests then pass AsyncAPI, OpenAPI and
 * feature documents to the extractor and compare kinds, names, cells and reference counts. Two
 * small helpers turn a node into text for those comparisons.
 */
#include <gtest/gtest.h>

#include "contracts/yaml_model.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace yaml_contracts_test {

std::string cell_text(const graph::Node& n, graph::CellType t) {
  const graph::Cell* c = graph::find_cell(n.cells, t);
  return c ? c->payload.data : "<none>";
}
std::string qname_of(const ContractExtraction& x, size_t i) {
  return *graph::qname_of(x.nav, x.nodes.at(i).id);
}

TEST(YamlLines, Primitives) {
  // Only one matching outer pair is removed, so the inner quote of 'a'b' stays, and a lone quote
  // is no pair and is kept.
  EXPECT_EQ(unquote("'a'b'"), "a'b");
  EXPECT_EQ(unquote("'"), "'");
  // A comment needs a space before its #. The one after a tab and the one inside /a#x are
  // therefore text, and only " #c" is cut.
  EXPECT_EQ(strip_inline_comment("a\t#b #c"), "a\t#b");
  EXPECT_EQ(strip_inline_comment("GET /a#x"), "GET /a#x");
  // A quoted key may be followed by blanks and a colon with no space after it, while the plain
  // key:value below is refused. In a: b: c the first separator splits, which leaves b: c as the
  // value.
  auto kv = split_key_value("'a' :x");
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv->first, "a");
  EXPECT_EQ(kv->second, "x");
  EXPECT_FALSE(split_key_value("key:value"));
  EXPECT_FALSE(split_key_value("- a: b"));
  EXPECT_EQ(split_key_value("a: b: c")->second, "b: c");
  EXPECT_EQ(value_after_colon("k: 'v' # c"), "v");
  EXPECT_EQ(value_after_colon("k: a\t# c"), "a\t# c");
  // Quotes and a trailing comment are allowed around a version, but an empty quoted value is none.
  EXPECT_TRUE(is_version_value("'3.1.0'"));
  EXPECT_TRUE(is_version_value("1 # x"));
  EXPECT_FALSE(is_version_value("''"));
  // A bare dash is an item with empty text, which differs from nullopt, the answer for a line such
  // as -x that is no item. A tab after the dash separates as a space does.
  EXPECT_EQ(list_item_text("-"), "");
  EXPECT_EQ(list_item_text("-\tx"), "x");
  EXPECT_EQ(list_item_text("-x"), std::nullopt);
  // The target comes back with its quotes still on, and a $ref that is not the first key is not
  // taken.
  EXPECT_EQ(flow_ref_target("{ $ref: '#/channels/a' }"), "'#/channels/a'");
  EXPECT_EQ(flow_ref_target("{a: b, $ref: c}"), std::nullopt);
  EXPECT_EQ(flow_list_items("GET /a, 'POST /b' ,"), (std::vector<std::string>{"GET /a", "POST /b", ""}));
  // A lone \r does not end a line. The final \n closes the empty third line and does not open a
  // fourth.
  EXPECT_EQ(raw_lines("a\r\nb\rc\n\n"), (std::vector<std::string_view>{"a", "b\rc", ""}));
}

struct ScalarCase {
  const char* text;
  const char* type;
};
// The prefix 0x counts only in lower case, so 0X1F is a string. So are 1_000, 12:30 and yes, which
// YAML 1.1 would read as two integers and a boolean.
constexpr ScalarCase kScalars[] = {
    {"0x1F", "integer"}, {"+12", "integer"}, {"0o17", "integer"}, {"0X1F", "string"},
    {"1_000", "string"}, {"12:30", "string"}, {"1.2.3", "string"}, {"yes", "string"},
    {"1e5", "number"},   {".5", "number"},    {"-2.5E-3", "number"}, {"True", "boolean"},
    {"~", "null"},
};

TEST(YamlTree, PlainScalars) {
  for (const auto& c : kScalars) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(yaml_plain_scalar(c.text).type, c.type);
  }
}

TEST(YamlTree, BlocksSequencesAndFlow) {
  constexpr std::string_view doc =
      "a:\n"
      "b: |\n  text\n"
      "list:\n- x: 1\n  y: 2\n- - nested\n"
      "flow: {k: v, l: [1, 'it''s']}\n"
      "multi: {\n  k: \"a\\nb\"\n}\n"
      "---\n"
      "a: again # comment\n"
      "tagged: &anchor !t value\n"
      "alias: *anchor\n";
  auto t = parse_yaml_document(doc, false);
  ASSERT_TRUE(t && t->is_map());
  std::vector<std::string> keys;
  for (const auto& [k, v] : t->members) keys.push_back(k);
  // The block scalar b and the alias entry are left out. Keys after --- join the same member list,
  // and a repeated key is kept, so a appears twice: first as null, later as "again".
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "list", "flow", "multi", "a", "tagged"}));
  EXPECT_EQ(t->members[0].second.type, "null");
  const DocValue& list = t->members[1].second;
  ASSERT_TRUE(list.is_list());
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].members.size(), 2u);
  ASSERT_TRUE(list.items[1].is_list());
  EXPECT_EQ(list.items[1].items[0].text, "nested");
  const DocValue& flow = t->members[2].second;
  EXPECT_EQ(get(flow, "l")->items[1].text, "it's");
  EXPECT_EQ(get(t->members[3].second, "k")->text, "a\nb");
  EXPECT_EQ(t->members[4].second.text, "again");
  // The anchor and the tag in front of the value are dropped, and only the plain text remains.
  EXPECT_EQ(t->members[5].second.text, "value");
  // With the second argument set to true the same text gives no tree at all.
  EXPECT_FALSE(parse_yaml_document(doc, true));
}

// Deep input has to come back without exhausting the stack. For nested blocks the test asks only
// that some tree results; for 66 nested brackets the entry x must be absent from an otherwise
// valid map.
TEST(YamlTree, DeepNestingIsBounded) {
  std::string doc;
  // Each line is indented one space more than the one before, so the 66 keys nest, and the leaf
  // added afterwards sits at column 66.
  for (int i = 0; i < 66; ++i) doc += std::string(size_t(i), ' ') + "k:\n";
  doc += std::string(66, ' ') + "k: v\n";
  auto t = parse_yaml_document(doc, false);
  ASSERT_TRUE(t);
  std::string flow = "x: " + std::string(66, '[') + std::string(66, ']') + "\n";
  auto f = parse_yaml_document(flow, false);
  ASSERT_TRUE(f && f->is_map());
  EXPECT_TRUE(f->members.empty());
}

constexpr std::string_view kAsync = R"(asyncapi: 2.6.0
info:
  title: Stock
channels:
  stock.updated:
    subscribe:
      operationId: onStockUpdated
      message:
        payload:
          type: object
          required: [sku]
          properties:
            sku:
              type: string
            qty:
              type: integer
  "tab	channel":
    publish:
      message:
        $ref: '#/components/messages/Missing'
)";

// A node's action is the application's side: AsyncAPI 2 `publish` is what it receives,
// `subscribe` what it sends; AsyncAPI 3 says it with `action`. YAML and JSON read alike.
TEST(YamlContracts, AsyncApiOperationsByTheApplicationsSide) {
  struct Case {
    std::string_view path, text, qname;
  };
  const Case cases[] = {
      {"a.yaml", "asyncapi: 2.6.0\nchannels:\n  orders:\n    publish:\n      operationId: onOrder\n",
       "contract::a::subscribe:orders"},
      {"a.yaml", "asyncapi: 2.6.0\nchannels:\n  orders:\n    subscribe:\n      operationId: sendOrder\n",
       "contract::a::publish:orders"},
      {"a.json", R"({"asyncapi":"2.0.0","channels":{"orders":{"publish":{"operationId":"x"}}}})",
       "contract::a::subscribe:orders"},
      {"a.yaml", "asyncapi: 3.0.0\nchannels:\n  orders:\n    address: orders\noperations:\n  sendOrder:\n"
       "    action: send\n    channel:\n      $ref: '#/channels/orders'\n",
       "contract::a::publish:orders"},
      {"a.yaml", "asyncapi: 3.0.0\nchannels:\n  orders:\n    address: orders\noperations:\n  onOrder:\n"
       "    action: receive\n    channel:\n      $ref: '#/channels/orders'\n",
       "contract::a::subscribe:orders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the .json case goes through extract_document. Both ways take the name prefix from the
    // path without its extension, so a.yaml and a.json both give contract::a.
    auto x = c.path.ends_with(".json") ? extract_document(c.text, c.path, 1, 2) : extract_yaml_document(c.text, c.path, 1, 2);
    ASSERT_EQ(x.nodes.size(), 1u);
    EXPECT_EQ(qname_of(x, 0), c.qname);
  }
}

TEST(YamlContracts, AsyncApi2PayloadFields) {
  auto x = extract_yaml_document(kAsync, "events/stock.yaml", 1, 2);
  EXPECT_EQ(x.kind, ContractDocKind::AsyncApi);
  ASSERT_EQ(x.nodes.size(), 2u);
  // The `subscribe` key of AsyncAPI 2 describes what the application sends: its side is publish.
  EXPECT_EQ(qname_of(x, 0), "contract::events::stock::publish:stock.updated");
  EXPECT_EQ(cell_text(x.nodes[0], graph::CellType::CODE), "publish stock.updated \xE2\x80\x94 onStockUpdated");
  EXPECT_EQ(cell_text(x.nodes[0], graph::CellType::POSITION),
            R"({"file":"events/stock.yaml","start_line":5,"end_line":5})");
  // Only sku carries a required entry. An optional field such as qty has no such key, rather than
  // one set to false.
  EXPECT_EQ(cell_text(x.nodes[0], graph::CellType::SCHEMA_FIELDS),
            R"j({"format":"asyncapi","payload":[{"name":"sku","type":"string","required":true},{"name":"qty","type":"integer"}]})j");
  EXPECT_EQ(cell_text(x.nodes[1], graph::CellType::ORIGIN),
            R"({"provenance":"contract","source":"asyncapi","action":"subscribe","channel":"tab\u0009channel"})");
  // A reference that cannot be followed stays visible as a field named $ref whose type is the
  // target, and it is counted in refs_external.
  EXPECT_EQ(cell_text(x.nodes[1], graph::CellType::SCHEMA_FIELDS),
            R"({"format":"asyncapi","payload":[{"name":"$ref","type":"#/components/messages/Missing"}]})");
  EXPECT_EQ(x.refs_external, 1u);
}

constexpr std::string_view kOpenApi = R"(openapi: 3.0.3
servers:
  - description: main
    url: https://api.example.com/v2/
paths:
  '/pets/{id}':
    get:
      operationId: getPet
      responses:
        '200':
          content:
            application/json:
              schema:
                $ref: '#/components/schemas/Pet'
    parameters: []
  x-internal:
    post:
      operationId: hidden
components:
  schemas:
    Pet:
      type: object
      properties:
        id: {type: integer, format: int64}
        tags:
          type: array
          items:
            type: string
)";

// The server URL supplies the prefix: /v2/ and /pets/{id} join with a single slash to
// /v2/pets/{id}, while raw_path keeps the path as written. The feature is the directory below
// specs. The x-internal entry and the parameters key give no node, so one operation remains. An
// array property is listed as tags[] with the type of its items.
TEST(YamlContracts, OpenApiFromYaml) {
  auto x = extract_yaml_document(kOpenApi, "specs/001-pets/contracts/api.yaml", 1, 2);
  EXPECT_EQ(x.kind, ContractDocKind::OpenApi);
  ASSERT_EQ(x.nodes.size(), 1u);
  EXPECT_EQ(qname_of(x, 0), "contract::specs::001-pets::contracts::api::GET:/v2/pets/{id}");
  EXPECT_EQ(cell_text(x.nodes[0], graph::CellType::ORIGIN),
            R"({"provenance":"contract","source":"openapi","feature":"001-pets","method":"GET",)"
            R"("path":"/v2/pets/{id}","raw_path":"/pets/{id}","operation_id":"getPet"})");
  EXPECT_EQ(cell_text(x.nodes[0], graph::CellType::SCHEMA_FIELDS),
            R"j({"format":"openapi","response:200":[{"name":"id","type":"integer(int64)"},{"name":"tags[]","type":"string"}]})j");
}

// The key openapi alone is not enough: "three" is no version, so the document has no kind. A
// proper version with empty paths has a kind but no nodes.
TEST(YamlContracts, NotAContract) {
  auto x = extract_yaml_document("services:\n  web:\n    image: x\nopenapi: three\n", "docker-compose.yml", 1, 2);
  EXPECT_FALSE(x.kind);
  EXPECT_TRUE(x.nodes.empty());
  auto y = extract_yaml_document("openapi: 3.0.0\npaths: {}\n", "a.yaml", 1, 2);
  EXPECT_EQ(y.kind, ContractDocKind::OpenApi);
  EXPECT_TRUE(y.nodes.empty());
}

// An operation reaches its channel through the reference, in flow or block form, and is named by
// the channel's address, user/signup, not by its key. An operation on a channel whose address is
// null is dropped, so two of three remain.
TEST(YamlContracts, AsyncApi3Channels) {
  constexpr std::string_view doc = R"(asyncapi: '3.0.0'
channels:
  userSignedUp:
    address: user/signup
  gone:
    address: null
operations:
  onSignup:
    action: send
    channel: { $ref: '#/channels/userSignedUp' }
  below:
    action: receive
    channel:
      $ref: '#/channels/userSignedUp'
  dropped:
    action: send
    channel:
      $ref: '#/channels/gone'
)";
  auto ops = scan_asyncapi_yaml(doc);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].channel, "user/signup");
  EXPECT_EQ(ops[0].action, "publish");
  EXPECT_EQ(ops[1].action, "subscribe");
  EXPECT_EQ(ops[1].operation_id, "below");
}

// The six routes come from inline lists, dashed items and groups. The lower-case post is raised
// and its query cut; FETCH is no method; the second GET /a adds no node; and GET /late follows the
// key other, which has ended the block. The result at index 3 is therefore POST /api/session in
// group auth.
TEST(FeatureFiles, RoutesAndGroups) {
  constexpr std::string_view doc = R"(name: login
backend_routes: [GET /a, POST /b]
  - "GET /api/login"   # comment
  auth:
    - post /api/session?x=1
    - FETCH /nope
  admin: [GET /x, DELETE /y]
  - GET /a
other: 1
- GET /late
)";
  auto x = extract_yaml_document(doc, "features/login/feature.yml", 1, 2);
  EXPECT_EQ(x.kind, ContractDocKind::Feature);
  EXPECT_EQ(x.feature, "login");
  ASSERT_EQ(x.nodes.size(), 6u);
  EXPECT_EQ(qname_of(x, 0), "contract::features::login::feature::GET:/a");
  EXPECT_EQ(cell_text(x.nodes[3], graph::CellType::ORIGIN),
            R"({"provenance":"contract","source":"feature_yaml","feature":"login","group":"auth",)"
            R"("method":"POST","path":"/api/session","raw_path":"/api/session"})");
  EXPECT_EQ(cell_text(x.nodes[3], graph::CellType::CODE), "POST /api/session");
  EXPECT_EQ(qname_of(x, 5), "contract::features::login::feature::DELETE:/y");
  // The directory name is matched with its case, so Features is not recognised although the text
  // is the same.
  auto y = extract_yaml_document(doc, "Features/login/feature.yml", 1, 2);
  EXPECT_FALSE(y.kind);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::contracts
