// The Kotlin parser: one Kotlin source file into its per-file parse record (types, functions,
// properties, imports, supertypes, member and local types, call sites), with the framework
// facts of Kotlin services: Spring, Micronaut and JAX-RS annotation routes and stereotypes,
// the Ktor routing DSL, HTTP client endpoints (Retrofit, RestTemplate, WebClient, RestClient,
// Ktor client), data entities, Spring Data repositories, injection and Android components.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::kotlin {

// Parses one file. `path` is repository-relative and goes into every POSITION cell;
// `module_qname` is the path without extension joined by "::". Fails only when the grammar
// is refused or no tree results; syntax errors still yield what the walk reaches. The
// file's framework tallies travel in the record's `kotlin` counts. Thread-safe: each call
// owns its tree and state, and uses the worker's `scratch` parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// The seven summary lines of one repository's Kotlin records ("[kotlin] entities: ...",
// "[kotlin] refs: ...", "[kotlin] local types: ...", "[kotlin/spring] ...",
// "[kotlin/ktor] ...", "[kotlin/retrofit] ...", "[kotlin-ktor-client] ..."), each ending
// "repo={repo_text}". The framework counts are the sums of the records' own counts.
// `run`, when given, counts chunks of the files on the worker pool.
std::vector<std::string> repo_summary_lines(std::span<const graph::FileParse> files,
                                            std::string_view repo_text, RunChunks run = nullptr);
// The "[kotlin] refs: ..." line alone.
std::string refs_summary_line(std::span<const graph::FileParse> files, std::string_view repo_text);

struct LocalTypeCounts {
  uint64_t typed = 0;    // local-type entries with a type text
  uint64_t unknown = 0;  // entries whose type is empty (never known, or conflicting)
  bool operator==(const LocalTypeCounts&) const = default;
};
LocalTypeCounts count_local_types(std::span<const graph::FileParse> files);

}  // namespace vesk::parsers::code::kotlin
