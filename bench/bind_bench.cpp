// Binding and pass benchmark: walks and parses one repository, then builds each language
// graph with the call binders timed one by one, and runs the pass table timed per pass.
// Prints per language group: files, graph build, binding time and its share, edges bound
// per second; then the passes and the share of binding plus passes in the whole build.
//   vesk_bind_bench <repo> [threads]
// Parsing runs on `threads` workers (default 1); the graph builds and passes on the caller,
// as in a build.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "build/lang_build.hpp"
#include "build/module_paths.hpp"
#include "build/repo_steps.hpp"
#include "vesk/code_domain/walk.hpp"
#include "vesk/engine/passes.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/parsers/code/language.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vesk::graph::CallBindStats;
using vesk::graph::CallSite;
using vesk::graph::RepoGraph;
using vesk::graph::UnresolvedRef;

// Bench-only tallies; the graph builds run on this one thread.
double g_bind_seconds = 0;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Passes a null hook, where timed_bind_hook passes the caller's. Both add to one total, so a build
// may call either wrapper, or both in turn, and the sum stays right.
void timed_bind(RepoGraph& g, std::vector<CallSite>& c, CallBindStats& s, std::vector<std::string>& l) {
  auto t = Clock::now();
  vesk::graph::calls::bind_calls(g, c, s, l, nullptr);
  g_bind_seconds += since(t);
}
void timed_bind_hook(RepoGraph& g, std::vector<CallSite>& c, CallBindStats& s,
                     std::vector<std::string>& l, const vesk::graph::CallBindHook& h) {
  auto t = Clock::now();
  vesk::graph::calls::bind_calls(g, c, s, l, &h);
  g_bind_seconds += since(t);
}
void timed_post(RepoGraph& g, std::vector<UnresolvedRef>& r, CallBindStats& s, std::vector<std::string>& l) {
  auto t = Clock::now();
  vesk::graph::calls::post_bind_pass(g, r, s, l);
  g_bind_seconds += since(t);
}
void timed_iface(RepoGraph& g, std::vector<std::string>& l) {
  auto t = Clock::now();
  vesk::graph::calls::method_level_implements(g, l);
  g_bind_seconds += since(t);
}
void timed_inherit(RepoGraph& g, std::vector<CallSite>& c, std::vector<std::string>& l,
                   std::string_view tag) {
  auto t = Clock::now();
  // One tally goes through both steps, so the report line is made from their combined figures.
  // Making that line falls inside the timed span as well.
  vesk::graph::calls::InheritStats st;
  vesk::graph::calls::inherited_method_calls(g, c, st);
  vesk::graph::calls::abstract_override_implements(g, st);
  if (auto line = vesk::graph::calls::inherit_report(tag, st)) l.push_back(*line);
  g_bind_seconds += since(t);
}

// The state pointer carries no type, so it must point to a vector of TsAliasGroup; the cast cannot
// check this. main passes the address of its alias list, which outlives the language loop.
std::optional<std::string> resolve_ts(const void* state, std::string_view importer, std::string_view text) {
  const auto* groups = static_cast<const std::vector<vesk::engine::build::TsAliasGroup>*>(state);
  return vesk::engine::parallel::resolve_relative_import(importer, text, *groups);
}

