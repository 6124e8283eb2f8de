// The pairs the contract analyses compare (queue producer/consumer pairs, message-type schema
// pairs) over hand-built graphs and a two-repository build, and the constant lookup of the
// queue and event folding.
#include <gtest/gtest.h>

#include "vesk/engine/api.hpp"
#include "vesk/engine/constant_lookup.hpp"
#include "vesk/engine/contract_fields.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::contract_fields {
namespace contract_fields_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;
using Pairs = std::set<NodePair>;

struct G {
  graph::Graph g;
  // Refers to the single element of g.repos, so g must be declared first. Adding another
  // repository could move the elements and leave this reference dangling, and a copy of this
  // struct would still point into the original.
  graph::RepoGraph& r;
  G() : r(g.repos.emplace_back()) { r.repo = 1; }

  // The id is derived from repository, kind and qname, so repeating the same three gives the same
  // id. The names, the node list and the id set are filled together, because a view built later
  // needs them to agree.
  NodeId node(NodeKind kind, const std::string& qname, std::vector<graph::Cell> cells = {}) {
    graph::Node n;
    n.id = graph::node_id(r.repo, kind, qname);
    n.repo = r.repo;
    n.cells = std::move(cells);
    graph::define(r.nav, n.id, qname, qname, kind, std::nullopt);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
  // Static, so that a test can pass an edge to a function without storing it in the graph.
  static graph::Edge edge(NodeId a, NodeId b, EdgeCategory c) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    return e;
  }
  void add(NodeId a, NodeId b, EdgeCategory c) { r.edges.push_back(edge(a, b, c)); }
  void cross(NodeId a, NodeId b, EdgeCategory c) { g.cross_edges.push_back(edge(a, b, c)); }
};

TEST(ContractFields, QueueEndpointsSplitHostAndPrefix) {
  G t;
  // The part after the blank is a host: it is cut from the topic but stays in the qname.
  NodeId p = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:orders @kafka:9092",
                    {graph::json_cell(CellType::MESSAGE_TYPE, R"({"type":"Order"})")});
  NodeId c = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:orders");
  // Has the right kind but lacks the queue_producer: prefix; the function below has the prefix but
  // the wrong kind. An entry needs both.
  t.node(NodeKind::QUEUE_PRODUCER, "kafka:orders");            // not a channel name
  t.node(NodeKind::FUNCTION, "queue_consumer:orders.handler");  // not a channel node
  t.r.nodes.push_back(t.r.nodes.front());                      // stored twice: one entry, both rows' cells
  auto v = graph::build_view(t.g);
  const QueueEndpoints got = queue_endpoints(v);
  ASSERT_EQ(got.size(), 2u);
  const QueueEndpoint& pe = got.at(p);
  EXPECT_EQ(pe.role, QueueRole::producer);
  EXPECT_EQ(pe.topic, "orders");
  EXPECT_EQ(pe.qname, "queue_producer:orders @kafka:9092");
  // The first of the two stored rows is kept as the row, while the cells of both are collected,
  // which gives two message cells for one node.
  EXPECT_EQ(pe.row, 0u);
  EXPECT_EQ(pe.message_cells.size(), 2u);
  EXPECT_EQ(got.at(c).role, QueueRole::consumer);
  EXPECT_EQ(got.at(c).topic, "orders");
  EXPECT_TRUE(got.at(c).message_cells.empty());
}

