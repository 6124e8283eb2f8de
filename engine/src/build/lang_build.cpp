// The language phase: extraction, constants, grafts, language groups, one graph per group.
// Constant folding and the grafts belong to the extractor framework and the graft family;
// their slots here take no time and change nothing until those land.
#include "build/lang_build.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "build/module_paths.hpp"
#include "build/overlay_glue.hpp"
#include "build/registry_glue.hpp"
#ifdef VESK_HAVE_STEPS
#include "vesk/engine/steps/repo_constants.hpp"
#endif
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::build {
namespace {

// Restores the calling thread's in-job marker on every exit.
struct InJobScope {
  bool before;
  InJobScope() : before(parallel::set_in_job(true)) {}
  ~InJobScope() { parallel::set_in_job(before); }
};

}  // namespace

std::vector<std::pair<std::string, std::vector<graph::FileParse>>> language_groups(
    std::map<std::string, std::vector<graph::FileParse>>&& groups) {
  std::vector<std::pair<std::string, std::vector<graph::FileParse>>> out;
  for (auto& [lang, files] : groups) out.emplace_back(lang, std::move(files));  // map: byte order
  auto find = [&](std::string_view name) {
    return std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == name; });
  };
  if (auto kt = find("kotlin"), java = find("java"); kt != out.end() && java != out.end()) {
    auto moved = std::move(kt->second);
    java = find("java");
    for (auto& f : moved) java->second.push_back(std::move(f));
    out.erase(find("kotlin"));
  }
  std::vector<graph::FileParse> front;
  std::vector<std::pair<std::string, std::vector<graph::FileParse>>> kept;
  for (auto& g : out) {
    if (language_family(g.first) == "typescript" && g.first != "kotlin") {
      for (auto& f : g.second) front.push_back(std::move(f));
    } else {
      kept.push_back(std::move(g));
    }
  }
  if (!front.empty()) kept.emplace_back("typescript", std::move(front));
  return kept;
}

LangGraphOutcome run_language_item(LangGraphItem&& item,
                                   LangGraphOutcome (*build)(LangGraphItem&&)) {
  std::string lang = item.language;
  if (!build) build = lang == "typescript" ? &build_ts_graph : &build_lang_graph;
  auto r = parallel::par_item([&] { return build(std::move(item)); });
  if (r.panicked()) {
    // A language build that fails unexpectedly costs that language only, never the process.
    LangGraphOutcome failed;
    failed.language = lang;
    failed.error = fmt::format("{}: PANIC (language graph): {}", lang, r.panic);
    return failed;
  }
  return std::move(*r.value);
}

LangBuildOutput run_language_phase(const std::vector<WalkedFile>& files, cache::ParseCache* cache,
                           const LangBuildContext& ctx) {
  InJobScope in_job;
  LangBuildOutput out;
  auto t0 = Clock::now();
  ExtractedFiles ex = extract_files(files, ctx.repo, ctx.go_modules, cache, ctx.root_text, ctx.parse);
  out.parse_errors = std::move(ex.failures);
  out.timings.parse = Clock::now() - t0;

  auto t1 = Clock::now();
  size_t const_files = 0, const_threads = 1;
#ifdef VESK_HAVE_STEPS
  {
    std::vector<const WalkedFile*> items;
    for (const auto& f : files) items.push_back(&f);
    auto scans = parallel::par_map(items, [](const WalkedFile* f) {
      return lang_build::scan_constants_job(f->path, f->content);
    });
    const_threads = scans.threads;
    auto repo_consts =
        lang_build::merge_repo_constants(scans.results, ctx.root_text, out.parse_errors);
    const_files = repo_consts.scanned_files;
    if (repo_consts.log_line) log_line(*repo_consts.log_line);
#ifdef VESK_HAVE_OVERLAY
    if (ctx.overlay && ctx.options.overlay && !ctx.overlay->file.config.constants.empty()) {
      std::vector<lang_build::OverlayConstant> pins;
      for (const auto& [name, value] : ctx.overlay->file.config.constants)
        pins.push_back({name, value.value, ctx.overlay->file.line_of(value.range.start)});
      auto report = lang_build::pin_overlay_constants(repo_consts.table, pins, ctx.root_text);
      if (!report.log_line.empty()) log_line(report.log_line);
    }
#endif
    // The table feeds the grafts (endpoint and topic folding), which take it once they land.
  }
#else
  for (const auto& f : files)
    if (registry::language_for_path(f.path)) ++const_files;
  const_threads = parallel::run_indexed(0, [](size_t) {});
#endif
  out.timings.const_scan = Clock::now() - t1;

  auto t2 = Clock::now();
  size_t needle_files = 0;  // RPC needles run inside the grafts
  out.timings.grafts = Clock::now() - t2;

  auto t3 = Clock::now();
  auto groups = language_groups(std::move(ex.groups));
  std::vector<LangGraphItem> items;
  for (auto& [lang, parses] : groups)
    items.push_back(LangGraphItem{std::move(parses), lang, ctx.repo, &ctx.ts_paths, ctx.root_text});
  auto built = parallel::par_map(
      items, [](LangGraphItem& item) { return run_language_item(std::move(item)); });
  std::vector<HeritageCounts> heritage;
  for (auto& o : built.results) {
    if (!o.graph) {
      out.parse_errors.push_back(std::move(o.error));
      continue;
    }
    heritage.push_back(o.heritage);
    out.graphs.push_back(std::move(*o.graph));
  }
  bool any_heritage = std::any_of(heritage.begin(), heritage.end(), [](const HeritageCounts& h) {
    return h.refs_bound || h.unresolved;
  });
  if (any_heritage) {
    std::stable_sort(heritage.begin(), heritage.end(),
                     [](const auto& a, const auto& b) { return a.language < b.language; });
    std::string bound, unresolved;
    for (const auto& h : heritage) {
      bound += fmt::format("{}{}={}", bound.empty() ? "" : " ", h.language, h.refs_bound);
      unresolved += fmt::format("{}{}={}", unresolved.empty() ? "" : " ", h.language, h.unresolved);
    }
    log_line(fmt::format("[heritage] refs bound: {} unresolved: {} repo={}", bound, unresolved,
                         ctx.root_text));
  }
  out.timings.language_build = Clock::now() - t3;
  log_line(fmt::format(
      "[parallel] {}: const-scan {} files, rpc-needles {} files, {} language graphs on {} threads",
      ctx.root_text, const_files, needle_files, items.size(), const_threads));
  return out;
}

}  // namespace vesk::engine::build
