// Throughput of the scheduled-job extractor, single-threaded: over N generated YAML documents
// (workflow files, Kubernetes CronJobs, Sidekiq-Cron schedules), against the raw tree-sitter
// TypeScript parse of a generated file of the same size; and over hostile texts (unclosed
// node-cron calls, 33-link Laravel chains, a run of decorators), each at sizes 1x and 2x so
// that a cost growing faster than the text shows as a ratio above 2.
//   vesk_cron_bench [DOCUMENTS]
#include <tree_sitter/api.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/parsers/code/extractors/cron.hpp"

// The grammar exports this function with C linkage; declared without extern "C" its name would be
// mangled and the link would fail.
extern "C" const TSLanguage* tree_sitter_typescript(void);

namespace cron = vesk::parsers::code::extractors::cron;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Doc {
  std::string path, text;
};

// i % 3 picks the kind, so the kinds take turns: 20,000 documents are 6,667 workflows, 6,667
// CronJobs and 6,666 Sidekiq schedules.
std::vector<Doc> yaml_documents(size_t n) {
  std::vector<Doc> docs;
  for (size_t i = 0; i < n; ++i) {
    switch (i % 3) {
      case 0:
        // The remainders keep the fields in cron's ranges, minutes 0 to 59 and hours 0 to 23: i =
        // 63 gives '3 15 * * *'.
        docs.push_back({fmt::format(".github/workflows/w{}.yml", i),
                        fmt::format("name: w{0}\non:\n  push:\n    branches: [main]\n  schedule:\n"
                                    "    - cron: '{1} {2} * * *'\njobs:\n  build:\n"
                                    "    runs-on: ubuntu-latest\n    steps:\n"
                                    "      - uses: actions/checkout@v4\n      - run: make test\n",
                                    i, i % 60, i % 24)});
        break;
      case 1:
        docs.push_back({fmt::format("deploy/job{}.yaml", i),
                        fmt::format("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c{0}\n---\n"
                                    "apiVersion: batch/v1\nkind: CronJob\nmetadata:\n  name: j{0}\n"
                                    "spec:\n  schedule: \"*/{1} * * * *\"\n  jobTemplate:\n"
                                    "    spec:\n      template:\n        spec:\n"
                                    "          containers:\n            - name: j\n"
                                    "              image: team/job{0}:1.{1}\n"
                                    "              command: [\"/bin/run\", \"--all\"]\n",
                                    i, i % 30 + 1)});
        break;
      default:
        // Two jobs per file, one with a cron expression and one with an interval in list form. For
        // i = 50 they are '0 2 * * *' and '1m'.
        docs.push_back({fmt::format("config/sidekiq{}.yml", i),
                        fmt::format(":concurrency: 5\n:schedule:\n  digest{0}:\n"
                                    "    cron: '0 {1} * * *'\n    class: Digest{0}Worker\n"
                                    "  sync{0}:\n    every: ['{2}m', {{first_in: '1m'}}]\n"
                                    "    class: Sync{0}Worker\n",
                                    i, i % 24, i % 50 + 1)});
    }
  }
  return docs;
}

// Gives the yardstick for the extractor's rate. The text reaches at least the requested size and
// ends on a whole function, so the rate is taken from its real size.
double ts_parse_mb_s(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i)
    text += fmt::format("export function f{0}(a: number, b: string): string {{\n"
                        "  const x = {{ key: a + {0}, name: `${{b}}-{0}` }};\n"
                        "  return x.name.length > 3 ? x.name : String(x.key);\n}}\n",
                        i);
  // Parser creation and grammar setup come before the clock starts, and both deletes after it is
  // read, so the time is that of one parse.
  TSParser* p = ts_parser_new();
  ts_parser_set_language(p, tree_sitter_typescript());
  auto t0 = Clock::now();
  TSTree* tree = ts_parser_parse_string(p, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  double s = seconds_since(t0);
  ts_tree_delete(tree);
  ts_parser_delete(p);
  return text.size() / 1e6 / s;
}

// Seconds of one extract over `text`.
double extract_seconds(const std::string& text, const char* path, size_t* nodes) {
  auto t0 = Clock::now();
  // out is still alive when the clock is read, so freeing the result is not in the time.
  auto out = cron::extract(text, path, 1, 2);
  double s = seconds_since(t0);
  if (nodes) *nodes += out.nodes.size();
  return s;
}

// Reserves the full size first, so the text is built without growing the buffer again.
std::string repeat(std::string_view unit, size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// Times the text at one and two lengths. Linear cost gives a ratio near 2 and quadratic cost one
// near 4: 10 ms and then 40 ms prints 4.00. The rate comes from the shorter run, while nodes is
// the sum over both.
void hostile(const char* name, const char* path, std::string_view unit, size_t times) {
  std::string once = repeat(unit, times), twice = repeat(unit, times * 2);
  size_t nodes = 0;
  double a = extract_seconds(once, path, &nodes), b = extract_seconds(twice, path, &nodes);
  std::printf("%s\n", fmt::format("[cron-bench] hostile {} bytes={} {:.1f} MB/s 2x/1x={:.2f} "
                                  "nodes={}",
                                  name, once.size(), once.size() / 1e6 / a, b / a, nodes)
                          .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::stoul(argv[1]) : 20000;
  auto docs = yaml_documents(n);
  size_t bytes = 0, nodes = 0;
  // Summed in a loop of its own, so the timed loop holds just the extraction and the release of
  // each result.
  for (const auto& d : docs) bytes += d.text.size();
  auto t0 = Clock::now();
  for (const auto& d : docs) nodes += cron::extract(d.text, d.path, 1, 2).nodes.size();
  double s = seconds_since(t0);
  // The TypeScript parse runs while these arguments are built, after s has been taken, so it
  // cannot disturb the YAML figure.
  std::printf("%s\n", fmt::format("[cron-bench] yaml documents={} MB={:.2f} nodes={} {:.1f} MB/s "
                                  "ts-raw-parse={:.1f} MB/s",
                                  n, bytes / 1e6, nodes, bytes / 1e6 / s, ts_parse_mb_s(bytes))
                          .c_str());
  // The same text goes in twice, once under a .ts and once under a .py path, so a difference
  // between the two output lines comes from how the path is treated.
  hostile("unclosed-node-cron", "a.ts", "cron.schedule(", 10000);
  hostile("unclosed-node-cron-py", "a.py", "cron.schedule(", 10000);
  // Each of the 2,000 statements chains 33 calls after command. The joined string is a temporary,
  // and the view of it stays valid until hostile returns.
  hostile("laravel-33-links", "Kernel.php",
          "$schedule->command('x')" + repeat("->daily()", 33) + ";\n", 2000);
  hostile("spring-decorators", "A.java", "@Scheduled(cron = \"0 0 * * * *\")\n", 30000);
  // The import is part of the unit, so it comes back before each decorator instead of standing
  // once at the top; the next text does the same.
  hostile("nestjs-decorators", "a.ts", "import '@nestjs/schedule';\n@Cron('* * * * *')\n", 20000);
  hostile("aps-decorators", "a.py", "import apscheduler\n@s.scheduled_job('cron', hour=1)\n", 20000);
  // Each unit has three quotes, so the one left open is met by the first quote of the next unit
  // and the pairing shifts along the text.
  hostile("unclosed-quote-beat", "a.py", "'schedule': '", 20000);
  return 0;
}
