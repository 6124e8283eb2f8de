// The language phase of one repository: file extraction on the pool, constants, grafts, and one
// graph per language group; and the per-language graph builds themselves.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cache/parse_cache.hpp"
#include "log.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/build.hpp"

namespace vesk::engine::build {

struct TsPathAlias {
  std::string pattern, target;
  bool operator==(const TsPathAlias&) const = default;
};
struct TsPathConfig {
  std::string dir;       // project directory, empty for the root
  std::string base_url;  // "."
  std::vector<TsPathAlias> aliases;
};

struct RepoTimings {
  Duration walk{}, parse{}, const_scan{}, grafts{}, language_build{};
};

struct LangBuildContext {
  std::string root_text;
  std::vector<GoModuleRoot> go_modules;
  std::vector<TsPathConfig> ts_paths;
  std::vector<std::string> include_roots;  // filled by the C/C++ include step of the grafts
  std::vector<ProjectRootEntry> project_roots;
  BuildOptions options;
  graph::RepoId repo = 0;
  std::shared_ptr<const LoadedOverlay> overlay;
  parallel::ParseFn parse = nullptr;  // null: the registry's dispatcher
};

struct LangBuildOutput {
  std::vector<graph::RepoGraph> graphs;
  std::vector<std::string> parse_errors;
  RepoTimings timings;
};

struct ExtractedFiles {
  std::map<std::string, std::vector<graph::FileParse>> groups;  // language or document label
  std::vector<std::string> failures;                            // walk order
};

ExtractedFiles extract_files(const std::vector<WalkedFile>& files, graph::RepoId repo,
                             const std::vector<GoModuleRoot>& go_modules, cache::ParseCache* cache,
                             const std::string& label, parallel::ParseFn parse = nullptr);

LangBuildOutput run_language_phase(const std::vector<WalkedFile>& files, cache::ParseCache* cache,
                           const LangBuildContext& ctx);

struct HeritageCounts {
  std::string language;
  uint64_t refs_bound = 0, unresolved = 0;
};
struct LangGraphItem {
  std::vector<graph::FileParse> files;
  std::string language;
  graph::RepoId repo = 0;
  const std::vector<TsPathConfig>* ts_paths = nullptr;
  std::string_view root_text;
};
struct LangGraphOutcome {
  std::optional<graph::RepoGraph> graph;  // none: failed
  std::string error;                      // "{lang} graph: {msg}" when failed
  HeritageCounts heritage;
  std::string language;
  uint64_t receiver_calls = 0;
};

LangGraphOutcome build_ts_graph(LangGraphItem&& item);
// One language item under capture: "typescript" goes to build_ts_graph, any other language to
// build_lang_graph (or to `build` when given). A failure that escapes the build becomes the
// failed outcome "{lang}: PANIC (language graph): {text}"; the other languages go on.
LangGraphOutcome run_language_item(LangGraphItem&& item,
                                   LangGraphOutcome (*build)(LangGraphItem&&) = nullptr);
LangGraphOutcome build_lang_graph(LangGraphItem&& item);
// Sorted groups with kotlin folded into java and the front-end family last as "typescript".
std::vector<std::pair<std::string, std::vector<graph::FileParse>>> language_groups(
    std::map<std::string, std::vector<graph::FileParse>>&& groups);

}  // namespace vesk::engine::build