TEST(ContractFields, QueueFlowPairs) {
  G t;
  NodeId p = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:orders");
  NodeId p_unres = t.node(NodeKind::QUEUE_PRODUCER, "queue_producer:unresolved:orders");
  NodeId c = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:orders @nats");
  NodeId c_word = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:unresolved");
  NodeId c_bare = t.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:unresolved:");
  NodeId f = t.node(NodeKind::FUNCTION, "app::handle");
  auto v = graph::build_view(t.g);
  // Made from a graph without edges, which is enough because the table depends on nodes alone.
  // Each case then tests one loose edge against it.
  const QueueEndpoints table = queue_endpoints(v);

  struct Case {
    const char* name;
    NodeId from, to;
    EdgeCategory category;
    bool kept;
  };
  // A topic counts as unresolved when it starts with "unresolved:" including the colon. The bare
  // word is an ordinary topic name, and the prefix with nothing after it is still unresolved.
  const Case kCases[] = {
      {"producer to consumer", p, c, EdgeCategory::QUEUE_FLOWS, true},
      {"consumer to producer", c, p, EdgeCategory::QUEUE_FLOWS, false},
      {"two producers", p, p_unres, EdgeCategory::QUEUE_FLOWS, false},
      {"event flow", p, c, EdgeCategory::EVENT_FLOWS, false},
      {"end outside the table", p, f, EdgeCategory::QUEUE_FLOWS, false},
      {"unresolved producer topic", p_unres, c, EdgeCategory::QUEUE_FLOWS, false},
      {"topic 'unresolved' is resolved", p, c_word, EdgeCategory::QUEUE_FLOWS, true},
      {"topic 'unresolved:' alone", p, c_bare, EdgeCategory::QUEUE_FLOWS, false},
  };
  Pairs want;
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    auto got = queue_flow_pair(table, G::edge(k.from, k.to, k.category));
    EXPECT_EQ(got, k.kept ? std::optional<NodePair>(NodePair{k.from, k.to}) : std::nullopt);
    if (k.kept) want.emplace(k.from, k.to);
    // The rejected edges go into the graph too, so the pass over the whole graph further down has
    // to drop the same ones as the check of single edges.
    t.add(k.from, k.to, k.category);
  }
  t.cross(p, c, EdgeCategory::QUEUE_FLOWS);  // the same pair again, as a cross edge
  // Views do not follow later changes, so a new one is needed for the edges just added.
  v = graph::build_view(t.g);
  EXPECT_EQ(queue_flow_pairs(v, queue_endpoints(v)), want);
  // Guards against an empty comparison: the kept pairs are p with c and p with c_word, and the
  // repeated cross edge adds no third.
  EXPECT_EQ(want.size(), 2u);
}

TEST(ContractFields, SchemaPairsKeepMessageTypesOnly) {
  G t;
  NodeId m1 = t.node(NodeKind::MESSAGE_TYPE, "message:avro:com.acme.Order");
  NodeId m2 = t.node(NodeKind::MESSAGE_TYPE, "message:proto:acme.Order");
  NodeId doc = t.node(NodeKind::DOC_SECTION, "contract::docs::orders::POST:/orders",
                      {graph::json_cell(CellType::SCHEMA_FIELDS, R"({"format":"openapi","request":[]})")});
  NodeId cls = t.node(NodeKind::CLASS, "shop::OrderRequest");
  t.add(m1, m2, EdgeCategory::SHARES_SCHEMA);
  t.add(m1, m1, EdgeCategory::SHARES_SCHEMA);   // self-loop
  t.add(m1, cls, EdgeCategory::SHARES_SCHEMA);  // end outside the table
  t.add(doc, m1, EdgeCategory::SHARES_SCHEMA);  // end not a message type
  // Joins the right two nodes but with another category, so it yields nothing. The pair from m2 to
  // m1 comes from the cross edge on the next line.
  t.add(m2, m1, EdgeCategory::USES);
  t.cross(m2, m1, EdgeCategory::SHARES_SCHEMA);
  t.cross(m1, m2, EdgeCategory::SHARES_SCHEMA);  // held once
  auto v = graph::build_view(t.g);
  const SchemaNodes table = schema_nodes(v);
  // The document section gets in through its schema fields cell. The class has no such cell and is
  // no message type, so it stays out.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_TRUE(table.at(m1).message_type);
  EXPECT_FALSE(table.at(doc).message_type);
  EXPECT_EQ(v.ids[table.at(doc).row], doc);
  EXPECT_FALSE(table.contains(cls));
  // Both directions are kept as separate pairs; the set merges just the repeated m1 to m2.
  EXPECT_EQ(schema_pairs(v, table), (Pairs{{m1, m2}, {m2, m1}}));
}

// The node of a qname in one repository (by its label), from the view.
NodeId id_in(const BuildOutput& b, const graph::GraphView& v, std::string_view repo, std::string_view qname) {
  // The label is checked as well as the qname because both repositories hold nodes of the same
  // name, such as the consumer of orders.created.
  for (uint32_t r = 0; r < v.graph_rows; ++r)
    if (v.qname[r] == qname && b.repo_labels.at(v.nodes[r]->repo) == repo) return v.ids[r];
  // Records a failure without stopping the test, which goes on with id 0.
  ADD_FAILURE() << "no node " << qname << " in repository " << repo;
  return 0;
}