// Returns after the last job has finished. The figure returned is the concurrency of the arena the
// caller is in, so it follows the thread argument just when called from inside arena.execute, as
// the walk is.
size_t run_indexed(size_t n, const std::function<void(size_t)>& job) {
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { job(i); });
  return static_cast<size_t>(tbb::this_task_arena::max_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <repo> [threads]\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is not a number, and max lifts that to 1: "abc" and "-4" both mean
  // one thread, "8" means eight.
  int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  tbb::task_arena arena(threads);
  namespace eb = vesk::engine::build;
  auto t0 = Clock::now();
  vesk::code_domain::WalkOutput walk;
  vesk::code_domain::WalkHooks hooks;
  hooks.has_language = [](std::string_view rel) {
    return vesk::parsers::code::language_for_path(rel).has_value();
  };
  hooks.run_indexed = &run_indexed;
  arena.execute([&] { walk = vesk::code_domain::walk_repo(argv[1], {}, hooks); });
  double walk_s = since(t0);
  const vesk::graph::RepoId repo = 1;
  // One slot per walked file. Each worker writes the slot of its own index, so no lock is needed
  // and the order stays that of the walk, whichever worker finishes first. A slot stays empty when
  // the file has no language or its parse fails.
  std::vector<std::optional<std::pair<std::string, vesk::graph::FileParse>>> parsed(walk.files.size());
  auto t1 = Clock::now();
  arena.execute([&] {
    tbb::parallel_for(size_t{0}, walk.files.size(), [&](size_t i) {
      const auto& f = walk.files[i];
      auto lang = vesk::parsers::code::language_for_path(f.rel);
      if (!lang) return;
      auto r = eb::parse_file_with_module_path(f.text, f.rel, *lang, repo, {});
      if (r) parsed[i] = std::pair{std::string(eb::graph_language_of(*lang)), std::move(*r)};
    });
  });
  double parse_s = since(t1);
  // The map sorts by language name and the loop keeps walk order within a group, so graphs are
  // built in the same order at any thread count.
  std::map<std::string, std::vector<vesk::graph::FileParse>> groups;
  for (auto& p : parsed)
    if (p) groups[p->first].push_back(std::move(p->second));
  // Grouping and this alias lookup run after the parse time is taken and before a graph timer
  // starts, so no printed time includes them.
  std::vector<eb::TsAliasGroup> aliases = eb::ts_path_aliases(argv[1], {}, argv[1]);
  // The position in the braces picks the slot, so the wrappers must stay in the order in which
  // CallBindHooks declares its fields.
  const vesk::graph::CallBindHooks binders{timed_bind, timed_bind_hook, timed_post, timed_iface,
                                           timed_inherit};
  vesk::graph::Graph graph;
  double graphs_s = 0, bind_s = 0;
  for (auto& [lang, files] : groups) {
    // Taken now because the next statement moves the files out of the group.
    size_t n = files.size();
    vesk::graph::LangGraphInput in{repo, std::move(files), binders, argv[1],
                                   {&aliases, resolve_ts}};
    vesk::graph::BuildNotes notes;
    // Counted before the timer starts and before the input is moved into the build: call sites
    // plus unresolved references over the group's files.
    size_t sites = 0;
    for (const auto& f : in.files) sites += f.calls.size() + f.unresolved.size();
    // Reset for each language, so the share printed below compares this build's binding with this
    // build's time; bind_s keeps the sum over languages.
    g_bind_seconds = 0;
    auto t = Clock::now();
    RepoGraph g = vesk::graph::build_language_graph(vesk::graph::language_from_name(lang),
                                                    std::move(in), notes);
    double took = since(t);
    // Adds up every counter in the bind statistics, whatever kind of binding it stands for.
    uint64_t bound = 0;
    for (size_t i = 0; i < notes.stats.counts.size(); ++i) bound += notes.stats.counts[i];
    // Printed before g is moved into the graph, since calls_left reads the call sites still held
    // by g. The zero checks keep a group with no measurable binding time from dividing by zero.
    std::printf("lang=%s files=%zu graph_build=%.1fms bind=%.1fms (%.1f%% of graph build) "
                "sites=%zu bound=%llu bound_per_s=%.0f sites_per_s=%.0f calls_left=%zu\n",
                lang.c_str(), n, took * 1e3, g_bind_seconds * 1e3,
                took > 0 ? 100 * g_bind_seconds / took : 0.0, sites, (unsigned long long)bound,
                g_bind_seconds > 0 ? bound / g_bind_seconds : 0.0,
                g_bind_seconds > 0 ? sites / g_bind_seconds : 0.0, g.calls.size());
    graphs_s += took;
    bind_s += g_bind_seconds;
    graph.repos.push_back(std::move(g));
  }
  vesk::engine::passes::PassContext ctx;
  auto t2 = Clock::now();
  auto report = vesk::engine::passes::run_passes(graph, ctx);
  double passes_s = since(t2);
  std::string slow;
  std::chrono::steady_clock::duration worst{};
  // The strict comparison keeps the first pass on a tie, and the name stays empty if no pass took
  // measurable time.
  for (const auto& [name, d] : report.timings)
    if (d > worst) worst = d, slow = std::string(name);
  std::string per_pass;
  for (const auto& [name, d] : report.timings) {
    double ms = std::chrono::duration<double>(d).count() * 1e3;
    // Passes under 0.1 ms are left off the line to keep it short, but their time still counts in
    // passes_s.
    if (ms >= 0.1) per_pass += fmt::format(" {}={:.1f}ms", name, ms);
  }
  std::printf("passes:%s\n", per_pass.c_str());
  // Binding runs inside the graph builds, so bind_s is not added again. With walk 100, parse 400,
  // graphs 300 (120 of it binding) and passes 200 ms, the total is 1000 ms and the shares are 12%,
  // 20% and 32%.
  double total = walk_s + parse_s + graphs_s + passes_s;
  std::printf("repo=%s threads=%d files=%zu walk=%.1fms parse=%.1fms graphs=%.1fms bind=%.1fms "
              "passes=%.1fms slowest_pass=%s total=%.1fms bind_share=%.1f%% passes_share=%.1f%% "
              "bind_plus_passes_share=%.1f%%\n",
              argv[1], threads, walk.files.size(), walk_s * 1e3, parse_s * 1e3, graphs_s * 1e3,
              bind_s * 1e3, passes_s * 1e3, slow.c_str(), total * 1e3, 100 * bind_s / total,
              100 * passes_s / total, 100 * (bind_s + passes_s) / total);
  return 0;
}
