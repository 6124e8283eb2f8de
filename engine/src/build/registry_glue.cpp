// Parser registry calls: the one place the build reaches the registry library.
#include "build/registry_glue.hpp"

#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::registry {
namespace {

// Forwards build calls to parsers::code and turns the answers into the engine's own types.
// run_on_pool is the pool adapter that repo_summary_lines passes to a language's summary function,
// so the summary can spread its work over the pool.
void run_on_pool(size_t n, const std::function<void(size_t)>& job) {
  parallel::run_indexed(n, job);
}

}  // namespace

std::optional<std::string> language_for_path(std::string_view path) {
  if (auto l = parsers::code::language_for_path(path)) return std::string(*l);
  return std::nullopt;
}

bool has_parser(std::string_view lang) {
  const auto* def = parsers::code::find_language(lang);
  // Either parse function is enough; a language that is known but has neither counts as having no
  // parser.
  return def && (def->parse || def->parse_go);
}

parsers::code::GoModules go_modules_of(const std::vector<GoModuleRoot>& roots) {
  std::vector<parsers::code::GoModule> list;
  list.reserve(roots.size());
  for (const auto& m : roots) list.push_back({m.dir, m.module_path, m.module_dir});
  return parsers::code::GoModules(std::move(list));
}

Result<graph::FileParse> dispatch_parse(std::string_view source, std::string_view path,
                                        std::string_view lang, graph::RepoId repo,
                                        const parsers::code::GoModules& go_modules,
                                        std::string_view module_path,
                                        parsers::code::ParseScratch* scratch) {
  auto r = parsers::code::dispatch_parse(source, path, lang, repo, go_modules, module_path,
                                         scratch);
  // The error is wrapped again with fail for this function's Result, and a success is moved out
  // rather than copied.
  if (!r) return fail(r.error());
  return std::move(*r);
}

std::vector<std::string> repo_summary_lines(std::string_view lang,
                                            std::span<const graph::FileParse> files,
                                            std::string_view repo_text) {
  const auto* def = parsers::code::find_language(lang);
  // An unknown language, one without a summary function and an empty record list all give no
  // lines, so def->repo_summary is never called with zero records.
  if (!def || !def->repo_summary || files.empty()) return {};
  return def->repo_summary(files, repo_text, &run_on_pool);
}

}  // namespace vesk::engine::registry
