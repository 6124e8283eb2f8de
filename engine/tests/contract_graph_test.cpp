// The contract answers over hand-built graphs: queue-topic contracts, the pairings of the
// contract field report, and the contract-breaks judge with a hand-made diff.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "frozen_answers.hpp"
#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/contract_fields.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::contract_fields {
namespace contract_graph_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;
using testing_support::Frozen;

// Hand-built graph for the tests in both namespaces. Callers pass what node() returns into edge();
// nothing checks that an edge's ends exist or that a node is new, so a typing slip gives a wrong
// graph, not an error.
struct CG {
  graph::Graph g;
  // Repo 1 exists from the start, so a graph with no nodes still has one repo and the default
  // repo_id arguments have somewhere to go.
  CG() { repo(1); }
  // Finds the repo or appends it. The result refers into g.repos, so use it before another call
  // adds a repo, which may move the elements.
  graph::RepoGraph& repo(graph::RepoId id) {
    for (auto& r : g.repos)
      if (r.repo == id) return r;
    auto& r = g.repos.emplace_back();
    r.repo = id;
    return r;
  }
  // The id comes from repo, kind and qname alone, so the same three values in two separate CG
  // objects give the same id. The before and after graphs of the judge tests pair their nodes this
  // way. Cells and parent play no part in the id.
  NodeId node(NodeKind kind, const std::string& qname, std::vector<graph::Cell> cells = {}, graph::RepoId repo_id = 1,
              std::optional<NodeId> parent = std::nullopt) {
    auto& r = repo(repo_id);
    graph::Node n;
    n.id = graph::node_id(r.repo, kind, qname);
    n.repo = r.repo;
    n.cells = std::move(cells);
    // The qname is passed twice, so a node has no shorter name of its own here; the optional
    // parent is what places it under a module.
    graph::define(r.nav, n.id, qname, qname, kind, parent);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
  // The edge is stored in the repo named by repo_id, whatever repos its ends belong to. An edge
  // between two repos needs the caller to choose, as SchemaCopyPairings does.
  void edge(NodeId a, NodeId b, EdgeCategory c, graph::RepoId repo_id = 1) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    repo(repo_id).edges.push_back(e);
  }
};

graph::Cell pos(const std::string& file, int line) {
  return graph::json_cell(CellType::POSITION,
                          "{\"file\":\"" + file + "\",\"start_line\":" + std::to_string(line) + ",\"end_line\":" +
                              std::to_string(line) + "}");
}
// The window says where the type was read: "near" for beside the call site, "file" for anywhere in
// the file. The expected confidence depends on it.
graph::Cell msg(const std::string& type, const std::string& window) {
  return graph::json_cell(CellType::MESSAGE_TYPE, "{\"type\":\"" + type + "\",\"window\":\"" + window + "\"}");
}
graph::Cell schema_fields(const std::string& text) { return graph::json_cell(CellType::SCHEMA_FIELDS, text); }
graph::Cell origin(const std::string& text) { return graph::json_cell(CellType::ORIGIN, text); }

// The argument must be a whole JSON array, brackets included, since it is pasted in as the value
// of "fields".
std::string avro_fields(const std::string& fields) { return R"({"format":"avro","fields":)" + fields + "}"; }

