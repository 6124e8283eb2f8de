// Routing a code file to its language parser, the thin Vue and React/Angular entries, and
// the standalone parse behind parse_file_to_json. All functions are pure apart from
// allocation and safe on any thread.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/code_domain/walk.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code {

// Every language whose parser is linked into this build, in registry order.
std::span<const LanguageDef* const> languages();
// The registered language a dispatch name reaches ("js" -> typescript), or nullptr.
const LanguageDef* find_language(std::string_view dispatch_name);

// The largest source a parser is given, in bytes. Memory, not time, sets it: a file's parse
// and walk peak at about 80 bytes per source byte for ordinary code and up to 325 for the
// densest (measured over the eight languages: C# chained calls 324, Kotlin, Java and C# list
// literals 246, Python 217, Go 203, TypeScript 200), so a file at this limit peaks under
// about 1 GB in the worst language (32 MiB files reached 2.3 to 3.9 GB).
inline constexpr size_t kMaxParseBytes = code_domain::kMaxWalkedFileBytes;

// Runs the parser of `lang` (matched exactly). Errors are texts: "unsupported language: {}"
// for a name no linked parser serves (also "proto", "avro", "graphql"), "file too large to
// parse ({n} bytes, limit 3145728)" past kMaxParseBytes, else the ParseError's display
// text. Never throws. `scratch` is the calling worker's parser scratch (null: the parser
// makes its own); a file that fails or throws leaves it fit for the next.
std::expected<graph::FileParse, std::string> dispatch_parse(std::string_view source,
                                                            std::string_view path,
                                                            std::string_view lang,
                                                            graph::RepoId repo,
                                                            const GoModules& go_modules,
                                                            std::string_view module_qname,
                                                            ParseScratch* scratch = nullptr);

// Module qname from the path (the C/C++ form for "c_cpp", the common form otherwise), then
// dispatch_parse. The engine's build entry of the same name forwards here.
std::expected<graph::FileParse, std::string> parse_file_with_module_path(
    std::string_view source, std::string_view path, std::string_view lang, graph::RepoId repo,
    const GoModules& go_modules);

// One text, repository id 1, no Go modules: the engine side of parse_file_to_json.
std::expected<graph::FileParse, std::string> parse_standalone(std::string_view source,
                                                              std::string_view path,
                                                              std::string_view lang);

// A file's text as a quote of its lines may show it (a snippet around a line): what the
// file's cells mask is masked in place, each line where it was. A language's own secret
// values first (LanguageDef::mask_source), then the redaction its cells get: code redaction
// for a code file and for Terraform, whose blocks mask their literal values as code does, the
// text redaction of configuration for files no parser reads. None when masking would move a line (a private-key block becomes one "***").
std::optional<std::string> quotable_source(std::string_view path, std::string_view source);

namespace vue {
// The TypeScript parser over the component's script as the compiler joins it: its plain
// `<script>` (the options) and its `<script setup>`, read together when their languages agree
// (else the first block alone), in the TypeScript dialect when `lang="ts"` and in the TSX one
// otherwise (JavaScript, JSX included). Rows, columns and byte offsets are those of the .vue
// file: everything outside the blocks is blanked (newlines kept). Any other block holding
// code (a second one of a kind, one in another language) is named among the record's losses.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);
// The text the TypeScript parser sees: `source` with every byte outside the content of the
// blocks read replaced by a space, line feeds kept, and a ';' where the first block closes
// when the two share a line; the whole source when there is no complete block.
std::string script_view(std::string_view source);
}  // namespace vue

namespace react {
// The TypeScript parser with its arguments unchanged ("react", "angular").
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);
}  // namespace react

}  // namespace vesk::parsers::code
