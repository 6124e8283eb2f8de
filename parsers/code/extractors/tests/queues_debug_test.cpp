// The VESK_QUEUE_DEBUG and VESK_EVENT_DEBUG lines of the queue and event scans. The switches
// are read once per process, so this program turns both on before its first scan.
#include <cstdlib>

#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/eventbus.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace q = vesk::parsers::code::extractors::queues;
namespace ev = vesk::parsers::code::extractors::eventbus;
using Lines = std::vector<std::string>;

namespace queues_debug_test {

// Runs as dynamic initialisation of a namespace-scope constant, so both variables are set before
// main starts and before a test body can trigger the first scan. Setting them inside a test would
// depend on which test ran first. The last argument of setenv overwrites a value inherited from
// the shell.
const bool kSwitchesOn = [] {
  ::setenv("VESK_QUEUE_DEBUG", "1", 1);
  ::setenv("VESK_EVENT_DEBUG", "1", 1);
  return true;
}();

// Two spellings share one value, so a bare constant (TOPIC) and a dotted one
// (Events.ORDER_CREATED) can be tested with the same table. Any other expression yields nullopt,
// which is how Events.OTHER reaches the "(unresolved)" line.
const q::ConstantLookup kLookup = [](std::string_view e) -> std::optional<std::string> {
  if (e == "TOPIC" || e == "Events.ORDER_CREATED") return std::string("orders.created");
  return std::nullopt;
};

TEST(QueueDebug, Lines) {
  ASSERT_TRUE(kSwitchesOn);
  auto f = q::extract_producers(
      "import { connect } from \"nats\";\nnc.publish(\"stock.low\", d);\n", "pub.ts", 1, 2);
  EXPECT_EQ(f.lines, (Lines{
                         "[queues] scan needle='nc.publish' rule=ArgLiteral hits=1 path=pub.ts topics=stock.low",
                         "[queues] needle 'nc.publish' framework=Nats gate=ok topic=stock.low file=pub.ts",
                         "[queues] position sites=1 first_line=1 qname=queue_producer:stock.low file=pub.ts"}));
}

// One row for both table tests. Rows are filled by position, so a new field must go at the end or
// every row has to change.
struct Case {
  const char* name;
  const char* path;
  const char* text;
  // consumers picks the side to scan and rescan sends the text through rescan_with_constants with
  // kLookup. The event test reads only the emitters of a rescan, so there consumers has no effect
  // once rescan is set.
  bool consumers, rescan;
  Lines expected;
};

// Covers the paths that add lines to the plain scan. A single queue_declare lends its name to a
// consume call whose queue is a variable, so queue=q becomes orders. With two declarations the
// choice is ambiguous and the topic stays unresolved:rabbitmq. first_line points at the consume
// call, not the declaration: 2 in the first case and 3 in the second, where one more declaration
// precedes it.
TEST(QueueDebug, MoreLines) {
  const Case kCases[] = {
      {"const fold", "pub.ts", "import { connect } from \"nats\";\nnc.publish(TOPIC, d);\n", false, true,
       {"[queues] const-fold expr=TOPIC topic=orders.created framework=Nats file=pub.ts",
        "[queues] scan needle='nc.publish' rule=ArgLiteral hits=1 path=pub.ts topics=orders.created",
        "[queues] needle 'nc.publish' framework=Nats gate=ok topic=orders.created file=pub.ts",
        "[queues] position sites=1 first_line=1 qname=queue_producer:orders.created file=pub.ts"}},
      {"declaration binding", "c.py",
       "import pika\nch.queue_declare(queue=\"orders\")\nch.basic_consume(queue=q, on_message_callback=cb)\n",
       true, false,
       {"[queues] needle 'basic_consume(' framework=RabbitMQ gate=ok topic=orders file=c.py",
        "[queues] declare-bound queue=orders framework=RabbitMQ consume='basic_consume(' consumes=1 file=c.py",
        "[queues] tag-suppressed needle='basic_consume(' framework=RabbitMQ side=consumer by=declare file=c.py",
        "[queues] position sites=1 first_line=2 qname=queue_consumer:orders file=c.py"}},
      {"two declarations bind nothing", "c.py",
       "import pika\nch.queue_declare(queue=\"a\")\nch.queue_declare(queue=\"b\")\n"
       "ch.basic_consume(queue=q, on_message_callback=cb)\n",
       true, false,
       {"[queues] declare-unbound declared=2 framework=RabbitMQ file=c.py",
        "[queues] needle 'basic_consume(' framework=RabbitMQ gate=ok topic=unresolved:rabbitmq file=c.py",
        "[queues] position sites=1 first_line=3 qname=queue_consumer:unresolved:rabbitmq file=c.py"}},
      {"import gated", "t.py", "from tasks import send_email\nsend_email.delay(1)\n", false, false,
       {"[queues] import-gated needle='.delay(' receiver=send_email file=t.py",
        "[queues] scan needle='.delay(' rule=Receiver hits=1 path=t.py topics=send_email",
        "[queues] taskq rule=Receiver symbol=send_email framework=Celery file=t.py",
        "[queues] needle '.delay(' framework=Celery gate=ok topic=send_email file=t.py",
        "[queues] position sites=1 first_line=1 qname=queue_producer:send_email file=t.py"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Lines got;
    if (c.rescan) {
      // A rescan returns both sides at once, and only the side the row asks for is compared.
      auto r = q::rescan_with_constants(c.text, c.path, 1, 2, kLookup);
      got = c.consumers ? r.consumers.lines : r.producers.lines;
    } else {
      got = (c.consumers ? q::extract_consumers(c.text, c.path, 1, 2) : q::extract_producers(c.text, c.path, 1, 2)).lines;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The verb-gate line tells why receivers were kept or turned away, and later lines tell what
// became of the names. In the two-call fold row, kept and constant are both 1, so neither field is
// a count of calls. That row also prints no line for Events.OTHER, while the next row, where it
// stands alone, prints "(unresolved)". The broker row expects a line with the [queues] prefix from
// an event scan.
TEST(EventDebug, Lines) {
  const Case kCases[] = {
      {"receiver gate kept", "e.ts", "bus.emit(\"order.created\", x);\n", false, false,
       {"[eventbus] verb-gate needle='.emit(' kept=1 rejected decl=0 no_bus=0 type_site=0 via=receiver"}},
      {"bad and unnamed names", "e.ts", "bus.emit(\"bad name!!\");\nbus.emit(thing);\nbus.emit(\"ok\");\n",
       false, false,
       {"[eventbus] verb-gate needle='.emit(' kept=1 rejected decl=0 no_bus=0 type_site=0 via=receiver",
        "[eventbus] bad-name needle='.emit(' skipped=1 kept=true",
        "[eventbus] unnamed needle='.emit(' skipped=1 constant=0"}},
      {"rejected receivers", "e.ts", "thing.emit(\"a\");\n", false, false,
       {"[eventbus] verb-gate needle='.emit(' kept=0 rejected decl=0 no_bus=1 type_site=0 via=-"}},
      {"broker-owned needle in a broker file", "h.ts", "import amqp from \"amqplib\";\nbus.on(\"order.created\", h);\n",
       true, false,
       {"[eventbus] verb-gate needle='.on(' kept=1 rejected decl=0 no_bus=0 type_site=0 via=receiver",
        "[queues] broker-event suppressed handler='.on(' name=order.created"}},
      {"aws sdk command", "e.ts", "import { SNSClient } from \"@aws-sdk/client-sns\";\nsns.send(new PublishCommand(x));\n",
       false, false, {"[eventbus] aws-sdk command skipped type=PublishCommand"}},
      {"const fold", "e.ts", "bus.emit(Events.ORDER_CREATED);\nbus.emit(Events.OTHER);\n", false, true,
       {"[eventbus] verb-gate needle='.emit(' kept=1 rejected decl=0 no_bus=0 type_site=0 via=receiver",
        "[eventbus] unnamed needle='.emit(' skipped=0 constant=1",
        "[eventbus] const-fold emitter needle='.emit(' path=Events.ORDER_CREATED -> orders.created"}},
      {"const fold without a value", "e.ts", "bus.emit(Events.OTHER);\n", false, true,
       {"[eventbus] verb-gate needle='.emit(' kept=1 rejected decl=0 no_bus=0 type_site=0 via=receiver",
        "[eventbus] unnamed needle='.emit(' skipped=0 constant=1",
        "[eventbus] const-fold emitter needle='.emit(' path=Events.OTHER -> (unresolved)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Lines got;
    // The rescan test comes first because it overrides the consumers flag; only rows without a
    // rescan choose between handlers and emitters.
    if (c.rescan) got = ev::rescan_with_constants(c.text, c.path, 1, 2, kLookup).emitters.lines;
    else if (c.consumers) got = ev::extract_handlers(c.text, c.path, 1, 2).lines;
    else got = ev::extract_emitters(c.text, c.path, 1, 2).lines;
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
