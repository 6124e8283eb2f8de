// Throughput of the configuration readers, single-threaded, over a folder's files: the needle
// presence pass alone and with the code readers of issue 42 behind it (configuration reads,
// data sources, secrets and flags) over the code files, and the YAML configuration passes over
// the .yaml/.yml files; then hostile texts (one needle repeated without a hint, a needle with
// hints and unclosed arguments, deep YAML) as a cost per MB against the plain files.
//   vesk_config_docs_bench DIR
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text_rate.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"

namespace ex = vesk::parsers::code::extractors;
using vesk::bench::repeat;
using vesk::bench::seconds_per_mb;

namespace {

struct File {
  std::string path, text;
};

size_t presence_only(const File& f) { return ex::find_needles(f.text).any; }

size_t secrets_flags(const File& f) {
  auto presence = ex::find_needles(f.text);
  auto guard = ex::code_guard::make_file_guard(f.text, f.path);
  std::vector<std::string> lines;
  auto s = ex::secrets_flags::extract_secrets(f.text, f.path, 1, 2, guard, &presence, lines);
  auto fl = ex::secrets_flags::extract_flags(f.text, f.path, 1, 2, guard, &presence, lines);
  return s.nodes.size() + fl.nodes.size() + 1;
}

size_t code_readers(const File& f) {
  auto presence = ex::find_needles(f.text);
  auto guard = ex::code_guard::make_file_guard(f.text, f.path);
  std::vector<std::string> lines;
  auto c = ex::config::extract_code_reads(f.text, f.path, 1, 2, guard, &presence, lines);
  auto d = ex::data_sources::extract(f.text, f.path, 1, 2, guard, &presence);
  auto s = ex::secrets_flags::extract_secrets(f.text, f.path, 1, 2, guard, &presence, lines);
  auto fl = ex::secrets_flags::extract_flags(f.text, f.path, 1, 2, guard, &presence, lines);
  return c.nodes.size() + d.nodes.size() + s.nodes.size() + fl.nodes.size() + 1;
}

size_t yaml(const File& f) { return ex::config::extract_yaml(f.text, 1, 2).nodes.size() + 1; }

bool is_code(const std::filesystem::path& p) {
  static const char* kExt[] = {".py", ".js", ".ts", ".go", ".java", ".cs", ".rb", ".rs", ".php", ".kt"};
  for (const char* e : kExt)
    if (p.extension() == e) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_config_docs_bench DIR\n");
    return 2;
  }
  std::vector<File> code, yamls;
  size_t code_bytes = 0, yaml_bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!e.is_regular_file()) continue;
    bool y = e.path().extension() == ".yaml" || e.path().extension() == ".yml";
    if (!y && !is_code(e.path())) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto& to = y ? yamls : code;
    (y ? yaml_bytes : code_bytes) += ss.str().size();
    to.push_back({e.path().string(), ss.str()});
  }
  double pres = seconds_per_mb(code, presence_only);
  double sf = seconds_per_mb(code, secrets_flags);
  double all = seconds_per_mb(code, code_readers);
  std::printf("code files=%zu bytes=%zu presence=%.1f MB/s presence+secrets_flags=%.1f MB/s "
              "presence+config+data_sources+secrets_flags=%.1f MB/s (secrets_flags alone %.4f s/MB)\n",
              code.size(), code_bytes, 1 / pres, 1 / sf, 1 / all, sf - pres);
  if (!yamls.empty()) {
    double y = seconds_per_mb(yamls, yaml);
    std::printf("yaml files=%zu bytes=%zu extract_yaml=%.1f MB/s\n", yamls.size(), yaml_bytes, 1 / y);
  }
  // Hostile texts, as a cost per MB against the plain code files' readers.
  std::vector<File> needles{{"a.js", "// vault\n" + repeat("x.read('a/b'); ", 70000)}};
  std::vector<File> unclosed{{"a.js", "// openfeature\n" + repeat("c.getBooleanValue('k', [", 40000)}};
  std::vector<File> nohint{{"a.py", repeat("f.read(x)\n", 100000)}};
  std::vector<File> deep{{"a.yaml", repeat("env:\n", 1) + repeat("  - name: A\n    valueFrom:\n      secretKeyRef:\n        name: s\n", 20000)}};
  std::printf("hostile (x plain readers per MB): literal reads with hint %.2f, unclosed arguments %.2f, "
              "needle without hint %.2f; k8s references yaml %.2f\n",
              seconds_per_mb(needles, code_readers) / all, seconds_per_mb(unclosed, code_readers) / all,
              seconds_per_mb(nohint, code_readers) / all,
              yamls.empty() ? 0.0 : seconds_per_mb(deep, yaml) / seconds_per_mb(yamls, yaml));
  return 0;
}
