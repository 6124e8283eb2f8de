// The one place the build reaches the parser registry.
#pragma once

#include <span>

#include "build/walk_records.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::engine::registry {

std::optional<std::string> language_for_path(std::string_view path);
// True when a parser for the language is linked into this build.
bool has_parser(std::string_view lang);
// A repository's Go module roots with the import look-up index the Go parser reads: built
// once per repository, then shared read-only by every file's parse.
parsers::code::GoModules go_modules_of(const std::vector<GoModuleRoot>& roots);
// `scratch`: the running worker's parser scratch; null: the parser makes its own.
Result<graph::FileParse> dispatch_parse(std::string_view source, std::string_view path,
                                        std::string_view lang, graph::RepoId repo,
                                        const parsers::code::GoModules& go_modules,
                                        std::string_view module_path,
                                        parsers::code::ParseScratch* scratch);

// The per-repository summary lines of a language over its records (none for a language
// without a summary or without records).
std::vector<std::string> repo_summary_lines(std::string_view lang,
                                            std::span<const graph::FileParse> files,
                                            std::string_view repo_text);

}  // namespace vesk::engine::registry
