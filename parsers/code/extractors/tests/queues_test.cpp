// Queue scans over small sources: topics per framework, unresolved tags, site cells, hit
// filters, identity readers, callbacks and the shared text scanners.
#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace ex = vesk::parsers::code::extractors;
namespace q = vesk::parsers::code::extractors::queues;
using vesk::graph::CellType;

namespace queues_test {

// Lists names in node order, so callers compare order too. Each node must have an entry in f.nav,
// because the lookup result is dereferenced without a check.
std::vector<std::string> qnames(const q::QueueFileFacts& f) {
  std::vector<std::string> out;
  for (const auto& n : f.nodes) out.push_back(*vesk::graph::qname_of(f.nav, n.id));
  return out;
}

// Returns the first cell of the kind. A missing cell and an empty payload both read as "", so a
// comparison with non-empty text also proves that the cell exists.
std::string cell(const vesk::graph::Node& n, CellType t) {
  for (const auto& c : n.cells)
    if (c.kind == t) return c.payload.data;
  return "";
}

// An empty expected list is a real expectation: the scan must produce no node at all.
struct Case {
  const char* name;
  const char* path;
  const char* text;
  bool consumer;
  std::vector<std::string> expected;
};

// Many rows work in pairs that differ in one condition. blpop counts only once the text imports
// redis, and .delay( counts only when its receiver was itself imported by name, not reached as
// tasks.send_email. A variable or template topic becomes unresolved: plus the framework's family,
// but a literal topic for the same framework suppresses that tag, as the two bullmq rows show.
// Keep the nats publish row first, since NatsNodeCells reads kCases[0].
const Case kCases[] = {
    {"nats publish", "pub.ts", "import { connect } from \"nats\";\nfunction alert(d) {\n  nc.publish(\"stock.low\", d);\n}\n",
     false, {"queue_producer:stock.low"}},
    {"nats subscribe", "sub.ts", "import { connect } from \"nats\";\nnc.subscribe(\"stock.low\", { callback: onLow });\n",
     true, {"queue_consumer:stock.low"}},
    {"kafkajs template topic is unresolved", "p.ts",
     "import { Kafka } from 'kafkajs';\nawait producer.send({ topic: `orders-${env}`, messages });\n",
     false, {"queue_producer:unresolved:kafka"}},
    {"kafkajs literal", "p.ts", "import { Kafka } from 'kafkajs';\nawait producer.send({ topic: 'orders', messages });\n",
     false, {"queue_producer:orders"}},
    {"no library word", "x.py", "r.blpop('jobs')\n", true, {}},
    {"redis list", "x.py", "import redis\nr.blpop('jobs')\n", true, {"queue_consumer:jobs"}},
    {"celery delay via from import", "x.py", "from tasks import send_email\nsend_email.delay(1)\n",
     false, {"queue_producer:send_email"}},
    {"celery delay dotted", "x.py", "import tasks\ntasks.send_email.delay(1)\n", false, {}},
    {"celery delay not imported", "x.py", "send_email.delay(1)\n", false, {}},
    // A task called through its import's alias is the task itself, as its consumer names it.
    {"celery delay through an import alias", "x.py",
     "from app.tasks import email_send as email_send_task\nemail_send_task.delay(1)\n", false,
     {"queue_producer:email_send"}},
    {"celery apply_async through a parenthesised alias", "x.py",
     "from celery import shared_task\nfrom app.tasks import (\n    notify as notify_task,\n)\nnotify_task.apply_async(args=[1])\n",
     false, {"queue_producer:notify"}},
    {"oban worker through an elixir alias", "w.ex",
     "alias MyApp.Workers.Mailer, as: M\nOban.insert(M.new(%{id: 1}))\n", false,
     {"queue_producer:Mailer"}},
    {"amqp template overlap", "A.java",
     "import org.springframework.amqp.x;\nimport org.springframework.jms.y;\nrabbitTemplate.convertAndSend(\"q1\", m);\n",
     false, {"queue_producer:q1"}},
    {"mqtt variable topic", "m.js", "const mqtt = require('mqtt');\nclient.subscribe(topic);\n", true,
     {"queue_consumer:unresolved:mqtt"}},
    {"asynq http path", "h.go", "import \"github.com/hibiken/asynq\"\nmux.HandleFunc(\"/health\", h)\nmux.HandleFunc(\"email:send\", h)\n",
     true, {"queue_consumer:email:send"}},
    {"declared queue binds", "c.py",
     "import pika\nch.queue_declare(queue='tasks')\nch.basic_consume(queue=q, on_message_callback=cb)\n", true,
     {"queue_consumer:tasks"}},
    {"two declared queues leave a tag", "c.py",
     "import pika\nch.queue_declare(queue='a')\nch.queue_declare(queue='b')\nch.basic_consume(queue=q, on_message_callback=cb)\n",
     true, {"queue_consumer:unresolved:rabbitmq"}},
    {"bullmq worker variable", "w.ts", "import { Worker } from 'bullmq';\nnew Worker(name, async job => {});\n", true,
     {"queue_consumer:unresolved:bullmq"}},
    {"bullmq worker literal wins", "w.ts",
     "import { Worker } from 'bullmq';\nnew Worker(name, h);\nnew Worker('mail', h);\n", true, {"queue_consumer:mail"}},
    {"sqs go queue url", "s.go",
     "import \"github.com/aws/aws-sdk-go-v2/service/sqs\"\nc.SendMessage(ctx, &sqs.SendMessageInput{QueueUrl: aws.String(\"https://sqs.us-east-1.amazonaws.com/1/orders\")})\n",
     false, {"queue_producer:orders"}},
};

// The table is compared by qualified name only; cells, markers and edges are checked in the tests
// that follow.
TEST(QueueScan, Cases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto f = c.consumer ? q::extract_consumers(c.text, c.path, 1, 2)
                        : q::extract_producers(c.text, c.path, 1, 2);
    EXPECT_EQ(qnames(f), c.expected);
    // Holds for each row, but matters for the template topic `orders-${env}`: its raw placeholder
    // text must not end up in a node name.
    for (const auto& n : qnames(f)) EXPECT_EQ(n.find("${"), std::string::npos);
  }
}

