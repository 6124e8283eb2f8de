// Event bus sites: type sites, gated needles, names, transport origins.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/eventbus.hpp"

namespace e = vesk::parsers::code::extractors::eventbus;

namespace eventbus_test {

// Looks up the qualified name of each node in scan order. The lookup result is dereferenced
// unchecked, so a node must have a name in the scan's nav.
std::vector<std::string> qnames(const e::EventScan& s) {
  std::vector<std::string> out;
  for (const auto& n : s.nodes) out.push_back(*vesk::graph::qname_of(s.nav, n.id));
  return out;
}

// One snippet with the extractor to run on it: emit picks the emitters, otherwise the handlers. An
// empty expected list means that the snippet must yield no node.
struct Case {
  const char* name;
  const char* text;
  bool emit;
  std::vector<std::string> expected;
};
// Several rows come in pairs that differ in one condition. The same ee.on call counts only once
// EventEmitter is imported from 'events', and _events.on is accepted where getEvents().on is not.
// Importing nats silences a subscribe call on eventBus. Two bus.emit calls on successive lines
// give only the first name, and a name with two spaces in a row gives nothing.
const Case kCases[] = {
    {"spring publishEvent", "publisher.publishEvent(new OrderShipped(id));\n", true,
     {"event_emit:OrderShipped"}},
    {"spring listener", "@EventListener\npublic void on(OrderShipped event) {}\n", false,
     {"event_handle:OrderShipped"}},
    {"listener class arg", "@EventListener(OrderPlaced.class)\nvoid x() {}\n", false,
     {"event_handle:OrderPlaced"}},
    {"bus emit", "bus.emit('order.created', o);\nbus.emit('second', o);\n", true,
     {"event_emit:order.created"}},
    {"constant name", "eventBus.emit(EVENTS.ORDER_CREATED, o);\n", true,
     {"event_emit:EVENTS.ORDER_CREATED"}},
    {"variable name is unnamed", "eventBus.emit(name, o);\n", true, {}},
    {"static class ref", "EventEmitter.on('x', f);\n", false, {}},
    {"call result events", "getEvents().on('x', f);\n", false, {}},
    {"underscore events", "_events.on('x', f);\n", false, {"event_handle:x"}},
    {"bound emitter needs import", "const ee = new EventEmitter();\nee.on('x', f);\n", false, {}},
    {"bound emitter", "import { EventEmitter } from 'events';\nconst ee = new EventEmitter();\nee.on('x', f);\n",
     false, {"event_handle:x"}},
    {"microservices", "import { ClientProxy } from '@nestjs/microservices';\nclient.emit('user.created', u);\n",
     true, {"event_emit:user.created"}},
    {"broker suppression", "import { connect } from 'nats';\neventBus.subscribe('a', f);\n", false, {}},
    {"typed publish", "mediator.publish(new UserCreated(u));\n", true, {"event_emit:UserCreated"}},
    {"bad name", "bus.emit('a  b', x);\n", true, {}},
};

TEST(EventBus, Cases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto s = c.emit ? e::extract_emitters(c.text, "f.ts", 1, 2) : e::extract_handlers(c.text, "f.ts", 1, 2);
    // Compares the whole list, so an extra node or another order fails as well as a missing one.
    EXPECT_EQ(qnames(s), c.expected);
  }
}

TEST(EventBus, TransportOrigin) {
  auto s = e::extract_handlers("@EventPattern('order.paid')\nhandle(d) {}\n", "f.ts", 1, 2);
  ASSERT_EQ(s.nodes.size(), 1u);
  ASSERT_EQ(s.nodes[0].cells.size(), 1u);
  // The payload is compared as text, so key order and spacing are part of the expectation.
  EXPECT_EQ(s.nodes[0].cells[0].payload.data,
            R"({"provenance":"synthetic","delivery":"transport","via":"nestjs-microservices"})");
  auto b = e::extract_emitters(
      "await eventBridge.putEvents({ Entries: [{ DetailType: 'OrderPlaced', Detail: x }] });\n", "f.ts", 1, 2);
  // The name is taken from DetailType, nested inside the Entries array, and not from a string
  // passed directly to the call.
  EXPECT_EQ(qnames(b), (std::vector<std::string>{"event_emit:OrderPlaced"}));
}

TEST(EventBus, Names) {
  EXPECT_TRUE(e::is_valid_event_name("a b-c"));
  EXPECT_FALSE(e::is_valid_event_name(""));
  // A single space and a hyphen are fine inside a name, but 129 characters are too many.
  EXPECT_FALSE(e::is_valid_event_name(std::string(129, 'a')));
  EXPECT_TRUE(e::is_bus_like_name("eventBus", false));
  // With the flag true getEvents is refused, in line with the getEvents().on row above that yields
  // nothing.
  EXPECT_FALSE(e::is_bus_like_name("getEvents", true));
}

}  // namespace
