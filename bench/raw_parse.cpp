// Raw parse floor: walks a repository as a build does and parses every code file with its
// language's tree-sitter grammar on N threads, nothing else. Prints one line of key=value.
//   vesk_raw_parse <repo> <threads>
// With --slowest N it measures, per code file, the processor time of the raw parse and of
// the file's language parser (parse, walk and extraction), and prints the N files slowest in
// the parser, the totals over all files, and the largest parser/raw ratio among files of at
// least 64 KiB (smaller files spend their time outside the grammar, so their ratio says
// little about the parse).
//   vesk_raw_parse <repo> <threads> --slowest N
#include <sys/resource.h>
#include <time.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "vesk/code_domain/walk.hpp"
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/language.hpp"
#if defined(VESK_HAVE_PARSER_C_CPP) && __has_include("vesk/parsers/code/c_cpp/language.hpp")
#include "vesk/parsers/code/c_cpp/language.hpp"
#define VESK_REGISTER_C_CPP 1
#endif

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The floor of a C/C++ file is its dialect's grammar: C for ".c", C++ for the rest (a
// header's second parse, taken only when its C++ tree holds errors, is the parser's cost).
const TSLanguage* grammar_of(std::string_view path) {
  auto lang = vesk::parsers::code::language_for_path(path);
  if (!lang) return nullptr;
#if VESK_REGISTER_C_CPP
  namespace cc = vesk::parsers::code::c_cpp;
  if (*lang == cc::LANGUAGE.name && cc::dialect_from_path(path) == cc::CDialect::C)
    return tree_sitter_c();
#endif
  const auto* def = vesk::parsers::code::find_language(*lang);
  return def && def->grammar ? def->grammar() : nullptr;
}

size_t run_indexed(size_t n, const std::function<void(size_t)>& job) {
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { job(i); });
  return static_cast<size_t>(tbb::this_task_arena::max_concurrency());
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct FileTiming {
  size_t file = 0;
  double raw = 0;  // seconds of processor time
  double parse = 0;
  bool parsed = false;
};

void print_slowest(tbb::task_arena& arena, const vesk::code_domain::WalkOutput& walk,
                   size_t count) {
  std::vector<FileTiming> times(walk.files.size());
  const vesk::parsers::code::GoModules no_modules;
  arena.execute([&] {
    tbb::parallel_for(size_t{0}, walk.files.size(), [&](size_t i) {
      thread_local TSParser* parser = ts_parser_new();
      const auto& f = walk.files[i];
      times[i].file = i;
      auto lang = vesk::parsers::code::language_for_path(f.rel);
      const TSLanguage* grammar = grammar_of(f.rel);
      if (!lang || !grammar || !ts_parser_set_language(parser, grammar)) return;
      double t0 = thread_seconds();
      TSTree* tree = ts_parser_parse_string(parser, nullptr, f.text.data(),
                                            static_cast<uint32_t>(f.text.size()));
      double t1 = thread_seconds();
      if (tree) ts_tree_delete(tree);
      auto fp = vesk::parsers::code::parse_file_with_module_path(f.text, f.rel, *lang, 1,
                                                                 no_modules);
      times[i] = FileTiming{i, t1 - t0, thread_seconds() - t1, fp.has_value()};
    });
  });
  std::vector<FileTiming> order = times;
  std::sort(order.begin(), order.end(),
            [](const FileTiming& a, const FileTiming& b) { return a.parse > b.parse; });
  for (size_t k = 0; k < std::min(count, order.size()); ++k) {
    const auto& t = order[k];
    const auto& f = walk.files[t.file];
    std::printf("slow file=%s bytes=%zu parse_ms=%.1f raw_ms=%.1f ratio=%.2f%s\n", f.rel.c_str(),
                f.text.size(), t.parse * 1e3, t.raw * 1e3, t.raw > 0 ? t.parse / t.raw : 0.0,
                t.parsed ? "" : " failed");
  }
  double raw_total = 0, parse_total = 0;
  for (const auto& t : times) {
    raw_total += t.raw;
    parse_total += t.parse;
  }
  std::printf("all files: parse_s=%.2f raw_s=%.2f ratio=%.2f\n", parse_total, raw_total,
              raw_total > 0 ? parse_total / raw_total : 0.0);
  const FileTiming* worst = nullptr;
  for (const auto& t : times) {
    if (walk.files[t.file].text.size() < 64 * 1024 || t.raw <= 0) continue;
    if (!worst || t.parse / t.raw > worst->parse / worst->raw) worst = &t;
  }
  if (worst)
    std::printf("worst ratio at 64KiB and up: file=%s parse_ms=%.1f raw_ms=%.1f ratio=%.2f\n",
                walk.files[worst->file].rel.c_str(), worst->parse * 1e3, worst->raw * 1e3,
                worst->parse / worst->raw);
}

}  // namespace

int main(int argc, char** argv) {
  bool slowest = argc == 5 && std::string_view(argv[3]) == "--slowest";
  if (argc != 3 && !slowest) {
    std::fprintf(stderr, "usage: %s <repo> <threads> [--slowest N]\n", argv[0]);
    return 2;
  }
  int threads = std::max(1, std::atoi(argv[2]));
  tbb::task_arena arena(threads);
  auto wall0 = std::chrono::steady_clock::now();
  double cpu0 = cpu_seconds();
  vesk::code_domain::WalkOutput walk;
  vesk::code_domain::WalkHooks hooks;
  hooks.has_language = [](std::string_view rel) {
    return vesk::parsers::code::language_for_path(rel).has_value();
  };
  hooks.run_indexed = &run_indexed;
  arena.execute([&] { walk = vesk::code_domain::walk_repo(argv[1], {}, hooks); });
  if (slowest) {
    print_slowest(arena, walk, static_cast<size_t>(std::max(1, std::atoi(argv[4]))));
    return 0;
  }
  std::atomic<uint64_t> parsed{0}, bytes{0};
  arena.execute([&] {
    tbb::parallel_for(size_t{0}, walk.files.size(), [&](size_t i) {
      thread_local TSParser* parser = ts_parser_new();
      const auto& f = walk.files[i];
      const TSLanguage* lang = grammar_of(f.rel);
      if (!lang || !ts_parser_set_language(parser, lang)) return;
      TSTree* tree = ts_parser_parse_string(parser, nullptr, f.text.data(),
                                            static_cast<uint32_t>(f.text.size()));
      if (tree) ts_tree_delete(tree);
      parsed += 1;
      bytes += f.text.size();
    });
  });
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("files=%llu bytes=%llu wall=%.3f cpu=%.3f threads=%d rss_kb=%ld\n",
              static_cast<unsigned long long>(parsed.load()),
              static_cast<unsigned long long>(bytes.load()), wall, cpu_seconds() - cpu0, threads,
              u.ru_maxrss);
  return 0;
}
