// The per-worker scratch of the language parsers: one tree-sitter parser a worker reuses from
// file to file instead of making and freeing one per file. Not thread-safe: a scratch belongs
// to one running task at a time (the pool hands each of its runners its own slot). Every
// parser entry takes it as a nullable pointer; without one the entry makes a parser of its
// own, as a single-file parse or a test needs. The scratch also carries, for one file's parse,
// the shared buffer the caller holds that file's text in.
#pragma once

#include <tree_sitter/api.h>

#include <expected>
#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code {

struct NamespaceMacros;  // namespace_macros.hpp

struct ParseScratch {
  ParserPtr parser;                      // made on first use
  const TSLanguage* language = nullptr;  // the grammar `parser` is set to; null before
  // The text of the file being parsed, when the caller holds it in a shared buffer; set for
  // one file's parse and cleared after it. An entry's records take pieces of it rather than
  // of a copy (source_buffer); an entry parsing some other text (a script block) copies.
  graph::CellData::Buffer text;
  // A small file's tree its parse left to be freed when the scratch's next parse starts (or
  // with the scratch): its blocks are then free for that parse's own, as in a loop of parses,
  // instead of being merged into the heap by the large blocks the file's other steps take.
  TreePtr retired;
  // The repository's namespace macros, for a C or C++ file's parse: set by the caller for one
  // file and cleared after it; null: the file knows only the macros it defines itself.
  const NamespaceMacros* namespace_macros = nullptr;
};
// The largest source whose tree an entry leaves to its scratch.
inline constexpr size_t kRetiredTreeMaxSource = size_t{64} << 10;

// The scratch's parser set to `language` (the grammar is set only when it differs from the
// one the parser holds) and clean for a new text: the whole source as its one included range,
// no parse in progress, no logger, cancellation flag or timeout. LanguageInit when the ABI
// gate or the runtime refuses the grammar; the scratch then holds no grammar. The parser
// lives as long as the scratch.
std::expected<TSParser*, ParseError> scratch_parser(ParseScratch& scratch,
                                                    const TSLanguage* language);

// A file's whole text parsed within its budget by the scratch's parser (a parser of its own
// when `scratch` is null): what every language entry starts with. The scratch's parser gates
// the grammar's ABI, so a refused grammar is a LanguageInit error.
std::expected<TreePtr, ParseError> parse_in_scratch(ParseScratch* scratch, const TSLanguage* language,
                                                    std::string_view source);

}  // namespace vesk::parsers::code