TEST(ContractFields, TwoRepositoryBuild) {
  const std::string root = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/answers/contract_pairs/";
  ::testing::internal::CaptureStderr();
  auto built = generate_many({root + "shop", root + "billing"}, false, false);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(built.has_value());
  const graph::GraphView v = graph::build_view(built->graph);

  const NodeId producer = id_in(*built, v, "shop", "queue_producer:orders.created");
  const NodeId shop_consumer = id_in(*built, v, "shop", "queue_consumer:orders.created");
  const NodeId billing_consumer = id_in(*built, v, "billing", "queue_consumer:orders.created");
  // One producer is paired with the consumer in its own repository and with the one in the other,
  // so edges inside and across repositories both count.
  EXPECT_EQ(queue_flow_pairs(v, queue_endpoints(v)), (Pairs{{producer, shop_consumer}, {producer, billing_consumer}}));

  const SchemaNodes table = schema_nodes(v);
  const NodeId shop_order = id_in(*built, v, "shop", "message:avro:com.acme.Order");
  const NodeId billing_order = id_in(*built, v, "billing", "message:avro:com.acme.Order");
  // Held in one direction here, from shop to billing.
  EXPECT_EQ(schema_pairs(v, table), (Pairs{{shop_order, billing_order}}));
  // The schema-named classes are no message types, and each service declares its own copy
  // with no contract of that name between them: they are not linked.
  const NodeId shop_class = id_in(*built, v, "shop", "shop::payloads::OrderRequest");
  auto row = graph::row_of(v, shop_class);
  // Stops the test before the empty optional would be dereferenced.
  ASSERT_TRUE(row);
  EXPECT_EQ(graph::out_edges(v, *row, EdgeCategory::SHARES_SCHEMA).size(), 0u);
  const NodeId contract_op = id_in(*built, v, "shop", "contract::docs::orders::POST:/orders");
  ASSERT_TRUE(table.contains(contract_op));
  EXPECT_FALSE(table.at(contract_op).message_type);
}

}  // namespace
}  // namespace vesk::engine::contract_fields

namespace vesk::engine::build::grafts {
namespace contract_fields_test {

namespace services = parsers::code::extractors::services;

TEST(ConstantLookup, TableFirstThenResolver) {
  services::ConstTable own, repo;
  services::add_binding(own, "ORDERS_TOPIC", "orders");
  services::add_binding(own, "ordersTopic", "orders-own");
  services::add_binding(own, "SHARED", "near");
  services::add_binding(repo, "SHARED", "far");
  services::add_binding(repo, "Config.EVENTS", "events");
  services::add_binding(repo, "PAYMENTS", "payments");
  services::add_binding(repo, "repoTopic", "repo");
  // ref is the name as written in the source; want is the text it stands for, or nothing when it
  // cannot be resolved.
  struct Case {
    const char* name;
    const char* ref;
    bool with_resolver;
    std::optional<std::string> want;
  };
  // The two lower-case cases differ by table: ordersTopic is found among the file's own constants,
  // but repoTopic, though bound in the repository table, is not looked up there. A dotted name can
  // match whole, as Config.EVENTS does, or by its last part, as Other.PAYMENTS does.
  const Case kCases[] = {
      {"own constant", "ORDERS_TOPIC", true, "orders"},
      {"own lower-case constant", "ordersTopic", true, "orders-own"},
      {"own wins over the repository", "SHARED", true, "near"},
      {"repository dotted name", "Config.EVENTS", true, "events"},
      {"repository last segment", "Other.PAYMENTS", true, "payments"},
      {"repository lower-case name is no reference", "repoTopic", true, std::nullopt},
      {"unknown", "MISSING", true, std::nullopt},
      {"no resolver", "PAYMENTS", false, std::nullopt},
      {"member path", "this.ORDERS_TOPIC", false, "orders"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A null table means that just the file's own constants are searched: PAYMENTS then gives
    // nothing, while this.ORDERS_TOPIC still resolves through its last part.
    EXPECT_EQ(constant_lookup(own, c.with_resolver ? &repo : nullptr, c.ref), c.want);
  }
}

}  // namespace
}  // namespace vesk::engine::build::grafts
