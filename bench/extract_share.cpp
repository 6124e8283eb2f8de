// The extractor stage's share of a build: walks a repository as a build does and, per code
// file on N threads, times (thread CPU) the raw tree-sitter parse, the language parser, and
// the extractor stage the file job runs after it (every step of the table, anchoring,
// rehoming, service roles), and each step alone over the presence pass. Prints one line of
// key=value; extract_over_raw is the extractor stage's CPU as a percentage of the raw parse
// floor.
//   vesk_extract_share <repo> <threads>
#include <time.h>
#include <tree_sitter/api.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "extract/extract_code_file.hpp"
#include "parallel/routing.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/code_domain/walk.hpp"
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/language.hpp"

namespace {

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

size_t run_indexed(size_t n, const std::function<void(size_t)>& job) {
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { job(i); });
  return static_cast<size_t>(tbb::this_task_arena::max_concurrency());
}

namespace ex = vesk::parsers::code::extractors;

// Every step of the table in the order the file job runs them (web steps for all files: a
// step that does not apply returns at once).
std::vector<const ex::Step*> all_steps() {
  std::vector<const ex::Step*> out;
  for (const auto& s : ex::file_steps()) out.push_back(&s);
  for (const auto& s : ex::web_steps()) out.push_back(&s);
  out.push_back(&ex::openapi_step());
  out.push_back(&ex::services_step());
  return out;
}

// One file's figures, summed on the main thread.
struct FileTimes {
  double raw = 0, parse = 0, extract = 0, presence = 0;
  // Each step run alone, in all_steps() order, over the file's one presence pass (timed on its
  // own) as the file job gives it.
  std::vector<double> steps;
  bool parsed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <repo> <threads>\n", argv[0]);
    return 2;
  }
  namespace pc = vesk::parsers::code;
  int threads = std::max(1, std::atoi(argv[2]));
  tbb::task_arena arena(threads);
  vesk::code_domain::WalkOutput walk;
  vesk::code_domain::WalkHooks hooks;
  hooks.has_language = [](std::string_view rel) { return pc::language_for_path(rel).has_value(); };
  hooks.run_indexed = &run_indexed;
  arena.execute([&] { walk = vesk::code_domain::walk_repo(argv[1], {}, hooks); });
  std::vector<FileTimes> times(walk.files.size());
  const auto steps = all_steps();
  const vesk::graph::RepoId repo = 1;
  arena.execute([&] {
    tbb::parallel_for(size_t{0}, walk.files.size(), [&](size_t i) {
      const auto& f = walk.files[i];
      auto lang = pc::language_for_path(f.rel);
      if (!lang) return;
      const auto* def = pc::find_language(*lang);
      if (!def || !def->grammar) return;
      FileTimes& t = times[i];
      TSParser* parser = ts_parser_new();
      double c0 = thread_cpu();
      if (ts_parser_set_language(parser, def->grammar()))
        if (TSTree* tree = ts_parser_parse_string(parser, nullptr, f.text.data(),
                                                  static_cast<uint32_t>(f.text.size())))
          ts_tree_delete(tree);
      double c1 = thread_cpu();
      ts_parser_delete(parser);
      auto parsed = pc::parse_file_with_module_path(f.text, f.rel, *lang, repo, {});
      double c2 = thread_cpu();
      t.raw = c1 - c0;
      t.parse = c2 - c1;
      if (!parsed) return;
      vesk::engine::parallel::ExtractionCounters counters{};
      std::vector<std::string> lines;
      auto module = vesk::engine::parallel::file_module_id(repo, {}, f.rel);
      {
        auto guard = ex::code_guard::make_file_guard(f.text, f.rel);
        ex::StepInput in{f.text, f.rel, *lang, module, repo, &guard, &parsed->nav};
        double p0 = thread_cpu();
        const ex::NeedlePresence needles = ex::find_needles(f.text);
        t.presence = thread_cpu() - p0;
        in.needles = &needles;
        for (const ex::Step* step : steps) {
          double s0 = thread_cpu();
          auto frag = step->run(in);
          t.steps.push_back(thread_cpu() - s0);
        }
      }
      double c3 = thread_cpu();
      vesk::engine::extract::extract_code_file(*parsed, f.text, f.rel, *lang, module, repo,
                                               counters, lines);
      t.extract = thread_cpu() - c3;
      t.parsed = true;
    });
  });
  double raw = 0, parse = 0, extract = 0, presence = 0;
  std::vector<double> per_step(steps.size());
  uint64_t files = 0;
  size_t bytes = 0;
  for (const auto& t : times) {
    if (!t.parsed) continue;
    raw += t.raw;
    parse += t.parse;
    extract += t.extract;
    presence += t.presence;
    bytes += walk.files[&t - times.data()].text.size();
    for (size_t k = 0; k < t.steps.size(); ++k) per_step[k] += t.steps[k];
    ++files;
  }
  std::string breakdown = " [presence]=" + std::to_string(presence).substr(0, 5);
  for (size_t k = 0; k < steps.size(); ++k)
    if (per_step[k] >= 0.0005)
      breakdown += " [" + std::string(steps[k]->name) + "]=" + std::to_string(per_step[k]).substr(0, 5);
  std::printf(
      "files=%llu threads=%d bytes=%zu raw_parse_cpu=%.3f raw_parse_mb_s=%.1f parser_cpu=%.3f "
      "extract_cpu=%.3f extract_over_raw=%.1f%% extract_over_parser=%.1f%% steps:%s\n",
      static_cast<unsigned long long>(files), threads, bytes, raw, raw > 0 ? double(bytes) / 1e6 / raw : 0.0,
      parse, extract,
      raw > 0 ? 100.0 * extract / raw : 0.0, parse > 0 ? 100.0 * extract / parse : 0.0,
      breakdown.c_str());
  return 0;
}
