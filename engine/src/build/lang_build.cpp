// The language phase: extraction, constants, grafts, language groups, one graph per group.
// Grafts beyond the RPC needle pass belong to the graft family and join its slot when they land.
#include "build/lang_build.hpp"

#include <malloc.h>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "build/registry_glue.hpp"
#include "vesk/engine/steps/python_roots.hpp"
#include "vesk/engine/steps/repo_constants.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/text.hpp"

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
  // A JVM language builds in its family's group when the repository has that group.
  const std::string_view kotlin = graph::language_name(graph::Language::KOTLIN);
  const std::string_view java =
      graph::language_name(graph::language_row(graph::Language::KOTLIN).family);
  if (auto kt = find(kotlin), jv = find(java); kt != out.end() && jv != out.end()) {
    auto moved = std::move(kt->second);
    jv = find(java);
    jv->second.reserve(jv->second.size() + moved.size());
    for (auto& f : moved) jv->second.push_back(std::move(f));
    out.erase(find(kotlin));
  }
  std::vector<graph::FileParse> front;
  std::vector<std::pair<std::string, std::vector<graph::FileParse>>> kept;
  for (auto& g : out) {
    if (auto l = graph::language_from_name(g.first); l && graph::is_front_end(*l)) {
      for (auto& f : g.second) front.push_back(std::move(f));
    } else {
      kept.push_back(std::move(g));
    }
  }
  if (!front.empty()) kept.emplace_back("typescript", std::move(front));
  return kept;
}

void retain_unlisted(std::vector<std::string>& texts, const std::vector<std::string>& listed) {
  parsers::code::retain_unlisted(texts, listed);
}

