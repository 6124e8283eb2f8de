// The graft phase inside whole builds: constant topics and event names folded across the
// file, the C/C++ include roots resolved before parsing, and their report lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace grafts_build_test {

// Runs whole builds over fixture folders, and over one repository written to a temporary folder,
// and checks both the finished graph and the text printed to stderr. Each test starts the capture,
// calls engine::generate, takes the captured text and then looks at the result. The capture has to
// end before the first ASSERT, because a failed ASSERT leaves the test and an open capture would
// break the next test that starts one.
const std::string kConstTopics = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/const_topics";

// Sorting removes the order of the kinds map, and repeats are kept, so a duplicate node makes an
// exact comparison fail. A node that has a kind but no name makes at() throw.
std::vector<std::string> qnames_of_kind(const graph::Graph& g, graph::NodeKind kind) {
  std::vector<std::string> out;
  for (const auto& r : g.repos)
    for (const auto& [id, k] : r.nav.kinds)
      if (k == kind) out.push_back(r.nav.qnames.at(id));
  std::sort(out.begin(), out.end());
  return out;
}

// The newline pins the end of the line: a line ending in repo=/a does not match one that goes on
// to repo=/a/b. The start is not pinned.
bool has_line(const std::string& err, const std::string& line) {
  return err.find(line + "\n") != std::string::npos;
}

TEST(Grafts, ConstantTopicsAndEventNamesFold) {
  testing::internal::CaptureStderr();
  auto r = engine::generate(kConstTopics, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(qnames_of_kind(r->graph, graph::NodeKind::QUEUE_PRODUCER),
            (std::vector<std::string>{"queue_producer:jobs", "queue_producer:orders"}));
  EXPECT_TRUE(has_line(err, "[queue-const] folded 1 topic sites in 1 files (unresolved=0) repo=" +
                                kConstTopics))
      << err;
  auto emitters = qnames_of_kind(r->graph, graph::NodeKind::EVENT_EMITTER);
  // Other emitters may be present here, unlike the producers above, whose whole list is compared.
  EXPECT_NE(std::find(emitters.begin(), emitters.end(), "event_emit:order.created"), emitters.end())
      << ::testing::PrintToString(emitters);
  EXPECT_NE(err.find("[event-const] folded 1 event sites in 1 files"), std::string::npos) << err;
  EXPECT_TRUE(r->parse_errors.empty());
}

TEST(Grafts, IncludeRootsWarnOnceAndBuild) {
  fs::path dir = fs::temp_directory_path() / ("vesk-grafts-cinc-" + std::to_string(::getpid()));
  // The process id can come round again, so remains of an earlier run are cleared before the files
  // are written.
  fs::remove_all(dir);
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
  };
  write("build/compile_commands.json",
        R"([{"directory":"..","arguments":["c++","-Ilibs/core/include","-c","app/main.cpp"]}])");
  // This text is cut off after the opening brackets and cannot be parsed as JSON. It must cost one
  // warning, while the well-formed file in build/ gives none and the build still succeeds.
  write("out/compile_commands.json", "[{");
  write("app/CMakeLists.txt", "include_directories(../shared)\n");
  write("app/main.cpp", "#include <core.h>\nint main() { return 0; }\n");
  write("libs/core/include/core.h", "int core();\n");
  write("shared/s.h", "int s();\n");
  testing::internal::CaptureStderr();
  auto r = engine::generate(dir.string(), false, true);
  std::string err = testing::internal::GetCapturedStderr();
  // The folder goes before the first ASSERT, so a failed build leaves nothing behind; below, dir
  // is used just as text.
  fs::remove_all(dir);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::string prefix = "[c-includes] warning: skipped malformed compile_commands.json file=" +
                       (dir / "out/compile_commands.json").string() + " repo=" + dir.string() + ": ";
  size_t at = err.find(prefix);
  ASSERT_NE(at, std::string::npos) << err;
  // The search starts one character past the first warning, so a hit can only be a second one.
  EXPECT_EQ(err.find("[c-includes] warning", at + 1), std::string::npos) << err;
}

}  // namespace

namespace grafts_build_test {

// qname -> the ENDPOINT_HIT payload of every client endpoint of the graph.
std::map<std::string, std::string> endpoint_hits(const graph::Graph& g) {
  std::map<std::string, std::string> out;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end() || k->second != graph::NodeKind::ENDPOINT) continue;
      // If a name has several ENDPOINT_HIT cells the last one wins, and an endpoint with none is
      // absent from the map.
      for (const auto& c : n.cells)
        if (c.kind == graph::CellType::ENDPOINT_HIT) out[r.nav.qnames.at(n.id)] = c.payload.data;
    }
  return out;
}

TEST(Grafts, EndpointHostsFoldedAndExternalMarked) {
  const std::string root = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/endpoint_hosts";
  testing::internal::CaptureStderr();
  auto r = engine::generate(root, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto hits = endpoint_hits(r->graph);
  std::string all;
  for (const auto& [q, p] : hits) all += q + " " + p + "\n";
  EXPECT_TRUE(hits.contains("endpoint:GET:/v2/carts")) << all;
  EXPECT_TRUE(hits.contains("endpoint:GET:/x")) << all;
  std::string folded, literal;
  // The two sites are picked by what their payload holds, not by name, and all is printed on
  // failure to show what was there instead.
  for (const auto& [q, p] : hits) {
    if (p.find("/carts") != std::string::npos) folded = p;
    if (p.find("hooks.partner.net") != std::string::npos) literal = p;
  }
  ASSERT_FALSE(folded.empty()) << all;
  EXPECT_NE(folded.find("\"path\":\"/v2/carts\""), std::string::npos) << folded;
  EXPECT_NE(folded.find("\"folded_from\":"), std::string::npos) << folded;
  EXPECT_NE(folded.find("\"host\":\"api.shop.io\""), std::string::npos) << folded;
  // The folded site names api.shop.io and must carry no external key at all, not external set to
  // false. The site with the literal host carries it as the last key, and the report line counts
  // one site of each sort.
  EXPECT_EQ(folded.find("\"external\""), std::string::npos) << folded;
  ASSERT_FALSE(literal.empty()) << all;
  EXPECT_TRUE(literal.ends_with(",\"external\":true}")) << literal;
  EXPECT_TRUE(has_line(err, "[endpoint-external] 1 client endpoint sites name a public host outside "
                            "the repo's configuration (configured sites=1) repo=" + root))
      << err;
}

}  // namespace

namespace grafts_build_test {

// Both projects serve GET /health, so the plain names would be equal; the owner's folder after the
// @ keeps them as two routes. The exact list also shows that no unqualified copy remains.
TEST(Grafts, RoutesQualifiedByOwningProject) {
  const std::string root = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/owners";
  testing::internal::CaptureStderr();
  auto r = engine::generate(root, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(qnames_of_kind(r->graph, graph::NodeKind::ROUTE),
            (std::vector<std::string>{"GET /health @services/billing", "GET /health @services/orders"}));
  EXPECT_TRUE(has_line(err, "[http-owner] qualified routes=2 endpoints=0 pages=0 over 2 owners "
                            "(unplaced=0 foreign=0) repo=" + root))
      << err;
}

}  // namespace