// Follows one publish call through everything the scan produces: node, cells, marker and
// containment edge.
TEST(QueueScan, NatsNodeCells) {
  auto f = q::extract_producers(kCases[0].text, "pub.ts", 1, 2);
  ASSERT_EQ(f.nodes.size(), 1u);
  const auto& n = f.nodes[0];
  // The id is derived from the scan's last argument (2), the node kind and the qualified name, so
  // a change in the name format also changes the id.
  EXPECT_EQ(n.id, vesk::graph::node_id(2, vesk::graph::NodeKind::QUEUE_PRODUCER,
                                       "queue_producer:stock.low"));
  EXPECT_EQ(n.confidence, vesk::graph::Confidence::Medium);
  EXPECT_EQ(cell(n, CellType::POSITION), R"({"file":"pub.ts","start_line":2,"end_line":2})");
  EXPECT_EQ(cell(n, CellType::CODE),
            R"({"framework":"Nats","family":"nats","sites":[{"file":"pub.ts","line":2}]})");
  // The marker carries the same line as the site, here 2, which is what later lets a node be tied
  // to the function enclosing it.
  ASSERT_EQ(f.markers.size(), 1u);
  EXPECT_EQ(f.markers[0].line, 2u);
  ASSERT_EQ(f.edges.size(), 1u);
  EXPECT_EQ(f.edges[0].category, vesk::graph::EdgeCategory::CONTAINS);
}

TEST(QueueScan, SitesCapAtSixteen) {
  std::string text = "import redis\n";
  for (int i = 0; i < 17; ++i) text += "r.lpush('jobs', x)\n";
  text += "r.lpush('jobs', y)\n";
  // The path holds a single backslash. The raw string below expects two, which checks that paths
  // are escaped when written into JSON.
  auto f = q::extract_producers(text, "a\\b.py", 1, 2);
  ASSERT_EQ(f.nodes.size(), 1u);
  EXPECT_EQ(f.markers.size(), 18u);
  auto code = cell(f.nodes[0], CellType::CODE);
  EXPECT_NE(code.find(R"({"file":"a\\b.py","line":16})"), std::string::npos);
  EXPECT_EQ(code.find(R"("line":17)"), std::string::npos);
}

