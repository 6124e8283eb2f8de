// The node pairs the contract analyses compare: queue producers with the consumers a
// QUEUE_FLOWS edge sends them to, and message types linked by SHARES_SCHEMA. Each analysis
// keeps a table of the nodes it compares; the tables are built once per held graph from its
// frozen view, and the pair walks then read only the table's rows and their edges of the one
// category through the view's CSR ranges, never the whole edge list.
//
// Lifetime. A table's topic views point into the graph's CodeNav qnames (through the view);
// it lives as long as the graph and the view it was built from.
//
// Thread-safety. Building and walking only read the view; any number of threads may read one
// table. None of these fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::contract_fields {

using NodePair = std::pair<graph::NodeId, graph::NodeId>;

enum class QueueRole : uint8_t { producer = 0, consumer = 1 };

// One queue channel node the queue-contract analysis pairs.
struct QueueEndpoint {
  QueueRole role = QueueRole::producer;
  std::string_view topic;  // "orders.created" of "queue_producer:orders.created @broker"
  bool operator==(const QueueEndpoint&) const = default;
};
using QueueEndpoints = std::map<graph::NodeId, QueueEndpoint>;

// Every QUEUE_PRODUCER / QUEUE_CONSUMER node whose qname, host suffix split off, begins with
// "queue_producer:" / "queue_consumer:"; a node stored twice counts by its first row.
QueueEndpoints queue_endpoints(const graph::GraphView& v);

// (from, to) when the edge is QUEUE_FLOWS from a producer of the table to a consumer of the
// table and neither topic is an "unresolved:" one; otherwise none.
std::optional<NodePair> queue_flow_pair(const QueueEndpoints& table, const graph::Edge& e);

// The pairs of every QUEUE_FLOWS edge of the view that queue_flow_pair keeps, ascending, each
// pair once (two edges carrying one pair, say a repository edge and a cross edge, give one).
std::set<NodePair> queue_flow_pairs(const graph::GraphView& v, const QueueEndpoints& table);

// One schema-bearing node the contract-compatibility analysis compares: a MESSAGE_TYPE node,
// or a contract document's operation (a node holding SCHEMA_FIELDS).
struct SchemaNode {
  uint32_t row = graph::kNone;  // its first view row
  bool message_type = false;    // the node is a MESSAGE_TYPE
  bool operator==(const SchemaNode&) const = default;
};
using SchemaNodes = std::map<graph::NodeId, SchemaNode>;

SchemaNodes schema_nodes(const graph::GraphView& v);

// (from, to) of every SHARES_SCHEMA edge of the view between two different nodes that the
// table marks as MESSAGE_TYPE; ascending, each pair once.
std::set<NodePair> schema_pairs(const graph::GraphView& v, const SchemaNodes& table);

}  // namespace vesk::engine::contract_fields
