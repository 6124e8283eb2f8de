// Graft-time rescans: queue topics and event names written as constants fold into their
// values, and the merge swaps the file's old nodes for the rescan's.
#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/eventbus.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace ex = vesk::parsers::code::extractors;
namespace q = ex::queues;
namespace e = ex::eventbus;
using vesk::graph::NodeKind;

namespace rescan_test {

// Stands in for a constant table: one bare name and one dotted path have values, and anything else
// is unknown.
std::optional<std::string> lookup_fn(std::string_view expr) {
  if (expr == "TOPIC") return "orders";
  if (expr == "Events.ORDER_CREATED") return "order.created";
  return std::nullopt;
}

// A record as extraction leaves it: the module node and the scans' nodes.
vesk::graph::FileParse record_of(const q::QueueFileFacts& c, const q::QueueFileFacts& p) {
  vesk::graph::FileParse f;
  f.nodes.push_back({1, 2, vesk::graph::Confidence::Strong, {}});
  vesk::graph::define(f.nav, 1, "m", "m", NodeKind::MODULE, std::nullopt);
  // Consumers go in before producers, and that order decides the node order the tests compare.
  for (const auto* s : {&c, &p}) {
    for (const auto& n : s->nodes) f.nodes.push_back(n);
    for (const auto& ed : s->edges) f.edges.push_back(ed);
    // merge_from consumes its argument and the scan results are const, so a copy is handed over.
    auto nav = s->nav;
    vesk::graph::merge_from(f.nav, std::move(nav));
  }
  return f;
}

std::vector<std::string> qnames(const vesk::graph::FileParse& f) {
  std::vector<std::string> out;
  for (const auto& n : f.nodes)
    if (n.id != 1) out.push_back(*vesk::graph::qname_of(f.nav, n.id));
  return out;
}

// The plain scan reports only jobs: the literal topic suppresses the unresolved tag that
// r.lpush(TOPIC, x) would leave. The rescan resolves TOPIC to orders, and the merge lists both in
// source order, orders first.
TEST(QueueRescan, FoldsConstantTopic) {
  const char* src = "import redis\nr.lpush(TOPIC, x)\nr.lpush('jobs', y)\n";
  auto c = q::extract_consumers(src, "a.py", 1, 2);
  auto p = q::extract_producers(src, "a.py", 1, 2);
  auto file = record_of(c, p);
  EXPECT_EQ(qnames(file), (std::vector<std::string>{"queue_producer:jobs"}));
  q::ConstantLookup lookup = lookup_fn;
  auto r = q::rescan_with_constants(src, "a.py", 1, 2, lookup);
  // Read the counters before the merge, which takes the rescan by move.
  EXPECT_EQ(r.folded, 1u);
  q::merge_folded_rescan(file, 1, "python", std::move(r));
  EXPECT_EQ(qnames(file), (std::vector<std::string>{"queue_producer:orders", "queue_producer:jobs"}));
}

// A constant the lookup does not know adds to unresolved and not to folded.
TEST(QueueRescan, UnresolvedCounts) {
  q::ConstantLookup lookup = lookup_fn;
  auto r = q::rescan_with_constants("import redis\nr.lpush(OTHER, x)\n", "a.py", 1, 2, lookup);
  EXPECT_EQ(r.folded, 0u);
  EXPECT_EQ(r.unresolved, 1u);
}

// Unlike the queue scan, the event scan keeps the constant's path as a provisional name,
// event_emit:Events.ORDER_CREATED. The merge must remove that node, not add a second one beside
// it.
TEST(EventRescan, FoldsConstantName) {
  const char* src = "eventBus.emit(Events.ORDER_CREATED, o);\n";
  auto scan = e::extract_emitters(src, "a.ts", 1, 2);
  vesk::graph::FileParse file;
  file.nodes.push_back({1, 2, vesk::graph::Confidence::Strong, {}});
  vesk::graph::define(file.nav, 1, "m", "m", NodeKind::MODULE, std::nullopt);
  for (const auto& n : scan.nodes) file.nodes.push_back(n);
  vesk::graph::merge_from(file.nav, std::move(scan.nav));
  EXPECT_EQ(qnames(file), (std::vector<std::string>{"event_emit:Events.ORDER_CREATED"}));
  q::ConstantLookup lookup = lookup_fn;
  auto r = e::rescan_with_constants(src, "a.ts", 1, 2, lookup);
  EXPECT_EQ(r.counters.folded, 1u);
  e::merge_folded_rescan(file, 1, "typescript", std::move(r));
  EXPECT_EQ(qnames(file), (std::vector<std::string>{"event_emit:order.created"}));
  // The prefix has to fit the node kind, so an emit name with the handler kind is refused. An
  // empty name after the prefix is accepted.
  EXPECT_TRUE(e::is_event_site_id(NodeKind::EVENT_EMITTER, "event_emit:"));
  EXPECT_FALSE(e::is_event_site_id(NodeKind::EVENT_HANDLER, "event_emit:x"));
}

}  // namespace
