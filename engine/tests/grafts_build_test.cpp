// The graft phase inside whole builds: constant topics and event names folded across the
// file, the C/C++ include roots resolved before parsing, and their report lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace {

const std::string kConstTopics = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/const_topics";

std::vector<std::string> qnames_of_kind(const graph::Graph& g, graph::NodeKind kind) {
  std::vector<std::string> out;
  for (const auto& r : g.repos)
    for (const auto& [id, k] : r.nav.kinds)
      if (k == kind) out.push_back(r.nav.qnames.at(id));
  std::sort(out.begin(), out.end());
  return out;
}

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
  EXPECT_NE(std::find(emitters.begin(), emitters.end(), "event_emit:order.created"), emitters.end())
      << ::testing::PrintToString(emitters);
  EXPECT_NE(err.find("[event-const] folded 1 event sites in 1 files"), std::string::npos) << err;
  EXPECT_TRUE(r->parse_errors.empty());
}

TEST(Grafts, IncludeRootsWarnOnceAndBuild) {
  fs::path dir = fs::temp_directory_path() / ("vesk-grafts-cinc-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
  };
  write("build/compile_commands.json",
        R"([{"directory":"..","arguments":["c++","-Ilibs/core/include","-c","app/main.cpp"]}])");
  write("out/compile_commands.json", "[{");
  write("app/CMakeLists.txt", "include_directories(../shared)\n");
  write("app/main.cpp", "#include <core.h>\nint main() { return 0; }\n");
  write("libs/core/include/core.h", "int core();\n");
  write("shared/s.h", "int s();\n");
  testing::internal::CaptureStderr();
  auto r = engine::generate(dir.string(), false, true);
  std::string err = testing::internal::GetCapturedStderr();
  fs::remove_all(dir);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::string prefix = "[c-includes] warning: skipped malformed compile_commands.json file=" +
                       (dir / "out/compile_commands.json").string() + " repo=" + dir.string() + ": ";
  size_t at = err.find(prefix);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("[c-includes] warning", at + 1), std::string::npos) << err;
}

}  // namespace
