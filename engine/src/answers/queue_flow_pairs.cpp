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
  // by_id lists each node id once with its first row, ascending: the map fills at its end.
  for (const auto& [id, row] : v.by_id) {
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
    std::string_view base = code_domain::split_host_suffix(v.qname[row]).base;
    if (!base.starts_with(prefix)) continue;
    out.emplace_hint(out.end(), id, QueueEndpoint{role, base.substr(prefix.size())});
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
