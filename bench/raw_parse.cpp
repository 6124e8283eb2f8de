// Raw parse floor: walks a repository as a build does and parses every code file with its
// language's tree-sitter grammar on N threads, nothing else. Prints one line of key=value.
//   vesk_raw_parse <repo> <threads>
#include <sys/resource.h>
#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "vesk/code_domain/walk.hpp"
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/language.hpp"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const TSLanguage* grammar_of(std::string_view path) {
  auto lang = vesk::parsers::code::language_for_path(path);
  if (!lang) return nullptr;
  const auto* def = vesk::parsers::code::find_language(*lang);
  return def && def->grammar ? def->grammar() : nullptr;
}

size_t run_indexed(size_t n, const std::function<void(size_t)>& job) {
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { job(i); });
  return static_cast<size_t>(tbb::this_task_arena::max_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <repo> <threads>\n", argv[0]);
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
