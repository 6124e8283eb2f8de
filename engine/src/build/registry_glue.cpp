// Parser registry calls: the registry library when it is linked, the stand-in otherwise.
#include "build/registry_glue.hpp"

#ifdef VESK_HAVE_REGISTRY
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/language.hpp"
#endif

namespace vesk::engine::registry {

std::optional<std::string> language_for_path(std::string_view path) {
#ifdef VESK_HAVE_REGISTRY
  if (auto l = parsers::code::language_for_path(path)) return std::string(*l);
  return std::nullopt;
#else
  return standin::language_for_path(path);
#endif
}

bool has_parser(std::string_view lang) {
#ifdef VESK_HAVE_REGISTRY
  const auto* def = parsers::code::find_language(lang);
  return def && (def->parse || def->parse_go);
#else
  (void)lang;
  return true;  // the stand-in dispatcher serves every language
#endif
}

Result<graph::FileParse> dispatch_parse(std::string_view source, std::string_view path,
                                        std::string_view lang, graph::RepoId repo,
                                        const std::vector<GoModuleRoot>& go_modules,
                                        std::string_view module_path) {
#ifdef VESK_HAVE_REGISTRY
  parsers::code::GoModules mods;
  for (const auto& m : go_modules) mods.push_back({m.dir, m.module_path, m.module_dir});
  auto r = parsers::code::dispatch_parse(source, path, lang, repo, mods, module_path);
  if (!r) return fail(r.error());
  return std::move(*r);
#else
  return standin::dispatch_parse(source, path, lang, repo, go_modules, module_path);
#endif
}

}  // namespace vesk::engine::registry
