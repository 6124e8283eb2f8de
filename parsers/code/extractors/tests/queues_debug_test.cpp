// The queue scan's VESK_QUEUE_DEBUG lines (the switch is read once per process, so this
// program sets it before the first scan).
#include <cstdlib>

#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/queues.hpp"

namespace q = vesk::parsers::code::extractors::queues;

namespace {

TEST(QueueDebug, Lines) {
  ::setenv("VESK_QUEUE_DEBUG", "1", 1);
  auto f = q::extract_producers(
      "import { connect } from \"nats\";\nnc.publish(\"stock.low\", d);\n", "pub.ts", 1, 2);
  EXPECT_EQ(f.lines, (std::vector<std::string>{
                         "[queues] scan needle='nc.publish' rule=ArgLiteral hits=1 path=pub.ts topics=stock.low",
                         "[queues] needle 'nc.publish' framework=Nats gate=ok topic=stock.low file=pub.ts",
                         "[queues] position sites=1 first_line=1 qname=queue_producer:stock.low file=pub.ts"}));
}

}  // namespace