// The type comes from the declaration one line above the send call: in KafkaTemplate<String,
// OrderCreated> the second generic argument is the message, the first the key.
TEST(QueueScan, MessageTypeNear) {
  std::string text =
      "import org.springframework.kafka.core.KafkaTemplate;\n"
      "private KafkaTemplate<String, OrderCreated> template;\n"
      "void send() { kafkaTemplate.send(\"orders\", o); }\n";
  auto f = q::extract_producers(text, "P.java", 1, 2);
  ASSERT_EQ(f.nodes.size(), 1u);
  EXPECT_EQ(cell(f.nodes[0], CellType::MESSAGE_TYPE),
            R"({"type":"OrderCreated","raw":"OrderCreated","form":"generic","window":"near"})");
}

// The arrow function only forwards to this.handle, so the link names that member and sets
// via_lambda to record the detour.
TEST(QueueScan, Callbacks) {
  auto f = q::extract_consumers(
      "import amqp from 'amqplib';\nchannel.consume('jobs', msg => this.handle(msg));\n", "c.ts", 1, 2);
  ASSERT_EQ(f.handler_links.size(), 1u);
  EXPECT_EQ(f.handler_links[0].callback, q::CallbackRef(q::SelfMember{"handle"}));
  EXPECT_TRUE(f.handler_links[0].via_lambda);
}

// When ref is empty the test does not look at via_lambda, so its value in such a row means
// nothing.
struct RefCase {
  const char* text;
  std::optional<q::CallbackRef> ref;
  bool via_lambda;
};
// A lambda resolves only if its body comes down to one call: a(m); b(m); gives no reference.
// Member access is followed for one step, so handlers.onOrder resolves while a.b.c does not, and a
// bare this names no callable. Binding to this counts as a direct reference, not a lambda.
const RefCase kRefs[] = {
    {"this.onMessage.bind(this)", q::SelfMember{"onMessage"}, false},
    {"(m) => { return this.handle(m); }", q::SelfMember{"handle"}, true},
    {"(m) => { a(m); b(m); }", std::nullopt, false},
    {"lambda ch, method, props, body: self.on_msg(body)", q::SelfMember{"on_msg"}, true},
    {"a.b.c", std::nullopt, false},
    {"this", std::nullopt, false},
    {"handlers.onOrder", q::Member{"handlers", "onOrder"}, false},
    {"func(m *nats.Msg) { process(m) }", q::BareName{"process"}, true},
};

TEST(QueueCallbacks, Refs) {
  for (const auto& c : kRefs) {
    SCOPED_TRACE(c.text);
    auto r = q::callback_ref(c.text);
    // Stops here if presence differs, because *c.ref is dereferenced below.
    ASSERT_EQ(r.has_value(), c.ref.has_value());
    if (r) {
      EXPECT_EQ(r->first, *c.ref);
      EXPECT_EQ(r->second, c.via_lambda);
    }
  }
}

// A full ARN is cut to its last part, but arn:aws:sns:x has too few parts and is kept whole. A URL
// with no path segment gives no name. Length is limited to 128 characters inclusive. The
// unresolved tag is recognised by its prefix with the colon, even when nothing follows it.
TEST(QueueIdentity, NormalizeTopic) {
  EXPECT_EQ(q::normalize_topic_name("arn:aws:sns:us-east-1:123:orders")->name, "orders");
  EXPECT_EQ(q::normalize_topic_name("arn:aws:sns:x")->name, "arn:aws:sns:x");
  EXPECT_FALSE(q::normalize_topic_name("https://host/"));
  EXPECT_EQ(q::normalize_topic_name("projects/p/topics/t")->form, q::TopicForm::Path);
  EXPECT_FALSE(q::normalize_topic_name(std::string(129, 'a')));
  EXPECT_TRUE(q::normalize_topic_name(std::string(128, 'a')));
  EXPECT_TRUE(q::is_unresolved_topic("unresolved:"));
  EXPECT_FALSE(q::is_unresolved_topic("unresolved"));
}