LangGraphOutcome run_language_item(LangGraphItem&& item,
                                   LangGraphOutcome (*build)(LangGraphItem&&)) {
  std::string lang = item.language;
  if (!build) build = &build_lang_graph;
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

namespace {

// Injection references per group, under the graph language of the group's name.
LanguageCounts injection_tally(const std::map<std::string, std::vector<graph::FileParse>>& groups) {
  const auto injects = graph::EdgeCategory::INJECTS;
  LanguageCounts out;
  for (const auto& [lang, files] : groups) {
    uint64_t n = 0;
    for (const auto& f : files)
      for (const auto& u : f.unresolved) n += u.category == injects;
    out.emplace_back(std::string(graph_language_of(lang)), n);
  }
  return out;
}

// The parse records keep no per-file field counts yet, so every group tallies zero.
LanguageCounts field_tally(const std::map<std::string, std::vector<graph::FileParse>>& groups) {
  LanguageCounts out;
  for (const auto& [lang, files] : groups) out.emplace_back(std::string(graph_language_of(lang)), 0);
  return out;
}

// The Cargo crates and the Python import roots, both read off the project roots and the paths.
struct SourceRoots {
  std::vector<CargoCrate> crates;
  std::vector<std::string> python;
};
SourceRoots source_roots_of(const std::vector<ProjectRootEntry>& projects,
                            const std::vector<WalkedFile>& files) {
  std::vector<code_domain::ProjectRootEntry> roots;
  roots.reserve(projects.size());
  for (const auto& p : projects) roots.push_back({p.path, p.label, p.manifest, p.ecosystem});
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(f.path);
  return {lang_build::find_cargo_crates(roots, paths), lang_build::python_import_roots(roots, paths)};
}

}  // namespace

LangBuildOutput run_language_phase(std::vector<WalkedFile>& files, cache::ParseCache* cache,
                                   const LangBuildContext& ctx) {
  InJobScope in_job;
  LangBuildOutput out;
  auto t0 = Clock::now();
  ExtractedFiles ex = extract_files(files, ctx.repo, ctx.go_modules, cache, ctx.root_text, ctx.parse,
                                    ctx.options.save_parse_caches, ctx.name_text);
  out.parse_errors = std::move(ex.failures);
  out.timings.parse = Clock::now() - t0;

  auto t1 = Clock::now();
  std::vector<const WalkedFile*> scan_items;
  for (const auto& f : files) scan_items.push_back(&f);
  auto scans = parallel::par_map_costliest_first(
      scan_items, [](const WalkedFile* f) { return f->content.size(); },
      [](const WalkedFile* f) { return lang_build::scan_constants_job(f->path, f->content); });
  size_t const_threads = scans.threads;
  auto repo_consts = lang_build::merge_repo_constants(scans.results, ctx.root_text, out.parse_errors);
  size_t const_files = repo_consts.scanned_files;
  decltype(scans.results)().swap(scans.results);  // merged into the repository table
  if (repo_consts.log_line) log_line(*repo_consts.log_line);
  if (ctx.overlay && ctx.options.overlay && !ctx.overlay->file.config.constants.empty()) {
    std::vector<lang_build::OverlayConstant> pins;
    for (const auto& [name, value] : ctx.overlay->file.config.constants)
      pins.push_back({name, value.value, ctx.overlay->file.line_of(value.range.start)});
    auto report = lang_build::pin_overlay_constants(repo_consts.table, pins, ctx.root_text);
    if (!report.log_line.empty()) log_line(report.log_line);
  }
  out.timings.const_scan = Clock::now() - t1;

  auto t2 = Clock::now();
  SourceRoots source_roots = source_roots_of(ctx.project_roots, files);
  const std::vector<CargoCrate>& crates = source_roots.crates;
  GraftInputs graft_in{ctx.repo, ctx.proto_services, ctx.project_roots, crates, ctx.ts_aliases,
                       ctx.root_text, &repo_consts.table, nullptr, ex.rpc_gates};
  if (ctx.overlay && ctx.options.overlay) graft_in.overlay = &ctx.overlay->file;
  GraftCounts grafted = apply_grafts(ex.groups, files, graft_in, out.parse_errors);
  // The walk's hold on the texts and the constant table have had their last use: neither is
  // kept through the language graphs (a record keeps the text its pieces read from).
  for (auto& f : files) f.content = {};
  repo_consts.table = {};
  // The parse left each worker's arena holding the room its largest trees took; the language
  // graphs would grow beside that room instead of into it. Handed back now it costs a few ms,
  // as few chunks are free yet; a trim after the graphs are built walks many more.
  malloc_trim(0);
  out.timings.grafts = Clock::now() - t2;

  // Per-language repository summaries, over each language's own records before regrouping.
  for (const auto& [lang, parses] : ex.groups)
    for (const std::string& line : registry::repo_summary_lines(lang, parses, ctx.root_text))
      log_line(line);

  auto t3 = Clock::now();
  // Tallied before the regrouping so that kotlin keeps its own name.
  LanguageCounts injects = injection_tally(ex.groups);
  LanguageCounts fields = field_tally(ex.groups);
  auto groups = language_groups(std::move(ex.groups));
  std::vector<LangGraphItem> items;
  std::vector<std::string> go_module_dirs;
  for (const GoModuleRoot& m : ctx.go_modules) go_module_dirs.push_back(m.module_dir);
  for (auto& [lang, parses] : groups)
    items.push_back(LangGraphItem{std::move(parses), lang, ctx.repo, &ctx.ts_aliases, ctx.root_text,
                                  &crates, &ctx.include_roots, &source_roots.python, &go_module_dirs});
  parallel::ParMap<LangGraphOutcome> built;
  auto build_items = [&] {
    built = parallel::par_map_costliest_first(
        items, [](const LangGraphItem& item) { return item.files.size(); },
        [](LangGraphItem& item) { return run_language_item(std::move(item)); });
  };
  if (ctx.alongside) {
    parallel::run_indexed(2, [&](size_t i) { i == 0 ? build_items() : ctx.alongside(); });
  } else {
    build_items();
  }
  std::vector<HeritageCounts> heritage;
  LanguageCounts receivers;
  for (auto& o : built.results) {
    for (const auto& line : o.lines) log_line(line);
    for (auto& loss : o.losses) out.parse_errors.push_back(std::move(loss));
    receivers.emplace_back(o.language, o.receiver_calls);
    if (!o.graph) {
      out.parse_errors.push_back(std::move(o.error));
      continue;
    }
    heritage.push_back(o.heritage);
    out.graphs.push_back(std::move(*o.graph));
  }
  log_receiver_summary(receivers, fields, ctx.root_text);
  if (auto line = heritage_line(std::move(heritage), ctx.root_text)) log_line(*line);
  out.timings.language_build = Clock::now() - t3;

  if (auto line = di_summary_line(injects, ex.injections, ctx.root_text)) log_line(*line);
  if (auto line = msgtype_line(out.graphs, ctx.root_text)) log_line(*line);
  log_line(fmt::format(
      "[parallel] {}: const-scan {} files, rpc-needles {} files, {} language graphs on {} threads",
      ctx.root_text, const_files, grafted.needle_files, items.size(), const_threads));
  return out;
}

}  // namespace vesk::engine::build
