// The TypeScript / TSX / JavaScript / JSX parser (also the script block of Vue components):
// one source file in, its FileParse out. Pure apart from the process-wide injection
// counters and the summary lines on standard error; safe to call from any thread (each call
// owns its own tree-sitter parser).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::typescript {

// Parses `source` (UTF-8) as the file `path` whose module qualified name is `module_qname`.
// .tsx, .jsx, .js, .mjs and .cjs files use the TSX dialect of the grammar (JSX would
// otherwise turn into error nodes that swallow the code after them); every other path the
// TypeScript dialect.
// Fails only when the grammar cannot be set or no tree is produced. `scratch` is the worker's
// parser, set to whichever dialect the file needs (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo_id,
                       ParseScratch* scratch = nullptr);

// The grammar dialect a text is read in: TSX reads JSX, TypeScript reads `<T>x` assertions.
enum class ScriptDialect : uint8_t { TYPESCRIPT, TSX };

// parse_file in the dialect given rather than the one the path names: a script block whose
// language its tag names (a Vue component's plain `<script>` is JavaScript, JSX and all).
ParseResult parse_script(std::string_view source, std::string_view path,
                         std::string_view module_qname, graph::RepoId repo_id,
                         ScriptDialect dialect, ParseScratch* scratch = nullptr);

// Trims, then drops one pair of matching surrounding quotes (", ' or `).
std::string unquote(std::string_view text);
// Drops '-' and '_' and lower-cases ASCII capitals: "API_PREFIX" -> "apiprefix".
std::string fold_key_name(std::string_view text);
// Local names bound by the imports (alias, else imported name; aliased module imports).
std::unordered_set<std::string> import_local_names(const std::vector<graph::ImportStmt>& imports);

}  // namespace vesk::parsers::code::typescript