// Pins the table sizes, so adding or dropping a rule must be matched by a change here.
TEST(QueueTables, Sizes) {
  EXPECT_EQ(q::consumer_rules().size(), 89u);
  EXPECT_EQ(q::producer_rules().size(), 88u);
  EXPECT_EQ(q::declare_rules().size(), 3u);
  EXPECT_EQ(q::broker_library_words().size(), 63u);
}

// find_matching_close expects text that starts just inside the opening bracket. In the first
// string the quoted bracket at index 4 is skipped and the real one is at 9. Without a close it
// stops at 2048 characters. Splitting an empty string still gives one piece, so callers cannot
// take a non-empty result as proof of an argument. A call chain runs on over blank and comment
// lines up to its semicolon.
TEST(TextScan, Scanners) {
  EXPECT_EQ(q::find_matching_close("a, \")\", b) x"), 9u);
  EXPECT_EQ(q::find_matching_close(std::string(3000, 'a')), 2048u);
  EXPECT_EQ(q::split_top_level_commas("a, f(b, c), d").size(), 3u);
  EXPECT_EQ(q::split_top_level_commas("").size(), 1u);
  std::string chain = "x\n  .a(1)\n\n  // note\n  .b(2);\nnext";
  EXPECT_EQ(q::chain_extent(chain, 0), chain.find(';'));
  EXPECT_EQ(ex::json_escape("a\\\"b\t"), "a\\\\\\\"b\\t");
}

// Matching is case-sensitive: nc.publish in the text does not count as nc.Publish.
TEST(Needles, PresencePass) {
  auto p = ex::find_needles("nothing to see");
  EXPECT_FALSE(p.any);
  auto h = ex::find_needles("x nc.publish(");
  EXPECT_TRUE(h.any);
  EXPECT_TRUE(h.has("nc.publish"));
  EXPECT_FALSE(h.has("nc.Publish"));
}

// Long texts are scanned in two halves side by side: every needle, wherever it stands
// (across the middle, at either end), is found exactly when a plain search finds it.
TEST(Needles, SplitScanMatchesPlainSearch) {
  const auto& needles = ex::messaging_needles();
  for (size_t size : {size_t{100}, size_t{4095}, size_t{4096}, size_t{9001}}) {
    const std::string filler(size, '~');
    // Takes every seventh needle to keep the run short, since each one is planted at several
    // places in four text sizes.
    for (size_t n = 0; n < needles.size(); n += 7) {
      const std::string_view needle = needles[n];
      // Signed arithmetic, because half - len and last go below zero when a needle is longer than
      // the space before them. Unsigned values would wrap round and escape the at < 0 test.
      const long half = static_cast<long>(size / 2), len = static_cast<long>(needle.size());
      const long last = static_cast<long>(size) - len;
      // With size 100 and a needle of length 10 these are 0, 45 (across the middle), 40 (ends at
      // the middle), 49 (one character before it), 50 (starts there) and 90 (flush with the end).
      for (long at : {0L, half - len / 2, half - len, half - 1, half, last}) {
        if (at < 0 || at + len > static_cast<long>(size)) continue;
        std::string text = filler;
        text.replace(at, needle.size(), needle);
        SCOPED_TRACE(std::string(needle) + " at " + std::to_string(at) + " of " +
                     std::to_string(size));
        const auto p = ex::find_needles(text);
        EXPECT_TRUE(p.any);
        // Checks the whole table, not just the planted needle, because one needle can contain
        // another. The plain search decides what should be present, so missed and spurious hits
        // both fail.
        for (std::string_view other : needles)
          EXPECT_EQ(p.has(other), text.find(other) != std::string::npos) << other;
      }
    }
  }
}

}  // namespace
