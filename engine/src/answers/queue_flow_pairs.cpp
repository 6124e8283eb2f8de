// Queue producer/consumer pairs of the queue-contract analysis: the table of channel nodes,
// the test of one edge, and the walk over the producers' QUEUE_FLOWS ranges.
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/contract_fields.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::contract_fields {
namespace {

// Both prefixes are 15 bytes; the topic is the rest of the base name.
constexpr std::string_view kProducer = "queue_producer:";
constexpr std::string_view kConsumer = "queue_consumer:";
static_assert(kProducer.size() == 15 && kConsumer.size() == 15);

}  // namespace

QueueEndpoints queue_endpoints(const graph::GraphView& v) {
  QueueEndpoints out;
  // Every node row in stored order: a node stored twice keeps its first row's names and
  // gathers the message-type cells of all its rows.
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    const graph::NodeKind k = v.kind[row];
    std::string_view prefix;
    QueueRole role{};
    if (k == graph::NodeKind::QUEUE_PRODUCER) {
      prefix = kProducer;
      role = QueueRole::producer;
    } else if (k == graph::NodeKind::QUEUE_CONSUMER) {
      prefix = kConsumer;
      role = QueueRole::consumer;
    } else {
      continue;
    }
    if (v.qname[row].empty()) continue;
    std::string_view base = code_domain::split_host_suffix(v.qname[row]).base;
    if (!base.starts_with(prefix)) continue;
    auto [it, fresh] = out.try_emplace(v.ids[row]);
    QueueEndpoint& e = it->second;
    if (fresh) {
      e.role = role;
      e.topic = base.substr(prefix.size());
      e.qname = v.qname[row];
      e.row = row;
    }
    if (!e.parent && v.parent[row] != graph::kNone) e.parent = v.ids[v.parent[row]];
    for (const graph::Cell& c : graph::cells_of(v, row))
      if (c.kind == graph::CellType::MESSAGE_TYPE) e.message_cells.push_back(&c);
  }
  return out;
}

std::optional<NodePair> queue_flow_pair(const QueueEndpoints& table, const graph::Edge& e) {
  if (e.category != graph::EdgeCategory::QUEUE_FLOWS) return std::nullopt;
  auto from = table.find(e.from);
  if (from == table.end() || from->second.role != QueueRole::producer) return std::nullopt;
  auto to = table.find(e.to);
  if (to == table.end() || to->second.role != QueueRole::consumer) return std::nullopt;
  namespace queues = parsers::code::extractors::queues;
  if (queues::is_unresolved_topic(from->second.topic) || queues::is_unresolved_topic(to->second.topic))
    return std::nullopt;
  return NodePair{e.from, e.to};
}

std::set<NodePair> queue_flow_pairs(const graph::GraphView& v, const QueueEndpoints& table) {
  std::set<NodePair> out;
  // Only a producer's outgoing QUEUE_FLOWS edges can pass the test: read those ranges.
  for (const auto& [id, ep] : table) {
    if (ep.role != QueueRole::producer) continue;
    auto row = graph::row_of(v, id);
    if (!row) continue;
    for (const graph::ViewEdge& ve : graph::out_edges(v, *row, graph::EdgeCategory::QUEUE_FLOWS))
      if (auto p = queue_flow_pair(table, *v.edges[ve.edge])) out.insert(*p);
  }
  return out;
}

}  // namespace vesk::engine::contract_fields