// Each case builds one producer and one consumer of the topic "orders" and checks the verdict on
// their message types. Only the cells differ between cases, so a change of status, confidence or
// note comes from the types and their windows.
TEST(ContractGraph, QueueContractStatuses) {
  struct Case {
    const char* name;
    // Several cells on one side stand for several call sites. Near cells outrank file cells: T
    // from the file plus str from nearby counts as str, so against a str consumer it is a weak
    // primitive match. Two different near types, A and B, conflict and give unknown.
    std::vector<graph::Cell> producer, consumer;
    const char* status;
    const char* confidence;
    // nullopt means the row must carry no note at all, which is what the strong verdicts expect.
    std::optional<std::string_view> note;
  } cases[] = {
      {"near match", {msg("Invoice", "near")}, {msg("Invoice", "near")}, "match", "strong", std::nullopt},
      {"file match", {msg("Invoice", "file")}, {msg("Invoice", "near")}, "match", "weak",
       "a side's type was read from the whole file, not beside the call site"},
      {"file mismatch", {msg("Invoice", "file")}, {msg("Order", "near")}, "mismatch", "weak",
       "a side's type was read from the whole file, not beside the call site"},
      {"near mismatch", {msg("Invoice", "near")}, {msg("Order", "near")}, "mismatch", "strong", std::nullopt},
      {"primitive", {msg("str", "near")}, {msg("Order", "near")}, "unknown", "none",
       "a side carries a primitive payload (a serialised body) \u2014 the types are not comparable"},
      {"same primitive", {msg("bytes", "near")}, {msg("bytes", "near")}, "match", "weak",
       "both sides carry the same primitive payload \u2014 the real schema is serialised inside it"},
      {"nearness outranks a schema", {msg("T", "file"), msg("str", "near")}, {msg("str", "near")}, "match", "weak",
       "both sides carry the same primitive payload \u2014 the real schema is serialised inside it"},
      {"conflicting", {msg("A", "near"), msg("B", "near")}, {msg("A", "near")}, "unknown", "none",
       "a side carries conflicting message types across its call sites \u2014 see types_seen"},
      {"near beats file", {msg("A", "near"), msg("B", "file")}, {msg("A", "near")}, "match", "strong", std::nullopt},
      {"no producer type", {}, {msg("A", "near")}, "unknown", "none", "producer side has no detectable message type"},
      {"no types", {graph::json_cell(CellType::MESSAGE_TYPE, R"({"type":""})")}, {}, "unknown", "none",
       "neither side has a detectable message type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CG t;
    NodeId p = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:orders", c.producer);
    NodeId q = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:orders", c.consumer);
    t.edge(p, q, EdgeCategory::QUEUE_FLOWS);
    t.edge(p, q, EdgeCategory::QUEUE_FLOWS);  // twice: one row
    Frozen f(t.g);
    auto rows = queue_contracts(f.a());
    // An ASSERT, because the lines below index rows[0] and would read past the end of an empty
    // result.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, c.status);
    EXPECT_EQ(rows[0].confidence, c.confidence);
    EXPECT_EQ(rows[0].note, c.note);
    EXPECT_FALSE(rows[0].pattern);
  }
}

// Four nodes that no valid edge pairs, giving four rows. Both billing nodes get a row of their
// own, so three topics make four rows, and the expected order is by topic: audit, billing,
// billing, unresolved:topic.
TEST(ContractGraph, QueueContractUnpairedRowsAndOrder) {
  CG t;
  NodeId mod = t.node(NodeKind::MODULE, "svc::jobs", {pos("svc/jobs.py", 4)});
  // The tag has no position of its own; its file, line and module must come from the parent. The
  // repo argument is spelled out just to reach the parent parameter.
  NodeId tag = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:unresolved:topic", {}, 1, mod);
  NodeId c1 = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:billing", {pos("b.py", 1)});
  // The " @nats" suffix stays in the qname but is dropped from the topic. This node and c1
  // therefore share the topic "billing", and their note speaks of an unpaired counterpart where
  // audit's says there is none.
  NodeId p1 = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:billing @nats", {pos("a.py", 1)});
  NodeId lone = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:audit");
  // Were this node counted, audit would have a second row or a counterpart; the checks on rows[0]
  // and on the row count rule out both.
  t.node(NodeKind::QUEUE_CONSUMER, "queue_producer:audit");  // wrong prefix for its kind
  t.edge(tag, lone, EdgeCategory::QUEUE_FLOWS);              // a tag never pairs
  t.edge(c1, p1, EdgeCategory::QUEUE_FLOWS);                 // consumer to producer: no pair
  Frozen f(t.g);
  ::testing::internal::CaptureStderr();
  auto rows = queue_contracts(f.a());
  // Ends the capture begun before the call. GoogleTest allows one stderr capture at a time, so
  // each one must be closed before the next test or loop pass starts another.
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The tally counts topics and rows apart: audit and billing are the 2 literal topics and
  // unresolved:topic is the 1 tag, while all 4 rows are unknown.
  EXPECT_EQ(err, "[contracts] topics=3 match=0 mismatch=0 unknown=4 literal=2 tag=1 rows=4\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].topic, "audit");
  EXPECT_EQ(rows[0].note, "no counterpart for this topic");
  EXPECT_EQ(rows[0].consumer->node_id, lone);
  EXPECT_EQ(rows[1].topic, "billing");  // the producer-less row first
  EXPECT_FALSE(rows[1].producer);
  EXPECT_EQ(rows[1].note, "a counterpart names this topic but the resolver did not pair them (broker family differs)");
  EXPECT_EQ(rows[2].producer->qname, "queue_producer:billing @nats");
  EXPECT_EQ(rows[2].producer->topic, "billing");
  EXPECT_EQ(rows[3].topic, "unresolved:topic");
  EXPECT_TRUE(rows[3].topic_is_tag);
  EXPECT_EQ(rows[3].note, "topic is a framework tag, not a literal \u2014 no trustworthy pairing");
  EXPECT_EQ(rows[3].producer->module, "svc::jobs");
  EXPECT_EQ(rows[3].producer->file, "svc/jobs.py");  // the parent's place
  EXPECT_EQ(rows[3].producer->line, 5u);
}

// Two copies of one message type sit in repos 1 and 2 and can be read in either direction. When
// both directions agree, one row is expected; when they differ, one row for each. With an extra
// field x in b, a producing is breaking, as b's reader lacks x and has no default, while b
// producing is compatible.
TEST(ContractGraph, SchemaCopyPairings) {
  struct Case {
    const char* name;
    std::string a, b;
    std::vector<std::string> want;  // "status a" when the copy holding `a` produces, sorted
  } cases[] = {
      {"identical", avro_fields(R"([{"name":"id","type":"long"}])"), avro_fields(R"([{"name":"id","type":"long"}])"),
       {"identical a"}},
      {"one extra field reads differently per direction", avro_fields(R"([{"name":"id","type":"long"}])"),
       avro_fields(R"([{"name":"id","type":"long"},{"name":"x","type":"int"}])"), {"breaking a", "compatible b"}},
      {"json schema copies", R"({"format":"jsonschema","fields":[]})", R"({"format":"jsonschema","fields":[{"name":"a"}]})",
       {"unknown a"}},
      {"avro against proto", avro_fields("[]"), R"({"format":"proto","fields":[]})", {"unknown a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy with the smaller id is the producer of the first reading: give it c.a.
    const char* q = "message:avro:com.acme.User";
    // Which repo yields the smaller id depends on node_id, so it is worked out here, not assumed.
    // The other repo is then 3 - low: 2 for 1, and 1 for 2.
    const graph::RepoId low = graph::node_id(1, NodeKind::MESSAGE_TYPE, q) < graph::node_id(2, NodeKind::MESSAGE_TYPE, q)
                                  ? 1 : 2;
    CG t;
    NodeId a = t.node(NodeKind::MESSAGE_TYPE, q, {schema_fields(c.a)}, low);
    NodeId b = t.node(NodeKind::MESSAGE_TYPE, q, {schema_fields(c.b)}, 3 - low);
    // SHARES_SCHEMA is laid both ways, each edge in the repo of its from end, so neither copy is
    // marked as the producer by the graph itself.
    t.edge(a, b, EdgeCategory::SHARES_SCHEMA, low);
    t.edge(b, a, EdgeCategory::SHARES_SCHEMA, 3 - low);
    Frozen f(t.g);
    ::testing::internal::CaptureStderr();
    auto rows = contract_fields(f.a());
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> got;
    for (const auto& r : rows) {
      EXPECT_EQ(r.key, "com.acme.User");
      // Both copies share a qname, so the producer's repo is the one thing that tells a from b.
      got.push_back(std::string(r.status) + (r.producer.repo_id == low ? " a" : " b"));
    }
    // Sorting frees the expected list from the order of the rows; a repeated row would still show
    // up as an extra entry.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
}

// Three pairs across two repos: a pact interaction meets the OpenAPI operation it calls, and an
// AsyncAPI publisher meets a subscriber. Each pair is given a field difference that must be judged
// breaking.
TEST(ContractGraph, RouteAndChannelPairings) {
  CG t;
  // Every operation gets a file position, since the channel case turns on the document: async:self
  // shares repo and a.yaml with the publisher and must not pair with it.
  auto op = [&](const std::string& qname, const std::string& prov, const std::string& fields, const char* file,
                graph::RepoId repo = 1) {
    return t.node(NodeKind::DOC_SECTION, qname, {origin(prov), schema_fields(fields), pos(file, 0)}, repo);
  };
  // The method is lower case here and upper case in the pact, yet the two must pair, and the row's
  // key shows GET.
  op("openapi:GET /users/{id}", R"({"provenance":"contract","source":"openapi","method":"get","path":"/users/{id}"})",
     R"({"format":"openapi","response:2XX":[{"name":"id"}]})", "api.yaml");
  op("openapi:GET /users/me", R"({"provenance":"contract","source":"openapi","method":"GET","path":"/users/me"})",
     R"({"format":"openapi","request":[{"name":"sku","required":true}]})", "api.yaml");
  op("pact:GET /users/42", R"({"provenance":"contract","source":"pact","method":"GET","path":"/users/42"})",
     R"({"format":"pact","response:200":[{"name":"id"},{"name":"name"}]})", "pact.json", 2);
  // This pact declares no request, while the operation it meets requires sku; that gap is the
  // missing_required_field below.
  op("pact:GET /users/me", R"({"provenance":"contract","source":"pact","method":"get","path":"/users/me"})",
     R"({"format":"pact"})", "pact.json", 2);
  // Slashes around the channel are trimmed, so "/orders/" meets "orders" and the key is "orders".
  // The publisher lacks want, which breaks the subscriber, and sends extra, which is reported
  // after it.
  op("async:pub", R"({"provenance":"contract","source":"asyncapi","channel":"/orders/","action":"publish"})",
     R"({"format":"asyncapi","payload":[{"name":"id","type":"string"},{"name":"extra"}]})", "a.yaml");
  op("async:sub", R"({"provenance":"contract","source":"asyncapi","channel":"orders","action":"subscribe"})",
     R"({"format":"asyncapi","payload":[{"name":"id","type":"string"},{"name":"want"}]})", "b.yaml", 2);
  op("async:self", R"({"provenance":"contract","source":"asyncapi","channel":"orders","action":"subscribe"})",
     R"({"format":"asyncapi"})", "a.yaml");  // the publisher's own document
  // The contract word elsewhere does not make a provenance.
  t.node(NodeKind::DOC_SECTION, "doc", {origin(R"({"provenance":"docs","note":"contract"})")});
  Frozen f(t.g);
  ::testing::internal::CaptureStderr();
  auto rows = contract_fields(f.a());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[contract-fields] pairs=3 schema_copy=0 topic=0 channel=1 route=2 identical=0 compatible=0 "
                 "breaking=3 unknown=0\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].pairing, "channel");
  EXPECT_EQ(rows[0].key, "orders");
  ASSERT_EQ(rows[0].changes.size(), 2u);
  EXPECT_EQ(rows[0].changes[0].rule, "consumer_field_not_produced");
  EXPECT_EQ(rows[0].changes[1].rule, "producer_extra_field");
  // The two route rows are expected in key order: "me" comes before "{id}" because the letter m
  // sorts before the brace.
  EXPECT_EQ(rows[1].key, "GET /users/me");  // the literal path beats the placeholder
  EXPECT_EQ(rows[1].changes.at(0).rule, "missing_required_field");
  EXPECT_EQ(rows[2].key, "GET /users/{id}");
  ASSERT_EQ(rows[2].changes.size(), 1u);
  EXPECT_EQ(rows[2].changes[0].section, "response:200");  // answered by response:2XX
  EXPECT_EQ(rows[2].changes[0].rule, "consumer_expects_undeclared_field");
}

// Which ORIGIN texts make a DOC_SECTION a contract operation, and what its provenance keeps.
TEST(ContractGraph, ContractProvenanceTexts) {
  struct Case {
    const char* text;
    // Whether the node must appear in contract_decls at all; the three optionals are checked only
    // when it does.
    bool declared;
    std::optional<std::string> source, channel, action;
  };
  using std::nullopt;
  // The text must be one well-formed JSON object: trailing white space passes, while a stray x or
  // a trailing comma rejects it whole. Only top-level keys count, and "contract" must match
  // exactly, case and spaces included. For a repeated key the last value wins, so source "a" then
  // "b" gives "b", and "a" then 1 gives none, as a number is no source.
  const Case cases[] = {
      {R"({"provenance":"contract","source":"openapi","method":"get"})", true, "openapi", nullopt, nullopt},
      {"{\"provenance\":\"contract\"} \n\t\r", true, nullopt, nullopt, nullopt},
      {R"({"provenance":"contract"} x)", false, nullopt, nullopt, nullopt},
      {R"({"provenance":"contract",})", false, nullopt, nullopt, nullopt},
      {R"({"provenance":"contract "})", false, nullopt, nullopt, nullopt},
      {R"({"provenance":"Contract","x":"contract"})", false, nullopt, nullopt, nullopt},
      {R"({"provenance":"contract","provenance":"docs"})", false, nullopt, nullopt, nullopt},
      {R"({"provenance":{"p":"contract"}})", false, nullopt, nullopt, nullopt},
      {R"(["provenance","contract"])", false, nullopt, nullopt, nullopt},
      {R"("contract")", false, nullopt, nullopt, nullopt},
      {R"({"provenance":"contract","source":"a","source":"b"})", true, "b", nullopt, nullopt},
      {R"({"provenance":"contract","source":"a","source":1})", true, nullopt, nullopt, nullopt},
      {R"({"x":{"source":"nested","provenance":"no"},"provenance":"contract"})", true, nullopt, nullopt, nullopt},
      {R"({"provenance":"contract","channel":["x"],"action":"publish"})", true, nullopt, nullopt, "publish"},
      {R"({"provenance":"contract","channel":{"a":[1,{"b":2}]},"action":null,"channel":"c"})", true, nullopt, "c",
       nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CG t;
    const NodeId id = t.node(NodeKind::DOC_SECTION, "op", {origin(c.text)});
    Frozen f(t.g);
    const ContractDecls decls = contract_decls(f.a().view);
    // An ASSERT, because decls.at(id) below would throw if a declared case were missing from the
    // map.
    ASSERT_EQ(decls.contains(id), c.declared);
    if (!c.declared) continue;
    const ContractProvenance& p = *decls.at(id).provenance;
    EXPECT_EQ(p.source, c.source);
    EXPECT_EQ(p.channel, c.channel);
    EXPECT_EQ(p.action, c.action);
  }
}

// Which provider operations an interaction pairs with: the fewest placeholders win, ties
// all stay, a consumer placeholder meets only a provider placeholder, raw paths count.
TEST(ContractGraph, RouteMatchingPicksTheFewestPlaceholders) {
  struct Case {
    const char* interaction;  // "METHOD path"
    std::vector<std::string> providers;  // "METHOD path" or "METHOD path raw_path"
    std::vector<std::string> keys;       // the rows' keys, sorted
  };
  // For GET /a/1, both /a/{x} and /{y}/1 have one placeholder and stay, while /{y}/{x} has two and
  // drops out. /items/7 fits the first provider through its raw path, but the key still shows the
  // full path. ANY is matched as a method of its own, not as a wildcard, so ANY /x skips GET /x.
  const Case cases[] = {
      {"GET /users/42", {"GET /users/{id}", "GET /users/me"}, {"GET /users/{id}"}},
      {"get /users/me", {"GET /users/{id}", "get /users/me"}, {"GET /users/me"}},
      {"GET /a/1", {"GET /a/{x}", "GET /{y}/1", "GET /{y}/{x}"}, {"GET /a/{x}", "GET /{y}/1"}},
      {"GET /users/{id}", {"GET /users/{uid}", "GET /users/5"}, {"GET /users/{uid}"}},
      {"GET /items/7", {"GET /v1/items/{id} /items/{id}", "GET /items/{a}/{b}"}, {"GET /v1/items/{id}"}},
      {"ANY /x", {"GET /x", "ANY /x"}, {"ANY /x"}},
      {"POST /x", {"GET /x"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interaction);
    CG t;
    // Builds the ORIGIN text from "METHOD path". The format string leaves the object open, so
    // raw_path can be added before the closing brace goes on at the return.
    auto prov = [](std::string_view source, std::string_view op, std::string_view raw) {
      const size_t sp = op.find(' ');
      std::string out = fmt::format(R"({{"provenance":"contract","source":"{}","method":"{}","path":"{}")", source,
                                    op.substr(0, sp), op.substr(sp + 1));
      if (!raw.empty()) out += fmt::format(R"(,"raw_path":"{}")", raw);
      return out + "}";
    };
    for (const std::string& p : c.providers) {
      // Looks for the second space. In "GET /v1/items/{id} /items/{id}" it is at index 18, which
      // splits off the raw path; with a single space the result is npos, op takes the whole text
      // and raw stays empty.
      const size_t raw_at = p.find(' ', p.find(' ') + 1);
      const std::string op = p.substr(0, raw_at);
      const std::string raw = raw_at == std::string::npos ? "" : p.substr(raw_at + 1);
      t.node(NodeKind::DOC_SECTION, "openapi:" + op,
             {origin(prov("openapi", op, raw)), schema_fields(R"({"format":"openapi"})"), pos("api.yaml", 0)});
    }
    t.node(NodeKind::DOC_SECTION, std::string("pact:") + c.interaction,
           {origin(prov("pact", c.interaction, "")), schema_fields(R"({"format":"pact"})"), pos("pact.json", 0)}, 2);
    Frozen f(t.g);
    ::testing::internal::CaptureStderr();
    auto rows = contract_fields(f.a());
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> keys;
    for (const auto& r : rows) keys.push_back(r.key);
    // The keys are compared as they come, without a sort, so this also holds contract_fields to
    // returning its rows in key order.
    EXPECT_EQ(keys, c.keys);
  }
}

// Queue pairs name their message types as text, and those names must be resolved to MESSAGE_TYPE
// nodes. Five topics give three rows: a topic is left out when both sides resolve to one node or
// when neither side resolves.
TEST(ContractGraph, TopicPairingsResolveMessageTypes) {
  CG t;
  t.node(NodeKind::MESSAGE_TYPE, "message:avro:com.acme.Invoice", {schema_fields(avro_fields(R"([{"name":"a","type":"int"}])"))});
  t.node(NodeKind::MESSAGE_TYPE, "message:proto:shop.Invoice2", {schema_fields(R"({"format":"proto","fields":[]})")});
  // Two types with the same last name segment in different packages make the bare name "Dup"
  // ambiguous. Neither has fields, as resolving stops before any are compared.
  t.node(NodeKind::MESSAGE_TYPE, "message:avro:x.Dup", {});
  t.node(NodeKind::MESSAGE_TYPE, "message:proto:y.Dup", {});
  // Gives each topic its own producer and consumer joined by one edge, so no topic can affect
  // another's row.
  auto pair = [&](const std::string& topic, const std::string& p, const std::string& c) {
    NodeId a = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:" + topic, {msg(p, "near")});
    NodeId b = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:" + topic, {msg(c, "near")});
    t.edge(a, b, EdgeCategory::QUEUE_FLOWS);
  };
  pair("t1", "com.acme.Invoice", "Invoice");  // one node: no row
  pair("t2", "Invoice", "Invoice2");           // avro against proto
  pair("t3", "Dup", "Invoice");                // ambiguous producer
  pair("t4", "List<Invoice>", "Invoice");      // generic text: unresolved
  pair("t5", "Nope", "Missing");               // both unresolved: no row
  Frozen f(t.g);
  ::testing::internal::CaptureStderr();
  auto rows = contract_fields(f.a());
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "t2");
  EXPECT_EQ(rows[0].note, "format_mismatch");
  EXPECT_EQ(rows[1].note, "producer_message_type_ambiguous");
  // With no message type settled on, the row falls back to the queue node for its producer side,
  // and the format is empty.
  EXPECT_EQ(rows[1].producer.qname, "queue_producer:t3");
  EXPECT_EQ(rows[1].producer.format, "");
  EXPECT_EQ(rows[2].note, "producer_message_type_unresolved");
}

}  // namespace
}  // namespace vesk::engine::contract_fields

namespace vesk::engine::contract_breaks {
namespace contract_graph_test {

using contract_fields::contract_graph_test::CG;
using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

// The lower-case method is deliberate input: the row's key is expected as "POST /orders".
const char* kOrders = R"({"provenance":"contract","source":"openapi","method":"post","path":"/orders"})";

// A hand-built graph held as a build, with `unparsed` files its build could not parse.
std::unique_ptr<delta::HeldBuild> held(const graph::Graph& g, size_t unparsed = 0) {
  BuildOutput o;
  // Copies the graph, so one CG can be held for several judge calls, as the breaking_only rerun
  // below needs.
  o.graph = g;
  // The entries are left default-constructed, since the tests look at their number alone.
  o.parse_errors.resize(unparsed);
  return delta::hold_build(std::move(o));
}

// One run covers each kind of schema row and both fates of a client. The diff is written by hand,
// so it must agree with the two graphs: a node added to one of them without its entry in diff
// tests a state no real comparison would give.
TEST(ContractBreaksJudge, PairsMovesRemovedAddedAndOrphans) {
  CG before, after;
  auto message = [](CG& t, const std::string& qname, const std::string& fields, const char* file) {
    return t.node(NodeKind::MESSAGE_TYPE, qname,
                  {contract_fields::contract_graph_test::schema_fields(fields), contract_fields::contract_graph_test::pos(file, 0)});
  };
  const std::string v1 = contract_fields::contract_graph_test::avro_fields(R"([{"name":"id","type":"int"}])");
  const std::string v2 = contract_fields::contract_graph_test::avro_fields(R"([{"name":"id","type":"long"}])");
  // Unchanged in both graphs: it counts among the 3 pairs in the log line but must yield no schema
  // row.
  NodeId same = message(before, "message:avro:a.Same", v1, "s.avsc");
  message(after, "message:avro:a.Same", v1, "s.avsc");
  NodeId changed = message(before, "message:avro:a.User", v1, "u.avsc");
  message(after, "message:avro:a.User", v2, "u.avsc");
  NodeId old_home = message(before, "message:avro:a.Moved", v1, "old.avsc");
  // The package changes as well as the type, so the id differs from old_home's, and diff.moved is
  // the one link between the two.
  NodeId new_home = message(after, "message:avro:b.Moved", v2, "new.avsc");
  NodeId gone = before.node(NodeKind::DOC_SECTION, "op:orders",
                            {contract_fields::contract_graph_test::origin(kOrders), contract_fields::contract_graph_test::schema_fields(R"({"format":"openapi"})")});
  after.node(NodeKind::DOC_SECTION, "op:pact", {contract_fields::contract_graph_test::origin(
      R"({"provenance":"contract","source":"pact","method":"post","path":"/orders"})")});  // not considered
  // Has no counterpart in the before graph, so it is an added contract, which is compatible. Its
  // key joins the action and the trimmed channel: "receive events".
  after.node(NodeKind::DOC_SECTION, "op:new", {contract_fields::contract_graph_test::origin(
      R"({"provenance":"contract","source":"asyncapi","channel":"/events/","action":"receive"})")});
  // A client that loses its only HTTP call, and one that keeps another.
  NodeId client = before.node(NodeKind::FUNCTION, "web::load", {contract_fields::contract_graph_test::pos("web.ts", 2)});
  // Loses the call to POST /orders just as client does, but still calls GET /x in the after graph,
  // so it must not be listed as orphaned.
  NodeId keeper = before.node(NodeKind::FUNCTION, "web::keep");
  NodeId route = before.node(NodeKind::ROUTE, "route:POST /orders");
  NodeId other = before.node(NodeKind::ROUTE, "route:GET /x");
  before.edge(client, route, EdgeCategory::HTTP_CALLS);
  before.edge(keeper, route, EdgeCategory::HTTP_CALLS);
  before.edge(client, route, EdgeCategory::CALLS);  // never examined
  after.node(NodeKind::FUNCTION, "web::load", {contract_fields::contract_graph_test::pos("web.ts", 2)});
  after.node(NodeKind::FUNCTION, "web::keep");
  NodeId other_after = after.node(NodeKind::ROUTE, "route:GET /x");
  // The edge below uses an id taken from the before graph, which is valid only while both graphs
  // give the route the same id.
  ASSERT_EQ(other, other_after);
  after.edge(keeper, other, EdgeCategory::HTTP_CALLS);

  delta::RawDelta diff;
  diff.removed = {gone, old_home, route};
  std::sort(diff.removed.begin(), diff.removed.end());
  // A moved node belongs in moved and not in removed; left in both, it would also read as a
  // deleted contract. std::erase keeps the sorted order of the ids that stay.
  std::erase(diff.removed, old_home);
  diff.moved = {{old_home, new_home}};
  diff.edges_removed = {{client, route, graph::id(EdgeCategory::HTTP_CALLS)},
                        {keeper, route, graph::id(EdgeCategory::HTTP_CALLS)},
                        {client, route, graph::id(EdgeCategory::CALLS)}};
  ContractBreaksOptions o;
  ::testing::internal::CaptureStderr();
  // The held builds are temporaries that die at the end of this statement, so nothing read from r
  // afterwards may point into them.
  ContractBreaks r = judge("abc", *held(before.g), *held(after.g), diff, o);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Three pairs are Same, User and Moved. The 3 compatible are User, Moved and the added channel;
  // the 1 breaking is the removed operation. The orphaned client is counted apart.
  EXPECT_EQ(err, "[contract-breaks] base=abc pairs=3 breaking=1 compatible=3 unknown=0 removed=1 added=1 "
                 "orphaned_clients=1\n");
  (void)same;
  (void)changed;
  ASSERT_EQ(r.schemas.size(), 4u);
  auto brief = [](const SchemaRow& s) {
    return std::string(s.status) + " " + std::string(s.kind) + " " + s.key + " " + std::string(s.change) + " " +
           std::string(s.tier);
  };
  // Breaking rows come first, then the rest by kind and key. A pair matched through a move has the
  // tier "derived", while the other rows are "fact".
  EXPECT_EQ(brief(r.schemas[0]), "breaking operation POST /orders removed fact");
  EXPECT_EQ(brief(r.schemas[1]), "compatible channel receive events added fact");
  EXPECT_EQ(brief(r.schemas[2]), "compatible message a.User modified fact");
  EXPECT_EQ(brief(r.schemas[3]), "compatible message b.Moved moved derived");
  EXPECT_EQ(r.schemas[3].before->qname, "message:avro:a.Moved");
  // The field goes from int to long, which an Avro reader accepts by promotion, so the change is
  // reported but stays compatible.
  EXPECT_EQ(r.schemas[3].changes.at(0).rule, "avro_promotion");
  ASSERT_EQ(r.orphaned_clients.size(), 1u);
  const OrphanedClient& oc = r.orphaned_clients[0];
  EXPECT_EQ(oc.client_qname, "web::load");
  EXPECT_EQ(oc.file, "web.ts");
  EXPECT_EQ(oc.line, 3u);
  EXPECT_EQ(oc.category, "HTTP_CALLS");
  EXPECT_EQ(oc.target_qname, "route:POST /orders");
  EXPECT_EQ(oc.reason, "target_removed");
  // Adds the orphaned client to the one breaking row: 1 + 1 = 2.
  EXPECT_EQ(r.breaking, 2u);
  EXPECT_FALSE(r.absence);

  // The filter trims the listed rows from 4 to 1, but the breaking total must stay at 2, so
  // callers can still trust the count.
  o.breaking_only = true;
  ::testing::internal::CaptureStderr();
  r = judge("abc", *held(before.g), *held(after.g), diff, o);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.schemas.size(), 1u);
  EXPECT_EQ(r.breaking, 2u);
}

TEST(ContractBreaksJudge, LostCallToAMovedTargetNamesItsPriorNode) {
  // A removed edge names an end that moved by its working id: the row must still name the
  // revision's node, not an unknown id.
  CG before, after;
  NodeId client = before.node(NodeKind::FUNCTION, "web::load");
  after.node(NodeKind::FUNCTION, "web::load");
  // The file name is part of the qname, so the move from old.py to new.py gives the route a new
  // id.
  NodeId old_route = before.node(NodeKind::ROUTE, "route:GET /a (old.py)");
  NodeId new_route = after.node(NodeKind::ROUTE, "route:GET /a (new.py)");
  NodeId gone_client = before.node(NodeKind::FUNCTION, "web::gone");
  delta::RawDelta diff;
  diff.moved = {{old_route, new_route}};
  diff.removed = {gone_client};
  diff.edges_removed = {{client, new_route, graph::id(EdgeCategory::HTTP_CALLS)},
                        {gone_client, new_route, graph::id(EdgeCategory::HTTP_CALLS)}};
  ::testing::internal::CaptureStderr();
  ContractBreaks r = judge("abc", *held(before.g), *held(after.g), diff, {});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.orphaned_clients.size(), 1u);  // the deleted client is not listed
  EXPECT_EQ(r.orphaned_clients[0].target_qname, "route:GET /a (old.py)");
  // The route still exists under its new id, so the reason is the lost pairing and not
  // target_removed.
  EXPECT_EQ(r.orphaned_clients[0].reason, "pairing_lost");
  EXPECT_EQ(r.orphaned_clients[0].tier, "derived");
  // There are no contracts in either graph, so this 1 is the orphaned client by itself.
  EXPECT_EQ(r.breaking, 1u);
}

// When there are no rows to show, the result must say why. The three cases tell apart having no
// contracts, having one that did not change, and having a change that breaking_only hid.
TEST(ContractBreaksJudge, AbsenceNotes) {
  struct Case {
    const char* name;
    bool contract;
    // Read only when contract is set; it adds an optional request field on the after side, a
    // compatible change.
    bool changed;
    bool breaking_only;
    const char* note;
  } cases[] = {
      {"nothing", false, false, false,
       "no contract (OpenAPI / AsyncAPI op or message type) in either graph and no client edge removed vs abc"},
      {"unchanged", true, false, false,
       "1 contract pair vs abc, none with a changed declaration; no contract added or removed, and no client lost "
       "its provider"},
      {"filtered", true, true, true,
       "1 contract pair vs abc: 1 compatible or unknown row left out by breaking_only, and no client lost its "
       "provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CG before, after;
    if (c.contract) {
      before.node(NodeKind::DOC_SECTION, "op", {contract_fields::contract_graph_test::origin(kOrders),
                                                contract_fields::contract_graph_test::schema_fields(R"({"format":"openapi"})")});
      // Same kind and qname as in the before graph, so the two pair by id even though the diff
      // passed to judge is empty.
      after.node(NodeKind::DOC_SECTION, "op",
                 {contract_fields::contract_graph_test::origin(kOrders),
                  contract_fields::contract_graph_test::schema_fields(c.changed ? R"({"format":"openapi","request":[{"name":"a"}]})"
                                                           : R"({"format":"openapi"})")});
    }
    ContractBreaksOptions o;
    o.breaking_only = c.breaking_only;
    ::testing::internal::CaptureStderr();
    // Only the after build has unparsed files, so the 7 expected below must be read from that
    // side.
    ContractBreaks r = judge("abc", *held(before.g), *held(after.g, 7), {}, o);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The checks below dereference absence, so a missing one has to stop the test here.
    ASSERT_TRUE(r.absence);
    EXPECT_EQ(r.absence->note, c.note);
    EXPECT_EQ(r.absence->query, "rev abc");
    EXPECT_EQ(r.absence->unparsed_files, 7u);
    // The order counts in this comparison, and the list is the same in all three cases: it names
    // the edge kinds a client can lose, whether or not the graph has any.
    EXPECT_EQ(r.absence->mechanisms,
              (std::vector<std::string>{"HTTP_CALLS", "GRPC_CALLS", "RPC_CALLS", "GRAPHQL_CALLS", "WS_CONNECTS"}));
    EXPECT_NE(err.find("contract_breaks"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace vesk::engine::contract_breaks
