// The build entry points the interpreter module calls.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include <utility>

#include <fmt/format.h>

#include "build/module_paths.hpp"
#include "build/registry_glue.hpp"
#include "build/repo_steps.hpp"
#include "cache/parse_cache.hpp"
#include "log.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/line_ends.hpp"
#include "vesk/graph/slack.hpp"

namespace vesk::engine {

// A large build frees far more than the graph it keeps; hand the freed pages back to the
// system rather than holding them until the process ends. The trim is not gated on a count of
// the free heap: counting walks every free chunk of every arena, as the trim itself does, so
// on a small build (a nothing-changed incremental one) the trim costs about what the count
// did, and on a large one the count was a second walk (tens of ms with a worker arena per
// thread).
void return_free_heap() { malloc_trim(0); }

// One call per block, on the thread freeing it: a trim instead would walk every free block of
// every worker's arena each time (about 10 ms at 8 threads on a 30 MB build). Blocks of a few
// pages only are not worth the call.
void return_block_pages(void* block, size_t bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr uintptr_t kMinPages = 4;
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (at + page - 1) / page * page;
  const uintptr_t last = (at + bytes) / page * page;
  if (last <= first || last - first < kMinPages * page) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

// Makes the whole pages inside a fresh block resident, so that the threads touching slices
// of it take its first-touch faults side by side. A kernel without the request leaves the
// faults to the first writes, as before.
void touch_block_pages(void* block, size_t bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (at + page - 1) / page * page;
  const uintptr_t last = (at + bytes) / page * page;
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

Result<BuildOutput> after_release(Result<BuildOutput> built, const BuildOptions& options) {
  if (built) graph::release_slack(built->graph, &parallel::run_indexed, touch_block_pages);
  // A failed build hands its heap back here: the caller has no next step to do it beside.
  if (options.return_heap || !built) return_free_heap();
  return built;
}

}  // namespace

Result<BuildOutput> generate_with(std::string_view path, bool incremental,
                                  const BuildOptions& options) {
  std::string p(path);
  std::optional<cache::ParseCache> cache;
  if (incremental) {
    if (!build::is_directory_path(p))
      return fail(fmt::format("not a directory: {}", p));
    cache = cache::load_parse_cache(std::filesystem::path(p));
  }
  auto out = build_repo(p, p, cache ? &*cache : nullptr, options);
  if (!out) return out;
  if (cache)
    if (auto saved = cache::save_parse_cache(*cache, std::filesystem::path(p)); !saved)
      log_line(fmt::format("[incremental] {}: warning: failed to save parse cache: {}", p,
                           saved.error().message));
  cache.reset();
  return after_release(std::move(out), options);
}

Result<BuildOutput> generate_many_with(const std::vector<std::string>& paths, bool incremental,
                                       const BuildOptions& options) {
  std::vector<RepoInput> inputs;
  for (const auto& p : paths) inputs.push_back({p, p});
  return after_release(build_repos(inputs, incremental, options), options);
}

Result<BuildOutput> rebuild_many(const std::vector<std::string>& paths) {
  return generate_many_with(paths, false, BuildOptions{});
}

Result<BuildOutput> generate(std::string_view repo_path, bool incremental, bool overlay) {
  BuildOptions o;
  o.overlay = overlay;
  return generate_with(repo_path, incremental, o);
}

Result<BuildOutput> generate_many(const std::vector<std::string>& repo_paths, bool incremental,
                                  bool overlay) {
  BuildOptions o;
  o.overlay = overlay;
  return generate_many_with(repo_paths, incremental, o);
}

Result<graph::FileParse> parse_standalone(std::string_view source, std::string_view path,
                                          std::string_view lang) {
  // Read as a build reads a walked file: classic Mac line ends are line feeds.
  std::string own;
  if (source.find('\r') != std::string_view::npos) {
    own.assign(source);
    if (vesk::text::lone_cr_to_lf(own)) source = own;
  }
  auto parsed = build::parse_file_with_module_path(source, path, lang, 1, {});
  // One file on the calling thread: its summary lines go out as the parse would have said them.
  if (parsed)
    for (const auto& line : std::exchange(parsed->report, {}).lines) log_line(line);
  return parsed;
}

}  // namespace vesk::engine
