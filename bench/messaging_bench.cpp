// Throughput of the messaging scans (queue consumers and producers, event emitters and
// handlers, gRPC clients, tRPC routers and callers, all behind the one needle presence pass),
// single-threaded, over a directory's code files and over the subset that holds no needle;
// and the known-client search against N generated proto services.
//   vesk_messaging_bench DIR [SERVICES]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace ex = vesk::parsers::code::extractors;
using Clock = std::chrono::steady_clock;

namespace {

bool is_code(const std::filesystem::path& p) {
  static const std::vector<std::string> exts = {".ts", ".tsx", ".js", ".mjs", ".cjs", ".py",
                                                ".go", ".java", ".kt", ".cs", ".rb", ".rs"};
  // Takes the part from the last dot, compared case-sensitively: "a.d.ts" gives ".ts" and matches,
  // while "A.PY" does not.
  auto e = p.extension().string();
  return std::find(exts.begin(), exts.end(), e) != exts.end();
}

// The messaging slots of the step table, run as the file job runs them.
size_t run_messaging(const std::string& text, const std::string& path) {
  // Computed once per file and handed to the steps by pointer through the input, so it must stay
  // alive until both loops are done. Its cost is part of the "all" figure.
  auto presence = ex::find_needles(text);
  // Each file goes in under the language "typescript", whatever its extension, so the steps see
  // one label across the whole directory.
  ex::StepInput in{text, path, "typescript", 1, 2, nullptr, nullptr, nullptr, &presence};
  size_t nodes = 0;
  for (const auto& s : ex::file_steps()) {
    // Queue and event steps are chosen by name prefix, the gRPC one by its exact name. Renaming a
    // step in the table can therefore drop it from the measurement without an error.
    if (s.name.starts_with("queue") || s.name.starts_with("event") || s.name == "grpc clients")
      nodes += s.run(in).nodes.size();
  }
  for (const auto& s : ex::web_steps())
    if (s.name.starts_with("trpc")) nodes += s.run(in).nodes.size();
  return nodes;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_messaging_bench DIR [SERVICES]\n");
    return 2;
  }
  size_t services = argc > 2 ? std::stoul(argv[2]) : 500;
  std::vector<std::pair<std::string, std::string>> files;
  // Texts are loaded in full before any clock starts, so the rates hold no disk time.
  for (const auto& e : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!e.is_regular_file() || !is_code(e.path())) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files.emplace_back(e.path().string(), ss.str());
  }
  std::vector<size_t> bare;
  size_t bytes = 0, bare_bytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    bytes += files[i].second.size();
    // Sorting out the files without needles also happens ahead of the clocks. Indices are kept
    // instead of copies, so files must not change from here on.
    if (!ex::find_needles(files[i].second).any) {
      bare.push_back(i);
      bare_bytes += files[i].second.size();
    }
  }
  auto t0 = Clock::now();
  size_t nodes = 0;
  for (const auto& [p, t] : files) nodes += run_messaging(t, p);
  double all_s = seconds_since(t0);
  t0 = Clock::now();
  // Adds to the same counter as the full pass, so the printed node count is the sum over both
  // loops.
  for (size_t i : bare) nodes += run_messaging(files[i].second, files[i].first);
  double bare_s = seconds_since(t0);
  t0 = Clock::now();
  // The presence pass alone over the same texts, which shows how much of the full figure it takes
  // up.
  for (const auto& [p, t] : files) (void)ex::find_needles(t);
  double pass_s = seconds_since(t0);
  std::printf("%s\n", fmt::format("[messaging-bench] files={} MB={:.1f} nodes={} all={:.1f} MB/s "
                                  "presence-pass={:.1f} MB/s",
                                  files.size(), bytes / 1e6, nodes, bytes / 1e6 / all_s,
                                  bytes / 1e6 / pass_s)
                          .c_str());
  std::printf("%s\n", fmt::format("[messaging-bench] without-needles files={} MB={:.1f} {:.1f} MB/s",
                                  bare.size(), bare_bytes / 1e6, bare_bytes / 1e6 / bare_s)
                          .c_str());
  // Known clients: N services, a file constructing every tenth of them.
  std::vector<std::string> names;
  std::string text = "import grpc\n";
  // With 500 services all 500 names are searched for, but the text constructs 50 of them, from i =
  // 0 to i = 490; i = 10 gives "c10 = pb.NewSvc10ApiClient(conn)".
  for (size_t i = 0; i < services; ++i) {
    names.push_back(fmt::format("Svc{}Api", i));
    if (i % 10 == 0) text += fmt::format("c{} = pb.NewSvc{}ApiClient(conn)\n", i, i);
  }
  // Filler that calls something named Client without any of the known names, so the search also
  // has to pass over near matches.
  for (int k = 0; k < 200; ++k) text += "x = compute(a, b) + other.Client(y)\n";
  t0 = Clock::now();
  size_t clients = 0;
  // One search is short, so it is repeated and both totals are divided by the rounds: clients and
  // time are printed per file.
  constexpr int kRounds = 200;
  for (int r = 0; r < kRounds; ++r)
    clients += ex::grpc::extract_known_clients(text, "a.py", 1, 2, names).nodes.size();
  double known_s = seconds_since(t0) / kRounds;
  std::printf("%s\n", fmt::format("[messaging-bench] known-clients services={} text={}B clients={} "
                                  "{:.1f} us/file",
                                  services, text.size(), clients / kRounds, known_s * 1e6)
                          .c_str());
  return 0;
}
