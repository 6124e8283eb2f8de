// A whole build over the HTTP and contract fixture: route, contract and message-type nodes
// with their byte-exact cells, the summary lines, and equal output at 1 and 4 threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"
#include "child_dumps.hpp"

namespace fs = std::filesystem;
using namespace vesk;
using test_support::read_file;

namespace {

const std::string kShop = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/http/shop";

// One sorted line per ROUTE, DOC_SECTION and MESSAGE_TYPE node: kind, qname and the cells
// other builds of the graph read (ROUTE_METHOD, ORIGIN, SCHEMA_FIELDS, CODE).
std::string contract_dump(const engine::BuildOutput& out) {
  std::vector<std::string> lines;
  for (const auto& r : out.graph.repos)
    for (const auto& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end()) continue;
      if (k->second != graph::NodeKind::ROUTE && k->second != graph::NodeKind::DOC_SECTION &&
          k->second != graph::NodeKind::MESSAGE_TYPE)
        continue;
      const std::string& q = r.nav.qnames.at(n.id);
      if (k->second == graph::NodeKind::DOC_SECTION && !q.starts_with("contract::")) continue;
      std::string line = std::string(graph::node_kind_name(k->second)) + " " + q;
      for (const auto& c : n.cells)
        if (c.kind == graph::CellType::ROUTE_METHOD || c.kind == graph::CellType::ORIGIN ||
            c.kind == graph::CellType::SCHEMA_FIELDS || c.kind == graph::CellType::CODE)
          line += "\n  " + std::string(graph::cell_type_name(c.kind)) + " " + c.payload.data;
      lines.push_back(line);
    }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}


}  // namespace

TEST(HttpContractsBuild, FixtureGivesItsNodes) {
  testing::internal::CaptureStderr();
  auto r = engine::generate(kShop, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::string got = contract_dump(*r);
  if (std::getenv("VESK_WRITE_EXPECTED")) std::ofstream(kShop + "/expected.txt") << got;
  EXPECT_EQ(got, read_file(kShop + "/expected.txt"));
  for (const char* line :
       {"[ts-routes] routes=1 positioned=1 any=0 path=web/server.ts",
        "[extract] ts-routes client-calls skipped: 1",
        "[contract] files=5 ops=7 (openapi=3 asyncapi=2 pact=1 feature_yaml=1) collided=0",
        "[sdd] framework=feature_yaml features=1 ops=1",
        "[sdd] framework=speckit features=1 ops=1",
        "[avro] files=1 records=1 enums=0 fixed=0",
        "[proto] files=1 services=0 messages=1 enums=0",
        "[schema-fields] proto_messages=1 proto_fields=3 avro_records=1 avro_fields=2",
        "[jsonschema] files=1 types=1 defs=1"})
    EXPECT_NE(err.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << err;
}

// The child mode of the thread-count test: writes the dump of the fixture.
TEST(HttpContractsBuild, DumpForParent) {
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  auto r = engine::generate(kShop, false, true);
  ASSERT_TRUE(r.has_value());
  std::ofstream(std::getenv("VESK_TEST_DUMP")) << contract_dump(*r);
}

TEST(HttpContractsBuild, OneAndFourThreadsAgree) {
  std::map<int, std::string> dumps;
  for (int n : {1, 4}) {
    auto d = test_support::child_dump("HttpContractsBuild.DumpForParent", n);
    ASSERT_TRUE(d.has_value()) << n << " threads";
    dumps[n] = std::move(*d);
  }
  EXPECT_FALSE(dumps[1].empty());
  EXPECT_EQ(dumps[1], dumps[4]);
}
